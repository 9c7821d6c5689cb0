/*
 * Turns text into settings: the command line and environment fill a Config, and key=value items
 * fill the behaviour and line quirks. Numbers pass through one strict parser and a range check, so
 * trailing characters or a value out of range are refused rather than cut. A refusal comes back as
 * an empty optional, false or an error result, with the reason in a string the caller supplies.
 * The device entries collected from the command line are later spread into one Config per device,
 * each starting from the common settings. Faults and line quirks can also be written back as text
 * in the spelling their parsers read.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace Sim {
namespace {

// The limits quoted in this text are typed by hand and not taken from the parsers below. Whoever
// changes one, such as 1..247 for an address, has to change it in both places.
constexpr std::string_view kUsage = R"(NAME
    transmitter-sim - simulated smart pressure transmitter on a virtual serial port

SYNOPSIS
    transmitter-sim [--port-dir DIR] [--com N] [--slave A] [OPTION]...

DESCRIPTION
    Behaves like the RS-485 pressure transmitter: a Modbus RTU slave (functions
    3, 6 and 16) that answers on a pseudo-terminal. It publishes the terminal as
    the symbolic link DIR/COM<N>, so the commissioning tool, started with
    RS485_PORT_DIR=DIR, lists it as port COM<N>.

    On start it prints one line, "COM<N> <device>", for example
        COM7 /dev/pts/5
    and serves until SIGINT or SIGTERM, then removes the link and the control
    and state files it made.

    It answers only when the line settings the tool applied to the terminal
    (baud rate, also arbitrary rates, and parity) match its own baud index and
    parity, as a real device that sees garbage otherwise. A Linux
    pseudo-terminal does not keep even parity (it reads back as none), so
    even and none cannot be told apart there; odd parity is seen. Answers are
    paced at the wire speed of the line (10 bits per byte, 11 with parity),
    each byte written once it would be complete on a real line. An answer
    whose bytes go out after the tool has reopened the line at another rate
    or parity (a late one) reaches it as garbage, never as the frame. A new
    address or baud index takes effect after the answer to that write has
    gone out.

REGISTERS (holding registers 0..99; other addresses answer exception 2)
    0   slave address, 1..247 (0 and 248..255 answer exception 3)
    1   baud index 0..6 = 1200 2400 4800 9600 19200 38400 57600
        (other values answer exception 3)
    2   unit index (5 = KPA)          3   decimal places
    4   measured value: a slow sine wave (period 60 s, amplitude 3 % of the
        range, a little noise) around the middle of the range, or fixed,
        noisy or stepping (the control keys value=...); writes to it are accepted and have no effect
    5   range lower limit              6   range upper limit
    13  command register: writing the zero-command word zeroes the instrument
        (the current reading becomes 0 from then on); it always reads 0
    Broadcasts (slave 0) are obeyed and never answered. Functions other than
    3, 6 and 16 answer exception 1.

OPTIONS
    --port-dir DIR       where COM<N> is made (default: $RS485_PORT_DIR)
    --control-dir DIR    where sim-COM<N>.control and sim-COM<N>.state live
                         (default: the port directory)
    --com N              port number, 1..255 (default 7); a stale COM<N> link
                         is replaced, one to a live device is refused
    --slave A            slave address, 1..247 (default 1)
    --device A@RATE[P][:FAULT][,KEY=V]...
                         one transmitter on the line, repeatable: address A
                         (1..247), rate 1200..57600 or 115200, parity n, o or
                         e (default n), and a fault of its own (else --fault).
                         Several play one RS-485 bus (see BUS below); with any
                         --device, --slave, --baud-index and --parity are not
                         used. KEY=V items give it behaviour of its own:
                         noise=N, drift=D, dropout=EVERY/FOR (as the control
                         keys below), e.g. 3@9600n,noise=4,dropout=60000/5000
    --baud-index I       baud index (default 3 = 9600)
    --parity n|o|e       parity (default n)
    --unit U             unit index (default 5)
    --decimals D         decimal places (default 2)
    --range-low L        range lower limit (default 0)
    --range-high H       range upper limit (default 10000)
    --value V            measured value fixed at V (default: moving)
    --zero-command W     the zero-command word, decimal or 0x-hex
                         (default: $RS485_ZERO_COMMAND, else 1)
    --fault MODE         misbehave when answering (default none):
                           none          answer normally
                           silent        never answer (writes still apply)
                           late:N        answer N ms late
                           bad-crc       answer with the CRC inverted
                           other-slave   answer as slave address + 1
                           exception:N   answer exception N (nothing applied)
                           truncated     drop the last 3 bytes of the answer
                           noise         a few random bytes, then the answer
                           keeps:R       answer a write of register R (0..99)
                                         as done but keep its old value (a
                                         write that does not read back)
    --fault-every K      apply the fault to every K-th request only (default 1)
    --any-line-settings  answer whatever the line settings
    --no-pacing          send each answer at once
    --pace-requests      pace requests too: a request counts as received only
                         once it would be complete on a real line (its bytes
                         at the line's speed from the first one), so that the
                         answer starts after the request's wire time and the
                         frame-end silence, as on a real line
    --line-echo          the line echoes: each request's bytes come back to the
                         tool before any answer (a two-wire adapter without
                         echo suppression)
    --line-latency N     the tool receives in chunks, N ms after a chunk's
                         first byte or at 62 bytes (a USB adapter's latency
                         timer, 1..16 ms on real ones; default 0: at once)
    --line-turnaround N  every answer starts N ms later than the device would
                         (a slow transmitter)
    --line-lose K        the K-th answer from now loses one byte
    --line-drop-every K  every K-th answer loses one byte (a bad cable)
    --line-noise N       N ms after each answer, noise bytes (00 FF 7E) arrive
                         between frames
    --ignore-writes      answer writes as usual but leave the registers as
                         they were (a device that does not take a setting)
    --listen-tcp PORT    serve over TCP on 127.0.0.1:PORT instead of a virtual
                         serial port, as a serial device server passing RTU
                         frames unchanged ("RTU over TCP"); PORT 0 lets the
                         system pick one. The start line and the state file's
                         device= give the address, e.g. tcp://127.0.0.1:4001
    --listen-modbus-tcp PORT
                         the same as a Modbus TCP gateway: MBAP frames, the
                         unit id as the slave address, no CRC on the wire
                         (modbus-tcp://127.0.0.1:PORT). An answer the device
                         breaks (bad CRC, truncated, noise) is not forwarded
    --log FILE           append one line per request received: time, bytes,
                         what was done
    -h, --help           this text
    Register values may be given from -32768 to 65535. "--opt=value" works
    too; a later option overrides an earlier one.

BUS
    With several --device options the simulator plays a bus: every device
    sees each request, and one reads it only at its own rate and parity (an
    exact match, the even/none caveat above aside); the others ignore it. Its
    answer goes out at its own settings: bytes the tool receives at other line
    settings (it changed them while a late answer was under way) come out as
    garbage, and so do answers of two devices that overlap in time (two
    devices at one address and setting). Control orders and the state file
    concern the first device; the counters add up over all devices.

CONTROL CHANNEL
    Orders are files in the control directory. By hand, write one at once:
        echo fault=silent > DIR/sim-COM<N>.control
    A client (the tests) writes DIR/sim-COM<N>.control.<id> holding
        seq=<id>
        key=value ...
        end
    and waits until sim-COM<N>.state shows "ack=<id>"; "ack_result" is "ok"
    or why a line was refused (a refused line changes nothing, the others
    still apply). A file without its "end" line is still being written. Keys:
        fault=MODE           as --fault
        fault_every=K        as --fault-every
        value=wave           measured value moves (clears the zero offset)
        value=fixed:V        measured value fixed (clears the zero offset)
        value=noise:N        measured value steady in the middle of the range,
                             N whole counts of noise either way (a real
                             transmitter's reading; clears the zero offset)
        value=step:S         measured value steps between a quarter and three
                             quarters of the range every S seconds, 2 counts
                             of noise (clears the zero offset)
        reg.R=V              set register R (0..99) at once; reg.4 fixes the
                             value, reg.0 and reg.1 also change the live
                             address and baud index
        slave=A              address (register 0 and live), 1..247
        baud_index=I         baud index (register 1 and live), any value
        parity=n|o|e         parity
        zero_command=W       the zero-command word
        zero=clear           forget the zero offset
        any_line_settings=0|1
        pacing=0|1
        ignore_writes=0|1
        line_echo=0|1        as --line-echo (1) or without it (0)
        line_latency=N       as --line-latency N (0: at once)
        line_turnaround=N    as --line-turnaround N
        line_lose=K          as --line-lose K (1: the next answer)
        line_drop_every=K    as --line-drop-every K (0: none)
        line_noise=N         as --line-noise N (0: none)
        reset=counters       counters back to 0
        reset=all            everything back to the start configuration
        pull=now             the device goes away: the terminal is closed and the
                             simulator ends, as a pulled adapter would (over
                             TCP: the connection is closed, nothing listens)
        drop=now             over TCP: the connection is closed, the server
                             listens on (a dropped connection)
        noise=N              N whole counts of noise either way on top of the
                             reading (0: none)
        drift=D              the reading drifts D counts per minute (from now)
        dropout=EVERY/FOR    the device leaves the bus every EVERY ms for FOR ms
                             (answers nothing meanwhile); off: never
        away=0|1             the device is off the bus (1) or back on it (0)
        at.A.KEY=V           any key above for the device at address A of a bus
                             rather than the first
        next=A@RATE[P][:FAULT]
                             the next transmitter of a stream: a new device at
                             its delivered settings (as --device) takes the
                             place of the newest one on the line, with the
                             start values and a reading of its own, fixed at
                             1000 + its number (the devices the simulator
                             started with are 1, 2, ...; each new one the next)
        next=none            the newest device leaves the line (the operator
                             unplugged it; nobody new connected yet)
        add=A@RATE[P][:FAULT]
                             as next, but the earlier devices stay on the line
                             (a bus grown one device at a time); two at the
                             same address and setting answer on top of each
                             other
    The state file (rewritten atomically after every request and every
    change) holds key=value lines: pid, device, slave, baud_index, parity,
    fault, fault_every, value, zero_command, busy, reg.0 .. reg.99 (16-bit
    signed), and the counters requests, answered, ignored (line settings
    mismatch or another slave), the line_* keys, broadcasts, overlaps (requests arriving while
    the previous one was still being answered; they are dropped),
    bad_requests (rejected by libmodbus: CRC, layout, incomplete); for each
    device K on the line (1, 2, ... in the order they came) dev.K.present,
    dev.K.slave, dev.K.baud_index and dev.K.reg.0 .. dev.K.reg.6.

EXIT STATUS
    0 after SIGINT or SIGTERM, 1 when it cannot start, 2 when the terminal
    became unusable.
)";

// Compares as long long before narrowing, so 4294967297 is refused instead of turning into 1. The
// cast is exact only while callers pass limits that fit an int. Text that is no number and a
// number out of range give the same empty result, so the caller words the message.
std::optional<int> ParseIntIn(std::string_view text, long long low, long long high) {
    const auto number = ParseNumber(text);
    if (!number || *number < low || *number > high) return std::nullopt;
    return static_cast<int>(*number);
}

}  // namespace

// Reads an optional sign, then decimal or 0x-hex digits, and needs the whole text to be used up.
// The sign and the prefix are removed by hand because from_chars takes neither a plus nor 0x. So
// "-0x10" gives -16, while "010" is decimal 10, as a leading zero does not mean octal.
std::optional<long long> ParseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are needed, so a bare "0x" stays decimal. There from_chars stops at
    // the x, and the check for leftover text refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars reports success on "12ms" after reading 12, so the end position must be compared
    // as well. A number too large for long long shows up in ec.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

// Accepts the signed and the unsigned spelling of a register and returns the same bits for both:
// -1 and 65535 each give 0xFFFF, and -32768 gives 0x8000.
std::optional<std::uint16_t> ParseRegisterValue(std::string_view text) {
    const auto value = ParseIntIn(text, -32768, 65535);
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value & 0xFFFF);
}

// Covers only the rates a baud index register can select; -1 stands for an index outside the
// table, negative ones included. The additional line rate is not known here, see LineRateOfIndex.
int BaudRateOfIndex(int index) {
    return index >= 0 && index < kBaudRateCount ? kBaudRates[index] : -1;
}

namespace {
constexpr int kExtraLineRate = 115200;
// The first index after the table, derived from its size so that it moves along when the table
// grows. BaudRateOfIndex returns -1 for it, which is why LineRateOfIndex has to test for it first.
constexpr int kExtraLineIndex = kBaudRateCount;
}  // namespace

int LineRateOfIndex(int index) {
    return index == kExtraLineIndex ? kExtraLineRate : BaudRateOfIndex(index);
}

// Inverse of LineRateOfIndex. The loop runs up to and including the additional index, so 115200 is
// found too; with < it would be refused as an unknown rate. A rate must match exactly: 9600 gives
// 3, 9601 gives -1.
int IndexOfLineRate(int rate) {
    for (int i = 0; i <= kExtraLineIndex; ++i) {
        if (LineRateOfIndex(i) == rate) return i;
    }
    return -1;
}

// Takes the entry apart from the outside in: behaviour items after the first comma, address before
// the @, fault after the colon, parity letter at the end, and what is left is the rate.
// "3@9600n,noise=4" leaves "3@9600n" after the first step, then address 3, parity n and rate 9600,
// which is index 3. The first part that does not fit ends the parse, and no half-filled entry is
// returned.
std::optional<BusDevice> BusDevice::Parse(std::string_view text, std::string& error) {
    // text is captured by reference. Once the items after the comma are cut off, the message
    // quotes only the part before it, and the reason names the item.
    const auto fail = [&](std::string_view why) {
        error = "--device " + std::string(text) + ": " + std::string(why) +
                " (A@RATE[n|o|e][:FAULT], e.g. 7@19200e)";
        return std::nullopt;
    };
    BusDevice entry;
    // Behaviour after the first comma: key=value items, comma-separated.
    if (const auto comma = text.find(','); comma != std::string_view::npos) {
        std::string_view items = text.substr(comma + 1);
        text = text.substr(0, comma);
        // A comma at the very end adds nothing, because items is then empty. Two commas in a row
        // give an empty item, which is refused for lack of an equals sign. When a key comes twice,
        // the later item wins.
        while (!items.empty()) {
            const auto end = items.find(',');
            const std::string_view item = items.substr(0, end);
            items = end == std::string_view::npos ? std::string_view() : items.substr(end + 1);
            const auto eq = item.find('=');
            std::string why;
            // The test for a missing equals sign comes first, so Set is not called without one.
            // Set gives a reason whenever it refuses, so an empty why here means the item was not
            // key=value.
            if (eq == std::string_view::npos ||
                !entry.behaviour.Set(item.substr(0, eq), item.substr(eq + 1), why))
                return fail(why.empty() ? std::string(item) + ": not key=value" : why);
        }
    }
    const auto at = text.find('@');
    if (at == std::string_view::npos) return fail("no @");
    const auto slave = ParseIntIn(text.substr(0, at), 1, 247);
    if (!slave) return fail("the address must be 1..247");
    entry.slave = *slave;
    std::string_view rest = text.substr(at + 1);
    // The fault must go before the parity letter is looked for: in "9600e:late:300" the last
    // character is a 0 until ":late:300" is removed. Only the first colon splits, so the fault
    // keeps its own argument. Without a colon entry.fault stays unset, which DeviceConfigs tells
    // apart from an explicit "none".
    const auto colon = rest.find(':');
    if (colon != std::string_view::npos) {
        std::string why;
        const auto fault = Fault::Parse(rest.substr(colon + 1), why);
        if (!fault) return fail(why);
        entry.fault = *fault;
        rest = rest.substr(0, colon);
    }
    // At most one letter is removed, so "9600ne" leaves "9600n", which is no number and is refused
    // below. Without a letter the entry keeps its default parity.
    if (!rest.empty() && (rest.back() == 'n' || rest.back() == 'o' || rest.back() == 'e')) {
        entry.parity = rest.back();
        rest.remove_suffix(1);
    }
    // The range is only a coarse filter; the lookup decides. 12345 passes the range but has no
    // index, so it ends in the same message as text that is no number.
    const auto rate = ParseIntIn(rest, 1, 1000000);
    entry.baudIndex = rate ? IndexOfLineRate(*rate) : -1;
    if (entry.baudIndex < 0) return fail("the rate must be one of 1200 .. 57600 or 115200");
    return entry;
}

// Gives one Config per device, in the order of the entries. Without entries the common
// configuration itself is the single device, with its own address, baud index and parity.
// Otherwise each entry starts from a copy, so settings such as unit, range and zero command are
// shared by all devices.
std::vector<Config> DeviceConfigs(const Config& config) {
    if (config.devices.empty()) return {config};
    std::vector<Config> configs;
    for (const BusDevice& entry : config.devices) {
        Config one = config;
        // Each result describes a single device; without this it would carry the whole list along
        // and would expand again if passed through here.
        one.devices.clear();
        one.slave = entry.slave;
        one.baudIndex = entry.baudIndex;
        one.parity = entry.parity;
        // Only a fault the entry names replaces the common one. With "--fault silent", the device
        // 1@9600 is silent and 2@9600:none answers normally.
        if (entry.fault) one.fault = *entry.fault;
        // Unlike the fault, behaviour is replaced as a whole, so an entry without items gets the
        // defaults and not those of the common configuration.
        one.behaviour = entry.behaviour;
        configs.push_back(std::move(one));
    }
    return configs;
}

// Applies one key. Each branch parses completely before it assigns, so a refused value leaves the
// old one in force. The reason always starts with the key and value, which lets callers pass it on
// as it is.
bool Behaviour::Set(std::string_view key, std::string_view value, std::string& error) {
    const auto bad = [&](std::string_view why) {
        error = std::string(key) + "=" + std::string(value) + ": " + std::string(why);
        return false;
    };
    if (key == "noise") {
        const auto counts = ParseIntIn(value, 0, 10000);
        if (!counts) return bad("noise=N needs 0..10000 counts");
        noise = *counts;
        return true;
    }
    if (key == "drift") {
        const auto counts = ParseIntIn(value, -10000, 10000);
        if (!counts) return bad("drift=D needs -10000..10000 counts per minute");
        driftPerMinute = *counts;
        return true;
    }
    if (key == "dropout") {
        if (value == "off") {
            // The numbers accepted below start at 1, so 0 cannot be entered as a period and is
            // free to stand for no dropouts.
            dropoutEveryMs = dropoutForMs = 0;
            return true;
        }
        const auto slash = value.find('/');
        // Without a slash substr(0, npos) is the whole text, so "60000" still parses as EVERY. The
        // missing FOR is what refuses it, and that needs its own test: npos + 1 wraps to 0 and
        // would read the whole text again as FOR.
        const auto every = ParseIntIn(value.substr(0, slash), 1, 86400000);
        const auto length = slash == std::string_view::npos
                                ? std::nullopt
                                : ParseIntIn(value.substr(slash + 1), 1, 86400000);
        // FOR has to stay below EVERY so that the device is back on the bus for part of each
        // period; 60000/5000 means 5 seconds away in every minute. Both fields are set only after
        // this check, so they always change as a pair.
        if (!every || !length || *length >= *every)
            return bad("dropout=EVERY/FOR needs milliseconds, FOR below EVERY, or off");
        dropoutEveryMs = *every;
        dropoutForMs = *length;
        return true;
    }
    return bad("unknown key (noise, drift, dropout)");
}

// Applies one line_* key, for the --line-* options with a value as well as for callers that
// already have the key. The keys must match those StateLines writes. A refused value changes
// nothing.
bool LineQuirks::Set(std::string_view key, std::string_view value, std::string& error) {
    const auto bad = [&](std::string_view why) {
        error = std::string(key) + "=" + std::string(value) + ": " + std::string(why);
        return false;
    };
    // Shared by the numeric keys: the target is written only after the range check, and the limit
    // goes into the message. 0 is accepted for each of them, so an effect can be switched off
    // again.
    const auto number = [&](int& target, long long high) {
        const auto parsed = ParseIntIn(value, 0, high);
        if (!parsed) return bad("needs 0.." + std::to_string(high));
        target = *parsed;
        return true;
    };
    if (key == "line_echo") {
        // Compares the text itself, so "01" or "0x1" is refused here, although the numeric keys
        // would take it as 1.
        if (value != "0" && value != "1") return bad("needs 0 or 1");
        echo = value == "1";
        return true;
    }
    if (key == "line_latency") return number(latencyMs, 1000);
    if (key == "line_turnaround") return number(turnaroundMs, 10000);
    if (key == "line_lose") return number(loseIn, 1000000);
    if (key == "line_drop_every") return number(dropEvery, 1000000);
    if (key == "line_noise") return number(noiseAfterMs, 10000);
    return bad("unknown key");
}

// Writes one line per quirk, each ended by a newline, with the keys that Set understands.
// Splitting a line at its equals sign therefore gives a pair Set accepts, as long as both lists of
// names are kept in step.
std::string LineQuirks::StateLines() const {
    return std::string("line_echo=") + (echo ? "1" : "0") + "\n" +
           "line_latency=" + std::to_string(latencyMs) + "\n" +
           "line_turnaround=" + std::to_string(turnaroundMs) + "\n" +
           "line_lose=" + std::to_string(loseIn) + "\n" +
           "line_drop_every=" + std::to_string(dropEvery) + "\n" +
           "line_noise=" + std::to_string(noiseAfterMs) + "\n";
}

// Splits at the first colon into a mode and its argument: "late:300" gives Kind::Late with arg
// 300. Modes that need a number are handled first because each has its own range and message; the
// others are looked up in a table. ToString must know each mode added here.
std::optional<Fault> Fault::Parse(std::string_view text, std::string& error) {
    Fault fault;
    const auto colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const std::string_view arg = colon == std::string_view::npos ? "" : text.substr(colon + 1);
    // arg is empty for both "noise" and "noise:", so the presence of the colon is kept separately.
    // The first is a valid mode, the second is refused.
    const bool hasArg = colon != std::string_view::npos;
    if (name == "keeps") {
        // The range is that of the holding registers, 0..99, so arg can serve as a register index.
        const auto reg = hasArg ? ParseIntIn(arg, 0, 99) : std::nullopt;
        if (!reg) {
            error = "keeps:R needs a register 0..99";
            return std::nullopt;
        }
        fault.kind = Kind::Keeps;
        fault.arg = *reg;
        return fault;
    }
    if (name == "late" || name == "exception") {
        // Only the lower limit of "late" is 0, an answer without extra delay. An exception code
        // starts at 1 and ends at 255 because it is a single byte in the answer. The delay may
        // reach 600000 ms, ten minutes.
        const auto number =
            hasArg ? ParseIntIn(arg, name == "late" ? 0 : 1, name == "late" ? 600000 : 255)
                   : std::nullopt;
        if (!number) {
            error = name == "late" ? "late:N needs N milliseconds, 0..600000"
                                   : "exception:N needs a code 1..255";
            return std::nullopt;
        }
        fault.kind = name == "late" ? Kind::Late : Kind::Exception;
        fault.arg = *number;
        return fault;
    }
    static constexpr struct {
        std::string_view name;
        Kind kind;
    } kPlain[] = {{"none", Kind::None},           {"silent", Kind::Silent},
                  {"bad-crc", Kind::BadCrc},      {"other-slave", Kind::OtherSlave},
                  {"truncated", Kind::Truncated}, {"noise", Kind::Noise}};
    for (const auto& plain : kPlain) {
        // A mode from the table with an argument does not match, so "silent:3" falls through to
        // the unknown-mode message, which quotes the full text.
        if (name == plain.name && !hasArg) {
            fault.kind = plain.kind;
            return fault;
        }
    }
    error = "unknown fault mode \"" + std::string(text) +
            "\" (none, silent, late:N, bad-crc, other-slave, exception:N, truncated, noise, "
            "keeps:R)";
    return std::nullopt;
}

// Gives the spelling Parse reads, so the text can be parsed back to the same fault. Numbers come
// out in decimal: "late:0x10" returns as "late:16".
std::string Fault::ToString() const {
    switch (kind) {
        case Kind::None:
            return "none";
        case Kind::Silent:
            return "silent";
        case Kind::Late:
            return "late:" + std::to_string(arg);
        case Kind::BadCrc:
            return "bad-crc";
        case Kind::OtherSlave:
            return "other-slave";
        case Kind::Exception:
            return "exception:" + std::to_string(arg);
        case Kind::Truncated:
            return "truncated";
        case Kind::Noise:
            return "noise";
        case Kind::Keeps:
            return "keeps:" + std::to_string(arg);
    }
    // Reached only by a kind the switch does not list. A new Kind without a case would be reported
    // as "none", so add its case together with its parser.
    return "none";
}

std::string_view UsageText() { return kUsage; }

// Reads the environment first and the arguments after it, so an option overrides its variable.
// config is changed while reading: after Error it may hold part of the settings and should not be
// used to start. argc must be at least 1, since argv[0] is skipped.
ParseResult ParseCommandLine(int argc, char** argv, Config& config, std::string& error) {
    if (const char* dir = std::getenv("RS485_PORT_DIR"); dir != nullptr) config.portDir = dir;
    // An empty variable counts as unset. Other text must be a valid word, even when --zero-command
    // follows, because it is checked before the arguments are read.
    if (const char* word = std::getenv("RS485_ZERO_COMMAND"); word != nullptr && *word != '\0') {
        const auto value = ParseRegisterValue(word);
        if (!value) {
            error = "RS485_ZERO_COMMAND=\"" + std::string(word) +
                    "\" is no 16-bit word (decimal or 0x-hex)";
            return ParseResult::Error;
        }
        config.zeroCommand = *value;
    }

    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view option = args[i];
        std::optional<std::string_view> inlineValue;
        if (option.substr(0, 2) == "--") {
            // Only the first equals sign splits, so "--device=3@9600,noise=4" keeps
            // "3@9600,noise=4" as its value.
            if (const auto eq = option.find('='); eq != std::string_view::npos) {
                inlineValue = option.substr(eq + 1);
                option = option.substr(0, eq);
            }
        }
        // For options without a value. "--line-echo=0" is refused, as it would otherwise switch
        // the echo on.
        const auto flag = [&](bool& target) {
            if (inlineValue) {
                error = std::string(option) + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        // Returns at once: later arguments are not looked at, and no port directory is needed.
        if (option == "-h" || option == "--help") return ParseResult::Help;
        if (option == "--any-line-settings") {
            if (!flag(config.anyLineSettings)) return ParseResult::Error;
            continue;
        }
        if (option == "--ignore-writes") {
            if (!flag(config.ignoreWrites)) return ParseResult::Error;
            continue;
        }
        if (option == "--pace-requests") {
            if (!flag(config.paceRequests)) return ParseResult::Error;
            continue;
        }
        if (option == "--line-echo") {
            if (!flag(config.line.echo)) return ParseResult::Error;
            continue;
        }
        if (option == "--no-pacing") {
            // flag can only set its target to true, while this option has to clear pacing. The
            // local variable takes the true.
            bool noPacing = false;
            if (!flag(noPacing)) return ParseResult::Error;
            config.pacing = false;
            continue;
        }

        std::string_view value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Advances the loop index too, so the value is not read as an option in the next
            // round. It is taken as it stands, even with a leading dash, which is what makes
            // "--value -5" work.
            value = args[++i];
        } else {
            error = std::string(option) + " needs a value";
            return ParseResult::Error;
        }
        const auto bad = [&](std::string_view what) {
            error = std::string(option) + " " + std::string(value) + ": " + std::string(what);
            return ParseResult::Error;
        };
        // Stores the value as the signed 16-bit number the register will show: 65535 becomes -1
        // and 40000 becomes -25536. The target stays as it was when the text is refused.
        const auto registerValue = [&](int& target) {
            const auto number = ParseIntIn(value, -32768, 65535);
            if (!number) return false;
            target = static_cast<std::int16_t>(*number & 0xFFFF);
            return true;
        };

        if (option == "--port-dir") {
            config.portDir = value;
        } else if (option == "--control-dir") {
            config.controlDir = value;
        } else if (option == "--log") {
            config.logFile = value;
        } else if (option == "--listen-tcp" || option == "--listen-modbus-tcp") {
            const auto number = ParseIntIn(value, 0, 65535);
            if (!number) return bad("the TCP port must be 0..65535");
            // Mode and port are set together, so when both listen options are given the later one
            // decides both.
            config.listen = option == "--listen-tcp" ? Listen::RtuOverTcp : Listen::ModbusTcp;
            config.listenPort = *number;
        } else if (option == "--com") {
            const auto number = ParseIntIn(value, 1, 255);
            if (!number) return bad("the port number must be 1..255");
            config.comNumber = *number;
        } else if (option == "--slave") {
            const auto number = ParseIntIn(value, 1, 247);
            if (!number) return bad("the slave address must be 1..247");
            config.slave = *number;
        } else if (option == "--parity") {
            if (value != "n" && value != "o" && value != "e") return bad("parity is n, o or e");
            config.parity = value[0];
        } else if (option == "--baud-index") {
            // Unlike --slave, this takes any 16-bit value, also one outside the baud table, for
            // which BaudRateOfIndex returns -1.
            if (!registerValue(config.baudIndex)) return bad("not a 16-bit value");
        } else if (option == "--unit") {
            if (!registerValue(config.unit)) return bad("not a 16-bit value");
        } else if (option == "--decimals") {
            if (!registerValue(config.decimals)) return bad("not a 16-bit value");
        } else if (option == "--range-low") {
            if (!registerValue(config.rangeLow)) return bad("not a 16-bit value");
        } else if (option == "--range-high") {
            if (!registerValue(config.rangeHigh)) return bad("not a 16-bit value");
        } else if (option == "--value") {
            int fixed = 0;
            if (!registerValue(fixed)) return bad("not a 16-bit value");
            config.fixedValue = fixed;
        } else if (option == "--zero-command") {
            // Uses the unsigned form: 0xFFFF stays 65535 here, where registerValue would make it
            // -1.
            const auto word = ParseRegisterValue(value);
            if (!word) return bad("not a 16-bit word");
            config.zeroCommand = *word;
        } else if (option == "--fault") {
            std::string why;
            const auto fault = Fault::Parse(value, why);
            if (!fault) return bad(why);
            config.fault = *fault;
        } else if (option == "--device") {
            std::string why;
            const auto entry = BusDevice::Parse(value, why);
            if (!entry) {
                // The message from BusDevice::Parse already begins with "--device" and the entry,
                // so bad() would name the option twice.
                error = why;
                return ParseResult::Error;
            }
            // Repeats add up here instead of overriding, and their order is the order of the
            // devices.
            config.devices.push_back(*entry);
        } else if (option == "--line-latency" || option == "--line-turnaround" ||
                   option == "--line-lose" || option == "--line-drop-every" ||
                   option == "--line-noise") {
            // --line-drop-every is the key line_drop_every.
            std::string key(option.substr(2));
            std::replace(key.begin(), key.end(), '-', '_');
            std::string why;
            if (!config.line.Set(key, value, why)) {
                // Set names its key, not the option, so the option goes in front: "--line-latency:
                // line_latency=2000: needs 0..1000".
                error = "--" + std::string(option.substr(2)) + ": " + why;
                return ParseResult::Error;
            }
        } else if (option == "--fault-every") {
            // K starts at 1, which means each request; there is no 0 for switching the fault off,
            // that is what the mode "none" is for.
            const auto number = ParseIntIn(value, 1, 1000000);
            if (!number) return bad("K must be 1 or more");
            config.faultEvery = *number;
        } else {
            error = "unknown option " + std::string(option) + " (see --help)";
            return ParseResult::Error;
        }
    }

    // Needed for serving over TCP as well, and also when --control-dir is given.
    if (config.portDir.empty()) {
        error = "no port directory: give --port-dir DIR or set RS485_PORT_DIR";
        return ParseResult::Error;
    }
    // Done after the loop, so the two directory options may come in either order and the last
    // --port-dir is the one that counts.
    if (config.controlDir.empty()) config.controlDir = config.portDir;
    return ParseResult::Run;
}

}  // namespace Sim
