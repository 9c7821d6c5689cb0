// `rs485ctl set`, `broadcast-address` and `zero`: the subcommands that change the transmitter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "transmitter/Presentation.h"

namespace Cli {

// `set range LOW HIGH`: limits written with a decimal point (either of them)
// are engineering units, scaled by the device's decimal places read first;
// whole numbers alone are register values, written as given.
bool RangeInEngineeringUnits(const std::vector<std::string>& limits);

struct RangeLimit {
    Transmitter::RangeTextStatus status;
    std::int16_t value;  // the register value
    bool rounded;        // the text had more places than the register holds
};

// The register value of a limit's text at the given decimal places (0: the
// text is the register value), rounded half to even as the window rounds.
RangeLimit ScaleRangeLimit(std::string_view text, int decimals);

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
