// `rs485ctl set`, `broadcast-address` and `zero`: the subcommands that change the transmitter.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

#include "cli/Commands.h"

namespace Cli {

void DefineSet(CLI::App& command, CommandArgs& args);
std::optional<Result> CheckSet(const LineOptions& line, const CommandArgs& args);
Result RunSet(Session& session);

void DefineBroadcast(CLI::App& command, CommandArgs& args);
std::optional<Result> CheckBroadcast(const LineOptions& line, const CommandArgs& args);
Result RunBroadcast(Session& session);

void DefineZero(CLI::App& command, CommandArgs& args);
std::optional<Result> CheckZero(const LineOptions& line, const CommandArgs& args);
Result RunZero(Session& session);

}  // namespace Cli
