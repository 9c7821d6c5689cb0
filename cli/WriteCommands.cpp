/*
 * Carries out the commands that change a transmitter over the serial link: set, an unanswered
 * address broadcast, and zeroing. Each has a Define function that binds its options into
 * CommandArgs, a Check function that can refuse the arguments without a session, and a Run
 * function that writes through the session's Link. set reads the settings first, writes one whole
 * register block, then reads back and compares, so its success means the device showed the new
 * value. The broadcast and zero commands report the write without a read-back. Failures travel as
 * a Result holding an exit code, an error and a hint.
 */
#include "cli/WriteCommands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Common.h"
#include "cli/ExitCodes.h"
#include "cli/Terminal.h"
#include "modbus/Codec.h"
#include "serial/PortNames.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"

namespace Cli {

using Json = nlohmann::ordered_json;

// ---- set ---------------------------------------------------------------

bool RangeInEngineeringUnits(const std::vector<std::string>& limits) {
    // One limit with a decimal point puts both in engineering units: for -1.5 20 at 1 decimal
    // place, 20 becomes register 200, not 20. An exponent without a point, such as 2e3, still
    // counts as a register value.
    return std::any_of(limits.begin(), limits.end(),
                       [](const std::string& text) { return text.find('.') != std::string::npos; });
}

// Works on text because a binary double cannot hold most decimal fractions, and multiplying one
// could push a limit across a rounding boundary. Zero or negative decimals leave the text
// unshifted, which is how register values and the early shape check pass through the same
// conversion.
RangeLimit ScaleRangeLimit(std::string_view text, int decimals) {
    // The decimal point moves right by the places, in the text itself, so that
    // 1.15 at 2 places is 115 exactly; the window's conversion then rounds
    // half to even, as its range boxes do.
    std::string number(text);
    // The exponent is set aside so that the point moves within the mantissa alone, then put back:
    // 1.5e3 at 1 place becomes 15e3.
    const std::size_t exponent = number.find_first_of("eE");
    const std::string tail = exponent == std::string::npos ? "" : number.substr(exponent);
    std::string mantissa = number.substr(0, exponent);
    if (decimals > 0) {
        std::size_t point = mantissa.find('.');
        // A whole number gets its point at the end, so 20 at 1 place is read as "20." and padded
        // to 200.
        if (point == std::string::npos) {
            point = mantissa.size();
            mantissa += '.';
        }
        std::string fraction = mantissa.substr(point + 1);
        // Padding guarantees at least as many fraction digits as places, which keeps both substr
        // calls below in range. Digits beyond the places stay behind the moved point: 1.5 at 2
        // places gives 150, while 1.255 gives 125.5.
        fraction.resize(std::max(fraction.size(), static_cast<std::size_t>(decimals)), '0');
        const std::string rest = fraction.substr(static_cast<std::size_t>(decimals));
        mantissa = mantissa.substr(0, point) +
                   fraction.substr(0, static_cast<std::size_t>(decimals)) +
                   (rest.empty() ? "" : "." + rest);
    }
    const std::string scaled = mantissa + tail;
    const auto conversion = Transmitter::RangeTextToRegister(scaled);
    // The status is passed on as it is, and rounded stays false unless the conversion succeeded,
    // so callers must look at status before using value.
    RangeLimit limit{conversion.status, conversion.value, false};
    if (conversion.status == Transmitter::RangeTextStatus::Ok) {
        // Rounded when the scaled number is not the whole number written.
        const std::string_view trimmed = scaled;
        double exact = 0.0;
        // from_chars accepts neither leading blanks nor a plus sign, so both are skipped here; a
        // minus sign it reads itself.
        const std::size_t begin = trimmed.find_first_not_of(" \t+");
        const std::string_view digits =
            begin == std::string_view::npos ? "" : trimmed.substr(begin);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), exact);
        // Compares the scaled number with the register it became: 125.5 stored as 126 counts as
        // rounded, 115 stored as 115 does not. If the text cannot be parsed here, no rounding is
        // reported.
        limit.rounded = error == std::errc{} && exact != static_cast<double>(conversion.value);
    }
    return limit;
}

