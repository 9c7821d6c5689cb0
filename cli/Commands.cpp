/*
 * Keeps the constant table that ties each subcommand's name and help line to three functions: one
 * defines its arguments, one checks them before a port is involved, one runs it. Rows with nothing
 * to define or check point at do-nothing functions, so no pointer in the table is null.
 * Subcommands() hands the table out as a span over static storage, which stays valid for the whole
 * run. The two validators are there for the option definitions and judge the raw text.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <string>

#include "cli/Batch.h"
#include "cli/Monitor.h"
#include "cli/Ports.h"
#include "cli/Raw.h"
#include "cli/ReadCommands.h"
#include "cli/Scan.h"
#include "cli/WriteCommands.h"

namespace Cli {
namespace {

void DefineNothing(CLI::App&, CommandArgs&) {}
// nullopt means no objection; a Result would be the failure to report.
std::optional<Result> CheckNothing(const LineOptions&, const CommandArgs&) { return std::nullopt; }

// The subcommands, in the order --help lists them; each group in a file of its own.
constexpr Subcommand kSubcommands[] = {
    {"ports",
     "list the ports COM1..COM30: the device each stands for, and whether it is free, in use or "
     "not there",
     false, DefinePorts, CheckNothing, RunPorts},
    {"read", "read the measured value with unit and decimals, as the window shows it", true,
     DefineNothing, CheckNothing, RunRead},
    {"settings", "read address, baud rate, range, decimals and unit", true, DefineNothing,
     CheckNothing, RunSettings},
    {"set", "write address|baud|range|decimals|unit, then read back and compare", true, DefineSet,
     CheckSet, RunSet},
    {"broadcast-address",
     "give the transmitter on the line a new address by broadcast (no answer comes)", true,
     DefineBroadcast, CheckBroadcast, RunBroadcast},
    {"zero", "zero the transmitter (asks on a terminal unless --yes)", true, DefineZero, CheckZero,
     RunZero},
    {"monitor",
     "poll the reading of one address, or of several in turn: one line per poll with a "
     "timestamp, or the poll log's CSV rows (to a file with --output)",
     true, DefineMonitor, CheckMonitor, RunMonitor},
    {"record", "the commissioning record as JSON: the settings and the reading as read now", true,
     DefineRecord, CheckNothing, RunRecord},
    {"raw", "send a frame given in hex, print the answer and what it decodes to", true, DefineRaw,
     CheckRaw, RunRaw},
    {"scan", "search the line for transmitters: addresses x baud rates x parities", false,
     DefineScan, CheckScan, RunScan},
    {"batch",
     "commission transmitter after transmitter with one profile, each verified and recorded", false,
     DefineBatch, CheckBatch, RunBatch},
};

}  // namespace

CLI::Validator WholeNumber() {
    // CLI11 reads an empty value as 0 and skips blanks; a number here is
    // digits, with a minus sign at most.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Both arms become a view into text, so nothing is copied. One leading minus is cut:
            // "-5" leaves "5", while "+5" keeps its plus and is refused below.
            const std::string_view digits =
                !text.empty() && text[0] == '-' ? std::string_view(text).substr(1) : text;
            // all_of is true for an empty range, so without the first test "" and "-" would pass.
            // Only the form is checked, not the size: "99999999999" gets through here.
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                               [](char c) { return c >= '0' && c <= '9'; }))
                return "\"" + text + "\" is not a whole number";
            // To CLI11 an empty string means the value is accepted; any other text is the error
            // shown.
            return {};
        },
        "", "WholeNumber");
}

CLI::Validator FileName() {
    // An empty name (an unset variable in a script) must not mean "no file".
    return CLI::Validator(
        [](std::string& text) -> std::string { return text.empty() ? "an empty file name" : ""; },
        "", "FileName");
}

std::span<const Subcommand> Subcommands() { return kSubcommands; }

}  // namespace Cli
