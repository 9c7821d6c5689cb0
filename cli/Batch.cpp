/*
 * Commissions a run of transmitters over one serial line from a single profile, as a subcommand of
 * rs485ctl. DefineBatch binds the options to one file-level struct, CheckBatch parses the profile
 * without touching the port, and RunBatch parses it again, opens the line and loops over the
 * devices. Commission::BatchRun does the work on each device; the code here supplies the pauses
 * between devices, the interrupt flag, the prompts and the output. Each finished attempt passes
 * through FailureOf, then DeviceJson or DeviceText, and the first failure that is neither retried
 * nor skipped becomes the command's result.
 */
#include "cli/Batch.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "cli/ExitCodes.h"
#include "cli/Terminal.h"
#include "commission/Batch.h"
#include "commission/BatchProfile.h"
#include "commission/CommissioningRecord.h"
#include "commission/PortLine.h"
#include "modbus/Codec.h"
#include "modbus/TrafficTexts.h"
#include "serial/PortNames.h"
#include "serial/SerialPort.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"

#ifndef RS485_VERSION
// Fallback for a build that does not define the version; the program version handed to the batch
// options then reads "rs485ctl 0".
#define RS485_VERSION "0"
#endif

namespace Cli {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The subcommand's own options (the other subcommands' table stays as it is).
struct BatchArgs {
    std::string profile;
    std::string records;
    // Chooses what paces the batch: false waits for a line on standard input before each device,
    // true polls the line. True also turns off the retry question after a failure.
    bool waitDevice = false;
    int count = 0;  // 0: until the input ends or Ctrl+C
    // Pause between looks at the line, both while waiting for a new device and while waiting for
    // the last one to leave.
    int pollMs = 300;
    // Added to the calculated wire time to give the answer timeout, so it covers only the device's
    // own delay and need not grow at low baud rates.
    int marginMs = 50;
};
// At file scope because the option parser keeps references to these fields and fills them after
// DefineBatch has returned; CheckBatch and RunBatch then read them here instead of from
// CommandArgs.
BatchArgs batchArgs;

// Shown to the user as the help footer. The exit statuses it lists come from FailureOf and the
// checks in CheckBatch and RunBatch, so a change there needs the same change here. The raw literal
// lets the JSON quotes stand unescaped.
constexpr std::string_view kBatchManual = R"(
One profile, many transmitters. Each device is found at the profile's
delivered settings (or by the device search with "delivered": {"find": true}),
refused when two devices answer there or when another device already answers
at the address and rate the profile gives it (devices done earlier may stay on
the line), read (registers 0..6), given unit, decimals and range, then
address and baud rate (it is reached at its new settings from then on), read
back and compared, zeroed if the profile says so, and recorded: its JSON
record, named by its tag (PT-001.json), goes into --records DIR, its row into
DIR/summary.csv (rewritten through a temporary file). rs485ctl has no Qt, so
it writes no PDF record; the window's batch commissioning does.

Before each device it waits: for Enter on standard input (the end of the input
ends the batch; a script may feed one line per device), or with --wait-device
it polls the delivered settings until a new device answers (a device left at
the delivered settings must leave the line first). One line per device (--json:
one object per line), then a closing line. The first failure stops the batch
with its exit status (nothing of that device recorded); on a terminal without
--wait-device it asks to retry, skip or quit. Exit status as the table below:
2 for a profile refused (the message names the field) or an address sequence
that has run out, 4 nobody at the delivered settings, 5 two devices answering
there or the target address taken (or a bad answer), 6 a setting that does not
read back, 7 a record or the summary not written.

The profile format and an example: docs/RS485CTL.md.
)";

// Set from a signal handler and read by the loop, by WaitUntilGone and, through a pointer, by the
// running batch. RunBatch clears it at the start, so an earlier interrupt does not end a new
// batch.
std::atomic<bool> stopBatch{false};
// Does nothing but set the flag, since very little else is allowed inside a signal handler;
// closing the port and the closing line are left to RunBatch.
extern "C" void OnBatchInterrupt(int) { stopBatch = true; }

std::string SettingText(int address, const Commission::LineSetting& setting) {
    return "address " + std::to_string(address) + ", " + std::to_string(setting.baud) +
           " baud, parity " + std::string(Commission::ParityName(setting.parity));
}

