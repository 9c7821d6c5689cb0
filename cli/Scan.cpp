/*
 * Searches one port for devices over the given addresses, baud rates and parities, and reports
 * what answered. CheckScan parses the lists to refuse bad ones; RunScan parses them again, fills
 * the search options and hands Commission::Search a line, callbacks and a stop flag. Found devices
 * are printed to standard output as they turn up, while progress and the --verbose trace go to
 * stderr. After the search the summary is judged in a fixed order: all settings refused, port
 * lost, echo trouble, no device, success.
 */
#include "cli/Scan.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <span>
#include <string>

#include "cli/ExitCodes.h"
#include "cli/Terminal.h"
#include "commission/PortLine.h"
#include "commission/Search.h"
#include "modbus/TrafficTexts.h"
#include "serial/PortNames.h"
#include "serial/SerialPort.h"

namespace Cli {
namespace {

using Json = nlohmann::ordered_json;

// Global because a signal handler gets no context of its own. The handler only sets the flag,
// since little else is allowed there; the search is given its address and ends by it.
std::atomic<bool> stopScan{false};
extern "C" void OnScanInterrupt(int) { stopScan = true; }

// The lists of the command line, parsed (CheckScan has refused bad ones).
struct ScanLists {
    std::vector<int> addresses;
    std::vector<std::uint32_t> bauds;
    std::vector<Commission::Parity> parities;
};

// Stops at the first list that does not parse, so error holds the message for that list.
std::optional<ScanLists> Lists(const CommandArgs& args, std::string& error) {
    const auto addresses = Commission::ParseAddresses(args.scanAddresses, error);
    if (!addresses) return std::nullopt;
    const auto bauds = Commission::ParseBauds(args.scanBauds, error);
    if (!bauds) return std::nullopt;
    const auto parities = Commission::ParseParities(args.scanParities, error);
    if (!parities) return std::nullopt;
    return ScanLists{*addresses, *bauds, *parities};
}

std::string SettingText(const Commission::LineSetting& setting) {
    return std::to_string(setting.baud) + " baud, parity " +
           std::string(Commission::ParityName(setting.parity));
}

Json FoundJson(const Commission::Found& found) {
    Json device{{"address", found.address},
                {"baud", found.setting.baud},
                {"parity", std::string(Commission::ParityName(found.setting.parity))}};
    // An exception is an answer too: it shows that a device is there at this address and setting.
    // The object has either the exception code or the registers, not both.
    if (found.exception) {
        device["exception"] = found.exceptionCode;
    } else {
        device["registers"] = found.registers;
    }
    return device;
}

std::string FoundText(const Commission::Found& found) {
    std::string text =
        "found address " + std::to_string(found.address) + " at " + SettingText(found.setting);
    if (found.exception) {
        text += " (it answered with Modbus exception " + std::to_string(found.exceptionCode) +
                " (" + std::string(Modbus::ExceptionName(found.exceptionCode)) + "))";
    } else if (found.registers.size() >= 2) {
        // Two registers are needed because both are printed; with fewer, the line ends after the
        // setting.
        text += " (registers: address " + std::to_string(found.registers[0]) + ", baud index " +
                std::to_string(found.registers[1]) + ")";
    }
    return text + "\n";
}

// The port line, tracing each setting and frame to stderr under --verbose.
class TracedLine : public Commission::PortLine {
  public:
    TracedLine(std::int32_t port, SerialPort::EchoMode echo, bool verbose)
        : PortLine(port, echo), verbose_(verbose) {}
    bool Configure(const Commission::LineSetting& setting) override {
        // The line is set first and traced afterwards, so that the trace can say whether the
        // setting was taken or refused.
        const bool done = PortLine::Configure(setting);
        if (verbose_) {
            std::fprintf(stderr, "%s %s\n", done ? "line" : "refused",
                         SettingText(setting).c_str());
        }
        return done;
    }
    Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request,
                                    const Modbus::ExchangeTimeouts& timeouts) override {
        // Tracing only reads the report, so the search sees the same result with and without
        // --verbose.
        const Modbus::ExchangeReport report = PortLine::Exchange(request, timeouts);
        if (verbose_) {
            std::string text = "tx " + Modbus::HexText(request) + "  (wait " +
                               std::to_string(timeouts.totalMs) + " ms)\n";
            // The bytes are shown whenever some arrived, also for an exchange that failed, where
            // they help to tell noise from a wrong setting.
            if (!report.answer.empty()) {
                char timing[96];
                // The counts are microseconds and are printed as milliseconds: 4250 becomes 4.250
                // ms.
                std::snprintf(timing, sizeof timing, "  (first at %.3f ms, last at %.3f ms)\n",
                              static_cast<double>(report.firstByte.count()) / 1000.0,
                              static_cast<double>(report.lastByte.count()) / 1000.0);
                text += "rx " + Modbus::HexText(report.answer) + timing;
            }
            text += "   " + Modbus::Describe(report) + "\n";
            std::fputs(text.c_str(), stderr);
        }
        return report;
    }

