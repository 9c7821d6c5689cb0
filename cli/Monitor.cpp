#include "cli/Monitor.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "cli/Common.h"
#include "cli/ExitCodes.h"
#include "commission/BusMonitor.h"
#include "commission/PollLog.h"
#include "commission/Search.h"
#include "modbus/TrafficTexts.h"
#include "transmitter/Presentation.h"

namespace Cli {

using Json = nlohmann::ordered_json;

namespace {

std::atomic<bool> stopMonitor{false};

extern "C" void OnInterrupt(int) { stopMonitor = true; }

std::string UtcTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<milliseconds>(time - day)};
    char text[40];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

// A size for --rotate: bytes, or with K, M or G (powers of 1024); nullopt
// for anything else, 0 included.
std::optional<std::uint64_t> ParseSize(std::string_view text) {
    std::uint64_t factor = 1;
    if (!text.empty()) {
        switch (std::toupper(static_cast<unsigned char>(text.back()))) {
            case 'K':
                factor = 1ULL << 10;
                break;
            case 'M':
                factor = 1ULL << 20;
                break;
            case 'G':
                factor = 1ULL << 30;
                break;
            default:
                break;
        }
        if (factor > 1) text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 12 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::uint64_t number = std::stoull(std::string(text));
    if (number == 0) return std::nullopt;
    return number * factor;
}

// What --rotate asks for: a file per day and/or a largest size.
struct Rotation {
    bool daily = false;
    std::uint64_t maxBytes = 0;
};

std::optional<Rotation> ParseRotation(const std::vector<std::string>& values, std::string& error) {
    Rotation rotation;
    for (const std::string& value : values) {
        if (EqualsIgnoringCase(value, "daily")) {
            rotation.daily = true;
        } else if (const auto size = ParseSize(value)) {
            rotation.maxBytes = *size;
        } else {
            error = "--rotate \"" + value + "\" is neither daily nor a size";
            return std::nullopt;
        }
    }
    return rotation;
}

Commission::Parity ParityOf(const std::string& parity) {
    if (parity == "odd") return Commission::Parity::Odd;
    if (parity == "even") return Commission::Parity::Even;
    return Commission::Parity::None;
}

// The bus monitor's line over rs485ctl's link, so that the polls go through
// the link as every other subcommand's exchanges do (--verbose traces them).
// The line is the one the link was opened with; a "configure" reopens it
// (after the port went away), except at the start, when it is open already.
// Waits --timeout for an answer when one is given (nullopt: the bus
// monitor's own wait, the wire time and a margin).
class LinkLine : public Commission::SearchLine {
  public:
    LinkLine(Link& link, std::optional<std::int32_t> timeoutMs)
        : link_(link), timeoutMs_(timeoutMs) {}

    bool Configure(const Commission::LineSetting&) override {
        if (std::exchange(first_, false) && link_.IsOpen()) return true;
        return !link_.Open().has_value();
    }
    Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request,
                                    const Modbus::ExchangeTimeouts& timeouts) override {
        Modbus::ExchangeTimeouts waits = timeouts;
        if (timeoutMs_) waits.totalMs = *timeoutMs_;
        last_ = link_.Exchange(request, waits);
        return last_;
    }
    void Drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) override {
        link_.Drain(quiet, limit);
    }
    // The last exchange's report, for the failure's words.
    const Modbus::ExchangeReport& Last() const { return last_; }

  private:
    Link& link_;
    std::optional<std::int32_t> timeoutMs_;
    bool first_ = true;
    Modbus::ExchangeReport last_;
};

}  // namespace

std::optional<Result> CheckMonitor(const LineOptions& line, const CommandArgs& args) {
    if (args.intervalMs < 0)
        return Failure(kExitUsage, "--interval must be 0 or more", "give milliseconds");
    if (args.count < 0)
        return Failure(kExitUsage, "--count must be 0 or more", "0 runs until Ctrl+C");
    if (args.csv && line.json)
        return Failure(kExitUsage, "--csv and --json do not go together", "give one of them");
    std::string error;
    if (!args.monitorAddresses.empty() && !Commission::ParseAddresses(args.monitorAddresses, error))
        return Failure(kExitUsage, error, "e.g. --addresses 1-10,17");
    if (!args.rotate.empty() && args.output.empty())
        return Failure(kExitUsage, "--rotate needs --output", "give the file to write to");
    if (!ParseRotation(args.rotate, error))
        return Failure(kExitUsage, error, "give daily, or a size such as 10M, 500K or 65536");
    return std::nullopt;
}

