/*
 * Turns a command line into one subcommand run and one exit status. Run binds the shared line
 * options and each subcommand's arguments to two local structs, lets CLI11 parse into them, then
 * takes the chosen table entry through check, opening the link if that entry uses the line, and
 * run. Check, open and run end in a Result, which Print renders as text or as one JSON object. A
 * parse error goes to UsageFailure instead, which rereads the raw arguments to word the complaint,
 * since the parse did not finish. Exceptions raised after parsing become an internal-fault Result.
 */
#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <exception>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/Commands.h"
#include "cli/Context.h"
#include "cli/ExitCodes.h"
#include "modbus/MasterExchange.h"
#include "transmitter/Registers.h"

#ifndef RS485_VERSION
// A definition from the build takes precedence over this fallback. It has to be a quoted string,
// because Run appends it to a std::string for --version.
#define RS485_VERSION "0"
#endif

namespace Cli {
namespace {

using Json = nlohmann::ordered_json;

// The rest of the manual, after the options CLI11 lists.
constexpr std::string_view kManual = R"manual(PORTS
  --port takes a port number as the window counts them (COM7, com7 or 7) or the
  device one of those numbers stands for. On Linux the numbers are the entries
  COM1..COM30 of the directory RS485_PORT_DIR names (symbolic links to device
  nodes) or, without it, the serial devices present, USB adapters first;
  `rs485ctl ports` lists them, each free, in use, or with no device (a link to
  a device that is not there); `rs485ctl ports --names` prints just the names
  of those with a device, for completing --port. On Windows they are the system's COM ports, and
  `rs485ctl ports` lists those that open, as the window's port box does. A
  device is found by what it is, not by its name: /dev/ttyUSB0, a
  /dev/serial/by-id link to it, or the COM<n> entry itself.
  A port reached over TCP, through a serial device server, is
  tcp://HOST:PORT (RTU frames unchanged, "RTU over TCP") or
  modbus-tcp://HOST:PORT (a Modbus TCP gateway: MBAP header, the address as
  unit id, no CRC on the wire; --verbose and raw still show RTU frames). There
  --baud and --parity do not reach the line, and scan probes the addresses at
  the one setting of the line options. The connect takes at most 3 s; refused
  or unanswered it is exit status 3, and a broken connection is a port gone.

ADDRESSES
  A transmitter's own address is 1..247: `set address` and `broadcast-address`
  give it no other (0 is the broadcast, which every device obeys and none
  answers; 248..255 are reserved). --address and scan --addresses reach
  1..255, so that a transmitter set outside 1..247 by other means can still be
  read and given a proper address.

RANGE
  set range LOW HIGH takes the limits as register values when both are whole
  numbers (set range -100 2000 writes -100 and 2000), as scripts have always
  given them. When either has a decimal point, both are engineering units:
  rs485ctl reads the device's decimals first and scales by them (at 1
  decimal place, set range -1.5 2000 writes -15 and 20000). The output says
  which it did ("range written as registers -15 .. 20000 (engineering units,
  1 decimal place)"); a limit with more places than the device keeps is
  rounded half to even, as the window rounds, and a warning on stderr says so
  ("rounded -1.55 to -1.6").

WAITING FOR THE ANSWER
  An exchange ends as soon as the answer is complete: its length is known from
  its function code and byte count, or from its exception flag. It ends early
  when the answer breaks off (a gap of 50 ms, longer at slow rates), and
  after --timeout milliseconds in any case. --verbose shows every frame in hex
  with the time its first and last byte came.

ECHO
  A two-wire adapter without echo suppression sends each request back before
  the answer. --echo on reads that echo and checks it first (one missing or
  different fails as bad-echo); --echo auto finds it when the first bytes
  after a request are the request itself and expects it from then on; --echo
  off (the default) reads none, and an echo that comes fails as echoed. It
  applies to every command, scan and batch included.

