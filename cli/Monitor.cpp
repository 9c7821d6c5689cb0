#include "cli/Monitor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "cli/Common.h"
#include "cli/ExitCodes.h"
#include "transmitter/Presentation.h"

namespace Cli {

using Json = nlohmann::ordered_json;

namespace {

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted = true; }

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

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::optional<Result> CheckMonitor(const LineOptions& line, const CommandArgs& args) {
    if (args.intervalMs < 0)
        return Failure(kExitUsage, "--interval must be 0 or more", "give milliseconds");
    if (args.count < 0)
        return Failure(kExitUsage, "--count must be 0 or more", "0 runs until Ctrl+C");
    if (args.csv && line.json)
        return Failure(kExitUsage, "--csv and --json do not go together", "give one of them");
    return std::nullopt;
}

Result RunMonitor(Session& session) {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const bool json = session.line.json;
    const bool csv = session.args.csv && !json;
    if (csv) session.out << "time,ok,value,unit,text,outcome\n" << std::flush;

    const bool reconnect = session.args.reconnect;
    bool gone = false;  // the port went away; --reconnect reopens it
    Result last;
    const auto interval = std::chrono::milliseconds(session.args.intervalMs);
    auto next = std::chrono::steady_clock::now();
    for (int done = 0; !interrupted && (session.args.count == 0 || done < session.args.count);
         ++done) {
        if (done > 0) {
            next += interval;
            // A poll that outlasted its slots (a time-out) takes them with it:
            // the next one comes at the next slot, not in a burst to make up.
            const auto late = std::chrono::steady_clock::now() - next;
            if (interval.count() > 0 && late.count() > 0)
                next += interval *
                        ((late + interval - std::chrono::steady_clock::duration(1)) / interval);
            // Sleeps in short steps so that Ctrl+C ends the run at once.
            while (!interrupted && std::chrono::steady_clock::now() < next)
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    next - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
            if (interrupted) break;
        }
        if (gone) {
            // Gone: one reopen at each slot, silent until the port is back
            // (at least 100 ms apart when polls follow each other at once).
            if (interval.count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (session.link.Open()) continue;
            gone = false;
        }
        const std::string time = UtcTimestamp(std::chrono::system_clock::now());
        Result failure;
        const auto reading = ReadReading(session.link, &failure);
        const std::string outcome(
            Modbus::OutcomeName(failure.outcome.value_or(Modbus::Outcome::Answered)));
        if (json) {
            Json line{{"time", time}, {"ok", reading.has_value()}};
            if (reading) {
                PutReading(line, *reading);
            } else {
                line["outcome"] = outcome;
                line["error"] = failure.error;
                if (reconnect && failure.exitCode == kExitPort) line["port_gone"] = true;
            }
            session.out << line.dump() << "\n";
        } else if (csv) {
            if (reading) {
                Json number;
                PutReading(number, *reading);
                session.out << time << ",1," << number["value"].dump() << ","
                            << CsvField(Transmitter::UnitText(reading->unit)) << ","
                            << CsvField(reading->text) << ",answered\n";
            } else {
                session.out << time << ",0,,,," << outcome << "\n";
            }
        } else {
            session.out << time << "  " << (reading ? reading->text : failure.error);
            if (reconnect && failure.exitCode == kExitPort)
                session.out << "; port gone, reopening every " << session.args.intervalMs << " ms";
            session.out << "\n";
        }
        session.out.flush();
        last = reading ? Result{} : failure;
        // A port that went away does not come back by asking again: it ends
        // the run, or with --reconnect it is closed and reopened at each slot
        // until it is back (a pulled adapter plugged in again).
        if (last.exitCode == kExitPort) {
            if (!reconnect) break;
            session.link.Close();
            gone = true;
        }
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    last.data = Json::object();
    last.text.clear();
    return last;
}

void DefineMonitor(CLI::App& command, CommandArgs& args) {
    command
        .add_option("--interval", args.intervalMs,
                    "milliseconds from one poll to the next (default 1200)")
        ->check(WholeNumber());
    command.add_option("--count", args.count, "polls to make; 0 runs until Ctrl+C (default 0)")
        ->check(WholeNumber());
    command.add_flag("--csv", args.csv, "comma-separated lines with a header, for a spreadsheet");
    command.add_flag("--reconnect", args.reconnect,
                     "when the port goes away, say so in one line and reopen it at every "
                     "interval; the lines go on when it is back");
}

}  // namespace Cli
