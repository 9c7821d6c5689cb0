// `rs485ctl raw`: one frame given in hex, its answer and what it decodes to.
#pragma once

#include <optional>

#include "cli/Commands.h"

namespace Cli {

void DefineRaw(CLI::App& command, CommandArgs& args);
std::optional<Result> CheckRaw(const LineOptions& line, const CommandArgs& args);
Result RunRaw(Session& session);

}  // namespace Cli
