// `rs485ctl scan`: the device search over the port of --port.
#pragma once

#include <optional>

#include "cli/Commands.h"
#include "commission/Search.h"

namespace Cli {

void DefineScan(CLI::App& command, CommandArgs& args);
std::optional<Result> CheckScan(const LineOptions& line, const CommandArgs& args);
Result RunScan(Session& session);

// The progress line scan redraws on a terminal: done / total, the setting
// being tried and the time left, e.g.
// "scan 120/2961  9600 baud, parity none  about 1 min 05 s left".
std::string ScanProgressLine(const Commission::Progress& progress);

}  // namespace Cli