// A profile's problem in the command line's words (English).
std::string ProblemText(const Commission::ProfileProblem& problem) {
    using Kind = Commission::ProfileProblem::Kind;
    // What detail holds depends on the kind: the refused value for a range, the place in the
    // pattern for a tag. A field address.first with limits 1 and 247 and detail 300 gives
    // "address.first must be 1 to 247 (is 300)". There is no default case, so a compiler can warn
    // when a new kind is not handled.
    switch (problem.kind) {
        case Kind::OutOfRange:
            return problem.field + " must be " + std::to_string(problem.low) + " to " +
                   std::to_string(problem.high) + " (is " + problem.detail + ")";
        case Kind::UnknownValue:
            return problem.field + " has a value that cannot be used: " + problem.detail;
        case Kind::BadTagPattern:
            return problem.field +
                   " must hold {n} or {n:03}, none of < > : \" / \\ | ? * and not end in a dot "
                   "or blank (at " +
                   problem.detail + ")";
        case Kind::WrongType:
            return problem.field + " has the wrong type: " + problem.detail;
        case Kind::Missing:
            return problem.field + " is missing";
        case Kind::NotJson:
            return "not a profile (a JSON object)";
    }
    // Reached only by a kind outside the list above; the bare field name still tells the user
    // where to look.
    return problem.field;
}

// Names the registers for the mismatch message. One not listed here falls back to the plain word
// "register", and the number printed beside it still identifies it.
std::string RegisterName(int reg) {
    switch (reg) {
        case Transmitter::Reg::kAddress:
            return "address";
        case Transmitter::Reg::kBaudIndex:
            return "baud index";
        case Transmitter::Reg::kUnit:
            return "unit";
        case Transmitter::Reg::kDecimals:
            return "decimals";
        case Transmitter::Reg::kRangeLow:
            return "range low";
        case Transmitter::Reg::kRangeHigh:
            return "range high";
        default:
            return "register";
    }
}

// What went wrong with a device, its exit status and what to try.
Result FailureOf(const Commission::BatchDevice& device, const std::string& port) {
    using Commission::BatchFailure;
    // Opens every failure message, for example "device 3 (PT-003): ". Without a tag the brackets
    // are dropped as well, giving "device 3: ".
    const std::string who = "device " + std::to_string(device.sequence) +
                            (device.tag.empty() ? "" : " (" + device.tag + ")") + ": ";
    const std::string delivered = SettingText(device.deliveredAddress, device.deliveredAt);
    switch (device.failure) {
        // RunBatch also calls this for verified devices, so no failure has to give an empty
        // result. A cancelled device is treated the same, because an interrupt is reported by its
        // own flag and not as an error.
        case BatchFailure::None:
        case BatchFailure::Cancelled:
            return {};
        case BatchFailure::LineLost:
            return Failure(kExitPort, who + port + " went away",
                           "plug the adapter back in and run the batch again");
        case BatchFailure::NoDevice:
            return Failure(kExitNoAnswer, who + "no device answers at " + delivered,
                           "connect the next transmitter, or use --wait-device");
        case BatchFailure::SeveralDevices:
            return Failure(kExitBadAnswer, who + "more than one device answers at " + delivered,
                           "connect one new transmitter at a time");
        case BatchFailure::AddressTaken:
            return Failure(kExitBadAnswer,
                           who + "another device already answers at " +
                               SettingText(device.address, device.setting) +
                               ", the address this one is to get: two transmitters cannot share "
                               "an address",
                           "take that device off the line, or change address.first in the "
                           "profile");
        // 247 is the highest address a single Modbus device may have. A sequence starting at 245
        // with step 1 serves three devices (245, 246, 247) and ends here on the fourth.
        case BatchFailure::NoAddressLeft:
            return Failure(kExitUsage, who + "the profile's address sequence has passed 247",
                           "start a new batch with a lower address.first or step");
        // The one case whose exit status is not fixed: it follows from the Modbus outcome. The
        // outcome is also stored in the result, so the caller need not read it out of the message.
        case BatchFailure::Exchange: {
            Result failed =
                Failure(ExitCodeOf(device.outcome),
                        who + std::string(Commission::BatchStageName(device.stage)) +
                            " failed: " + std::string(Modbus::OutcomeName(device.outcome)),
                        "check the wiring and the power, then run the batch again for this device");
            failed.outcome = device.outcome;
            return failed;
        }
        case BatchFailure::Mismatch:
            return Failure(kExitNotConfirmed,
                           who + "register " + std::to_string(device.mismatchRegister) + " (" +
                               RegisterName(device.mismatchRegister) + ") read back " +
                               std::to_string(device.read) + ", not " +
                               std::to_string(device.expected) + " as written",
                           "the transmitter did not take the setting: try it again, or set it "
                           "by hand");
        case BatchFailure::Record:
            return Failure(kExitFile, who + "record not written: " + device.detail,
                           "check that --records names a folder you may write to, and that no "
                           "record of an earlier batch has this tag");
    }
    return {};
}

