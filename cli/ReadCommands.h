// `rs485ctl read`, `settings` and `record`: what the transmitter holds, read only.
#pragma once

#include <optional>

#include "cli/Commands.h"

namespace Cli {

Result RunRead(Session& session);
Result RunSettings(Session& session);
void DefineRecord(CLI::App& command, CommandArgs& args);
Result RunRecord(Session& session);

}  // namespace Cli
