// The subcommands of rs485ctl, as one table: each entry names itself, defines
// its own arguments and runs over the line. A new subcommand is one more entry.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Context.h"
#include "transmitter/Registers.h"

namespace Cli {

// The arguments of every subcommand (each uses its own few).
struct CommandArgs {
    bool portNames = false;               // ports: the names alone, for completion
    std::string setting;                  // set: address|baud|range|decimals|unit
    std::vector<std::string> values;      // set: the new value(s)
    int newAddress = 0;                   // broadcast-address
    bool yes = false;                     // zero
    int intervalMs = 1200;                // monitor
    int count = 0;                        // monitor: 0 runs until interrupted
    bool csv = false;                     // monitor
    bool reconnect = false;               // monitor: reopen a port that went away
    std::string monitorAddresses;         // monitor: the addresses polled in turn; empty: --address
    std::vector<std::string> rotate;      // monitor --output: "daily" and/or a size
    std::vector<std::string> hex;         // raw: the frame's bytes
    bool crc = false;                     // raw: append the CRC
    std::string scanAddresses = "1-247";  // scan: the lists to try
    std::string scanBauds = Transmitter::RateList(Transmitter::kConnectionBauds, ",");
    std::string scanParities = "none,odd,even";
    int marginMs = 20;       // scan: a device's turnaround beyond the wire time
    bool firstOnly = false;  // scan: stop at the first device found
    std::string note;        // record: the operator's note
    std::string output;      // record, monitor: the file to write to; empty: standard output
};

struct Session {
    const LineOptions& line;
    const CommandArgs& args;
    Link& link;
    std::ostream& out;  // standard output, for subcommands that print as they go
    std::ostream& err;  // standard error, for warnings beside the result
};

struct Subcommand {
    std::string_view name;
    std::string_view summary;
    bool usesLine;  // opens the port before it runs
    void (*define)(CLI::App& command, CommandArgs& args);
    // Checks of the arguments that need no port (nothing is opened when one fails).
    std::optional<Result> (*check)(const LineOptions& line, const CommandArgs& args);
    Result (*run)(Session& session);
};

std::span<const Subcommand> Subcommands();

// The check of every numeric option: digits, a minus sign at most; empty or
// anything else is a usage error, not 0.
CLI::Validator WholeNumber();
// A file name that is not empty.
CLI::Validator FileName();

}  // namespace Cli
