#include "cli/Commands.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <thread>

#include "cli/ExitCodes.h"
#include "cli/Scan.h"
#include "cli/Terminal.h"
#include "commission/CommissioningRecord.h"
#include "modbus/Codec.h"
#include "modbus/TrafficTexts.h"
#include "serial/HartDll.h"
#include "serial/PortNames.h"
#include "serial/SerialPort.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"

namespace Cli {
namespace {

using Json = nlohmann::ordered_json;
namespace Reg = Transmitter::Reg;

std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A transmitter's own address: 0 is the broadcast, which every device obeys
// and none answers, and 248..255 are reserved by Modbus.
constexpr int kFirstOwnAddress = 1;
constexpr int kLastOwnAddress = 247;
const std::string kOwnAddressRange =
    std::to_string(kFirstOwnAddress) + ".." + std::to_string(kLastOwnAddress);

bool IsOwnAddress(int address) { return address >= kFirstOwnAddress && address <= kLastOwnAddress; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

using Transmitter::UnitText;

Json UnitJson(int code) {
    const std::string text = UnitText(code);
    return text.empty() ? Json(nullptr) : Json(text);
}

std::optional<std::uint32_t> DeviceBaud(int index) {
    if (index < 0 || index >= static_cast<int>(Transmitter::kDeviceBauds.size()))
        return std::nullopt;
    return Transmitter::kConnectionRates[static_cast<std::size_t>(index)];
}

std::string Where(const Link& link) {
    return "address " + std::to_string(link.address()) + " on " +
           SerialPort::ComName(link.port().number);
}

// The reading of the monitoring poll, as the window shows it.
struct Reading {
    std::int16_t unit = 0;
    std::int16_t decimals = 0;
    std::int16_t raw = 0;
    std::string text;
    bool overflow = false;  // the text says it cannot be shown
};

std::optional<Reading> ReadReading(Link& link, Result* failure) {
    constexpr auto& op = Transmitter::kMonitoringPoll;
    const auto block = link.Read(op.start, op.count, failure);
    if (!block) return std::nullopt;
    Reading reading{(*block)[0], (*block)[1], (*block)[2], {}};
    auto scaled = Transmitter::ScaleReading(reading.raw, reading.decimals, UnitText(reading.unit));
    reading.text = std::move(scaled.text);
    reading.overflow = scaled.overflow;
    return reading;
}

void PutReading(Json& data, const Reading& reading) {
    data["text"] = reading.text;
    // The value itself, unrounded: raw / 10^decimals; null where the text says
    // it cannot be shown.
    const double value = reading.raw / std::pow(10.0, reading.decimals);
    data["value"] = reading.overflow || !std::isfinite(value) ? Json(nullptr) : Json(value);
    data["unit"] = UnitJson(reading.unit);
    data["unit_code"] = reading.unit;
    data["decimals"] = reading.decimals;
    data["raw"] = reading.raw;
}

// ---- ports -------------------------------------------------------------

Result RunPorts(Session& session) {
    (void)session;
    Result result;
    Json list = Json::array();
    std::string text;
    for (std::int32_t n = SerialPort::kFirstPort; n <= SerialPort::kLastPort; ++n) {
        const std::string device = SerialPort::DevicePath(n);
        if (device.empty()) continue;
        // Opened without line settings, so a port in use elsewhere is not touched.
        const bool free = SerialPort::OpenPort(n, "", HartDll::kInQueueSize,
                                               HartDll::kOutQueueSize) == SerialPort::kDone;
        if (free) (void)SerialPort::ClosePort();
#ifdef _WIN32
        // Windows names every COM number: the list is the window's, the ports
        // that open.
        if (!free) continue;
#endif
        const std::string state = free                           ? "free"
                                  : SerialPort::DevicePresent(n) ? "in use"
                                                                 : "no device";
        const std::string description = SerialPort::DeviceDescription(n);
        list.push_back(Json{{"port", SerialPort::ComName(n)},
                            {"number", n},
                            {"device", device},
                            {"description", description},
                            {"free", free},
                            {"state", state}});
        text += SerialPort::ComName(n) + "\t" + device + "\t" + state + "\t" + description + "\n";
    }
#ifdef _WIN32
    if (list.empty()) text = "no ports (none of COM1..COM30 opens)\n";
#else
    if (list.empty()) text = "no ports (COM1..COM30 stand for no device)\n";
#endif
    result.data["ports"] = list;
    result.text = text;
    return result;
}

// ---- read --------------------------------------------------------------

Result RunRead(Session& session) {
    Result result;
    const auto reading = ReadReading(session.link, &result);
    if (!reading) return result;
    PutReading(result.data, *reading);
    result.text = reading->text + "\n";
    return result;
}

// ---- settings ----------------------------------------------------------

struct Settings {
    std::int16_t address, baudIndex, unit, decimals, rangeLow, rangeHigh;
};

std::optional<Settings> ReadSettings(Link& link, Result* failure) {
    const auto comm = link.Read(Transmitter::kReadCommSettings.start,
                                Transmitter::kReadCommSettings.count, failure);
    if (!comm) return std::nullopt;
    const auto info = link.Read(Transmitter::kReadInstrumentInfo.start,
                                Transmitter::kReadInstrumentInfo.count, failure);
    if (!info) return std::nullopt;
    return Settings{(*comm)[0], (*comm)[1], (*info)[0], (*info)[1], (*info)[3], (*info)[4]};
}

Json SettingsJson(const Settings& s) {
    const auto baud = DeviceBaud(s.baudIndex);
    return Json{{"address", s.address},      {"baud", baud ? Json(*baud) : Json(nullptr)},
                {"baud_index", s.baudIndex}, {"range_low", s.rangeLow},
                {"range_high", s.rangeHigh}, {"decimals", s.decimals},
                {"unit", UnitJson(s.unit)},  {"unit_code", s.unit}};
}

std::string SettingsText(const Settings& s) {
    const auto baud = DeviceBaud(s.baudIndex);
    const std::string unit = UnitText(s.unit);
    return "address   " + std::to_string(s.address) + "\n" +  //
           "baud      " + (baud ? std::to_string(*baud) : "unknown") + " (index " +
           std::to_string(s.baudIndex) + ")\n" +  //
           "range     " + Transmitter::RegisterToRangeText(s.rangeLow) + " .. " +
           Transmitter::RegisterToRangeText(s.rangeHigh) + "\n" +  //
           "decimals  " + std::to_string(s.decimals) + "\n" +      //
           "unit      " + (unit.empty() ? "unknown" : unit) + " (code " + std::to_string(s.unit) +
           ")\n";
}

Result RunSettings(Session& session) {
    Result result;
    const auto settings = ReadSettings(session.link, &result);
    if (!settings) return result;
    result.data["settings"] = SettingsJson(*settings);
    result.text = SettingsText(*settings);
    return result;
}

// ---- record ------------------------------------------------------------

// The commissioning record of this run: the settings and the reading as read
// now, with the counters of the exchanges made for it. Nothing is recorded
// unless every read was answered.
Result RunRecord(Session& session) {
    Result result;
    Modbus::TrafficLog history;
    Commission::SessionRecord record;
    history.AddListener([&record](const Modbus::TrafficEntry& r) { record.Feed(r); });
    session.link.RecordTo(&history);
    const auto settings = ReadSettings(session.link, &result);
    session.link.RecordTo(nullptr);
    if (!settings) return result;

    Commission::ExportContext context;
    context.time = std::chrono::system_clock::now();
    context.programVersion = RS485_VERSION;
    context.port = SerialPort::ComName(session.link.port().number);
    context.baud = std::to_string(session.link.baud());
    context.parity = session.line.parity;
    context.note = session.args.note;
    const std::string json = Commission::RecordJson(record, context);

    if (session.args.output.empty()) {
        result.data = Json::parse(json);
        result.text = json;
        return result;
    }
    const std::filesystem::path path(session.args.output);  // as the system gave it
    const std::string error = Commission::WriteFileAtomically(path, json);
    if (!error.empty())
        return Failure(kExitFile, error,
                       "give --output a file (or a symbolic link to one), not a device, "
                       "pipe or folder, in a folder that exists and that you may write to");
    result.data["output"] = session.args.output;
    result.text = "record written to " + session.args.output + "\n";
    return result;
}

// ---- set ---------------------------------------------------------------

// The register values a set writes, checked as the window checks its boxes.
struct Change {
    std::optional<int> address, baudIndex, unit, decimals;
    std::optional<std::int16_t> rangeLow, rangeHigh;
};

std::optional<Result> ParseChange(const CommandArgs& args, Change& change) {
    const auto usage = [](std::string error, std::string hint) {
        return std::optional<Result>(Failure(kExitUsage, std::move(error), std::move(hint)));
    };
    const std::string& what = args.setting;
    const std::size_t wanted = what == "range" ? 2 : 1;
    if (args.values.size() != wanted)
        return usage(
            "set " + what + " takes " + std::to_string(wanted) + " value" + (wanted > 1 ? "s" : ""),
            what == "range" ? "give the lower and the upper limit: set range -100 2000"
                            : "give one value: set " + what + " VALUE");
    const std::string& value = args.values[0];
    if (what == "address") {
        const auto address = ParseInt(value);
        if (!address || !IsOwnAddress(*address))
            return usage("address \"" + value + "\" is not " + kOwnAddressRange,
                         "give an address " + kOwnAddressRange);
        change.address = *address;
    } else if (what == "baud") {
        const auto& bauds = Transmitter::kDeviceBauds;
        const auto found = std::find(bauds.begin(), bauds.end(), value);
        if (found == bauds.end())
            return usage("the transmitter has no baud rate \"" + value + "\"",
                         "give one of " + Transmitter::RateList(Transmitter::kDeviceBauds, " "));
        change.baudIndex = static_cast<int>(found - bauds.begin());
    } else if (what == "decimals") {
        const auto decimals = ParseInt(value);
        if (!decimals || *decimals < 0 || *decimals > 4)
            return usage("decimal places \"" + value + "\" are not 0..4", "give 0, 1, 2, 3 or 4");
        change.decimals = *decimals;
    } else if (what == "unit") {
        const auto& units = Transmitter::kUnits;
        const auto found = std::find_if(units.begin(), units.end(), [&](std::string_view unit) {
            return EqualsIgnoringCase(unit, value);
        });
        const auto code = ParseInt(value);
        if (found != units.end()) {
            change.unit = static_cast<int>(found - units.begin());
        } else if (code && *code >= 0 && *code < static_cast<int>(units.size())) {
            change.unit = *code;
        } else {
            return usage(
                "no unit \"" + value + "\"",
                "give a unit name (- CM MM MPA PA KPA MA bar PSI mmHG mH2O % M) or its code 0..12");
        }
    } else if (what == "range") {
        std::int16_t limits[2] = {};
        for (int i = 0; i < 2; ++i) {
            const auto conversion =
                Transmitter::RangeTextToRegister(args.values[static_cast<std::size_t>(i)]);
            if (conversion.status == Transmitter::RangeTextStatus::NotANumber)
                return usage("range limit \"" + args.values[static_cast<std::size_t>(i)] +
                                 "\" is not a number",
                             "give two numbers: set range -100 2000");
            if (conversion.status == Transmitter::RangeTextStatus::OutOfRange)
                return usage("range limit \"" + args.values[static_cast<std::size_t>(i)] +
                                 "\" is outside -32768..32767",
                             "give limits from -32768 to 32767");
            limits[i] = conversion.value;
        }
        change.rangeLow = limits[0];
        change.rangeHigh = limits[1];
    } else {
        return usage("nothing to set called \"" + what + "\"",
                     "set address|baud|range|decimals|unit VALUE");
    }
    return std::nullopt;
}

std::optional<Result> CheckSet(const LineOptions& line, const CommandArgs& args) {
    (void)line;
    Change change;
    return ParseChange(args, change);
}

Json ChangeJson(const Change& c) {
    Json json = Json::object();
    if (c.address) json["address"] = *c.address;
    if (c.baudIndex) {
        json["baud"] = *DeviceBaud(*c.baudIndex);
        json["baud_index"] = *c.baudIndex;
    }
    if (c.unit) {
        json["unit"] = UnitJson(*c.unit);
        json["unit_code"] = *c.unit;
    }
    if (c.decimals) json["decimals"] = *c.decimals;
    if (c.rangeLow) json["range_low"] = *c.rangeLow;
    if (c.rangeHigh) json["range_high"] = *c.rangeHigh;
    return json;
}

// What of the change the settings read back do not show.
std::vector<std::string> Mismatches(const Change& c, const Settings& s) {
    std::vector<std::string> wrong;
    const auto compare = [&](const char* name, const auto& wanted, int got) {
        if (wanted && *wanted != got)
            wrong.push_back(std::string(name) + " is " + std::to_string(got) + ", not " +
                            std::to_string(*wanted));
    };
    compare("address", c.address, s.address);
    compare("baud index", c.baudIndex, s.baudIndex);
    compare("unit code", c.unit, s.unit);
    compare("decimal places", c.decimals, s.decimals);
    compare("range lower limit", c.rangeLow, s.rangeLow);
    compare("range upper limit", c.rangeHigh, s.rangeHigh);
    return wrong;
}

Result RunSet(Session& session) {
    Link& link = session.link;
    Change change;
    if (auto refused = ParseChange(session.args, change)) return *refused;

    Result result;
    const auto before = ReadSettings(link, &result);
    if (!before) return result;

    const bool comm = change.address || change.baudIndex;
    if (comm) {
        // The communication settings go together, as the window writes them.
        const std::int16_t block[2] = {
            static_cast<std::int16_t>(change.address.value_or(before->address)),
            static_cast<std::int16_t>(change.baudIndex.value_or(before->baudIndex))};
        if (!link.Write(link.address(), Transmitter::kWriteCommSettings.start, block, false,
                        &result))
            return result;
    } else {
        // The instrument information goes as one block of five, the decimal
        // places twice (register 4 takes them too, as the window writes it).
        const auto decimals = static_cast<std::int16_t>(change.decimals.value_or(before->decimals));
        const std::int16_t block[5] = {
            static_cast<std::int16_t>(change.unit.value_or(before->unit)), decimals, decimals,
            change.rangeLow.value_or(before->rangeLow),
            change.rangeHigh.value_or(before->rangeHigh)};
        if (!link.Write(link.address(), Transmitter::kWriteInstrumentInfo.start, block, false,
                        &result))
            return result;
    }

    // The device takes a new address or baud rate once it has answered the
    // write: the read-back goes to the new ones, and when nothing answers
    // there, to the old ones, to tell a refused write from a lost device.
    const int oldAddress = link.address();
    const std::uint32_t oldBaud = link.baud();
    if (change.address) link.SetAddress(*change.address);
    if (change.baudIndex && *DeviceBaud(*change.baudIndex) != oldBaud) {
        if (auto failed = link.Reopen(*DeviceBaud(*change.baudIndex))) return *failed;
    }
    Result readFailure;
    auto after = ReadSettings(link, &readFailure);
    if (!after && comm && (link.address() != oldAddress || link.baud() != oldBaud)) {
        link.SetAddress(oldAddress);
        if (link.baud() != oldBaud) {
            if (auto failed = link.Reopen(oldBaud)) return *failed;
        }
        Result oldFailure;
        after = ReadSettings(link, &oldFailure);
    }

    result.data["setting"] = session.args.setting;
    result.data["written"] = ChangeJson(change);
    if (!after) {
        result =
            Failure(kExitNotConfirmed,
                    "the write was answered, but the read-back failed: " + readFailure.error,
                    "read the settings again with `rs485ctl settings` (with the new --address or "
                    "--baud if those changed)");
        result.data["setting"] = session.args.setting;
        result.data["written"] = ChangeJson(change);
        result.data["confirmed"] = false;
        return result;
    }
    const auto wrong = Mismatches(change, *after);
    result.data["read_back"] = SettingsJson(*after);
    result.data["confirmed"] = wrong.empty();
    if (!wrong.empty()) {
        std::string list;
        for (const auto& w : wrong) list += (list.empty() ? "" : "; ") + w;
        Json data = result.data;
        result = Failure(kExitNotConfirmed,
                         "the transmitter answered the write but did not take it: " + list,
                         "check that the value is one the transmitter accepts, then try again");
        result.data = data;
        return result;
    }
    result.text =
        "set " + session.args.setting + ": confirmed by read-back\n" + SettingsText(*after);
    return result;
}

// ---- broadcast-address -------------------------------------------------

std::optional<Result> CheckBroadcast(const LineOptions& line, const CommandArgs& args) {
    (void)line;
    if (!IsOwnAddress(args.newAddress))
        return Failure(kExitUsage,
                       "address " + std::to_string(args.newAddress) + " is not " + kOwnAddressRange,
                       "give an address " + kOwnAddressRange);
    return std::nullopt;
}

Result RunBroadcast(Session& session) {
    constexpr auto& op = Transmitter::kBroadcastAddress;
    Result result;
    const std::int16_t value[1] = {static_cast<std::int16_t>(session.args.newAddress)};
    if (!session.link.Write(Modbus::kBroadcastAddress, op.start, value, false, &result))
        return result;
    // The turnaround delay of a Modbus master after a broadcast: the frame is
    // on the wire (11 bits a byte at most), and the devices have had time to
    // act on it before anything else is sent to them, by this run or the next.
    constexpr int kTurnaroundMs = 100;
    const auto wireMs = (11 * 1000 * 11 + session.link.baud() - 1) / session.link.baud();
    std::this_thread::sleep_for(std::chrono::milliseconds(wireMs + kTurnaroundMs));
    result.data["address"] = session.args.newAddress;
    result.text = "broadcast: new address " + std::to_string(session.args.newAddress) +
                  " sent on " + SerialPort::ComName(session.link.port().number) +
                  " (a broadcast is not answered; check with --address " +
                  std::to_string(session.args.newAddress) + " read)\n";
    return result;
}

// ---- zero --------------------------------------------------------------

std::optional<Result> CheckZero(const LineOptions& line, const CommandArgs& args) {
    if (!Transmitter::ZeroCommandFromEnvironment())
        return Failure(
            kExitUsage,
            std::string(Transmitter::kZeroCommandVariable) + " is not a number 0..65535",
            "set it to a decimal (21930) or 0x-hex (0x55AA) word, or unset it for 0x0001");
    if (args.yes) return std::nullopt;
    if (!InputIsTerminal())
        return Failure(
            kExitUsage,
            "refusing to zero the transmitter without confirmation: no terminal to ask on",
            "pass --yes to zero without asking");
    std::cerr << "Zero the transmitter at address " << line.address << " on " << line.port
              << "? Its current reading becomes 0. [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    if (answer != "y" && answer != "Y" && answer != "yes")
        return Failure(kExitUsage, "not zeroed: not confirmed", "answer y to zero, or pass --yes");
    return std::nullopt;
}

Result RunZero(Session& session) {
    constexpr auto& op = Transmitter::kZeroInstrument;
    const std::uint16_t word = *Transmitter::ZeroCommandFromEnvironment();
    Result result;
    const std::int16_t value[1] = {Modbus::ToSigned16(word)};
    if (!session.link.Write(session.link.address(), op.start, value, true, &result)) return result;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", word);
    result.data["command_word"] = word;
    result.text = std::string("zeroed: wrote ") + hex + " to register " + std::to_string(op.start) +
                  " at " + Where(session.link) + "\n";
    return result;
}

// ---- monitor -----------------------------------------------------------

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
            }
            session.out << line.dump() << "\n";
        } else if (csv) {
            if (reading) {
                Json number;
                PutReading(number, *reading);
                session.out << time << ",1," << number["value"].dump() << ","
                            << Modbus::CsvField(UnitText(reading->unit)) << ","
                            << Modbus::CsvField(reading->text) << ",answered\n";
            } else {
                session.out << time << ",0,,,," << outcome << "\n";
            }
        } else {
            session.out << time << "  " << (reading ? reading->text : failure.error) << "\n";
        }
        session.out.flush();
        last = reading ? Result{} : failure;
        // A port that went away does not come back by asking again.
        if (last.exitCode == kExitPort) break;
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    last.data = Json::object();
    last.text.clear();
    return last;
}