Result RunMonitor(Session& session) {
    const CommandArgs& args = session.args;
    const bool json = session.line.json;
    const bool bus = !args.monitorAddresses.empty();
    const bool toFile = !args.output.empty();
    // The CSV goes to the file, else to standard output with --csv or for a
    // bus; the one-address form prints a line of text per poll otherwise.
    const bool csvOut = !json && !toFile && (args.csv || bus);
    const bool textOut = !json && !toFile && !csvOut;
    const bool reconnect = args.reconnect;

    std::string error;
    Commission::BusMonitorOptions options;
    options.addresses = bus ? *Commission::ParseAddresses(args.monitorAddresses, error)
                            : std::vector<int>{session.line.address};
    options.setting = {session.link.baud(), ParityOf(session.line.parity)};
    options.cycle = std::chrono::milliseconds(args.intervalMs);
    // One address waits --timeout as ever; a bus waits for the wire time and
    // a margin unless --timeout is given, so that a silent device costs its
    // round little.
    LinkLine line(session.link, !bus || session.line.timeoutGiven
                                    ? std::optional<std::int32_t>(session.line.timeoutMs)
                                    : std::nullopt);
    Commission::BusMonitor monitor(line, options);

    std::optional<Commission::PollLog> log;
    if (toFile) {
        const Rotation rotation = *ParseRotation(args.rotate, error);
        log.emplace(Commission::PollLogOptions{std::filesystem::path(args.output), rotation.daily,
                                               rotation.maxBytes, true});
        // A target that cannot hold the log is told before the first request.
        if (std::string why = log->Open(std::chrono::system_clock::now()); !why.empty())
            return Failure(kExitFile, why, "check the folder, its space and rights");
    }

    stopMonitor = false;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    if (csvOut) session.out << Commission::kPollLogHeader << std::flush;

    int lastExit = kExitOk;
    bool lineGone = false;  // ended by a port that went away (without --reconnect)
    std::uint64_t unwritten = 0;
    std::string writeFailure;  // the last one told, so that a streak is told once
    Result fileFailure;

    monitor.SetRowSink([&](Commission::PollRow row) {
        if (log) {
            const std::string why = log->Write(row);
            if (!why.empty()) {
                if (why != writeFailure) session.err << "rs485ctl: " << why << "\n";
                writeFailure = why;
                ++unwritten;
                fileFailure = Failure(kExitFile, why, "check the folder, its space and rights");
                // A file that never took a row is no log: the run ends.
                if (log->Rows() == 0) stopMonitor = true;
            } else {
                writeFailure.clear();
            }
        }
        if (csvOut) session.out << Commission::PollCsvRow(row) << std::flush;
        if (row.kind != Commission::PollRowKind::Poll) {
            if (row.kind == Commission::PollRowKind::LineLost) {
                lastExit = kExitPort;
                if (!reconnect) {
                    lineGone = true;
                    stopMonitor = true;
                }
            }
            return;
        }
        const bool good = row.outcome == Modbus::Outcome::Answered;
        lastExit = good ? kExitOk : ExitCodeOf(row.outcome);
        const bool portGone = lastExit == kExitPort;
        if (!json && !textOut) return;

        const std::string time = UtcTimestamp(row.time);
        std::optional<Reading> reading;
        if (good) {
            const auto& devices = monitor.Devices();
            const auto device = std::find_if(devices.begin(), devices.end(), [&](const auto& d) {
                return d.address == row.address;
            });
            if (device != devices.end() && device->unit && device->decimals && device->raw) {
                reading = Reading{*device->unit, *device->decimals, *device->raw, {}};
                auto scaled = Transmitter::ScaleReading(reading->raw, reading->decimals,
                                                        Transmitter::UnitText(reading->unit));
                reading->text = std::move(scaled.text);
                reading->overflow = scaled.overflow;
            }
        }
        Result failure;
        if (!reading) {
            Modbus::ExchangeReport report = line.Last();
            report.outcome = row.outcome;
            session.link.SetAddress(row.address);
            failure = session.link.FailureOf(report);
        }
        if (json) {
            Json object{{"time", time}, {"ok", reading.has_value()}, {"address", row.address}};
            if (reading) {
                PutReading(object, *reading);
            } else {
                object["outcome"] = std::string(Modbus::OutcomeName(row.outcome));
                object["error"] = failure.error;
                if (reconnect && portGone) object["port_gone"] = true;
            }
            session.out << object.dump() << "\n";
        } else {
            session.out << time << "  " << (reading ? reading->text : failure.error);
            if (reconnect && portGone)
                session.out << "; port gone, reopening every " << args.intervalMs << " ms";
            session.out << "\n";
        }
        session.out.flush();
    });

    // A port that went away does not come back by asking again: it ends the
    // run, or with --reconnect the bus monitor reopens it at each slot until
    // it is back (a pulled adapter plugged in again), the gap in the log.
    // --count counts the slots, reopening ones included.
    monitor.Run(stopMonitor, static_cast<std::uint64_t>(args.count));
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    Result result;
    if (log) {
        if (std::string why = log->Flush(); !why.empty()) {
            session.err << "rs485ctl: " << why << "\n";
            fileFailure = Failure(kExitFile, why, "check the folder, its space and rights");
            ++unwritten;
        }
        const std::string newest =
            log->CurrentPath().empty() ? args.output : log->CurrentPath().string();
        if (!json) {
            session.out << log->Rows() << (log->Rows() == 1 ? " row" : " rows") << " written";
            if (log->Files() > 1)
                session.out << " to " << log->Files() << " files, the newest " << newest;
            else
                session.out << " to " << newest;
            session.out << "\n";
        }
        log->Close();
    }
    if (unwritten > 0 && !lineGone) {
        session.err << "rs485ctl: " << unwritten << (unwritten == 1 ? " row" : " rows")
                    << " not written\n  try: " << fileFailure.hint << "\n";
        result = fileFailure;
    } else {
        // One address ends with its last poll's status, as ever; a bus with
        // 0 while the line is there (each device's failures are in its rows).
        result.exitCode = bus && lastExit != kExitPort ? kExitOk : lastExit;
    }
    result.data = Json::object();
    result.text.clear();
    result.streamed = true;
    return result;
}