EXIT STATUS
  0  done
  1  internal fault of rs485ctl
  2  bad usage: an unknown option, an empty or malformed number, a value the
     window would refuse as well (a range outside -32768..32767, a baud rate
     the transmitter has none of), a new address outside 1..247,
     an invalid RS485_ZERO_COMMAND, or zero not confirmed; nothing was sent
  3  port error: the port stands for no device, cannot be opened (in use,
     no permission), or went away during the exchange
  4  no answer, or an answer that broke off
  5  bad answer: wrong CRC, from another slave, wrong function code, byte
     count or echo, a Modbus exception, or the request's echo missing,
     different or not expected (--echo)
  6  the transmitter answered a write, but reading it back did not show the
     new value
  7  record could not write its --output file (the message names the file
     and the reason); nothing is left behind. monitor could not write a row
     to its --output file

SEARCH
  scan finds transmitters whose address, baud rate or parity is unknown: it
  reads the communication-settings registers (function 3, registers 0 and 1)
  at every address of --addresses (default 1-247), at every rate of --bauds
  and parity of --parities (default all), the line options' settings and
  address first. Each probe waits for the request and the answer on the wire
  plus --margin (20 ms), and ends as soon as an answer is complete; a device
  that answers with an exception counts as found. Each device is printed as
  it is found; with --json one object comes at the end, its "devices" one
  object per device with "address", "baud" and "parity". Exit status 0 when
  at least one was found, 4 when none was; Ctrl+C ends the search early.
  On a terminal, one line on stderr shows how far it is (probes done / all,
  the setting being tried, the time left), redrawn in place; nothing is
  added when stderr is a file or a pipe. --verbose shows each setting, every
  frame and the time left instead.

RECORD
  record reads the transmitter's settings (registers 0..6) and makes the
  commissioning record the window exports: the time, the line settings, each
  setting with its raw register value, the reading, and the counters of the
  exchanges made for it, with --note as the operator's note. It prints the
  record as indented JSON (--json: on one line, "ok" first), or with --output
  writes it to a file through a temporary one, so that a failed write leaves
  no half file; a file replaced keeps its mode, a symbolic link is followed
  (the file it names is written, the link stays), and a device, pipe, socket
  or folder is refused (exit status 7). Nothing is recorded unless every read
  was answered.

OUTPUT
  Text for people, or with --json one JSON object ("ok" first; on failure also
  "error", "hint", "exit_code" and, after an exchange, "outcome"). monitor
  prints one line (or with --json one object) per poll. Its polls keep to
  --interval: one that outlasts it (a time-out) skips the slots it took, so
  polls never come in a burst. A port that goes away (an adapter pulled)
  ends monitor with exit status 3; with --reconnect, as a logger wants, one
  line says the port is gone (JSON: "port_gone": true), the port is reopened
  at every interval, silently, and the lines go on when it is back. --count
  counts the slots, reopening ones included.

LOGGING
  monitor --csv, --addresses and --output write the window's poll log CSV,
  one row per poll: time,address,raw,value,unit,outcome,cause (time local
  with its UTC offset; outcome line-lost / line-back for a gap of the line).
  --addresses 1-10,17 polls each address in turn, one round per --interval
  (CSV on standard output, or --json objects with "address"); without
  --timeout a bus waits only as long as the wire needs. --output FILE puts
  each row on the disk before the next; --rotate daily (NAME-YYYYMMDD.csv)
  and/or --rotate SIZE (10M, 500K: NAME.1.csv, NAME.2.csv, ...) start new
  files, every row in exactly one. A row that cannot be written ends the
  run with exit status 7.

ENVIRONMENT
  RS485_PORT_DIR       directory whose entries COM1..COM30 are the ports
  RS485_ZERO_COMMAND   the word zero writes to register 13, decimal or 0x-hex,
                       0..65535 (default 0x0001)

EXAMPLES
  rs485ctl ports
  rs485ctl --port COM7 read --json
  rs485ctl --port COM7 --address 3 set range -100 2000
  rs485ctl --port /dev/ttyUSB0 monitor --interval 500 --count 20 --csv
  rs485ctl --port COM7 monitor --addresses 1-8 --output bus.csv --rotate 10M --reconnect
  rs485ctl --port COM7 zero --yes
  rs485ctl --port COM7 raw --crc 01 03 00 02 00 03
  rs485ctl --port COM7 record --note "line 2, bench 3" --output tx-0042.json
  rs485ctl --port COM7 scan --addresses 1-10,17 --bauds 9600,19200 --json
)manual";

