// `rs485ctl ports`: the ports COM1..COM30 and what each stands for.
#pragma once

#include <optional>

#include "cli/Commands.h"

namespace Cli {

void DefinePorts(CLI::App& command, CommandArgs& args);
Result RunPorts(Session& session);

}  // namespace Cli