void DefineMonitor(CLI::App& command, CommandArgs& args) {
    command
        .add_option("--interval", args.intervalMs,
                    "milliseconds from one poll (one round of --addresses) to the next "
                    "(default 1200)")
        ->check(WholeNumber());
    command
        .add_option("--count", args.count,
                    "polls (rounds) to make; 0 runs until Ctrl+C (default 0)")
        ->check(WholeNumber());
    command.add_option("--addresses", args.monitorAddresses,
                       "poll these addresses in turn, e.g. 1-10,17 (instead of --address); the "
                       "rows are CSV unless --json");
    command.add_flag("--csv", args.csv,
                     "CSV rows with a header (time,address,raw,value,unit,outcome,cause), for a "
                     "spreadsheet");
    command
        .add_option("-o,--output", args.output,
                    "write the CSV rows to this file, each on the disk before the next; "
                    "appends to the newest file of the name")
        ->check(FileName());
    command.add_option("--rotate", args.rotate,
                       "with --output: daily (a file NAME-YYYYMMDD per day) and/or a size "
                       "(10M, 500K: the next file NAME.1, NAME.2, ... before one would grow "
                       "past it)");
    command.add_flag("--reconnect", args.reconnect,
                     "when the port goes away, say so in one line and reopen it at every "
                     "interval; the lines go on when it is back");
}

}  // namespace Cli