namespace {

// The register values a set writes, checked as the window checks its boxes.
struct Change {
    // An empty optional means the setting was not asked for, which differs from a value of 0.
    // ParseChange fills the field or fields of one setting per run, and the rest are taken from
    // the device when the block is written.
    std::optional<int> address, baudIndex, unit, decimals;
    std::optional<std::int16_t> rangeLow, rangeHigh;
    // A range given in engineering units is scaled once the device's decimal
    // places are read; until then only its texts are known.
    bool rangeInEngineeringUnits = false;
};

// Returns nullopt when the arguments are acceptable and a usage failure otherwise; change may be
// partly filled after a failure. It needs no device, so CheckSet and RunSet can both call it.
std::optional<Result> ParseChange(const CommandArgs& args, Change& change) {
    const auto usage = [](std::string error, std::string hint) {
        return std::optional<Result>(Failure(kExitUsage, std::move(error), std::move(hint)));
    };
    const std::string& what = args.setting;
    const std::size_t wanted = what == "range" ? 2 : 1;
    if (args.values.size() != wanted)
        return usage(
            "set " + what + " takes " + std::to_string(wanted) + " value" + (wanted > 1 ? "s" : ""),
            what == "range" ? "give range low and range high: set range -100 2000"
                            : "give one value: set " + what + " VALUE");
    // Safe to index because the count was just checked to be one or two.
    const std::string& value = args.values[0];
    if (what == "address") {
        const auto address = ParseInt(value);
        if (!address || !IsOwnAddress(*address))
            return usage("address \"" + value + "\" is not " + OwnAddressRange(),
                         "give an address " + OwnAddressRange());
        change.address = *address;
    } else if (what == "baud") {
        // The rate is matched as text against the table, and its position there becomes the
        // register value. Reordering kDeviceBauds would therefore change what is written to the
        // device.
        const auto& bauds = Transmitter::kDeviceBauds;
        const auto found = std::find(bauds.begin(), bauds.end(), value);
        if (found == bauds.end())
            return usage("the transmitter has no baud rate \"" + value + "\"",
                         "give one of " + Transmitter::RateList(Transmitter::kDeviceBauds, " "));
        change.baudIndex = static_cast<int>(found - bauds.begin());
    } else if (what == "decimals") {
        const auto decimals = ParseInt(value);
        if (!decimals || *decimals < 0 || *decimals > 4)
            return usage("decimals \"" + value + "\" are not 0..4", "give 0, 1, 2, 3 or 4");
        change.decimals = *decimals;
    } else if (what == "unit") {
        const auto& units = Transmitter::kUnits;
        const auto found = std::find_if(units.begin(), units.end(), [&](std::string_view unit) {
            return EqualsIgnoringCase(unit, value);
        });
        // Names are tried before codes, and a code must lie inside the table. The code is the
        // unit's position in kUnits, so the order of that table matters as well.
        const auto code = ParseInt(value);
        if (found != units.end()) {
            change.unit = static_cast<int>(found - units.begin());
        } else if (code && *code >= 0 && *code < static_cast<int>(units.size())) {
            change.unit = *code;
        } else {
            // The names and 0..12 in this hint are literal text, so a change to kUnits needs the
            // same change here.
            return usage(
                "no unit \"" + value + "\"",
                "give a unit name (- CM MM MPA PA KPA MA bar PSI mmHG mH2O % M) or its code 0..12");
        }
    } else if (what == "range") {
        change.rangeInEngineeringUnits = RangeInEngineeringUnits(args.values);
        std::int16_t limits[2] = {};
        for (int i = 0; i < 2; ++i) {
            const std::string& text = args.values[static_cast<std::size_t>(i)];
            // Engineering units are checked for their shape now, for their
            // size once the decimal places are known.
            const RangeLimit limit = ScaleRangeLimit(text, 0);
            if (limit.status == Transmitter::RangeTextStatus::NotANumber)
                return usage("range limit \"" + text + "\" is not a number",
                             "give two numbers: set range -100 2000");
            if (limit.status == Transmitter::RangeTextStatus::OutOfRange &&
                !change.rangeInEngineeringUnits)
                return usage("range limit \"" + text + "\" is outside -32768..32767",
                             "give limits from -32768 to 32767");
            // For engineering units this number is provisional: it was converted at 0 places, and
            // RunSet replaces it after reading the decimals. Until then its use is to show that a
            // range was given.
            limits[i] = limit.value;
        }
        change.rangeLow = limits[0];
        change.rangeHigh = limits[1];
    } else {
        return usage("nothing to set called \"" + what + "\"",
                     "set address|baud|range|decimals|unit VALUE");
    }
    return std::nullopt;
}

}  // namespace