// One register snapshot as JSON, used for the state both before and after the change. The ordered
// JSON type keeps the keys in the order written here.
Json RegistersJson(const Commission::DeviceRegisters& regs) {
    using namespace Transmitter::Reg;
    // The index comes from the device, so it is compared with the table size before it is used. An
    // index past the end gives a null baud, while baud_index still shows the raw number.
    const auto baud = static_cast<std::size_t>(regs[kBaudIndex]);
    return Json{
        {"address", regs[kAddress]},
        {"baud", baud < Transmitter::kDeviceBauds.size() ? Json(Transmitter::kConnectionRates[baud])
                                                         : Json(nullptr)},
        {"baud_index", regs[kBaudIndex]},
        {"unit", std::string(Transmitter::UnitText(regs[kUnit]))},
        {"decimals", regs[kDecimals]},
        {"value", regs[kValue]},
        {"range_low", regs[kRangeLow]},
        {"range_high", regs[kRangeHigh]}};
}

// Builds the object printed for one device with --json. The keys up to "ms" are there for every
// device, with null where the run holds no value; after that a verified device gets its record
// path, and a failed one its stage, error and exit code. Scripts should therefore look at "ok"
// first.
Json DeviceJson(const Commission::BatchDevice& device, const Result& failure) {
    Json line{{"ok", device.verified()},
              {"sequence", device.sequence},
              {"tag", device.tag},
              {"result", std::string(Commission::BatchFailureName(device.failure))},
              {"delivered",
               {{"address", device.deliveredAddress},
                {"baud", device.deliveredAt.baud},
                {"parity", std::string(Commission::ParityName(device.deliveredAt.parity))}}}};
    line["before"] = device.before ? RegistersJson(*device.before) : Json(nullptr);
    line["after"] = device.after ? RegistersJson(*device.after) : Json(nullptr);
    line["parity"] = std::string(Commission::ParityName(device.setting.parity));
    line["value_before_zero"] =
        device.valueBeforeZero ? Json(*device.valueBeforeZero) : Json(nullptr);
    line["value_after_zero"] = device.valueAfterZero ? Json(*device.valueAfterZero) : Json(nullptr);
    line["ms"] = device.took.count();
    if (device.verified()) {
        line["record"] = device.record.string();
    } else {
        line["stage"] = std::string(Commission::BatchStageName(device.stage));
        line["error"] = failure.error;
        line["exit_code"] = failure.exitCode;
        // Only a mismatch has a register with an expected and a read value; for other failures the
        // keys are left out, so that numbers without meaning are not printed.
        if (device.failure == Commission::BatchFailure::Mismatch) {
            line["register"] = device.mismatchRegister;
            line["expected"] = device.expected;
            line["read"] = device.read;
        }
    }
    return line;
}

// The plain-text counterpart of DeviceJson. It ends its line itself, whereas RunBatch adds the
// line end after the JSON.
std::string DeviceText(const Commission::BatchDevice& device, const Result& failure) {
    std::ostringstream text;
    text << device.sequence << ' ' << device.tag << ": ";
    if (!device.verified()) {
        text << Commission::BatchFailureName(device.failure) << " at "
             << Commission::BatchStageName(device.stage) << " - " << failure.error << "\n";
        return text.str();
    }
    text << "verified, " << SettingText(device.deliveredAddress, device.deliveredAt) << " -> "
         << SettingText(device.address, device.setting);
    // The zeroing part appears only if a value was read before zeroing. A missing second value
    // prints as "?", so the optional is not read while empty.
    if (device.valueBeforeZero)
        text << ", zeroed " << *device.valueBeforeZero << " -> "
             << (device.valueAfterZero ? std::to_string(*device.valueAfterZero) : "?");
    // Milliseconds become seconds with one decimal: 4249 ms prints as "4.2 s".
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, ", %.1f s, ",
                  static_cast<double>(device.took.count()) / 1000.0);
    text << seconds << device.record.filename().string() << "\n";
    return text.str();
}