// The subcommands' names, as a hint lists them.
std::string SubcommandList() {
    std::string list;
    // The separator goes in front of every name but the first, so the list has no trailing comma.
    for (const Subcommand& entry : Subcommands())
        list += (list.empty() ? "" : ", ") + std::string(entry.name);
    return list;
}

// True for the line options that take the next word as their value. The list has to match the
// add_option calls in Run, short forms included; flags such as --json and -v stay out, since the
// word after them is not theirs. The joined form --port=COM7 does not match, which is right
// because its value is in the same word.
bool IsLineOptionWithValue(std::string_view arg) {
    for (const std::string_view name : {"-p", "--port", "-b", "--baud", "--parity", "-a",
                                        "--address", "-t", "--timeout", "--echo"})
        if (arg == name) return true;
    return false;
}

// The subcommand the command line names, or (when it names none) the first
// word that stands where one should.
struct Named {
    // Points into the app that was searched, so it is valid only as long as that app; null when no
    // word matched a subcommand.
    const CLI::App* subcommand = nullptr;
    // Stays empty when the line has no word outside the options and their values.
    std::string stray;
};

// Walks the raw arguments, because after a failed parse CLI11's own record of what was parsed may
// be incomplete. With `--port COM7 raed --json`, COM7 is skipped as the value of --port, raed
// becomes the stray word and --json is passed over, so the result has a null subcommand and
// "raed".
Named NamedOnTheLine(const CLI::App& app, int argc, const char* const* argv) {
    Named named;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with('-')) {
            // Without this skip the value of --port would be reported as a mistyped subcommand.
            // When the option is the last word, the index passes argc and the loop simply ends.
            if (IsLineOptionWithValue(arg)) ++i;
            continue;
        }
        // Given a filter, CLI11 searches the declared subcommands; called without one it returns
        // only those already parsed, which is no help after an error.
        for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
            if (command->get_name() == arg) {
                named.subcommand = command;
                return named;
            }
        // Only the first stray word is kept, but the search goes on, since a real subcommand later
        // on the line still takes precedence.
        if (named.stray.empty()) named.stray = std::string(arg);
    }
    return named;
}

// CLI11's own complaint, said as the rest of rs485ctl's usage errors are: what
// is wrong in the tool's words, and what to try.
Result UsageFailure(const CLI::ParseError& e, const CLI::App& app, int argc,
                    const char* const* argv) {
    // The error classes are tried from the specific to the general: something required is missing,
    // something is left over, and then whatever else CLI11 reports about an option. Each branch
    // cuts the message text apart, so a change in CLI11's wording would change what is shown here.
    const Named named = NamedOnTheLine(app, argc, argv);
    const std::string sub = named.subcommand ? named.subcommand->get_name() : "";
    const std::string help = sub.empty() ? "rs485ctl --help" : "rs485ctl " + sub + " --help";
    const std::string what = e.what();
    // Names are looked up in the subcommand first and then in the app, because line options may
    // follow the subcommand but are declared on the app. A name known to neither gives an empty
    // description, and the hints below leave it out.
    const CLI::App& scope = named.subcommand ? *named.subcommand : app;
    // The option or argument a message starts with ("--port: ..."), and its help text.
    const auto described = [&](const std::string& name) -> std::string {
        const CLI::Option* option = scope.get_option_no_throw(name);
        if (option == nullptr) option = app.get_option_no_throw(name);
        return option ? option->get_description() : "";
    };
    const auto usage = [](std::string error, std::string hint) {
        return Failure(kExitUsage, std::move(error), std::move(hint));
    };

    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
        // A missing subcommand and a mistyped one both arrive as this error; the stray word tells
        // them apart.
        if (what.starts_with("A subcommand")) {
            return usage(
                named.stray.empty() ? "no subcommand given"
                                    : "no subcommand \"" + named.stray + "\"",
                "give one of " + SubcommandList() + " (rs485ctl --help says what each does)");
        }
        // A message "low is required" gives the name "low", shown as "LOW missing" behind the
        // subcommand's name. If the phrase is absent, find returns npos and the whole message
        // serves as the name.
        const std::string name = what.substr(0, what.find(" is required"));
        std::string upper = name;
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values, which a plain char can hold for non-ASCII bytes.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Looked up by the name as declared, not by the upper-case copy, which CLI11 would not
        // normally find.
        const std::string description = described(name);
        return usage((sub.empty() ? "" : sub + ": ") + upper + " missing" +
                         (description.empty() ? "" : " (" + description + ")"),
                     help + " shows what it takes");
    }
    // The leftover words follow the first ": " of the message. The first of them decides the
    // wording: "--foo 3" is reported as an unknown option, "foo 3" as an unexpected argument.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        const auto colon = what.find(": ");
        const std::string extras = colon == std::string::npos ? what : what.substr(colon + 2);
        const std::string first = extras.substr(0, extras.find(' '));
        if (first.starts_with('-'))
            return usage("unknown option " + extras, help + " lists the options");
        return usage("unexpected argument \"" + extras + "\"", help + " shows what it takes");
    }
    // Splits "--baud: 1234 not in ..." at the first ": " into the option and the complaint, so
    // later colons stay in the complaint. A message without one has no name and is shown whole.
    const auto colon = what.find(": ");
    const std::string name = colon == std::string::npos ? "" : what.substr(0, colon);
    std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
    // The capital is lowered because the complaint now continues a sentence after the option's
    // name; the test for empty keeps detail[0] within the string.
    if (!detail.empty())
        detail[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(detail[0])));
    const std::string description = name.empty() ? "" : described(name);
    // For a wrong number of values CLI11's detail is dropped and the option's help text becomes
    // the hint, as it says what kind of value belongs there.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && !name.empty())
        return usage(name + " needs a value",
                     description.empty() ? "see " + help : name + ": " + description);
    return usage(name.empty() ? detail : name + ": " + detail,
                 description.empty() ? "see " + help : name + ": " + description + "; see " + help);
}