// Keeps the refusal and drops the parsed change. RunSet parses the same arguments again, since a
// range in engineering units cannot be finished before the device has been read.
std::optional<Result> CheckSet(const LineOptions& line, const CommandArgs& args) {
    (void)line;
    Change change;
    return ParseChange(args, change);
}

namespace {

// Lists just the settings that were asked for; values carried over from the device to fill a block
// do not appear as written.
Json ChangeJson(const Change& c) {
    Json json = Json::object();
    if (c.address) json["address"] = *c.address;
    if (c.baudIndex) {
        // The dereference relies on baudIndex having come from a position in kDeviceBauds.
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
    // Takes any optional because the ranges are 16-bit and the others int. Settings not asked for
    // are skipped, so a carried-over value that reads back differently is not reported. A typical
    // entry is "decimals is 1, not 2".
    const auto compare = [&](const char* name, const auto& wanted, int got) {
        if (wanted && *wanted != got)
            wrong.push_back(std::string(name) + " is " + std::to_string(got) + ", not " +
                            std::to_string(*wanted));
    };
    compare("address", c.address, s.address);
    compare("baud index", c.baudIndex, s.baudIndex);
    compare("unit code", c.unit, s.unit);
    compare("decimals", c.decimals, s.decimals);
    compare("range low", c.rangeLow, s.rangeLow);
    compare("range high", c.rangeHigh, s.rangeHigh);
    return wrong;
}

}  // namespace

// Reads, writes, follows the device to its new address or rate, then reads again. Failures before
// the write leave the device untouched; once the write is answered, a failed or differing
// read-back ends with kExitNotConfirmed.
Result RunSet(Session& session) {
    Link& link = session.link;
    Change change;
    if (auto refused = ParseChange(session.args, change)) return *refused;

    Result result;
    // The read has to come first: the write covers neighbouring registers too, and those must get
    // their present values back. It also supplies the decimals for scaling a range.
    const auto before = ReadSettings(link, &result);
    if (!before) return result;

    // The range as the command line gave it: register values, or engineering
    // units scaled by the decimal places just read; each rounding said.
    Json rangeInfo = Json::object();
    std::string rangeText;
    if (change.rangeLow) {
        // Register values scale by 0 places, so the device's decimals, even odd ones, do not
        // matter to them.
        const int places = change.rangeInEngineeringUnits ? before->decimals : 0;
        // Without this stop a negative count would pass through ScaleRangeLimit unscaled and write
        // a wrong range.
        if (change.rangeInEngineeringUnits && (places < 0 || places > 4))
            return Failure(kExitUsage,
                           "the transmitter's decimals (" + std::to_string(places) +
                               ") are not 0..4: cannot scale a range in engineering units",
                           "set the decimals first, or give the range as register values "
                           "(whole numbers)");
        Json rounded = Json::array();
        std::int16_t limits[2] = {};
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string& given = session.args.values[i];
            // This pass decides the size. At 2 places 327.67 still fits as 32767, while 400.0
            // would be 40000 and is refused, before either limit is written.
            const RangeLimit limit = ScaleRangeLimit(given, places);
            if (limit.status != Transmitter::RangeTextStatus::Ok)
                return Failure(kExitUsage,
                               "range limit \"" + given + "\" at " + std::to_string(places) +
                                   " decimal place" + (places == 1 ? "" : "s") +
                                   " is outside the registers' -32768..32767; nothing was written",
                               "give a smaller limit, or set fewer decimals first");
            limits[i] = limit.value;
            if (limit.rounded) {
                // Shows the stored register as a reading, so the user sees the value in the units
                // they typed: 1.26 at 1 place is stored as 13, meaning 1.3.
                const std::string shown =
                    Transmitter::FormatReading(limit.value, static_cast<std::int16_t>(places), "");
                rounded.push_back(
                    Json{{"given", given}, {"written", shown}, {"register", limit.value}});
                session.err << "rs485ctl: warning: rounded " << given << " to " << shown
                            << (places > 0 ? " (register " + std::to_string(limit.value) + ")" : "")
                            << "\n";
            }
        }
        // Replaces the provisional limits from ParseChange before the block is built from them.
        change.rangeLow = limits[0];
        change.rangeHigh = limits[1];
        rangeInfo["range_given_in"] =
            change.rangeInEngineeringUnits ? "engineering_units" : "registers";
        if (change.rangeInEngineeringUnits) rangeInfo["range_decimals"] = places;
        rangeInfo["rounded"] = rounded;
        rangeText =
            "range written as registers " + std::to_string(limits[0]) + " .. " +
            std::to_string(limits[1]) +
            (change.rangeInEngineeringUnits ? " (engineering units, " + std::to_string(places) +
                                                  " decimal place" + (places == 1 ? "" : "s") + ")"
                                            : " (register values)") +
            "\n";
    }