// A device left at the delivered settings (a profile that keeps the delivered
// address and rate) would be taken for the next one: with --wait-device the
// batch first waits until it has left the line.
bool WaitUntilGone(Commission::SearchLine& line, int address,
                   const Commission::LineSetting& setting, std::chrono::milliseconds interval,
                   std::chrono::milliseconds margin) {
    // The buffer starts at full size for the request builder to write into, then shrinks to the
    // length it returns, so that only the request itself is sent.
    std::vector<std::uint8_t> probe(Modbus::kReadBufferSize);
    probe.resize(static_cast<std::size_t>(
        Modbus::BuildReadRequest(probe, address, Transmitter::Reg::kAddress, 2)));
    // The 9 is the reply to a read of two registers: address, function, byte count, four data
    // bytes and two CRC bytes. The timeout must cover request and reply together.
    const auto wire = Commission::WireTime(probe.size() + 9, setting);
    // The wire time is rounded up to whole milliseconds before the margin is added: 17.3 ms with a
    // margin of 50 gives 18 + 50 = 68 ms.
    const Modbus::ExchangeTimeouts timeouts{
        static_cast<std::int32_t>(
            (std::chrono::ceil<std::chrono::milliseconds>(wire) + margin).count()),
        Modbus::InterCharTimeoutMs(setting.baud)};
    // False means the batch cannot go on: the line refused the setting, the port closed, or the
    // user interrupted. RunBatch then leaves its loop.
    if (!line.Configure(setting)) return false;
    while (!stopBatch) {
        const auto report = line.Exchange(probe, timeouts);
        if (report.outcome == Modbus::Outcome::PortClosed) return false;
        // Only silence counts as gone. A damaged or unexpected answer still means that something
        // is on the line, so the loop drains the leftover bytes and asks again after the interval.
        if (report.outcome == Modbus::Outcome::NoAnswer) return true;
        line.Drain(std::chrono::milliseconds(5), std::chrono::milliseconds(200));
        std::this_thread::sleep_for(interval);
    }
    return false;
}

}  // namespace

void DefineBatch(CLI::App& command, CommandArgs&) {
    // Must come before the options are added: capture_default_str copies the values held at that
    // moment into the help text.
    batchArgs = BatchArgs{};
    command.add_option("--profile", batchArgs.profile, "the profile (JSON) every device gets")
        ->required();
    command
        .add_option("--records", batchArgs.records,
                    "the batch's folder: one JSON record per device and summary.csv (made if "
                    "missing)")
        ->required();
    command.add_flag("--wait-device", batchArgs.waitDevice,
                     "poll the delivered settings until a new device answers, instead of "
                     "waiting for Enter");
    command.add_option("--count", batchArgs.count, "end after N devices (0: until the input ends)")
        ->capture_default_str()
        ->check(WholeNumber())
        ->check(CLI::Range(0, 1000000));
    command
        .add_option("--poll-interval", batchArgs.pollMs,
                    "milliseconds between looks while nobody answers (--wait-device)")
        ->capture_default_str()
        ->check(WholeNumber())
        ->check(CLI::Range(10, 60000));
    command
        .add_option("--margin", batchArgs.marginMs,
                    "milliseconds a device may take to start its answer, beyond the wire time")
        ->capture_default_str()
        ->check(WholeNumber())
        ->check(CLI::Range(0, 5000));
    command.footer(std::string(kBatchManual));
}

