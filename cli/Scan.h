// `rs485ctl scan`: the device search over the port of --port.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

#include "cli/Commands.h"

namespace Cli {

void DefineScan(CLI::App& command, CommandArgs& args);
std::optional<Result> CheckScan(const LineOptions& line, const CommandArgs& args);
Result RunScan(Session& session);

}  // namespace Cli