    // Tests whether a value is present, not whether it is nonzero, so baud index 0 still selects
    // the communication block.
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
        // The order is the register order: unit, decimals, decimals, low, high. Changing the
        // decimals keeps the range registers, so their meaning moves: 2000 stands for 200.0 at 1
        // place and 20.00 at 2.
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
    // Remembered before the link moves, for the comparison and the way back below.
    const std::uint32_t oldBaud = link.baud();
    if (change.address) link.SetAddress(*change.address);
    // The port is reopened when the rate really differs; asking for the current rate leaves it
    // open.
    if (change.baudIndex && *DeviceBaud(*change.baudIndex) != oldBaud) {
        if (auto failed = link.Reopen(*DeviceBaud(*change.baudIndex))) return *failed;
    }
    Result readFailure;
    auto after = ReadSettings(link, &readFailure);
    // A second try makes sense only if the link moved. For address 5 to 9, silence at 9 leads to a
    // read at 5; if the device still answers there with address 5, Mismatches reports "address is
    // 5, not 9".
    if (!after && comm && (link.address() != oldAddress || link.baud() != oldBaud)) {
        link.SetAddress(oldAddress);
        if (link.baud() != oldBaud) {
            if (auto failed = link.Reopen(oldBaud)) return *failed;
        }
        // Kept apart so that, if both reads fail, the message gives the reason from the new
        // settings.
        Result oldFailure;
        after = ReadSettings(link, &oldFailure);
    }