// Refuses a bad profile before any device is touched. An empty optional means the batch may run;
// the parsed profile is not kept, so RunBatch reads the file again.
std::optional<Result> CheckBatch(const LineOptions&, const CommandArgs&) {
    std::string why;
    const auto text =
        Commission::ReadRegularFile(batchArgs.profile, Commission::kProfileMaxBytes, why);
    if (!text)
        return Failure(kExitUsage, "cannot read the profile " + batchArgs.profile + ": " + why,
                       "give --profile the JSON file the window saved, or one as in the manual");
    const Commission::ProfileParse parsed = Commission::ParseProfileJson(*text);
    if (parsed.profile) return std::nullopt;
    // Gathers all the problems the parser found, joined by "; ", so the user can correct the
    // profile in one go.
    std::string problems;
    for (const auto& problem : parsed.problems)
        problems += (problems.empty() ? "" : "; ") + ProblemText(problem);
    Result refused = Failure(kExitUsage, "profile " + batchArgs.profile + " refused: " + problems,
                             "correct the field in the profile; nothing was sent");
    // The names of the refused fields, in the order of the message, so a script need not take the
    // text apart.
    Json fields = Json::array();
    for (const auto& problem : parsed.problems) fields.push_back(problem.field);
    refused.data["fields"] = fields;
    return refused;
}

