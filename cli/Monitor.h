// `rs485ctl monitor`: the reading polled at an interval, one line per poll.
#pragma once

#include <optional>

#include "cli/Commands.h"

namespace Cli {

void DefineMonitor(CLI::App& command, CommandArgs& args);
std::optional<Result> CheckMonitor(const LineOptions& line, const CommandArgs& args);
Result RunMonitor(Session& session);

}  // namespace Cli
