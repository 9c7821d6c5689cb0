// `rs485ctl batch`: batch commissioning over the port of --port, one profile
// for many transmitters, each verified and recorded.
#pragma once

#include <optional>

#include "cli/Commands.h"

namespace Cli {

void DefineBatch(CLI::App& command, CommandArgs& args);
std::optional<Result> CheckBatch(const LineOptions& line, const CommandArgs& args);
Result RunBatch(Session& session);

}  // namespace Cli