// Used only when parsing failed, since line.json may not have been filled in by then. It lets a
// script that asked for JSON get its usage errors as JSON too.
bool WantsJson(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--json") return true;
    return false;
}

// The one place where a Result reaches the streams. In JSON mode success and failure both go to
// out, so a script reads a single stream; in text mode the error and its hint go to err and leave
// out to the results.
void Print(const Result& result, std::string_view command, bool json, std::ostream& out,
           std::ostream& err) {
    const bool ok = result.exitCode == kExitOk;
    // A streaming subcommand has printed each of its results, failures included.
    if (result.streamed) return;
    if (json) {
        // The ordered JSON type keeps insertion order, which is what puts "ok" first. The failure
        // fields are assigned after the command's data, so they replace data entries of the same
        // name.
        Json object{{"ok", ok}};
        // Usage failures pass an empty name, and their object then has no "command" key.
        if (!command.empty()) object["command"] = std::string(command);
        for (const auto& [key, value] : result.data.items()) object[key] = value;
        if (!ok) {
            object["error"] = result.error;
            object["hint"] = result.hint;
            object["exit_code"] = result.exitCode;
            // The outcome is optional: a failure that carries none, such as a usage error, leaves
            // the key out.
            if (result.outcome)
                object["outcome"] = std::string(Modbus::OutcomeName(*result.outcome));
        }
        // Called without an indent, dump writes the object on a single line, so each newline ends
        // one complete object.
        out << object.dump() << "\n";
        return;
    }
    if (!ok && !result.text.empty()) out << result.text;  // raw shows its frames on failure too
    if (ok) {
        out << result.text;
        return;
    }
    err << "rs485ctl: " << result.error << "\n";
    if (!result.hint.empty()) err << "  try: " << result.hint << "\n";
}

}  // namespace