Result RunBatch(Session& session) {
    const BatchArgs& args = batchArgs;
    std::string error;
    const auto choice = ResolvePort(session.line.port, error);
    if (!choice) return Failure(kExitPort, error, "");
    std::string why;
    const auto text = Commission::ReadRegularFile(args.profile, Commission::kProfileMaxBytes, why);
    // An unreadable file is parsed as empty text, which is no profile either, so the one test
    // below covers both cases; whether text is set then decides which reason is shown.
    const auto parsed = Commission::ParseProfileJson(text.value_or(std::string()));
    if (!parsed.profile)  // changed since it was checked
        return Failure(kExitUsage,
                       "cannot read the profile " + args.profile + ": " +
                           (text ? std::string("it changed since it was checked") : why),
                       "give --profile the JSON file the window saved, or one as in the manual");
    const Commission::BatchProfile profile = *parsed.profile;

    // Done before the line is opened, so an unusable folder stops the batch while no transmitter
    // has been changed. The error code keeps these calls from throwing; the directory test
    // decides, so a folder that already exists is fine and a plain file of that name is refused.
    std::error_code made;
    fs::create_directories(args.records, made);
    if (!fs::is_directory(args.records, made))
        return Failure(kExitFile, "cannot make the records folder " + args.records,
                       "give --records a folder you may write to");

    const std::string portName = SerialPort::ComName(choice->number);
    Commission::BatchOptions options;
    options.waitForDevice = args.waitDevice;
    options.pollInterval = std::chrono::milliseconds(args.pollMs);
    options.margin = std::chrono::milliseconds(args.marginMs);
    options.zeroCommand = Transmitter::ZeroCommandFromEnvironment().value_or(0x0001);
    options.programVersion = std::string("rs485ctl ") + RS485_VERSION;
    options.port = portName;

    Commission::BatchCallbacks callbacks;
    // Without --verbose both callbacks stay empty. The trace goes to standard error, so standard
    // output keeps one line per device and stays readable for a script.
    if (session.line.verbose) {
        callbacks.stage = [](Commission::BatchStage stage) {
            std::fprintf(stderr, "stage %s\n",
                         std::string(Commission::BatchStageName(stage)).c_str());
        };
        callbacks.exchange = [](const Modbus::TrafficEntry& record) {
            std::fprintf(stderr, "tx %s\n", Modbus::HexText(record.request).c_str());
            // A request that got no answer has no bytes to show, so its rx line is left out and
            // the outcome line below tells what happened.
            if (!record.response.empty())
                std::fprintf(stderr, "rx %s\n", Modbus::HexText(record.response).c_str());
            std::fprintf(stderr, "   %s\n", std::string(Modbus::OutcomeName(record.cause)).c_str());
        };
    }

    // Cleared before the handlers are installed; the other way round, an interrupt arriving in
    // between would be wiped out.
    stopBatch = false;
    std::signal(SIGINT, OnBatchInterrupt);
    std::signal(SIGTERM, OnBatchInterrupt);
    Commission::PortLine line(choice->number, EchoModeOf(session.line));
    Commission::BatchRun run(line, profile, args.records, options);
    const bool json = session.line.json;
    // The question needs somebody to answer it. With --wait-device or with input from a script,
    // the first failure ends the batch instead.
    const bool ask = !args.waitDevice && InputIsTerminal();

    Result outcome;
    int verified = 0;
    bool interrupted = false;
    // Only verified devices count towards --count: with --count 3 and one device skipped, the loop
    // goes on until three others are verified.
    while (args.count == 0 || verified < args.count) {
        const int sequence = run.NextSequence();
        // Used only in the prompts below; the output takes its tag from the device. A pattern that
        // yields no tag shows as empty brackets.
        const std::string tag = Commission::TagFor(profile.tagPattern, sequence).value_or("");
        if (!args.waitDevice) {
            std::cerr << "Connect transmitter " << sequence << " (" << tag
                      << ") and press Enter; end of input ends the batch. " << std::flush;
            std::string ignored;
            // The end of the input is the normal way to finish: outcome stays empty, so no failure
            // is reported. What the line contains does not matter.
            if (!std::getline(std::cin, ignored)) {
                std::cerr << "\n";
                break;
            }
        } else if (!run.Devices().empty() && run.Devices().back().verified()) {
            const Commission::BatchDevice& last = run.Devices().back();
            // Waiting is needed only if the last device kept the delivered address and line
            // setting. If the profile moves devices from address 1 to 7, the finished one no
            // longer answers at 1 and the next can be looked for at once. A profile that searches
            // for its devices skips this wait.
            if (last.address == profile.deliveredAddress && last.setting == profile.delivered &&
                !profile.findDelivered) {
                std::cerr << "Take " << last.tag << " off the line.\n";
                if (!WaitUntilGone(line, last.address, last.setting, options.pollInterval,
                                   options.margin))
                    break;
            }
        }
        if (args.waitDevice)
            std::cerr << "Waiting for transmitter " << sequence << " (" << tag << ") at "
                      << (profile.findDelivered
                              ? std::string("any setting")
                              : SettingText(profile.deliveredAddress, profile.delivered))
                      << "...\n";
        // Blocks until the device is done, has failed or the batch is stopped; the pointer to the
        // flag lets Ctrl+C take effect inside the call. The result is held as a copy, independent
        // of the run's own list.
        const Commission::BatchDevice device = run.Next(callbacks, &stopBatch);
        if (device.failure == Commission::BatchFailure::Cancelled || stopBatch) {
            interrupted = true;
            break;
        }
        const Result failure = FailureOf(device, portName + " (" + choice->device + ")");
        // Flushed after each device, so a program reading through a pipe sees the result at once
        // and not at the end of the batch.
        if (json)
            session.out << DeviceJson(device, failure).dump() << "\n" << std::flush;
        else
            session.out << DeviceText(device, failure) << std::flush;
        if (device.verified()) {
            ++verified;
            continue;
        }
        if (ask) {
            std::cerr << "  try: " << failure.hint << "\n"
                      << "Retry, skip this device, or quit? [r/s/Q] " << std::flush;
            std::string answer;
            // If the input has ended, answer stays empty and counts as quit, the same as pressing
            // Enter; only r and s carry on.
            std::getline(std::cin, answer);
            // Goes round the loop without calling Skip, so the user is asked to connect a
            // transmitter and press Enter before the new attempt.
            if (answer == "r" || answer == "R") continue;
            if (answer == "s" || answer == "S") {
                run.Skip();
                continue;
            }
        }
        // The device's failure becomes the result of the whole command, with its exit status and
        // hint. Devices verified earlier still count in the figures below.
        outcome = failure;
        break;
    }
    // The port is released first, then Ctrl+C gets its default effect back, as nothing polls the
    // flag from here on. The run still exists, and its device list is read below.
    line.Close();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    const fs::path summary = fs::path(args.records) / Commission::kSummaryFileName;
    // These figures are added to a failure as well as to a success, so a caller can always see how
    // far the batch got.
    outcome.data["verified"] = verified;
    outcome.data["tried"] = run.Devices().size();
    outcome.data["records"] = args.records;
    outcome.data["summary"] = summary.string();
    outcome.data["interrupted"] = interrupted;
    char figures[200];
    std::snprintf(figures, sizeof figures,
                  "%d device%s commissioned and verified%s; records in %s\n", verified,
                  verified == 1 ? "" : "s", interrupted ? " (interrupted)" : "",
                  args.records.c_str());
    outcome.text = figures;
    return outcome;
}

}  // namespace Cli