    // Filled in before the outcome is known, so the unconfirmed results below carry what was
    // written as well.
    result.data["setting"] = session.args.setting;
    result.data["written"] = ChangeJson(change);
    for (const auto& [key, value] : rangeInfo.items()) result.data[key] = value;
    if (!after) {
        // Failure builds a fresh Result, so the data is copied out first and put back afterwards;
        // the mismatch branch below does the same.
        const Json written = result.data;
        result =
            Failure(kExitNotConfirmed,
                    "the write was answered, but the read-back failed: " + readFailure.error,
                    "read the settings again with `rs485ctl settings` (with the new --address or "
                    "--baud if those changed)");
        result.data = written;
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
    result.text = rangeText + "set " + session.args.setting + ": confirmed by read-back\n" +
                  SettingsText(*after);
    return result;
}

// ---- broadcast-address -------------------------------------------------

std::optional<Result> CheckBroadcast(const LineOptions& line, const CommandArgs& args) {
    (void)line;
    if (!IsOwnAddress(args.newAddress))
        return Failure(
            kExitUsage,
            "address " + std::to_string(args.newAddress) + " is not " + OwnAddressRange(),
            "give an address " + OwnAddressRange());
    return std::nullopt;
}

// Does not move the link to the new address or read anything back; success means the frame was
// sent, and the text tells the user how to check.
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
    // Adding baud - 1 makes the integer division round up, so the wait is not cut short. At 9600
    // baud, 121000 / 9600 gives 13 ms, and 113 ms in all with the turnaround.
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
    // Checked before the question and even with --yes, because RunZero dereferences the same
    // lookup without testing it.
    if (!Transmitter::ZeroCommandFromEnvironment())
        return Failure(
            kExitUsage,
            std::string(Transmitter::kZeroCommandVariable) + " is not a number 0..65535",
            "set it to a decimal (21930) or 0x-hex (0x55AA) word, or unset it for 0x0001");
    if (args.yes) return std::nullopt;
    // Without a terminal nobody could answer, so a script has to state its consent with --yes.
    if (!InputIsTerminal())
        return Failure(
            kExitUsage,
            "refusing to zero the transmitter without confirmation: no terminal to ask on",
            "pass --yes to zero without asking");
    // The port named as the result names it: "COM4", whether --port said 4 or com4.
    std::string error;
    // A port that cannot be resolved is no reason to refuse here; the question then shows the text
    // as typed.
    const auto port = ResolvePort(line.port, error);
    const std::string portName = port ? SerialPort::ComName(port->number) : line.port;
    // Goes to standard error, which keeps the question out of output that is being redirected.
    std::cerr << "Zero the transmitter at address " << line.address << " on " << portName
              << "? Its current reading becomes 0. [y/N] " << std::flush;
    std::string answer;
    // End of input leaves the answer empty, which counts as no. The match is exact, so "Yes" also
    // declines.
    std::getline(std::cin, answer);
    if (answer != "y" && answer != "Y" && answer != "yes")
        return Failure(kExitUsage, "not zeroed: not confirmed", "answer y to zero, or pass --yes");
    return std::nullopt;
}

Result RunZero(Session& session) {
    constexpr auto& op = Transmitter::kZeroInstrument;
    // Relies on CheckZero having accepted the environment variable; calling this without that
    // check could dereference an empty optional.
    const std::uint16_t word = *Transmitter::ZeroCommandFromEnvironment();
    Result result;
    // Write takes signed registers, so a word above 32767 is handed over in its signed form.
    const std::int16_t value[1] = {Modbus::ToSigned16(word)};
    if (!session.link.Write(session.link.address(), op.start, value, true, &result)) return result;
    // Room for "0x", four digits and the terminator, which a 16-bit word cannot exceed.
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", word);
    result.data["command_word"] = word;
    result.text = std::string("zeroed: wrote ") + hex + " to register " + std::to_string(op.start) +
                  " at " + Where(session.link) + "\n";
    return result;
}

// The setting names here must agree with the branches of ParseChange. How many values belong to a
// setting is not fixed here; ParseChange demands two for range and one otherwise.
void DefineSet(CLI::App& command, CommandArgs& args) {
    command.add_option("setting", args.setting, "address | baud | range | decimals | unit")
        ->required()
        ->check(CLI::IsMember({"address", "baud", "range", "decimals", "unit"}));
    command
        .add_option("values", args.values,
                    "the new value (an address " + OwnAddressRange() +
                        "); two for range: LOW HIGH, register values when both are whole "
                        "numbers, engineering units scaled by the device's decimals "
                        "when either has a decimal point (-1.5 20.0)")
        ->required();
}

// The validator here looks at the form of the number; CheckBroadcast decides whether it is a
// permitted address.
void DefineBroadcast(CLI::App& command, CommandArgs& args) {
    command.add_option("new", args.newAddress, "the new address, " + OwnAddressRange())
        ->required()
        ->check(WholeNumber());
}

// CheckZero reads this flag; RunZero does not, so consent must be settled before it runs.
void DefineZero(CLI::App& command, CommandArgs& args) {
    command.add_flag("-y,--yes", args.yes, "zero without asking");
}

}  // namespace Cli