  private:
    bool verbose_;
};

// The progress line on a terminal, redrawn in place with a carriage return
// (blanks over what a longer line left), at most ten times a second; cleared
// before a found device is printed and at the end.
class ProgressLine {
  public:
    void Show(const Commission::Progress& progress) {
        const auto now = std::chrono::steady_clock::now();
        // Two draws skip the ten-a-second limit: one with nothing on the screen, so the line is
        // back at once after a Clear, and the last one, so the final count is not lost.
        if (shown_ > 0 && progress.done < progress.total && now - last_ < kEvery) return;
        last_ = now;
        const std::string text = ScanProgressLine(progress);
        std::string line = "\r" + text;
        // If the old text had 45 characters and the new one has 40, five blanks wipe the rest.
        // Only the text's own length is kept in shown_, as the blanks need no wiping later.
        if (text.size() < shown_) line += std::string(shown_ - text.size(), ' ');
        shown_ = text.size();
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    void Clear() {
        // With nothing drawn this writes nothing, so RunScan may call it without asking whether
        // progress was shown; stderr in a file gets no stray blanks.
        if (shown_ == 0) return;
        std::fputs(("\r" + std::string(shown_, ' ') + "\r").c_str(), stderr);
        std::fflush(stderr);
        shown_ = 0;
    }

  private:
    static constexpr std::chrono::milliseconds kEvery{100};
    std::size_t shown_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

std::string ScanProgressLine(const Commission::Progress& progress) {
    // Rounded up to whole seconds, so 1 ms left still shows as 1 s. 59001 ms gives 60 and is shown
    // as "1 min 00 s"; 61500 ms gives 62, "1 min 02 s".
    const long long seconds = (progress.left.count() + 999) / 1000;
    char left[32];
    if (seconds < 60)
        std::snprintf(left, sizeof left, "%lld s", seconds);
    else
        std::snprintf(left, sizeof left, "%lld min %02lld s", seconds / 60, seconds % 60);
    return "scan " + std::to_string(progress.done) + "/" + std::to_string(progress.total) + "  " +
           SettingText(progress.setting) + "  about " + left + " left";
}

void DefineScan(CLI::App& command, CommandArgs& args) {
    // capture_default_str puts the variable's present value into the help text, so args must hold
    // its defaults before this function is called.
    command
        .add_option("--addresses", args.scanAddresses,
                    "addresses to try: a list of addresses and ranges, e.g. 1-10,17")
        ->capture_default_str();
    command.add_option("--bauds", args.scanBauds, "baud rates to try, e.g. 9600,19200")
        ->capture_default_str();
    command.add_option("--parities", args.scanParities, "parities to try: none,odd,even")
        ->capture_default_str();
    command
        .add_option("--margin", args.marginMs,
                    "milliseconds a device may take to start its answer, beyond the wire time "
                    "of request and answer (more for slow devices or USB adapters)")
        ->capture_default_str()
        ->check(WholeNumber())
        ->check(CLI::Range(0, 5000));
    command.add_flag("--first", args.firstOnly, "stop at the first device found");
}

// Parses the lists only for their error and drops the values; RunScan relies on this having
// passed.
std::optional<Result> CheckScan(const LineOptions&, const CommandArgs& args) {
    std::string error;
    if (!Lists(args, error))
        return Failure(kExitUsage, error, "see rs485ctl scan --help for the list syntax");
    return std::nullopt;
}

Result RunScan(Session& session) {
    std::string error;
    const auto choice = ResolvePort(session.line.port, error);
    // The hint is empty because the message from ResolvePort already says what to try where there
    // is something to try.
    if (!choice) return Failure(kExitPort, error, "");
    // Dereferenced below without a test: CheckScan has accepted the same arguments.
    const auto lists = Lists(session.args, error);

    Commission::SearchOptions options;
    options.addresses = lists->addresses;
    options.bauds = lists->bauds;
    options.parities = lists->parities;
    // The line options are the likely settings: tried first.
    options.current = Commission::LineSetting{
        session.line.baud,
        Commission::ParseParity(session.line.parity).value_or(Commission::Parity::None)};
    options.currentAddress = session.line.address;
    options.margin = std::chrono::milliseconds(session.args.marginMs);
    // One found device ends the search with --first; 0 sets no such limit.
    options.stopAfter = session.args.firstOnly ? 1 : 0;
    // Fits the options to the port, so it comes after they are filled in and before Search and
    // SettingOrder, which must both work from the same options.
    Commission::FitToPort(choice->number, options);

    const bool json = session.line.json;
    Commission::SearchCallbacks callbacks;
    // On a terminal (and without --verbose, which prints a line per probe) one
    // line shows how far the search is; nothing when stderr is a file or pipe.
    ProgressLine progressLine;
    const bool showProgress = !session.line.verbose && ErrorIsTerminal();
    // With --json nothing is printed here, because the devices go into the result as one list.
    // Otherwise the progress line is cleared first, or the found device would be written over it
    // on a shared terminal, and the flush shows the device while the search goes on.
    callbacks.found = [&](const Commission::Found& found) {
        if (json) return;
        progressLine.Clear();
        session.out << FoundText(found) << std::flush;
    };
    // With neither progress form wanted, the callback is left unset.
    if (showProgress) {
        callbacks.progress = [&](const Commission::Progress& p) { progressLine.Show(p); };
    } else if (session.line.verbose) {
        callbacks.progress = [](const Commission::Progress& p) {
            std::fprintf(stderr, "   %zu/%zu combinations, about %.1f s left\n", p.done, p.total,
                         static_cast<double>(p.left.count()) / 1000.0);
        };
    }

    // Cleared before the handlers are installed: clearing it afterwards could wipe out a Ctrl+C
    // that had just come in.
    stopScan = false;
    std::signal(SIGINT, OnScanInterrupt);
    std::signal(SIGTERM, OnScanInterrupt);
    TracedLine line(choice->number, EchoModeOf(session.line), session.line.verbose);
    const Commission::SearchSummary summary =
        Commission::Search(line, options, callbacks, &stopScan);
    progressLine.Clear();
    // Taken before the line is closed, to tell a port that would not open from one that refused
    // its settings.
    const std::int32_t lastOpen = line.lastOpenResult();
    line.Close();
    // From here on Ctrl+C ends the program in the usual way, since nothing looks at the flag any
    // more.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    const std::string name = SerialPort::ComName(choice->number) + " (" + choice->device + ")";
    const std::size_t settingsTried = Commission::SettingOrder(options).size();
    // As many refusals as settings means that no setting could be searched, so there is nothing to
    // say about devices. When only some were refused, the search counts and they are listed in the
    // notes.
    if (summary.refused.size() == settingsTried) {
        if (lastOpen == SerialPort::kFault) return CannotOpen(*choice);
        return Failure(kExitPort, "cannot set " + name + " to any setting",
                       "the adapter may support none of them: try other --bauds or --parities");
    }
    // Judged before any results are built, so a port that went away is a failure even when devices
    // had answered by then.
    if (summary.lineLost) {
        return Failure(kExitPort, name + " went away during the search",
                       "plug the adapter back in and search again");
    }

    Result result;
    Json devices = Json::array();
    for (const Commission::Found& found : summary.found) devices.push_back(FoundJson(found));
    Json collisions = Json::array();
    for (const Commission::Collision& collision : summary.collisions) {
        collisions.push_back(
            Json{{"address", collision.address},
                 {"baud", collision.setting.baud},
                 {"parity", std::string(Commission::ParityName(collision.setting.parity))}});
    }
    Json refused = Json::array();
    for (const Commission::LineSetting& setting : summary.refused) {
        refused.push_back(Json{{"baud", setting.baud},
                               {"parity", std::string(Commission::ParityName(setting.parity))}});
    }
    // Filled in before success is judged, so that the two failures below can carry the same
    // figures for a script.
    result.data["devices"] = devices;
    result.data["collisions"] = collisions;
    result.data["refused"] = refused;
    result.data["probes"] = summary.probes;
    result.data["elapsed_ms"] = summary.elapsed.count();
    result.data["cancelled"] = summary.cancelled;
    result.data["echo_failures"] = summary.echoFailures;

    // Settings not searched and garbled answers: said on success and failure alike.
    std::string notes;
    for (const Commission::LineSetting& setting : summary.refused)
        notes += name + " refused " + SettingText(setting) + ": not searched\n";
    for (const Commission::Collision& collision : summary.collisions) {
        notes += "garbled answers at address " + std::to_string(collision.address) + ", " +
                 SettingText(collision.setting) +
                 ": two devices with this address, or one that answers at other settings\n";
    }
    // Looked at only when no device was found, and ahead of the plain "no device answered", whose
    // advice about wiring would mislead here. With --echo off the request came back as if it were
    // an answer; in the other modes the expected echo was missing or wrong.
    if (summary.found.empty() && summary.echoFailures > 0) {
        // The echo setting decides before any device can answer.
        Result none = Failure(
            kExitBadAnswer,
            std::to_string(summary.echoFailures) + " probes on " + name + " ended with " +
                (session.line.echo == "off" ? "the request's own echo" : "a missing or wrong echo"),
            session.line.echo == "off"
                ? "the adapter sends each request back: search again with --echo auto"
                : "this adapter does not echo as expected: search again with --echo off");
        none.outcome =
            session.line.echo == "off" ? Modbus::Outcome::Echoed : Modbus::Outcome::BadEcho;
        none.data = result.data;
        none.text = notes;
        return none;
    }
    if (summary.found.empty()) {
        // An interrupted search ends with the same exit status as one that ran through without an
        // answer; only the message differs.
        Result none = Failure(kExitNoAnswer,
                              summary.cancelled ? "search interrupted before any device answered"
                                                : "no device answered on " + name,
                              "check the wiring (A and B) and the power; widen --addresses, "
                              "--bauds or --parities; a slow device may need a larger --margin");
        none.data = result.data;
        none.text = notes;
        return none;
    }
    char figures[160];
    // At least one device was found here, so an interrupted search still counts as a success and
    // is only marked as interrupted. The devices were printed as they were found, so the text adds
    // just the notes and a total such as "1 device found, 247 probes in 12.3 s", where 12345 ms
    // became 12.3.
    std::snprintf(figures, sizeof figures, "%zu device%s found, %zu probes in %.1f s%s\n",
                  summary.found.size(), summary.found.size() == 1 ? "" : "s", summary.probes,
                  static_cast<double>(summary.elapsed.count()) / 1000.0,
                  summary.cancelled ? " (interrupted)" : "");
    result.text = notes + figures;
    return result;
}

}  // namespace Cli