// ---- raw ---------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> ParseHex(const std::vector<std::string>& tokens,
                                                  std::string& error) {
    std::vector<std::uint8_t> bytes;
    for (std::string token : tokens) {
        if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
            token.erase(0, 2);
        if (token.empty() || token.size() % 2 != 0) {
            error = "\"" + token + "\" is not whole bytes of hex digits";
            return std::nullopt;
        }
        for (std::size_t i = 0; i < token.size(); i += 2) {
            unsigned value = 0;
            const auto [end, code] =
                std::from_chars(token.data() + i, token.data() + i + 2, value, 16);
            if (code != std::errc{} || end != token.data() + i + 2) {
                error = "\"" + token + "\" is not hex digits";
                return std::nullopt;
            }
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> RawFrame(const CommandArgs& args, std::string& error) {
    auto frame = ParseHex(args.hex, error);
    if (!frame) return std::nullopt;
    if (args.crc) {
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        Modbus::Crc16(*frame, static_cast<std::int16_t>(frame->size()), lo, hi);
        frame->push_back(lo);
        frame->push_back(hi);
    }
    if (frame->size() < 4 || frame->size() > Modbus::kMaxFrameLength) {
        error = "a frame has 4 to 256 bytes, CRC included; this one has " +
                std::to_string(frame->size());
        return std::nullopt;
    }
    return frame;
}

std::optional<Result> CheckRaw(const LineOptions& line, const CommandArgs& args) {
    (void)line;
    std::string error;
    if (!RawFrame(args, error))
        return Failure(kExitUsage, error,
                       "give the frame as hex bytes, e.g. raw --crc 01 03 00 02 00 03");
    return std::nullopt;
}

// What an answer that passed its check says, for a person and for a script.
void Decode(std::span<const std::uint8_t> answer, Json& decoded, std::string& text) {
    const std::uint8_t function = answer[1];
    const auto word = [&](std::size_t at) {
        return static_cast<int>((answer[at] << 8) | answer[at + 1]);
    };
    if (function == 3 || function == 4) {
        Json registers = Json::array();
        for (std::size_t at = 3; at + 1 < answer.size() - 2; at += 2)
            registers.push_back(Modbus::ToSigned16(word(at)));
        decoded["registers"] = registers;
        text = "registers:";
        for (const auto& r : registers) text += " " + r.dump();
    } else if (function == 6) {
        decoded["register"] = word(2);
        decoded["value"] = Modbus::ToSigned16(word(4));
        text = "wrote " + std::to_string(Modbus::ToSigned16(word(4))) + " to register " +
               std::to_string(word(2));
    } else if (function == 16) {
        decoded["start"] = word(2);
        decoded["quantity"] = word(4);
        text = "wrote " + std::to_string(word(4)) + " registers from register " +
               std::to_string(word(2));
    } else {
        text = "function " + std::to_string(function);
    }
}

Result RunRaw(Session& session) {
    std::string error;
    const auto frame = *RawFrame(session.args, error);
    const auto report = session.link.Exchange(frame);
    Result result = report.ok() ? Result{} : session.link.FailureOf(report);
    Json data = Json::object();
    data["request"] = Modbus::HexText(frame);
    data["answer"] = Modbus::HexText(report.answer);
    data["outcome"] = std::string(Modbus::OutcomeName(report.outcome));
    data["description"] = Modbus::Describe(report);
    if (report.outcome == Modbus::Outcome::Exception) {
        data["exception_code"] = report.exceptionCode;
        data["exception"] = std::string(Modbus::ExceptionName(report.exceptionCode));
    }
    std::string decodedText;
    if (report.outcome == Modbus::Outcome::Answered) {
        Json decoded = Json::object();
        Decode(report.answer, decoded, decodedText);
        data["decoded"] = decoded;
    }
    data["exchange_us"] = report.lastByte.count();
    result.data = data;
    // The frames are the point of raw: shown even when the exchange failed.
    result.text = "tx " + Modbus::HexText(frame) + "\n" +
                  (report.answer.empty() ? "" : "rx " + Modbus::HexText(report.answer) + "\n") +
                  Modbus::Describe(report) + (decodedText.empty() ? "" : ": " + decodedText) + "\n";
    return result;
}

// ---- the table -----------------------------------------------------------

void DefineNothing(CLI::App&, CommandArgs&) {}
std::optional<Result> CheckNothing(const LineOptions&, const CommandArgs&) { return std::nullopt; }

const std::string kSetValuesHelp =
    "the new value (an address " + kOwnAddressRange + "); two for range: LOW HIGH";

void DefineSet(CLI::App& command, CommandArgs& args) {
    command.add_option("setting", args.setting, "address | baud | range | decimals | unit")
        ->required()
        ->check(CLI::IsMember({"address", "baud", "range", "decimals", "unit"}));
    command.add_option("values", args.values, kSetValuesHelp)->required();
}

void DefineBroadcast(CLI::App& command, CommandArgs& args) {
    command.add_option("new", args.newAddress, "the new address, " + kOwnAddressRange)
        ->required()
        ->check(WholeNumber());
}

void DefineZero(CLI::App& command, CommandArgs& args) {
    command.add_flag("-y,--yes", args.yes, "zero without asking");
}

void DefineRecord(CLI::App& command, CommandArgs& args) {
    command.add_option("--note", args.note, "free text for the record (who, where, which job)");
    command.add_option("-o,--output", args.output,
                       "write the record to this file (complete or not at all) instead of "
                       "printing it");
}

void DefineMonitor(CLI::App& command, CommandArgs& args) {
    command
        .add_option("--interval", args.intervalMs,
                    "milliseconds from one poll to the next (default 1200)")
        ->check(WholeNumber());
    command.add_option("--count", args.count, "polls to make; 0 runs until Ctrl+C (default 0)")
        ->check(WholeNumber());
    command.add_flag("--csv", args.csv, "comma-separated lines with a header, for a spreadsheet");
}

void DefineRaw(CLI::App& command, CommandArgs& args) {
    command
        .add_option("bytes", args.hex, "the frame as hex bytes: 01 03 00 02 00 03 or 010300020003")
        ->required();
    command.add_flag("--crc", args.crc, "append the CRC-16 to the frame");
}

// `record` (the commissioning record) joins this table when the core has it.
constexpr Subcommand kSubcommands[] = {
    {"ports",
     "list the ports COM1..COM30: the device each stands for, and whether it is free, in use or "
     "not there",
     false, DefineNothing, CheckNothing, RunPorts},
    {"read", "read the measured value with unit and decimal places, as the window shows it", true,
     DefineNothing, CheckNothing, RunRead},
    {"settings", "read address, baud rate, range, decimal places and unit", true, DefineNothing,
     CheckNothing, RunSettings},
    {"set", "write address|baud|range|decimals|unit, then read back and compare", true, DefineSet,
     CheckSet, RunSet},
    {"broadcast-address",
     "give the transmitter on the line a new address by broadcast (no answer comes)", true,
     DefineBroadcast, CheckBroadcast, RunBroadcast},
    {"zero", "zero the transmitter (asks on a terminal unless --yes)", true, DefineZero, CheckZero,
     RunZero},
    {"monitor", "poll the reading: one line per poll with a timestamp", true, DefineMonitor,
     CheckMonitor, RunMonitor},
    {"record", "the commissioning record as JSON: the settings and the reading as read now", true,
     DefineRecord, CheckNothing, RunRecord},
    {"raw", "send a frame given in hex, print the answer and what it decodes to", true, DefineRaw,
     CheckRaw, RunRaw},
    {"scan", "search the line for transmitters: addresses x baud rates x parities", false,
     DefineScan, CheckScan, RunScan},
};

}  // namespace

CLI::Validator WholeNumber() {
    // CLI11 reads an empty value as 0 and skips blanks; a number here is
    // digits, with a minus sign at most.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::string_view digits =
                !text.empty() && text[0] == '-' ? std::string_view(text).substr(1) : text;
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                               [](char c) { return c >= '0' && c <= '9'; }))
                return "\"" + text + "\" is not a whole number";
            return {};
        },
        "", "WholeNumber");
}

std::span<const Subcommand> Subcommands() { return kSubcommands; }

}  // namespace Cli