// Returns the process exit status and writes through the two streams given.
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // Both structs are declared before the app because its options keep references to their fields
    // and write there during the parse.
    LineOptions line;
    CommandArgs args;
    CLI::App app{"rs485ctl - commission a smart pressure transmitter over Modbus RTU (RS-485)",
                 "rs485ctl"};
    // Has to come before the subcommands are added: CLI11 copies this setting into each one when
    // it is created.
    app.fallthrough();  // line options after the subcommand too
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("rs485ctl ") + RS485_VERSION);

    // The accepted rates come from the transmitter's own table, so --baud follows it when it
    // changes. IsMember compares them as text, so where 9600 is in the table, 09600 is still
    // refused.
    std::vector<std::string> bauds(Transmitter::kConnectionBauds.begin(),
                                   Transmitter::kConnectionBauds.end());
    app.add_option("-p,--port", line.port,
                   "COM number (COM7, 7), device path, tcp://HOST:PORT or modbus-tcp://HOST:PORT")
        ->capture_default_str();
    app.add_option("-b,--baud", line.baud, "baud rate")
        ->capture_default_str()
        ->check(CLI::IsMember(bauds));
    app.add_option("--parity", line.parity, "none | odd | even")
        ->capture_default_str()
        ->check(CLI::IsMember({"none", "odd", "even"}));
    // Both checks have to pass, and Range includes its ends: 1 and 255 are accepted, while 0, the
    // broadcast address, and 256 end as usage errors before a port is opened.
    app.add_option("-a,--address", line.address,
                   "slave address of the transmitter to talk to, 1..255 (see ADDRESSES)")
        ->capture_default_str()
        ->check(WholeNumber())
        ->check(CLI::Range(1, 255));
    app.add_option("-t,--timeout", line.timeoutMs, "milliseconds to wait for a complete answer")
        ->capture_default_str()
        ->check(WholeNumber())
        ->check(CLI::Range(1, 60000));
    app.add_option("--echo", line.echo,
                   "off | on | auto: the adapter's echo of each request (a two-wire adapter "
                   "without echo suppression): on reads and checks it before the answer, auto "
                   "finds it")
        ->capture_default_str()
        ->check(CLI::IsMember({"off", "on", "auto"}));
    app.add_flag("--json", line.json, "print one JSON object (one per line for monitor)");
    app.add_flag("-v,--verbose", line.verbose, "show every frame in hex with its timing on stderr");

    // All subcommands define their options on the same args object. Since exactly one subcommand
    // is required, the chosen one finds its own values there.
    for (const Subcommand& entry : Subcommands()) {
        CLI::App* command = app.add_subcommand(std::string(entry.name), std::string(entry.summary));
        entry.define(*command, args);
    }
    // After the subcommands, which would take it over otherwise.
    app.footer(std::string(kManual));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions too, with exit code 0. They must be let
        // through here, or UsageFailure would present them as mistakes.
        if (e.get_exit_code() == 0) return app.exit(e, out, err);  // --help, --version
        // The command name is left empty because the line may not name a valid one.
        Print(UsageFailure(e, app, argc, argv), "", WantsJson(argc, argv), out, err);
        return kExitUsage;
    }

    // Kept apart from the value because the default and the same number typed by the user look
    // alike in timeoutMs. It can only be read after the parse, which does the counting.
    line.timeoutGiven = app.get_option("--timeout")->count() > 0;

    // The pointer is used after the loop, so Subcommands() has to return a table that lives on
    // between calls, not a temporary.
    const Subcommand* chosen = nullptr;
    for (const Subcommand& entry : Subcommands())
        if (app.got_subcommand(std::string(entry.name))) chosen = &entry;
    if (chosen == nullptr) return kExitUsage;  // require_subcommand has said so already

    try {
        // Runs before the link exists, so a refused value ends the command with nothing sent. An
        // empty optional means the arguments are accepted.
        if (auto refused = chosen->check(line, args)) {
            Print(*refused, chosen->name, line.json, out, err);
            return refused->exitCode;
        }
        Link link(line, err);
        // Subcommands that do not use the line still receive the link in their session, but
        // unopened; they must not count on a port being there.
        if (chosen->usesLine) {
            if (auto failed = link.Open()) {
                Print(*failed, chosen->name, line.json, out, err);
                return failed->exitCode;
            }
        }
        Session session{line, args, link, out, err};
        // The exit code is returned even when Print shows nothing because the subcommand streamed
        // its own output.
        const Result result = chosen->run(session);
        Print(result, chosen->name, line.json, out, err);
        return result.exitCode;
    } catch (const std::exception& e) {
        // Goes through Print like other failures, so with --json a fault is still an object with
        // "ok" false. Lines the subcommand had already written stay in the output ahead of it.
        Print(
            Failure(kExitInternal, std::string("internal fault: ") + e.what(), "please report it"),
            chosen->name, line.json, out, err);
        return kExitInternal;
    }
}

}  // namespace Cli
