// rs485ctl as a script sees it: the program run as a process against the
// simulated transmitter, its output in text and JSON, and its exit status for
// every way an exchange can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/Scan.h"
#include "cli/WriteCommands.h"
#include "serial/HartDll.h"
#include "serial/SerialPort.h"
#include "tests/support/CsvText.h"
#include "tests/support/SharedSim.h"
#include "tests/support/SimProcess.h"

#ifdef _WIN32
// The Microsoft C runtime spells these two calls with a leading underscore; mapping the names lets
// Rs485ctl() be written once for both systems.
#define popen _popen
#define pclose _pclose
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string_view>
#include <vector>

// POSIX leaves declaring this to the program. The kill test passes it on as it stands, the signal
// test builds a changed copy from it.
extern char** environ;

#include "tests/support/Pty.h"
#endif

namespace {

using Json = nlohmann::json;
using TestSupport::SimProcess;

// What one finished run left behind. exitCode keeps -1 when the pipe could not be opened or, on
// POSIX, when the shell did not exit normally; no test expects -1, so such a run cannot pass for a
// good one.
struct Ran {
    int exitCode = -1;
    std::string out;
    std::string err;
    // Parsing is told not to throw, so output that is no JSON gives a discarded value and the
    // caller's checks fail instead. Without a newline find() returns npos and the whole text is
    // taken. Tests that expect several lines split out themselves.
    Json json() const {
        // One object per line; the first is what most subcommands print.
        return Json::parse(out.substr(0, out.find('\n')), nullptr, false);
    }
};

std::string ProgramPath() {
    std::string path = RS485CTL_PATH;
#ifdef _WIN32
    // Under Wine the build's Unix path is drive Z:.
    if (!path.empty() && path[0] == '/') {
        // The separators are turned first and the drive put in front afterwards: "/build/rs485ctl"
        // becomes "Z:\build\rs485ctl". A path that does not start with a slash, such as one with a
        // drive letter already, is left as it is.
        for (char& c : path)
            if (c == '/') c = '\\';
        path = "Z:" + path;
    }
#endif
    return path;
}

// Runs rs485ctl with the arguments (shell words, no quoting needed) and
// standard input from the null device, so it never has a terminal to ask on.
Ran Rs485ctl(const std::string& args) {
    // Test processes run side by side: each run's file has a name of its own.
    static std::random_device random;
    // popen carries a single stream, which is standard output here, so standard error goes by way
    // of a file that is read back once the program has ended.
    const auto errFile =
        std::filesystem::temp_directory_path() /
        ("rs485ctl-test-" + std::to_string(random()) + std::to_string(random()) + ".err");
#ifdef _WIN32
    // cmd.exe strips the first and the last quote of such a command line. The extra outer pair is
    // there to be stripped, so that the quotes around the program and the error file survive.
    const std::string command =
        "\"\"" + ProgramPath() + "\" " + args + " <NUL 2>\"" + errFile.string() + "\"\"";
#else
    // The single quotes keep the two paths whole. The arguments are left bare so that the shell
    // splits them into words, and so that "" written in a test reaches the program as an empty
    // argument.
    const std::string command =
        "'" + ProgramPath() + "' " + args + " </dev/null 2>'" + errFile.string() + "'";
#endif
    Ran ran;
    FILE* pipe = popen(command.c_str(), "r");
    // Returns with exitCode still -1 and both texts empty, which the callers' status checks report
    // as a failed run.
    if (pipe == nullptr) return ran;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) ran.out.append(buffer, n);
    // Called after the loop has read to the end of the output: pclose waits for the child, and a
    // child with more to say than a pipe holds would otherwise block or lose its reader.
    const int status = pclose(pipe);
#ifdef _WIN32
    ran.exitCode = status;
#else
    // pclose gives a wait status here, not the exit status itself: on Linux a program that exits
    // with 4 comes back as 1024, and WEXITSTATUS makes 4 of it again.
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    std::ifstream err(errFile);
    std::stringstream text;
    text << err.rdbuf();
    ran.err = text.str();
    // Closed by hand, not at the end of the scope, since Windows does not remove a file that is
    // still open.
    err.close();
    std::filesystem::remove(errFile);
    return ran;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, so sizes can be compared with row
// counts directly. A last line without its newline is returned like the others; whoever cares
// about that must look at the text itself, as LogRows does.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Brings the simulator to one starting point before a test body runs: idle, reset, and its reading
// held at 12345. The expected texts below rest on that state, for instance 123.45KPA from 12345 at
// two decimal places. Tests may change registers and faults freely, as the next SetUp resets them.
class Rs485ctlTest : public TestSupport::SharedSimTest {
  protected:
    void SetUp() override {
        SharedSimTest::SetUp();
        // A failed ASSERT in the base class returns from that function alone, so it has to be
        // looked for here before sim is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitUntilIdle());
        sim->Set("reset", "all");
        // Set after the reset, so that nothing the reset does to the reading can undo it.
        sim->Set("value", "fixed:12345");
    }
    // The trailing space lets the caller append the rest of the command line directly.
    static std::string Port() { return "--port COM" + std::to_string(sim->comNumber()) + " "; }
    // Puts the port before the subcommand. Tests that want another port, no port, or the option in
    // another place call Rs485ctl() themselves.
    static Ran Run(const std::string& args) { return Rs485ctl(Port() + args); }
};

// The register value 12345 at two decimal places must come out as 123.45, with the unit directly
// behind it and no space between. The JSON form gives the same reading taken apart: text, number,
// unit, decimal places and the raw register.
TEST_F(Rs485ctlTest, ReadShowsTheReadingAsTheWindowDoes) {
    const Ran text = Run("read");
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "123.45KPA\n");

    // Line options and --json go after the subcommand too.
    const Ran json = Rs485ctl("read --json " + Port());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const Json reading = json.json();
    EXPECT_EQ(reading["ok"], true);
    EXPECT_EQ(reading["command"], "read");
    EXPECT_EQ(reading["text"], "123.45KPA");
    EXPECT_DOUBLE_EQ(reading["value"].get<double>(), 123.45);
    EXPECT_EQ(reading["unit"], "KPA");
    EXPECT_EQ(reading["decimals"], 2);
    EXPECT_EQ(reading["raw"], 12345);

    // Decimal places the window cannot show: its text, and no number.
    sim->Set("reg.3", "400");
    // Register 3 holds the decimal places. At 400 of them there is no number to show, so the JSON
    // must carry null, which a script cannot mistake for a measurement. The text reads "overflow"
    // in Chinese.
    const Json overflow = Run("read --json").json();
    EXPECT_EQ(overflow["text"], "溢出");
    EXPECT_TRUE(overflow["value"].is_null());
}

// A two-wire adapter that echoes each request: --echo on and auto read past
// the echo, the search too; off fails naming the echo, and on fails on an
// adapter that does not echo.
struct EchoCase {
    const char* name;
    // What the simulated line does, set apart from what --echo in args claims about it; the
    // failing cases are those where the two disagree.
    bool lineEchoes;
    const char* args;
    int exitCode;
    // Left empty in the cases that succeed, where the test returns before comparing it.
    const char* outcome;  // in the JSON of a failure
};

// GoogleTest finds this overload through the parameter's type and prints the case's name with a
// failure. Without it the struct would be shown as raw bytes, pointers included.
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class Rs485ctlEchoTest : public Rs485ctlTest, public ::testing::WithParamInterface<EchoCase> {
  protected:
    // Switched off again as part of the test itself: while the line echoes, a run without --echo
    // ends with status 5, as the ReadOff case shows.
    void TearDown() override { sim->Set("line_echo", "0"); }
};

TEST_P(Rs485ctlEchoTest, ReadsPastTheEchoOrNamesIt) {
    const EchoCase& c = GetParam();
    sim->Set("line_echo", c.lineEchoes ? "1" : "0");
    const Ran ran = Run(std::string(c.args) + " --json");
    EXPECT_EQ(ran.exitCode, c.exitCode) << ran.out << ran.err;
    const Json json = ran.json();
    // A success has nothing more to compare, since its row carries no outcome.
    if (c.exitCode == 0) {
        EXPECT_EQ(json["ok"], true) << ran.out;
        return;
    }
    EXPECT_EQ(json["outcome"], c.outcome) << ran.out;
    // Whichever way the option and the line disagree, the hint has to name the option that puts it
    // right.
    EXPECT_NE(json["hint"].get<std::string>().find("--echo"), std::string::npos) << ran.out;
}

// ReadOff and ScanOff leave --echo out altogether, so they also pin down that the default does not
// skip an echo. The scans are held to three addresses at one rate and one parity, three probes, to
// stay short.
INSTANTIATE_TEST_SUITE_P(
    Modes, Rs485ctlEchoTest,
    ::testing::Values(EchoCase{"ReadAuto", true, "--echo auto read", 0, ""},
                      EchoCase{"ReadOn", true, "--echo on read", 0, ""},
                      EchoCase{"ReadOff", true, "read", 5, "echoed"},
                      EchoCase{"ReadOnWithoutEcho", false, "--echo on read", 5, "bad-echo"},
                      EchoCase{"SetAuto", true, "--echo auto set decimals 2", 0, ""},
                      EchoCase{"ScanAuto", true,
                               "scan --echo auto --addresses 1-3 --bauds 9600 --parities none", 0,
                               ""},
                      EchoCase{"ScanOff", true, "scan --addresses 1-3 --bauds 9600 --parities none",
                               5, "echoed"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Rs485ctlTest, SettingsShowNamesAndRawValues) {
    // A negative limit shows that the register is read as signed: the same 16 bits taken as
    // unsigned would be 65436.
    sim->Set("reg.5", "-100");
    const Ran text = Run("settings");
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The whole text is compared, so a changed label or column width fails here too. Index 3 is
    // the register's own value for 9600 baud, and 5 its code for KPA; the JSON below gives both
    // the meaning and the number.
    EXPECT_EQ(text.out,
              "address   1\nbaud      9600 (index 3)\nrange     -100 .. 10000\ndecimals  2\n"
              "unit      KPA (code 5)\n");

    const Json json = Run("settings --json").json();
    const Json& s = json["settings"];
    EXPECT_EQ(s["address"], 1);
    EXPECT_EQ(s["baud"], 9600);
    EXPECT_EQ(s["baud_index"], 3);
    EXPECT_EQ(s["range_low"], -100);
    EXPECT_EQ(s["range_high"], 10000);
    EXPECT_EQ(s["unit"], "KPA");
    EXPECT_EQ(s["unit_code"], 5);
}

TEST_F(Rs485ctlTest, RecordIsWhatWasReadAsJson) {
    sim->Set("reg.5", "-100");
    const Ran text = Run("record --note bench-3");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // Parsed as a whole and not through Ran::json(), which stops at the first newline: without
    // --json the record may run over several lines. With --json it must fit on one, which the
    // second half of the test relies on.
    const Json record = Json::parse(text.out, nullptr, false);
    ASSERT_TRUE(record.is_object()) << text.out;
    const Json& t = record["transmitter"];
    EXPECT_EQ(t["address"]["value"], 1);
    EXPECT_EQ(t["baud"]["value"], 9600);
    EXPECT_EQ(t["baud"]["raw"], 3);
    EXPECT_EQ(t["range_low"]["raw"], -100);
    EXPECT_EQ(t["decimals"]["value"], 2);
    EXPECT_EQ(t["unit"]["value"], "KPA");
    EXPECT_EQ(t["unit"]["source"], "read");
    EXPECT_EQ(record["last_reading"]["raw"], 12345);
    EXPECT_EQ(record["last_reading"]["text"], "123.45KPA");
    // Chinese for "not zeroed": this run has sent no zero command.
    EXPECT_EQ(record["zero"], "未调零");
    EXPECT_EQ(record["connection"]["port"], "COM" + std::to_string(sim->comNumber()));
    EXPECT_EQ(record["connection"]["baud"], 9600);
    EXPECT_EQ(record["connection"]["parity"], "none");
    EXPECT_EQ(record["schema"], 3);
    // The record costs the line two exchanges. A change that makes it ask more often shows up
    // here.
    EXPECT_EQ(record["traffic"]["total"], 2);
    EXPECT_EQ(record["traffic"]["failures"], 0);
    EXPECT_EQ(record["note"], "bench-3");

    const Json json = Run("record --json").json();
    EXPECT_EQ(json["ok"], true);
    EXPECT_EQ(json["command"], "record");
    EXPECT_EQ(json["transmitter"]["range_high"]["raw"], 10000);
}

// Every subcommand's JSON speaks one vocabulary: snake_case keys (the
// outcome names under by_cause are the outcome values themselves), and a
// setting has the record's name and the settings' type.
void ExpectSnakeCase(const Json& json, const std::string& at) {
    // Walks the value downwards and collects the way it came in at, so that a failure reads like
    // "record.transmitter.address". The items of an array share one "[]", without their index.
    if (json.is_array()) {
        for (const Json& item : json) ExpectSnakeCase(item, at + "[]");
        return;
    }
    // Numbers, strings, booleans and null have no keys, and end the recursion.
    if (!json.is_object()) return;
    for (const auto& [key, value] : json.items()) {
        EXPECT_TRUE(std::all_of(
            key.begin(), key.end(),
            [](char c) { return (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'); }))
            << at << "." << key;
        // The object under by_cause is not entered, because outcome values such as "no-answer"
        // contain a hyphen and would fail the check. The key by_cause itself has been checked just
        // above.
        if (key != "by_cause") ExpectSnakeCase(value, at + "." + key);
    }
}

TEST_F(Rs485ctlTest, JsonHasOneVocabulary) {
    // Subcommands that finish by themselves without a terminal: zero is given --yes, and monitor a
    // count of one. Each one must succeed, or its JSON would be an error's and not its own.
    for (const char* command :
         {"read", "settings", "record", "ports", "raw --crc 01 03 00 00 00 02", "set decimals 2",
          "zero --yes", "monitor --count 1"}) {
        const Ran ran = Run(std::string(command) + " --json");
        ASSERT_EQ(ran.exitCode, 0) << command << ": " << ran.out << ran.err;
        ExpectSnakeCase(ran.json(), command);
    }
    const Json settings = Run("settings --json").json()["settings"];
    const Json record = Run("record --json").json();
    for (const auto& [name, field] : record["transmitter"].items()) {
        // ASSERT and not EXPECT, because settings is const: operator[] on a const object must not
        // be asked for a key it lacks.
        ASSERT_TRUE(settings.contains(name)) << name;
        // Compares the kind of JSON value, not the value. Integers and fractions are both "number"
        // here, so the check catches a setting that is text in one command and a number in the
        // other.
        EXPECT_EQ(field["value"].type_name(), settings[name].type_name()) << name;
    }
    EXPECT_TRUE(record["connection"]["baud"].is_number());
}

TEST_F(Rs485ctlTest, RecordToAFileIsWholeOrNothing) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("rs485ctl-record-" + std::to_string(sim->comNumber()));
    // The name depends on nothing but the port number, so a run that was cut short may have left
    // the folder and its files behind.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto file = folder / "record.json";
    const Ran written = Run("record --output " + file.string());
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_NE(written.out.find(file.string()), std::string::npos) << written.out;
    {
        std::ifstream in(file);  // closed before the folder goes (Windows keeps open files)
        const Json record = Json::parse(in, nullptr, false);
        EXPECT_EQ(record["transmitter"]["address"]["value"], 1);
    }

    // Nothing answers: no record, and no file.
    const auto unanswered = folder / "unanswered.json";
    sim->Set("fault", "silent");
    // A time-out of 300 ms keeps the silent run short. Status 4 means that no answer came, and the
    // file must not exist afterwards, not even empty.
    const Ran silent = Run("record --timeout 300 --output " + unanswered.string());
    EXPECT_EQ(silent.exitCode, 4);
    EXPECT_FALSE(std::filesystem::exists(unanswered));

    // A folder that is not there: the path and the reason, exit status 7.
    sim->Set("fault", "none");
    // The run before ended in a time-out, so the simulator is waited for again before the next
    // exchange.
    ASSERT_TRUE(WaitUntilIdle());
    // The parent folder is missing, and the run is not to create it: the error names the full
    // path, and the path still does not exist afterwards.
    const auto nowhere = folder / "missing" / "record.json";
    const Ran failed = Run("record --json --output " + nowhere.string());
    EXPECT_EQ(failed.exitCode, 7) << failed.out;
    const Json error = failed.json();
    EXPECT_NE(error["error"].get<std::string>().find(nowhere.string()), std::string::npos)
        << failed.out;
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    std::filesystem::remove_all(folder);
}

#ifndef _WIN32
// --output writes a file: a symbolic link is followed (the link stays), a
// device node or a pipe is refused with exit status 7 and left as it was.
TEST_F(Rs485ctlTest, RecordOutputFollowsALinkAndRefusesDevicesAndPipes) {
    namespace fs = std::filesystem;
    const auto folder =
        fs::temp_directory_path() / ("rs485ctl-output-" + std::to_string(sim->comNumber()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Something that is no JSON record, so that the check below fails if the link's target was not
    // rewritten.
    std::ofstream(folder / "real.json") << "old";
    // The link's target is relative and is resolved from the folder the link lies in, so it means
    // the real.json next to it.
    fs::create_symlink("real.json", folder / "link.json");
    const Ran linked = Run("record --output " + (folder / "link.json").string());
    ASSERT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
    {
        std::ifstream in(folder / "real.json");
        EXPECT_EQ(Json::parse(in, nullptr, false)["transmitter"]["address"]["value"], 1);
    }

    // A device node of its own where one may be made (the full device's
    // numbers), else the system's; and a pipe.
    fs::path device = "/dev/full";
    // Making a device node needs root and may be refused even then, in which case the system's
    // /dev/full is used. A node in the test's folder means that a program which replaced its
    // target by a new file would hit this copy and not the system's device.
    if (::geteuid() == 0 && ::mknod((folder / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        device = folder / "full";
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    for (const fs::path& target : {device, folder / "fifo"}) {
        // Taken with symlink_status, which reads the type without opening anything. Opening a pipe
        // for writing waits for a reader, so the program too must refuse it before any such open,
        // or the run below would not come back.
        const fs::file_type kind = fs::symlink_status(target).type();
        const Ran refused = Run("record --json --output " + target.string());
        EXPECT_EQ(refused.exitCode, 7) << target << refused.out;
        const std::string error = refused.json()["error"].get<std::string>();
        EXPECT_NE(error.find(target.string()), std::string::npos) << error;
        // In English, as everything rs485ctl says.
        EXPECT_NE(error.find("not a file (a device, a pipe or a socket)"), std::string::npos)
            << error;
        EXPECT_EQ(fs::symlink_status(target).type(), kind) << target;
    }
    // Checked for the case where /dev/full itself was the target: it must still be a device and
    // not have become an ordinary file.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    fs::remove_all(folder);
}
#endif

// One command line after "set", and the one register looked at afterwards. In these cases register
// 2 is the unit, 3 the decimal places, 5 the low limit and 6 the high limit.
struct SetCase {
    const char* name;
    const char* args;
    int reg;
    int value;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class Rs485ctlSetTest : public Rs485ctlTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(Rs485ctlSetTest, WritesReadsBackAndConfirms) {
    const SetCase& c = GetParam();
    const Ran ran = Run(std::string("set ") + c.args + " --json");
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    EXPECT_EQ(ran.json()["confirmed"], true);
    // The program's "confirmed" is its own word. Asking the simulator for the register proves that
    // the value really arrived.
    EXPECT_EQ(sim->Register(c.reg), c.value);
}

// The range cases with whole numbers go to the ends of a signed 16-bit register and are written as
// they stand, despite the two decimal places in force. In "0.125 100" the decimal point makes both
// limits engineering units: 0.125 becomes 12.5 and then 12, and 100 becomes 10000.
INSTANTIATE_TEST_SUITE_P(Settings, Rs485ctlSetTest,
                         ::testing::Values(SetCase{"RangeLow", "range -32768 2000", 5, -32768},
                                           SetCase{"RangeHigh", "range -5 32767", 6, 32767},
                                           // 0.125 at 2 decimal places is 12.5.
                                           SetCase{"RangeRoundsHalfToEven", "range 0.125 100", 5,
                                                   12},
                                           SetCase{"Decimals", "decimals 3", 3, 3},
                                           SetCase{"UnitByName", "unit bar", 2, 7},
                                           SetCase{"UnitByNameAnyCase", "unit mpa", 2, 3},
                                           SetCase{"UnitByCode", "unit 11", 2, 11}),
                         [](const auto& param) { return std::string(param.param.name); });

// set range: whole numbers are register values; a decimal point in either
// limit makes both engineering units at the device's decimal places. The
// output says which it did, and a rounding is warned of.
TEST_F(Rs485ctlTest, SetRangeSaysHowItTookTheLimits) {
    // At one decimal place -1.5 becomes -15. The 2000 has no point of its own but is scaled along
    // with it, to 20000.
    sim->Set("reg.3", "1");
    const Ran scaled = Run("set range -1.5 2000");
    ASSERT_EQ(scaled.exitCode, 0) << scaled.err;
    EXPECT_NE(scaled.out.find(
                  "range written as registers -15 .. 20000 (engineering units, 1 decimal place)\n"),
              std::string::npos)
        << scaled.out;
    EXPECT_EQ(scaled.err, "");
    EXPECT_EQ(sim->Register(5), -15);
    EXPECT_EQ(sim->Register(6), 20000);

    // The same 2000 again, this time without a point in either limit: it is the register value,
    // and the decimal places do not matter.
    const Ran registers = Run("set range -100 2000 --json");
    ASSERT_EQ(registers.exitCode, 0) << registers.err;
    EXPECT_EQ(registers.json()["range_given_in"], "registers");
    EXPECT_EQ(registers.json()["rounded"], Json::array());
    EXPECT_EQ(sim->Register(5), -100);
    // Position 0 is asked for, so the sentence has to open the output; being found somewhere is
    // not enough here.
    EXPECT_EQ(Run("set range -100 2000")
                  .out.find("range written as registers -100 .. 2000 "
                            "(register values)\n"),
              0u);

    sim->Set("reg.3", "0");
    // With no decimal places -1.5 lies halfway between -1 and -2 and goes to the even one, -2. The
    // warning goes to standard error, so standard output still parses as JSON, where "rounded"
    // carries the same news for a script.
    const Ran rounded = Run("set range -1.5 2000 --json");
    ASSERT_EQ(rounded.exitCode, 0) << rounded.err;
    EXPECT_NE(rounded.err.find("rs485ctl: warning: rounded -1.5 to -2\n"), std::string::npos)
        << rounded.err;
    EXPECT_EQ(rounded.json()["range_given_in"], "engineering_units");
    EXPECT_EQ(rounded.json()["range_decimals"], 0);
    EXPECT_EQ(rounded.json()["rounded"][0]["register"], -2);
    EXPECT_EQ(sim->Register(5), -2);

    // Too large once scaled: refused, nothing written.
    sim->Set("reg.3", "2");
    sim->Set("reset", "counters");
    // The point in 400.0 makes it engineering units: at two decimal places it is 40000, above
    // 32767. Taken as a register value 400 would have fitted.
    const Ran large = Run("set range 0 400.0");
    EXPECT_EQ(large.exitCode, 2) << large.err;
    EXPECT_NE(large.err.find("nothing was written"), std::string::npos) << large.err;
    // Still the 2000 that the earlier commands wrote, so the refused one has not touched the
    // register.
    EXPECT_EQ(sim->Register(6), 2000);
}

// One limit as typed, and what it becomes at the given decimal places. The fields value and
// rounded count for nothing unless status is Ok.
struct RangeLimitCase {
    const char* text;
    int decimals;
    Transmitter::RangeTextStatus status;
    int value;
    bool rounded;
};

TEST(RangeLimitTest, ScalesTheTextByTheDecimalPlaces) {
    using enum Transmitter::RangeTextStatus;
    for (const RangeLimitCase& c : {
             // These go through the function without a device. 1.15 at two places must give 115,
             // where binary floating point gives 114.999... and cutting off would give 114. -1.55
             // at one place is -15.5, and the even neighbour is -16. 3276.8 becomes 32768, one too
             // many for the register, while -3276.8 becomes -32768, the lowest value it holds.
             RangeLimitCase{"-1.5", 1, Ok, -15, false},
             RangeLimitCase{"-1.5", 0, Ok, -2, true},
             RangeLimitCase{"2000", 1, Ok, 20000, false},
             RangeLimitCase{"1.15", 2, Ok, 115, false},  // exact: no binary fraction
             RangeLimitCase{"-1.55", 1, Ok, -16, true},
             RangeLimitCase{"0.125", 2, Ok, 12, true},  // half to even
             RangeLimitCase{".5", 1, Ok, 5, false},
             RangeLimitCase{"1.5e2", 1, Ok, 1500, false},
             RangeLimitCase{"3276.8", 1, OutOfRange, 0, false},
             RangeLimitCase{"-3276.8", 1, Ok, -32768, false},
             RangeLimitCase{"1.2.3", 1, NotANumber, 0, false},
         }) {
        const Cli::RangeLimit limit = Cli::ScaleRangeLimit(c.text, c.decimals);
        EXPECT_EQ(limit.status, c.status) << c.text << " at " << c.decimals;
        // A text that was refused has no value to compare.
        if (c.status != Ok) continue;
        EXPECT_EQ(limit.value, c.value) << c.text << " at " << c.decimals;
        EXPECT_EQ(limit.rounded, c.rounded) << c.text << " at " << c.decimals;
    }
    // The written point decides, not the number: "20.0" is whole, yet it makes the pair
    // engineering units. One such limit is enough, on either side.
    EXPECT_FALSE(Cli::RangeInEngineeringUnits({"-100", "2000"}));
    EXPECT_TRUE(Cli::RangeInEngineeringUnits({"-1.5", "2000"}));
    EXPECT_TRUE(Cli::RangeInEngineeringUnits({"0", "20.0"}));
}

// Once the write is obeyed the device no longer answers at address 1, so the success of the
// command depends on the reading back being done at 9. The second run shows that other commands
// reach it there too.
TEST_F(Rs485ctlTest, SetAddressReadsBackAtTheNewAddress) {
    const Ran ran = Run("set address 9");
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    EXPECT_EQ(sim->Register(0), 9);
    EXPECT_EQ(Run("--address 9 read").exitCode, 0);
}

TEST_F(Rs485ctlTest, SetBaudReadsBackAtTheNewRate) {
    const Ran ran = Run("set baud 19200 --json");
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    // Register 1 takes effect on the line itself, so the value can be read back at 19200 baud and
    // no longer at 9600.
    EXPECT_EQ(ran.json()["read_back"]["baud"], 19200);
    EXPECT_EQ(Run("--baud 19200 read").exitCode, 0);
    EXPECT_EQ(Run("read").exitCode, 4);  // the old rate hears nothing now
}

TEST_F(Rs485ctlTest, WriteTheDeviceIgnoresIsNotConfirmed) {
    // The simulator now leaves its registers as they are whatever is written. The program has to
    // find that out by reading back, and says so with status 6, a status of its own beside no
    // answer (4) and a bad answer (5).
    sim->Set("ignore_writes", "1");
    const Ran range = Run("set range -100 2000 --json");
    EXPECT_EQ(range.exitCode, 6) << range.out;
    EXPECT_EQ(range.json()["confirmed"], false);
    // 0 is the low limit from before the command, so the JSON reports what the device holds and
    // not what was asked for.
    EXPECT_EQ(range.json()["read_back"]["range_low"], 0);

    const Ran address = Run("set address 9");
    EXPECT_EQ(address.exitCode, 6) << address.err;
    // The device has stayed at address 1 and nobody is at 9. To name the 1, the program must have
    // looked at the old address as well.
    EXPECT_NE(address.err.find("address is 1, not 9"), std::string::npos) << address.err;
}

// Input the window refuses too: nothing goes on the line.
struct UsageCase {
    // A command line that must be turned down with status 2. The name becomes part of the test's
    // name, so it has to be unique in the list and made of letters, digits and underscores.
    const char* name;
    const char* args;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class Rs485ctlUsageTest : public Rs485ctlTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Rs485ctlUsageTest, RefusedWithoutSending) {
    // Counted from here, so that the requests compared with 0 below are those of this run.
    sim->Set("reset", "counters");
    const Ran ran = Run(GetParam().args);
    EXPECT_EQ(ran.exitCode, 2) << ran.out << ran.err;
    EXPECT_NE(ran.err.find("try:"), std::string::npos) << ran.err;
    EXPECT_EQ(sim->Counter("requests"), 0);
}

// Many cases sit one step outside a limit: 32768 and -32769 for a signed 16-bit register, 248
// after the last address 247, 5 after four decimal places. "5s", " 5" and "1.5" demand that a
// number is taken strictly, without skipping blanks or stopping at the first odd character.
// ZeroWithoutTerminalOrYes works because standard input is the null device, where nobody can
// confirm.
INSTANTIATE_TEST_SUITE_P(
    Input, Rs485ctlUsageTest,
    ::testing::Values(
        UsageCase{"RangeAboveInt16", "set range 0 32768"},
        UsageCase{"RangeBelowInt16", "set range -32769 0"},
        UsageCase{"RangeNotANumber", "set range low 0"}, UsageCase{"RangeOneLimit", "set range 5"},
        UsageCase{"BaudTheDeviceHasNot", "set baud 115200"},
        UsageCase{"DecimalsAboveFour", "set decimals 5"},
        UsageCase{"UnknownUnit", "set unit furlong"}, UsageCase{"UnknownSetting", "set colour red"},
        UsageCase{"LineBaudNotInTheList", "--baud 1234 read"},
        UsageCase{"UnknownOption", "read --loud"}, UsageCase{"NoSubcommand", ""},
        UsageCase{"ZeroWithoutTerminalOrYes", "zero"}, UsageCase{"RawOddDigits", "raw 010"},
        UsageCase{"ScanAddressZero", "scan --addresses 0-3"},
        UsageCase{"ScanRateUnknown", "scan --bauds 9601"},
        UsageCase{"ScanParityUnknown", "scan --parities mark"},
        // A transmitter's own address is 1..247.
        UsageCase{"SetAddressZero", "set address 0"},
        UsageCase{"SetAddressReserved", "set address 248"},
        UsageCase{"BroadcastZero", "broadcast-address 0"},
        UsageCase{"BroadcastReserved", "broadcast-address 248"},
        // Every number given empty or malformed.
        UsageCase{"BroadcastEmpty", "broadcast-address \"\""},
        UsageCase{"BroadcastMalformed", "broadcast-address 12x"},
        UsageCase{"SetAddressEmpty", "set address \"\""},
        UsageCase{"SetDecimalsEmpty", "set decimals \"\""},
        UsageCase{"SetUnitEmpty", "set unit \"\""}, UsageCase{"SetRangeEmpty", "set range \"\" 5"},
        UsageCase{"AddressEmpty", "--address \"\" read"},
        UsageCase{"AddressMalformed", "--address 1x read"},
        UsageCase{"TimeoutEmpty", "--timeout \"\" read"},
        UsageCase{"TimeoutMalformed", "--timeout 5s read"},
        UsageCase{"IntervalEmpty", "monitor --count 1 --interval \"\""},
        UsageCase{"IntervalMalformed", "monitor --count 1 --interval 1.5"},
        UsageCase{"IntervalBlank", "monitor --count 1 --interval \" 5\""},
        UsageCase{"CountMalformed", "monitor --count 2x"},
        UsageCase{"MonitorAddressesMalformed", "monitor --count 1 --addresses 1-x"},
        UsageCase{"MonitorAddressZero", "monitor --count 1 --addresses 0,1"},
        UsageCase{"RotateWithoutOutput", "monitor --count 1 --rotate 10M"},
        UsageCase{"RotateMalformed", "monitor --count 1 --output never.csv --rotate 10Q"},
        UsageCase{"RotateZero", "monitor --count 1 --output never.csv --rotate 0"},
        UsageCase{"MarginEmpty", "scan --addresses 1 --margin \"\""},
        UsageCase{"ScanAddressesEmpty", "scan --addresses \"\""},
        UsageCase{"ScanBaudsEmpty", "scan --bauds \"\""},
        // An empty file name (an unset variable in a script) names no file.
        UsageCase{"MonitorOutputEmpty", "monitor --count 1 --output \"\""},
        UsageCase{"RecordOutputEmpty", "record --output \"\""}),
    [](const auto& param) { return std::string(param.param.name); });

// The parser's own complaints read as the tool's other usage errors: what is
// wrong, then a "try:" line, exit status 2; none of CLI11's phrases.
TEST_F(Rs485ctlTest, ParserComplaintsAreInTheToolsWords) {
    struct Case {
        const char* args;
        const char* said;
    };
    // Each text is compared as the beginning of the message, right behind "rs485ctl: ", so the
    // wording after it may change without touching this list.
    for (const Case& c : {Case{"", "no subcommand given"}, Case{"frob", "no subcommand \"frob\""},
                          Case{"set", "set: SETTING missing (address | baud"},
                          Case{"set range", "set: VALUES missing"},
                          Case{"broadcast-address", "broadcast-address: NEW missing"},
                          Case{"read --loud", "unknown option --loud"},
                          Case{"read extra", "unexpected argument \"extra\""},
                          Case{"read --timeout", "--timeout needs a value"}}) {
        const Ran ran = Run(c.args);
        EXPECT_EQ(ran.exitCode, 2) << c.args;
        // rfind with position 0 looks at the very start of the text and nowhere else, so 0 means
        // "begins with".
        EXPECT_EQ(ran.err.rfind(std::string("rs485ctl: ") + c.said, 0), 0u) << c.args << "\n"
                                                                            << ran.err;
        EXPECT_NE(ran.err.find("\n  try: "), std::string::npos) << ran.err;
        for (const char* cli11 :
             {"is required", "not expected", "required INT missing", "A subcommand"})
            EXPECT_EQ(ran.err.find(cli11), std::string::npos) << c.args << "\n" << ran.err;
    }
    // With --json the complaint comes as an object even though no subcommand was recognised.
    const Json json = Run("--json").json();
    EXPECT_EQ(json["error"], "no subcommand given");
    EXPECT_EQ(json["exit_code"], 2);
}

// An empty count would run monitor until it is interrupted: refused before the
// port is even looked at (COM29 stands for no device).
TEST_F(Rs485ctlTest, EmptyCountIsRefusedNotEndless) {
    const Ran ran = Rs485ctl("--port COM29 monitor --count \"\"");
    // Status 2 also shows the order of the checks: the same port gives status 3 once it is really
    // opened, as the PortErrors test has it.
    EXPECT_EQ(ran.exitCode, 2) << ran.err;
}

// The help, the check and its message say one range for a new address.
TEST_F(Rs485ctlTest, NewAddressRangeIsOneTo247Everywhere) {
    for (const char* args : {"set address 248 --json", "broadcast-address 0 --json"}) {
        const Json json = Run(args).json();
        EXPECT_EQ(json["exit_code"], 2) << args;
        // Either of the two texts may name the range, so they are searched together.
        const std::string said = json["error"].get<std::string>() + json["hint"].get<std::string>();
        EXPECT_NE(said.find("1..247"), std::string::npos) << said;
        EXPECT_EQ(said.find("0..255"), std::string::npos) << said;
    }
    for (const char* args : {"broadcast-address --help", "set --help", "--help"}) {
        const Ran help = Rs485ctl(args);
        EXPECT_NE(help.out.find("1..247"), std::string::npos) << args << "\n" << help.out;
        EXPECT_EQ(help.out.find("0..255"), std::string::npos) << args << "\n" << help.out;
    }
}

TEST_F(Rs485ctlTest, UsageErrorIsJsonToo) {
    // 99999 does not fit the signed 16-bit register; the error has to name the limits, so that a
    // script's log tells what would have been accepted.
    const Json json = Run("set range 0 99999 --json").json();
    EXPECT_EQ(json["ok"], false);
    EXPECT_EQ(json["exit_code"], 2);
    EXPECT_NE(json["error"].get<std::string>().find("-32768..32767"), std::string::npos);
}

TEST_F(Rs485ctlTest, ZeroWithYesWritesTheZeroCommand) {
    const Ran ran = Run("zero --yes --json");
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.json()["command_word"], 1);
    // The effect is checked by a run of its own: the reading held at 12345 until now is 0, and 0
    // at two decimal places shows as 0.00.
    EXPECT_EQ(Run("read").out, "0.00KPA\n");
}

#ifndef _WIN32
// zero on a terminal: the answer typed decides (here typed ahead on a
// pseudo-terminal that stands in for the operator's console).
// The question names the port as the result does: COM<n>, whatever --port said.
TEST_F(Rs485ctlTest, ZeroQuestionNamesThePortAsCom) {
    TestSupport::PtyPair terminal;
    ASSERT_TRUE(terminal.ok()) << terminal.error();
    const std::string typed = "n\n";
    // Sent before the program starts. The terminal holds the line until the program reads its
    // standard input.
    ASSERT_TRUE(terminal.Send({reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()}));
    const auto errFile = std::filesystem::temp_directory_path() /
                         ("rs485ctl-zero-" + std::to_string(sim->comNumber()) + ".err");
    // The port is given as a bare number, so the "COM" in the question has to come from the
    // program. Standard error is kept for that question, standard output thrown away.
    const std::string command = "'" + ProgramPath() + "' --port " +
                                std::to_string(sim->comNumber()) + " zero <'" +
                                terminal.slavePath() + "' >/dev/null 2>'" + errFile.string() + "'";
    const int status = std::system(command.c_str());
    // Declining ends the run with status 2, like a zero without a terminal or --yes.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
    std::ifstream in(errFile);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(errFile);
    EXPECT_NE(said.find("on COM" + std::to_string(sim->comNumber()) + "?"), std::string::npos)
        << said;
}

TEST_F(Rs485ctlTest, ZeroOnATerminalAsksFirst) {
    struct Case {
        const char* typed;
        int exitCode;
        const char* reading;
    };
    // The order counts, since both cases share one simulator: the "n" must leave the reading
    // alone, and the "y" after it sets it to 0. Each has a terminal of its own, so no typed
    // character is left over for the next.
    for (const Case& c : {Case{"n\n", 2, "123.45KPA\n"}, Case{"y\n", 0, "0.00KPA\n"}}) {
        TestSupport::PtyPair terminal;
        ASSERT_TRUE(terminal.ok()) << terminal.error();
        const std::string typed = c.typed;
        ASSERT_TRUE(
            terminal.Send({reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()}));
        const std::string command = "'" + ProgramPath() + "' " + Port() + "zero <'" +
                                    terminal.slavePath() + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode) << c.typed;
        EXPECT_EQ(Run("read").out, c.reading) << c.typed;
    }
}
#endif

TEST_F(Rs485ctlTest, BroadcastAddressIsObeyedWithoutAnswer) {
    const Ran ran = Run("broadcast-address 12");
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_NE(ran.out.find("new address 12"), std::string::npos) << ran.out;
    // A Modbus broadcast gets no answer, so the program cannot confirm this change. Reading at the
    // new address shows that it was obeyed, and the counter that it was sent once.
    EXPECT_EQ(Run("--address 12 read").exitCode, 0);
    EXPECT_EQ(sim->Counter("broadcasts"), 1);
}

TEST_F(Rs485ctlTest, MonitorPrintsOneLinePerPoll) {
    const Ran text = Run("monitor --count 2 --interval 10");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // "2026-01-02T03:04:05.678Z  123.45KPA"
    std::istringstream lines(text.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // 24 characters of time stamp, two blanks, and the nine of "123.45KPA". The cut at 23
        // below keeps the stamp's closing Z, so it checks the end of the stamp together with the
        // reading.
        ASSERT_EQ(line.size(), 24u + 2 + 9) << line;
        EXPECT_EQ(line[10], 'T');
        EXPECT_EQ(line.substr(23), "Z  123.45KPA");
    }
    EXPECT_EQ(count, 2);

    // The poll log's CSV, as the window's logging and monitor --output write it.
    const Ran csv = Run("monitor --count 1 --csv");
    const auto rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 2u) << csv.out;
    EXPECT_EQ(rows[0], "time,address,raw,value,unit,outcome,cause");
    const auto fields = TestSupport::CsvFields(rows[1]);
    EXPECT_TRUE(TestSupport::IsIsoTime(fields[0])) << rows[1];
    // The time differs from run to run and has been checked by its form; the other six fields are
    // compared exactly.
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 1, fields.end()),
              (std::vector<std::string>{"1", "12345", "123.45", "KPA", "answered", "answered"}))
        << rows[1];

    const Ran json = Run("monitor --count 2 --interval 10 --json");
    ASSERT_EQ(json.exitCode, 0);
    std::istringstream objects(json.out);
    count = 0;
    while (std::getline(objects, line)) {
        const Json poll = Json::parse(line);
        EXPECT_EQ(poll["ok"], true);
        EXPECT_EQ(poll["text"], "123.45KPA");
        ++count;
    }
    EXPECT_EQ(count, 2);
}

TEST_F(Rs485ctlTest, MonitorGoesOnThroughAFailedPollAndSaysSo) {
    sim->Set("fault", "silent");
    // The fault strikes every second request, so of three polls the first and the third are
    // answered. The exit status follows the last poll, which makes this run a success with a
    // failure in its middle.
    sim->Set("fault_every", "2");
    const Ran ran = Run("monitor --count 3 --interval 10 --timeout 200 --json");
    EXPECT_EQ(ran.exitCode, 0) << "the last poll answered";
    std::istringstream objects(ran.out);
    std::string line;
    std::vector<bool> ok;
    while (std::getline(objects, line)) ok.push_back(Json::parse(line)["ok"].get<bool>());
    EXPECT_EQ(ok, (std::vector<bool>{true, false, true}));
}

// Milliseconds of the day of a poll's time stamp "2026-01-02T03:04:05.678Z".
long long MillisecondsOfDay(const std::string& stamp) {
    // Cuts the fixed columns of the stamp: hours at 11, minutes at 14, seconds at 17, milliseconds
    // at 20. 03:04:05.678 gives ((3 * 60 + 4) * 60 + 5) * 1000 + 678 = 11045678. The date is
    // dropped, so the difference of two stamps can be negative over midnight, which the caller has
    // to put right.
    return ((std::stoll(stamp.substr(11, 2)) * 60 + std::stoll(stamp.substr(14, 2))) * 60 +
            std::stoll(stamp.substr(17, 2))) *
               1000 +
           std::stoll(stamp.substr(20, 3));
}

#ifndef _WIN32
// monitor --reconnect as a logger: the device pulled (the simulator told
// pull=now), one row says the port is gone, and the rows go on once a device
// is back on the same COM link (a new simulator the link now points to). In
// JSON the failed poll says "port_gone"; in the CSV the gap is a line-lost
// row after it and a line-back row before the polls go on.
struct ReconnectCase {
    const char* name;
    const char* format;  // the output option
};

void PrintTo(const ReconnectCase& c, std::ostream* os) { *os << c.name; }

// One line of monitor's output as the test looks at it.
struct MonitorLine {
    // False when the line has not the form its format demands; the test stops at such a row, so
    // the other fields need not be meaningful then.
    bool parsed = false;
    bool poll = false;  // a poll, not the header or a line-lost/back row
    bool ok = false;
    bool gone = false;  // the port went away (the poll's or the line's row)
    bool back = false;  // the line-back row
    std::string value;  // of an answered poll: its text (JSON) or value (CSV)
};

// Brings both formats to the same few facts, so that one test body serves for both.
MonitorLine ParseMonitorLine(const std::string& format, std::string line) {
    MonitorLine parsed;
    // fgets leaves the newline on the line, where it would spoil the comparison with the header
    // and the last field.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (format == "--json") {
        const Json row = Json::parse(line, nullptr, false);
        parsed.parsed = row.is_object();
        parsed.poll = true;
        parsed.ok = row.value("ok", false);
        // In JSON the failed poll itself carries the mark, so back stays false and no row of its
        // own tells of the return.
        parsed.gone = row.value("port_gone", false);
        if (parsed.ok) parsed.value = row.value("text", "");
        return parsed;
    }
    if (line == "time,address,raw,value,unit,outcome,cause") {
        parsed.parsed = true;
        return parsed;
    }
    const auto fields = TestSupport::CsvFields(line);
    // The number of fields is checked first, as the tests below read fields 3 and 5 by their
    // position.
    parsed.parsed = fields.size() == 7 && TestSupport::IsIsoTime(fields[0]);
    if (!parsed.parsed) return parsed;
    parsed.gone = fields[5] == "line-lost";
    parsed.back = fields[5] == "line-back";
    parsed.poll = !parsed.gone && !parsed.back;
    parsed.ok = fields[5] == "answered";
    // The value column alone, without the unit: 123.45 here where the JSON text is 123.45KPA.
    if (parsed.ok) parsed.value = fields[3];
    return parsed;
}

// Takes no part in the shared simulator, because it pulls the device for good and needs a second
// one to come back.
class Rs485ctlReconnectTest : public ::testing::TestWithParam<ReconnectCase> {};

TEST_P(Rs485ctlReconnectTest, LogsTheGapAndGoesOn) {
    namespace fs = std::filesystem;
    const std::string format = GetParam().format;
    auto first = std::make_unique<SimProcess>(TestSupport::SimOptions{21, 1, {}});
    ASSERT_TRUE(first->ok()) << first->error();
    const fs::path dir = fs::temp_directory_path() /
                         ("rs485ctl-reconnect-" + std::to_string(::getpid()) + GetParam().name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto linkTo = [&](const std::string& device) {
        fs::remove(dir / "COM5.new");
        fs::create_symlink(device, dir / "COM5.new");
        fs::rename(dir / "COM5.new", dir / "COM5");  // at once, as udev replaces a link
    };
    linkTo(first->devicePath());
    // RS485_PORT_DIR makes the program look for COM5 among the test's own links. The count bounds
    // the run: 40 polls at 100 ms leave time for the pull and the return, and the program then
    // ends by itself.
    const std::string command = "RS485_PORT_DIR='" + dir.string() + "' '" + ProgramPath() +
                                "' --port COM5 monitor --reconnect " + format +
                                " --interval 100 --timeout 100 --count 40 </dev/null 2>/dev/null";
    // Opened directly and not through Rs485ctl(), which returns when the program has ended: here
    // the device must be changed while the rows are still coming.
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<MonitorLine> rows;
    // Reads one line and keeps it parsed; false at the end of the output. It blocks until the
    // program prints, so the test moves at the program's pace.
    const auto next = [&]() {
        char line[4096];
        if (std::fgets(line, sizeof line, pipe) == nullptr) return false;
        rows.push_back(ParseMonitorLine(format, line));
        return true;
    };
    // Some rows first, so that the line is known to have worked before it is pulled. In the CSV
    // one of the three is the header.
    while (rows.size() < 3 && next()) {
    }
    // Told through its control file, as by hand: Set() would wait for an
    // acknowledgement a pulled device never gives.
    std::ofstream(fs::path(first->portDir()) / "sim-COM21.control") << "pull=now\n";
    // Reads up to the row that reports the loss. If the output ends before one comes, the last row
    // is not such a row and the ASSERT below stops the test.
    while (next() && !rows.back().gone) {
    }
    ASSERT_TRUE(rows.back().gone);
    first.reset();
    SimProcess second(TestSupport::SimOptions{22, 1, {}});
    ASSERT_TRUE(second.ok()) << second.error();
    // The second device gets a fixed reading, so that the last row can be told to come from it.
    second.Set("value", "fixed:12345");
    linkTo(second.devicePath());
    // The rest is read to the end before pclose, so that the program can write its remaining rows
    // and finish.
    while (next()) {
    }
    const int status = pclose(pipe);
    fs::remove_all(dir);

    std::size_t gone = 0;
    std::size_t goneAt = 0;
    std::size_t back = 0;
    // Counts the losses and returns and remembers where the loss stands. A second loss would mean
    // that the program lost the new device as well.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(rows[i].parsed) << i;
        if (rows[i].gone) {
            ++gone;
            goneAt = i;
        }
        if (rows[i].back) ++back;
    }
    EXPECT_EQ(gone, 1u);
    EXPECT_EQ(back, format == "--json" ? 0u : 1u);
    ASSERT_LT(goneAt + 1, rows.size()) << "no rows once the port was back";
    if (format != "--json") {
        EXPECT_TRUE(rows[goneAt + 1].back) << "the line's return, before the polls";
        // Steps over the line-back row, so that the checks from here on see the polls after the
        // gap in either format.
        ++goneAt;
    }
    ASSERT_LT(goneAt + 1, rows.size()) << "no polls once the port was back";
    for (std::size_t i = goneAt + 1; i < rows.size(); ++i) EXPECT_TRUE(rows[i].ok) << i;
    EXPECT_EQ(rows.back().value, format == "--json" ? "123.45KPA" : "123.45");  // the new device's
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Rs485ctlReconnectTest,
                         ::testing::Values(ReconnectCase{"Json", "--json"},
                                           ReconnectCase{"Csv", "--csv"}),
                         [](const auto& param) { return std::string(param.param.name); });

// monitor --addresses: a line with several transmitters (one answering with a
// bad CRC, one address with nobody there), each polled in turn; every poll is
// a row of the poll log's CSV, on standard output or in the --output file.
class Rs485ctlBusMonitorTest : public ::testing::Test {
  protected:
    // Three transmitters at 9600 baud without parity on one line, at addresses 1, 2 and 5, the
    // last answering with a bad CRC. Address 3 is left empty on purpose: the tests poll it for its
    // silence.
    void SetUp() override {
        bus = std::make_unique<SimProcess>(TestSupport::SimOptions{
            15, 1, {"--device", "1@9600n", "--device", "2@9600n", "--device", "5@9600n:bad-crc"}});
        ASSERT_TRUE(bus->ok()) << bus->error();
        folder = std::filesystem::temp_directory_path() /
                 ("rs485ctl-bus-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // TearDown also runs when SetUp has failed, and folder is still empty if the simulator did
        // not start.
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    std::string Port() const { return "--port COM" + std::to_string(bus->comNumber()) + " "; }

    // The rows of the log's files NAME.csv, NAME.1.csv, ... in order, each
    // file checked: the header first, whole rows of seven fields.
    std::vector<std::vector<std::string>> LogRows(const std::string& stem, int* files) const {
        std::vector<std::vector<std::string>> rows;
        *files = 0;
        // Index 0 is the plain name, and the numbers follow from 1, oldest file first. The first
        // missing number ends the loop, so a gap in the numbering would show up as missing rows in
        // the caller's count.
        for (int index = 0;; ++index) {
            const auto path =
                folder / (stem + (index == 0 ? "" : "." + std::to_string(index)) + ".csv");
            if (!std::filesystem::exists(path)) break;
            ++*files;
            // Opened in binary, so the line ends are seen as they lie in the file.
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const std::string all = text.str();
            EXPECT_TRUE(!all.empty() && all.back() == '\n') << path << " ends inside a row";
            const auto lines = Lines(all);
            EXPECT_FALSE(lines.empty());
            // An empty file has been reported by now; going on to lines[0] would read past the end
            // of the vector.
            if (lines.empty()) continue;
            EXPECT_EQ(lines[0], "time,address,raw,value,unit,outcome,cause") << path;
            for (std::size_t i = 1; i < lines.size(); ++i) {
                auto fields = TestSupport::CsvFields(lines[i]);
                EXPECT_EQ(fields.size(), 7u) << lines[i];
                EXPECT_TRUE(TestSupport::IsIsoTime(fields[0])) << lines[i];
                rows.push_back(std::move(fields));
            }
        }
        return rows;
    }

    std::unique_ptr<SimProcess> bus;
    std::filesystem::path folder;
};

TEST_F(Rs485ctlBusMonitorTest, PollsEachAddressInTurn) {
    const Ran ran = Rs485ctl(Port() + "monitor --addresses 1-3,5 --count 3 --interval 0");
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    const auto lines = Lines(ran.out);
    // The header and three rounds over the four addresses 1, 2, 3 and 5, thirteen lines. With an
    // interval of 0 the rounds follow without a pause.
    ASSERT_EQ(lines.size(), 1u + 3 * 4) << ran.out;
    EXPECT_EQ(lines[0], "time,address,raw,value,unit,outcome,cause");
    const std::vector<std::pair<std::string, std::string>> round{
        {"1", "answered"}, {"2", "answered"}, {"3", "no-answer"}, {"5", "bad-crc"}};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = TestSupport::CsvFields(lines[i]);
        ASSERT_EQ(fields.size(), 7u) << lines[i];
        EXPECT_TRUE(TestSupport::IsIsoTime(fields[0])) << lines[i];
        const auto& [address, outcome] = round[(i - 1) % round.size()];
        EXPECT_EQ(fields[1], address) << lines[i];
        EXPECT_EQ(fields[5], outcome) << lines[i];
        if (outcome == "answered") {
            // The value is the raw register at the device's two decimal places.
            char value[32];
            // The reading is not fixed in this simulator, so the expected text is worked out from
            // the raw field of the same row: 12345 gives 123.45.
            std::snprintf(value, sizeof value, "%.2f", std::stoi(fields[2]) / 100.0);
            EXPECT_EQ(fields[3], value) << lines[i];
            EXPECT_EQ(fields[4], "KPA") << lines[i];
        } else {
            // Joined, the three fields are empty exactly when each of them is: a failed poll must
            // not leave an old value or a unit in the log.
            EXPECT_EQ(fields[2] + fields[3] + fields[4], "") << lines[i];
        }
    }

    // --json: one object per poll, each with its address.
    const Ran json = Rs485ctl(Port() + "monitor --addresses 1,3 --count 1 --json");
    const auto objects = Lines(json.out);
    ASSERT_EQ(objects.size(), 2u) << json.out;
    EXPECT_EQ(Json::parse(objects[0])["address"], 1);
    EXPECT_EQ(Json::parse(objects[0])["ok"], true);
    EXPECT_EQ(Json::parse(objects[1])["address"], 3);
    EXPECT_EQ(Json::parse(objects[1])["outcome"], "no-answer");
}

// Rotated by size: several files, none past the size, every row in exactly
// one of them (the rows of all files are the polls made, in order).
TEST_F(Rs485ctlBusMonitorTest, OutputRotatesBySizeKeepingEveryRow) {
    const std::string log = (folder / "bus.csv").string();
    // 20 polls of two addresses give 40 rows of about 60 bytes. At 400 bytes a file, with a header
    // in each, a handful of rows fits, so more than three files must come out.
    const Ran ran = Rs485ctl(Port() + "monitor --addresses 1,2 --count 20 --interval 0 --output '" +
                             log + "' --rotate 400");
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    int files = 0;
    const auto rows = LogRows("bus", &files);
    EXPECT_GE(files, 3);
    ASSERT_EQ(rows.size(), 40u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows 0, 2, 4 and so on belong to address 1, the others to address 2. A row lost or
        // doubled at a change of file would break this pattern from there on.
        EXPECT_EQ(rows[i][1], i % 2 == 0 ? "1" : "2") << i;
        EXPECT_EQ(rows[i][5], "answered") << i;
        if (i > 0) {
            EXPECT_LT(rows[i - 1][0], rows[i][0]) << i;  // within a day text order is time order
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_LE(entry.file_size(), 400u) << entry.path();
    // The first file has no number, so with 8 files the newest is bus.7.csv.
    EXPECT_EQ(ran.out, "40 rows written to " + std::to_string(files) + " files, the newest " +
                           (folder / ("bus." + std::to_string(files - 1) + ".csv")).string() +
                           "\n");
}

// A target that cannot hold a log (a pipe, a folder, a missing folder) is
// refused before the first request: the run costs the line nothing.
TEST_F(Rs485ctlBusMonitorTest, OutputThatCannotBeALogIsRefusedBeforeAnyPoll) {
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    // The counter is compared before and after, and not reset: all six runs together must not add
    // a request.
    const std::int64_t before = bus->Counter("requests");
    for (const std::filesystem::path& target :
         {folder / "fifo", folder, folder / "missing" / "log.csv"}) {
        // monitor with a list of addresses and without one must refuse the target alike, before it
        // prints a row.
        for (const std::string& addresses : {std::string("--addresses 1,2"), std::string()}) {
            const Ran ran = Rs485ctl(Port() + "monitor " + addresses +
                                     " --count 3 --interval 0 --output '" + target.string() + "'");
            EXPECT_EQ(ran.exitCode, 7) << target << ran.out << ran.err;
            EXPECT_NE(ran.err.find(target.string()), std::string::npos) << ran.err;
            EXPECT_EQ(ran.out, "") << target;
        }
    }
    EXPECT_EQ(bus->Counter("requests"), before);
    EXPECT_EQ(std::filesystem::symlink_status(folder / "fifo").type(),
              std::filesystem::file_type::fifo);
}

// Killed (kill -9) in the middle of a run: the file holds whole rows up to the
// last one written, and parses.
TEST_F(Rs485ctlBusMonitorTest, KilledMidRunLeavesAParseableFile) {
    const std::string log = (folder / "killed.csv").string();
    // Started with posix_spawn and not through a shell, so that pid is the program's own and the
    // signal hits it rather than a shell around it.
    std::vector<std::string> words{ProgramPath(),
                                   "--port",
                                   "COM" + std::to_string(bus->comNumber()),
                                   "monitor",
                                   "--addresses",
                                   "1,2,5",
                                   "--interval",
                                   "10",
                                   "--output",
                                   log};
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which therefore must not change or go away
    // before the spawn. The null pointer after them ends the list, as the call requires.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);

    // Until some rows are in, then in the middle of the next ones.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // 1000 bytes are the header and about fifteen rows, enough for the ten asked for below. If
    // they do not come in time the loop ends anyway and the row count tells.
    while (std::chrono::steady_clock::now() < deadline &&
           (!std::filesystem::exists(log) || std::filesystem::file_size(log) < 1000))
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // SIGKILL cannot be caught, so nothing held back in the program reaches the file afterwards.
    // What is found there was written row by row.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    // Waits for the process to be gone before the file is read, and collects its status so that no
    // zombie stays.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    int files = 0;
    const auto rows = LogRows("killed", &files);
    EXPECT_EQ(files, 1);
    EXPECT_GE(rows.size(), 10u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][1], std::to_string(std::vector<int>{1, 2, 5}[i % 3])) << i;
        EXPECT_EQ(rows[i][5], i % 3 == 2 ? "bad-crc" : "answered") << i;
    }
}
#endif

// A poll that waits out its time-out takes the slots that passed meanwhile:
// the next poll comes at the next slot, never at once to make up for them.
TEST_F(Rs485ctlTest, MonitorSkipsTheSlotsATimeOutTook) {
    sim->Set("fault", "silent");
    sim->Set("fault_every", "2");
    // Must be the same number as --interval in the command below, since the grid of the polls is
    // worked out from it.
    constexpr long long kInterval = 400;
    const Ran ran = Run("monitor --count 4 --interval 400 --timeout 1000 --json");
    std::istringstream objects(ran.out);
    std::string line;
    std::vector<long long> times;
    std::vector<bool> ok;
    while (std::getline(objects, line)) {
        const Json poll = Json::parse(line);
        times.push_back(MillisecondsOfDay(poll["time"].get<std::string>()));
        ok.push_back(poll["ok"].get<bool>());
    }
    // With the fault on every second request the polls start at about 0, 400, 1600 and 2000 ms.
    // The one at 400 waits out its 1000 ms until 1400, and the next slot on the grid is 1600.
    ASSERT_EQ(ok, (std::vector<bool>{true, false, true, false})) << ran.out;
    for (std::size_t i = 1; i < times.size(); ++i) {
        long long gap = times[i] - times[i - 1];
        if (gap < 0) gap += 24LL * 3600 * 1000;  // over midnight
        // At least one interval apart, and on the polls' grid (a slow machine
        // may wake up late; it does not fire early).
        EXPECT_GE(gap, kInterval - 30) << "poll " << i << "\n" << ran.out;
        // The nearest whole number of slots: a gap of 1210 ms gives (1210 + 200) / 400 = 3, and it
        // lies 10 ms off the grid, within the 100 allowed.
        const long long slots = (gap + kInterval / 2) / kInterval;
        EXPECT_LE(std::llabs(gap - slots * kInterval), 100) << "poll " << i << "\n" << ran.out;
    }
    // The time-out of the poll at 400 ms took the slots at 800 and 1200 ms: the
    // next poll came at 1600.
    EXPECT_GE(times[2] - times[1], 3 * kInterval - 30) << ran.out;
}

TEST_F(Rs485ctlTest, RawShowsTheAnswerAndWhatItDecodesTo) {
    // Asks for three registers from number 2 on, with the check sum added by --crc. The answer's
    // six data bytes are 00 05, 00 02 and 30 39: unit code 5, two decimal places, and 12345.
    const Ran text = Run("raw --crc 01 03 00 02 00 03");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out,
              "tx 01 03 00 02 00 03 A4 0B\nrx 01 03 06 00 05 00 02 30 39 98 A7\n"
              "answered: registers: 5 2 12345\n");

    // Without --crc the bytes go out as given, check sum included, and the blanks may be left out.
    // It writes 00 64, which is 100, to register 5, and the device repeats the request as its
    // answer.
    const Json json = Run("raw 0106000500649820 --json").json();
    EXPECT_EQ(json["answer"], "01 06 00 05 00 64 98 20");
    EXPECT_EQ(json["decoded"]["register"], 5);
    EXPECT_EQ(json["decoded"]["value"], 100);

    // The simulator does not know function 04 and answers with an exception. That is a reply, so
    // the status is 5 and not the 4 of a silent line.
    const Json refused = Run("raw --crc 01 04 00 00 00 01 --json").json();
    EXPECT_EQ(refused["exit_code"], 5);
    EXPECT_EQ(refused["exception"], "illegal function");
}

TEST_F(Rs485ctlTest, PortsListsTheSimulatorsPort) {
    const Json json = Rs485ctl("ports --json").json();
    ASSERT_EQ(json["ok"], true);
    bool found = false;
    for (const Json& port : json["ports"]) {
        // The machine may have ports of its own in the list, so the others are passed over.
        if (port["number"] != sim->comNumber()) continue;
        found = true;
        EXPECT_EQ(port["port"], "COM" + std::to_string(sim->comNumber()));
        EXPECT_EQ(port["free"], true);
        EXPECT_FALSE(port["device"].get<std::string>().empty());
    }
    EXPECT_TRUE(found) << json.dump();
}

#ifdef _WIN32
// On Windows the list is the window's: the ports that open, and no others.
TEST_F(Rs485ctlTest, PortsListsThePortsThatOpen) {
    const Json json = Rs485ctl("ports --json").json();
    ASSERT_EQ(json["ok"], true);
    for (const Json& port : json["ports"]) EXPECT_EQ(port["free"], true) << port.dump();
}
#else
// A COM link to a device that is not there: no device, not "in use".
TEST_F(Rs485ctlTest, PortsSaysNoDeviceForAMissingOne) {
    TestSupport::PortDir dir;  // RS485_PORT_DIR while it lives
    // Nothing has this name, so the link leads nowhere, as one does after an adapter is pulled.
    dir.Link(2, dir.path() + "/unplugged");
    dir.Link(sim->comNumber(), sim->devicePath());
    const Ran text = Rs485ctl("ports");
    const Json json = Rs485ctl("ports --json").json();
    ASSERT_EQ(json["ok"], true) << text.out << text.err;
    EXPECT_NE(text.out.find("COM2\t" + dir.path() + "/COM2\tno device\t"), std::string::npos)
        << text.out;
    std::map<std::string, std::string> states;
    for (const Json& port : json["ports"]) states[port["port"]] = port["state"];
    const std::string simPort = "COM" + std::to_string(sim->comNumber());
    // The whole map is compared, so a further port from outside the test's folder would fail as
    // well.
    EXPECT_EQ(states,
              (std::map<std::string, std::string>{{"COM2", "no device"}, {simPort, "free"}}));

    // Opening it says so too.
    const Ran read = Rs485ctl("--port COM2 read");
    EXPECT_EQ(read.exitCode, 3);
    EXPECT_NE(read.err.find("no device"), std::string::npos) << read.err;
}

// ports --names, one a line, the ports with a device: what bash completes
// --port with (the completion script run as bash runs it, on the same ports).
TEST_F(Rs485ctlTest, PortNamesCompleteThePortOption) {
    TestSupport::PortDir dir;
    dir.Link(2, dir.path() + "/unplugged");
    dir.Link(sim->comNumber(), sim->devicePath());
    const std::string simPort = "COM" + std::to_string(sim->comNumber());
    const Ran names = Rs485ctl("ports --names");
    EXPECT_EQ(names.exitCode, 0) << names.err;
    // COM2 has a link but no device, so it must not be offered.
    EXPECT_EQ(names.out, simPort + "\n");

    const auto scriptFile = std::filesystem::temp_directory_path() /
                            ("rs485ctl-complete-" + std::to_string(sim->comNumber()) + ".sh");
    // Sets up what bash hands a completion function for "rs485ctl --port " with the cursor behind
    // it: the words typed so far, and index 2 for the still empty word to complete. The function
    // leaves its proposals in COMPREPLY, which are printed one to a line.
    std::ofstream(scriptFile) << "source '" RS485CTL_COMPLETION "'\n"
                              << "COMP_WORDS=('" << ProgramPath() << "' --port '')\n"
                              << "COMP_CWORD=2\n_rs485ctl\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    FILE* pipe = popen(("bash '" + scriptFile.string() + "' </dev/null 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string offered;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) offered += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    std::filesystem::remove(scriptFile);
    EXPECT_EQ(offered, simPort + "\n");
}
#endif

// Every fault of the simulator, and the exit status and outcome it gives.
struct FaultCase {
    const char* name;
    const char* fault;
    int exitCode;
    const char* outcome;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Rs485ctlFaultTest : public Rs485ctlTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Rs485ctlFaultTest, ExitStatusNamesTheFault) {
    const FaultCase& c = GetParam();
    sim->Set("fault", c.fault);
    const Ran json = Run("read --timeout 300 --json");
    EXPECT_EQ(json.exitCode, c.exitCode) << json.out;
    EXPECT_EQ(json.json()["outcome"], c.outcome) << json.out;
    // For the late fault this is needed: the answer comes after 600 ms, the run gives up after
    // 300, and the second run must not receive what was meant for the first.
    ASSERT_TRUE(WaitUntilIdle());
    const Ran text = Run("read --timeout 300");
    EXPECT_EQ(text.exitCode, c.exitCode);
    // In text form a failure leaves standard output empty, so a script that captures the reading
    // gets nothing and not a message.
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find("rs485ctl: "), std::string::npos);
    EXPECT_NE(text.err.find("try: "), std::string::npos) << text.err;
}

// Status 4 stands for an answer that was missing or incomplete when the time was up, status 5 for
// one that came and could not be used. Late waits twice the time-out of 300 ms, so it counts as no
// answer.
INSTANTIATE_TEST_SUITE_P(Faults, Rs485ctlFaultTest,
                         ::testing::Values(FaultCase{"Silent", "silent", 4, "no-answer"},
                                           FaultCase{"Late", "late:600", 4, "no-answer"},
                                           FaultCase{"Truncated", "truncated", 4, "short-answer"},
                                           FaultCase{"BadCrc", "bad-crc", 5, "bad-crc"},
                                           FaultCase{"OtherSlave", "other-slave", 5, "other-slave"},
                                           FaultCase{"Exception", "exception:4", 5, "exception"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Rs485ctlTest, NoiseIsAFailedExchange) {
    sim->Set("fault", "noise");
    const Ran ran = Run("read --timeout 300");
    // What the program makes of noise depends on the bytes that happen to arrive, so either kind
    // of failure is accepted, but no success.
    EXPECT_TRUE(ran.exitCode == 4 || ran.exitCode == 5) << ran.exitCode << ran.err;
}

TEST_F(Rs485ctlTest, PortErrors) {
    // A number that stands for nothing.
    const Ran missing = Rs485ctl("--port COM29 read");
    EXPECT_EQ(missing.exitCode, 3) << missing.err;
    EXPECT_NE(missing.err.find("rs485ctl ports"), std::string::npos) << missing.err;
#ifdef _WIN32
    EXPECT_EQ(missing.err.find("dialout"), std::string::npos) << "no such group on Windows";
#endif

#ifdef _WIN32
    GTEST_SKIP() << "Wine lets a second process open a COM port another one holds";
#endif
    // A port held by another program.
    HartDll::ResetForTests();
    // The test process itself plays the other program: it holds the port open while rs485ctl tries
    // to get it.
    ASSERT_EQ(SerialPort::OpenPort(sim->comNumber(), "9600,n,8,1", 1024, 512), SerialPort::kDone);
    const Ran held = Run("read --json");
    (void)SerialPort::ClosePort();
    // Looked at after the port has been closed again, so a failed check does not leave it held for
    // the tests that follow.
    EXPECT_EQ(held.exitCode, 3);
    EXPECT_NE(held.json()["error"].get<std::string>().find("cannot open"), std::string::npos)
        << held.out;
}

#ifndef _WIN32
// --port by the device a COM number stands for: its path, or a link of its own
// to it (as /dev/serial/by-id has).
TEST_F(Rs485ctlTest, PortByTheDeviceItself) {
    // Named the way Linux names adapters under by-id. Nothing in the name says COM, so the program
    // has to find the port by following the link to its device.
    const std::string link = sim->portDir() + "/usb-FTDI_FT232R_USB_UART_A10K0001-if00-port0";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(sim->devicePath(), link);
    for (const std::string& device : {sim->devicePath(), link}) {
        const Ran ran = Rs485ctl("--port " + device + " read --json");
        EXPECT_EQ(ran.exitCode, 0) << device << "\n" << ran.out << ran.err;
        EXPECT_EQ(ran.json()["text"], "123.45KPA") << device;
    }
    std::filesystem::remove(link);
    // A device no port stands for.
    const Ran other = Rs485ctl("--port /dev/null read");
    // /dev/null exists and could be opened, but no COM number leads to it; the refusal must say
    // that and not just fail to talk to it.
    EXPECT_EQ(other.exitCode, 3) << other.err;
    EXPECT_NE(other.err.find("no port COM1..COM30"), std::string::npos) << other.err;
}

// Ended by a signal while it waits for an answer (a script's time-out, Ctrl+C,
// a logout): rs485ctl leaves no lock file behind, and still ends by that signal.
class Rs485ctlSignalTest : public Rs485ctlTest, public ::testing::WithParamInterface<int> {};

TEST_P(Rs485ctlSignalTest, EndedBySignalLeavesNoLockFile) {
    const int signal = GetParam();
    sim->Set("fault", "silent");
    // A lock folder for this one process and signal, so that finding it empty or not says
    // something about this run and no other.
    const std::filesystem::path lockDir =
        std::filesystem::temp_directory_path() /
        ("rs485ctl-test-locks-" + std::to_string(::getpid()) + "-" + std::to_string(signal));
    std::filesystem::create_directories(lockDir);
    const std::string lockDirVariable = "RS485_LOCK_DIR=" + lockDir.string();
    // The test's own setting comes first, and an inherited one is left out: with the name twice in
    // the environment it would be open which of them counts.
    std::vector<std::string> environment{lockDirVariable};
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string_view(*variable).rfind("RS485_LOCK_DIR=", 0) != 0)
            environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // The time-out of 20 s is longer than the 10 s waited below for the request, so the program is
    // still waiting for its answer when the signal comes.
    std::vector<std::string> words{
        ProgramPath(), "--port", "COM" + std::to_string(sim->comNumber()),
        "--timeout",   "20000",  "read"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);

    // Waiting for the answer: the request has come and the lock file is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim->Counter("requests") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Without this check the test would pass for a program that never made a lock file at all.
    EXPECT_FALSE(std::filesystem::is_empty(lockDir));
    ASSERT_EQ(::kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The process must be seen to end by the signal. One that cleaned up and then simply called
    // exit would fail here, and a calling shell could not tell that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(std::filesystem::is_empty(lockDir));
    std::filesystem::remove_all(lockDir);
}

INSTANTIATE_TEST_SUITE_P(Signals, Rs485ctlSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });
#endif

TEST_F(Rs485ctlTest, VerboseShowsEveryFrameWithItsTiming) {
    const Ran ran = Run("read -v");
    ASSERT_EQ(ran.exitCode, 0);
    // The frames go to standard error, so the reading on standard output stays as it is without
    // -v. They are the request for three registers from number 2 and its answer.
    EXPECT_NE(ran.err.find("tx 01 03 00 02 00 03 A4 0B"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("rx 01 03 06 00 05 00 02 30 39 98 A7"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find(" ms, last at "), std::string::npos) << ran.err;
}

// scan over a line with several transmitters on it.
class Rs485ctlScanTest : public ::testing::Test {
  protected:
    // One simulator serves the whole suite, which is possible because the scans here read and
    // change nothing on the devices. Address 4 answers requests with exception 2.
    static void SetUpTestSuite() {
        bus = new SimProcess(TestSupport::SimOptions{
            13,
            1,
            {"--device", "2@9600n", "--device", "9@19200o", "--device", "4@9600n:exception:2"}});
    }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        // A shared simulator (the Windows build under Wine) plays one device.
        if (bus->attached()) GTEST_SKIP() << "needs a line with several simulated transmitters";
        ASSERT_TRUE(bus->ok()) << bus->error();
    }
    static Ran Scan(const std::string& args) {
        return Rs485ctl("--port COM" + std::to_string(bus->comNumber()) + " scan " + args);
    }
    static SimProcess* bus;
};
SimProcess* Rs485ctlScanTest::bus = nullptr;

// Six addresses, two rates and two parities make 24 combinations, the number of probes the tests
// below expect.
constexpr const char* kSmallScan = "--addresses 1-5,9 --bauds 9600,19200 --parities none,odd";

TEST_F(Rs485ctlScanTest, ListsEveryDeviceAsItIsFound) {
    const Ran ran = Scan(kSmallScan);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    for (const char* line :
         {"found address 2 at 9600 baud, parity none (registers: address 2, baud index 3)\n",
          "found address 9 at 19200 baud, parity odd (registers: address 9, baud index 4)\n",
          "found address 4 at 9600 baud, parity none (it answered with Modbus exception 2"})
        EXPECT_NE(ran.out.find(line), std::string::npos) << line << "\n" << ran.out;
    // The device that answered with an exception is counted too: any valid reply proves that
    // somebody is at that address.
    EXPECT_NE(ran.out.find("3 devices found, 24 probes in "), std::string::npos) << ran.out;
}

TEST_F(Rs485ctlScanTest, JsonHasOneObjectPerDevice) {
    const Ran ran = Scan(std::string(kSmallScan) + " --json");
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    const Json json = ran.json();
    ASSERT_TRUE(json.is_object()) << ran.out;
    EXPECT_EQ(json["ok"], true);
    EXPECT_EQ(json["command"], "scan");
    // A set, so the order in which the devices are found does not matter, while a missing, doubled
    // setting or wrong parity changes its contents.
    std::set<std::tuple<int, int, std::string>> devices;
    for (const Json& device : json["devices"])
        devices.emplace(device["address"].get<int>(), device["baud"].get<int>(),
                        device["parity"].get<std::string>());
    EXPECT_EQ(devices, (std::set<std::tuple<int, int, std::string>>{
                           {2, 9600, "none"}, {4, 9600, "none"}, {9, 19200, "odd"}}));
    EXPECT_EQ(json["probes"], 24);
}

// The progress line: redrawn in place on a terminal, absent elsewhere.
TEST(ScanProgressLineTest, SaysHowFarWhatAndHowLong) {
    struct Case {
        std::size_t done, total;
        long long leftMs;
        std::uint32_t baud;
        Commission::Parity parity;
        const char* line;
    };
    for (const Case& c : {
             // 65000 ms shows as minutes with two-digit seconds. 1200 ms shows as 2 s, rounded up,
             // so the line does not promise less time than is left.
             Case{120, 2961, 65000, 9600, Commission::Parity::None,
                  "scan 120/2961  9600 baud, parity none  about 1 min 05 s left"},
             Case{0, 24, 1200, 19200, Commission::Parity::Odd,
                  "scan 0/24  19200 baud, parity odd  about 2 s left"},
             Case{24, 24, 0, 9600, Commission::Parity::Even,
                  "scan 24/24  9600 baud, parity even  about 0 s left"},
         }) {
        Commission::Progress progress;
        progress.done = c.done;
        progress.total = c.total;
        progress.left = std::chrono::milliseconds(c.leftMs);
        progress.setting = Commission::LineSetting{c.baud, c.parity};
        EXPECT_EQ(Cli::ScanProgressLine(progress), c.line);
    }
}

TEST_F(Rs485ctlScanTest, ProgressOnlyOnATerminal) {
    const Ran piped = Scan(kSmallScan);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    // Rs485ctl() sends standard error to a file, which is not a terminal.
    EXPECT_EQ(piped.err, "");  // stderr is a file here: no progress line
    EXPECT_EQ(piped.out.find('\r'), std::string::npos);
#ifndef _WIN32
    TestSupport::PtyPair terminal;
    ASSERT_TRUE(terminal.ok()) << terminal.error();
    const auto outFile = std::filesystem::temp_directory_path() /
                         ("rs485ctl-scan-" + std::to_string(bus->comNumber()) + ".out");
    const std::string command =
        "'" + ProgramPath() + "' --port COM" + std::to_string(bus->comNumber()) + " scan " +
        kSmallScan + " </dev/null >'" + outFile.string() + "' 2>'" + terminal.slavePath() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Read after the program has ended; what it wrote waits in the pseudo-terminal until then.
    const auto bytes = terminal.Receive(65536, 500);
    const std::string shown(bytes.begin(), bytes.end());
    EXPECT_NE(shown.find("\rscan "), std::string::npos) << shown;
    EXPECT_NE(shown.find("/24  "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;  // redrawn, never scrolled
    std::ifstream in(outFile);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(outFile);
    EXPECT_NE(out.find("3 devices found"), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
#endif
}

TEST_F(Rs485ctlScanTest, VerboseShowsEverySettingAndFrame) {
    // One address, one rate and one parity, so a single probe. It reads two registers from 0 on,
    // and the answer 00 02 00 03 is the device's own address 2 and baud index 3.
    const Ran ran = Scan("--addresses 2 --bauds 9600 --parities none -v");
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    for (const char* line : {"line 9600 baud, parity none\n", "tx 02 03 00 00 00 02 C4 38",
                             "rx 02 03 04 00 02 00 03", "   answered\n", "1/1 combinations"})
        EXPECT_NE(ran.err.find(line), std::string::npos) << line << "\n" << ran.err;
}

TEST_F(Rs485ctlScanTest, NobodyAtTheSettingsSearchedIsNoAnswer) {
    const Ran text = Scan("--addresses 20-22 --bauds 9600 --parities none");
    EXPECT_EQ(text.exitCode, 4);
    EXPECT_NE(text.err.find("no device answered on COM13"), std::string::npos) << text.err;
    EXPECT_NE(text.err.find("try: "), std::string::npos) << text.err;
    const Json json = Scan("--addresses 20-22 --bauds 9600 --parities none --json").json();
    EXPECT_EQ(json["ok"], false);
    EXPECT_EQ(json["exit_code"], 4);
    // The list is there and empty, so a script can walk it without first asking whether it exists.
    EXPECT_EQ(json["devices"], Json::array());
}

// Batch commissioning: a simulator of its own per test, playing the stream of
// transmitters (each new one at the delivered settings, the earlier ones kept
// on the line).
constexpr const char* kProfile = R"({
  "schema": 1,
  "address": {"mode": "sequence", "first": 10, "step": 1},
  "baud": 19200,
  "range": {"low": -50, "high": 1600},
  "decimals": 1,
  "unit": "bar",
  "zero": true,
  "delivered": {"find": false, "address": 1, "baud": 9600, "parity": "none"},
  "tag": "PT-{n:03}"
})";

class Rs485ctlBatchTest : public ::testing::Test {
  protected:
    // Called by the test and not from SetUp, since the simulator's devices and the profile differ
    // from test to test. A skip or a failed ASSERT in here returns from this function alone, which
    // is why callers wrap it in ASSERT_NO_FATAL_FAILURE and then look at IsSkipped().
    void Start(std::vector<std::string> simArgs, const std::string& profile = kProfile) {
        // Put in front of the test's own options, so the devices a simulator starts with read 500,
        // and a register 4 still at 500 shows that no zero was done.
        simArgs.insert(simArgs.begin(), {"--value", "500"});
        bus = std::make_unique<SimProcess>(TestSupport::SimOptions{14, 1, simArgs});
        if (bus->attached()) GTEST_SKIP() << "needs a simulator of its own";
        ASSERT_TRUE(bus->ok()) << bus->error();
        folder = std::filesystem::temp_directory_path() /
                 ("rs485ctl-batch-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "profile.json") << profile;
    }
    void TearDown() override {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    Ran Batch(const std::string& args) {
        return Rs485ctl("--port COM" + std::to_string(bus->comNumber()) + " batch --profile '" +
                        (folder / "profile.json").string() + "' --records '" + Records().string() +
                        "' --poll-interval 50 " + args);
    }
    std::filesystem::path Records() const { return folder / "records"; }
    // Gives no rows while the file does not exist yet, which lets the operator's thread below ask
    // again and again from the start of the batch.
    std::vector<std::string> SummaryRows() const {
        std::ifstream in(Records() / "summary.csv");
        std::vector<std::string> rows;
        for (std::string row; std::getline(in, row);) rows.push_back(row);
        return rows;
    }
    std::int64_t Device(int k, const std::string& key) {
        return bus->Counter("dev." + std::to_string(k) + "." + key);
    }
    // Counts the requests the simulator logged as carried out writes; reading does not add to it.
    std::size_t Writes() {
        std::size_t writes = 0;
        for (const std::string& line : bus->RequestLog())
            writes += line.find("=> wrote") != std::string::npos ? 1 : 0;
        return writes;
    }

    std::unique_ptr<SimProcess> bus;
    std::filesystem::path folder;
};

TEST_F(Rs485ctlBatchTest, TenDevicesEachAsTheProfileSaysWithTenRecordsAndRows) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    if (IsSkipped()) return;
    // The operator connects the next transmitter once the last one is done.
    std::thread operatorAtTheLine([&] {
        // The first device is on the line from the start, so nine are added. The summary has its
        // header and one row per finished device, so the next is connected once done + 1 rows are
        // there. When 20 s pass without that row the thread goes on all the same, and so comes to
        // its end.
        for (std::size_t done = 1; done < 10; ++done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (SummaryRows().size() < done + 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            bus->Set("add", "1@9600n");
        }
    });
    const Ran ran = Batch("--wait-device --count 10 --json");
    // Joined before the first ASSERT: an ASSERT returns from the test, and a std::thread destroyed
    // while still joinable ends the whole process.
    operatorAtTheLine.join();
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;

    std::istringstream lines(ran.out);
    std::vector<Json> devices;
    for (std::string line; std::getline(lines, line);) devices.push_back(Json::parse(line));
    ASSERT_EQ(devices.size(), 11u) << ran.out;  // ten devices and the closing line
    for (int n = 1; n <= 10; ++n) {
        const Json& device = devices[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(device["ok"], true) << device.dump();
        EXPECT_EQ(device["sequence"], n);
        // The profile's addresses start at 10 with a step of 1: device 1 gets 10 and device 10
        // gets 19.
        EXPECT_EQ(device["after"]["address"], 9 + n);
        // The first device reads the 500 given to Start(), those added later 1000 plus their
        // number, so device 2 reads 1002. A value taken over from the device before would be
        // noticed.
        EXPECT_EQ(device["value_before_zero"], n == 1 ? 500 : 1000 + n);  // each its own reading
        EXPECT_EQ(device["value_after_zero"], 0);
        // The simulator's own registers, every one as the profile says.
        EXPECT_EQ(Device(n, "reg.0"), 9 + n);
        EXPECT_EQ(Device(n, "reg.1"), 4);  // 19200
        EXPECT_EQ(Device(n, "reg.2"), 7);  // bar
        EXPECT_EQ(Device(n, "reg.3"), 1);
        EXPECT_EQ(Device(n, "reg.4"), 0);  // zeroed
        EXPECT_EQ(Device(n, "reg.5"), -50);
        EXPECT_EQ(Device(n, "reg.6"), 1600);
        char tag[16];
        // The profile's {n:03} written the C way: device 7 becomes PT-007, which is also the name
        // of its record file.
        std::snprintf(tag, sizeof tag, "PT-%03d", n);
        EXPECT_EQ(device["tag"], tag);
        std::ifstream in(Records() / (std::string(tag) + ".json"));
        const Json record = Json::parse(in, nullptr, false);
        ASSERT_TRUE(record.is_object()) << tag;
        EXPECT_EQ(record["transmitter"]["address"]["raw"], 9 + n);
        EXPECT_EQ(record["transmitter"]["range_high"]["raw"], 1600);
        EXPECT_EQ(record["note"], tag);
    }
    const Json& closing = devices.back();
    EXPECT_EQ(closing["command"], "batch");
    EXPECT_EQ(closing["verified"], 10);
    const auto rows = SummaryRows();
    ASSERT_EQ(rows.size(), 11u);  // the header and ten rows
    EXPECT_EQ(rows[0].rfind("sequence,tag,time,", 0), 0u) << rows[0];
    for (int n = 1; n <= 10; ++n) {
        const std::string& row = rows[static_cast<std::size_t>(n)];
        // PT-001 to PT-010 have "PT-0" in common, so this prefix fits the ten rows.
        EXPECT_EQ(row.rfind(std::to_string(n) + ",PT-0", 0), 0u) << row;
        EXPECT_NE(row.find("," + std::to_string(9 + n) + ",19200,none,bar,1,-50,1600,verified,"),
                  std::string::npos)
            << row;
    }
}

// A batch that must stop, and what it says. An empty profile stands for kProfile.
struct BatchRefusal {
    const char* name;
    std::vector<std::string> simArgs;
    std::string profile;
    int exitCode;
    const char* message;
    bool anyWrite;  // the refused write itself went out
};

void PrintTo(const BatchRefusal& refusal, std::ostream* out) { *out << refusal.name; }

class Rs485ctlBatchRefusalTest : public Rs485ctlBatchTest,
                                 public ::testing::WithParamInterface<BatchRefusal> {};

TEST_P(Rs485ctlBatchRefusalTest, SaysWhyAndWritesNothingBeyond) {
    const BatchRefusal& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        Start(c.simArgs, c.profile.empty() ? std::string(kProfile) : c.profile));
    if (IsSkipped()) return;
    const Ran ran = Batch("--wait-device --count 1");
    EXPECT_EQ(ran.exitCode, c.exitCode) << ran.out << ran.err;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
    EXPECT_FALSE(std::filesystem::exists(Records() / "PT-001.json"));
    EXPECT_FALSE(std::filesystem::exists(Records() / "summary.csv"));
    // In each case, also where a write went out and did not read back, no device on the line may
    // have been zeroed: its reading register still holds 500.
    for (int k = 1; k <= static_cast<int>(bus->Counter("devices")); ++k)
        EXPECT_EQ(Device(k, "reg.4"), 500) << "device " << k << " was zeroed";
    if (!c.anyWrite) {
        EXPECT_EQ(Writes(), 0u);
        // 5 is the unit the device came with; the profile asks for bar, code 7.
        EXPECT_EQ(Device(1, "reg.2"), 5);
    }
    if (c.anyWrite) return;  // the device has moved on: a second run would wait for the next
    // The same refusal again, as a script reads it: the closing object says why.
    const Ran json = Batch("--wait-device --count 1 --json");
    EXPECT_EQ(json.exitCode, c.exitCode);
    std::istringstream lines(json.out);
    // The closing object is the last line, after whatever lines came for devices.
    std::string last;
    for (std::string line; std::getline(lines, line);) last = line;
    const Json closing = Json::parse(last, nullptr, false);
    EXPECT_EQ(closing["ok"], false) << json.out;
    EXPECT_EQ(closing["exit_code"], c.exitCode);
    EXPECT_NE(closing["error"].get<std::string>().find(c.message), std::string::npos)
        << closing.dump();
}

// The text in from has to occur in kProfile: if it does not, find() gives npos and replace()
// throws, so a change to the profile that misses this place is noticed at once.
std::string ProfileWith(const std::string& from, const std::string& to) {
    std::string profile = kProfile;
    profile.replace(profile.find(from), from.size(), to);
    return profile;
}

// The first case puts two devices at the delivered settings, where their answers collide. The
// second has a device sitting at address 10 and 19200 baud, where the first transmitter is to go.
// In the third, register 6 stays at 10000 whatever is written, so this case alone has anyWrite
// set. The last profile is refused for its contents, before anything is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rs485ctlBatchRefusalTest,
    ::testing::Values(
        BatchRefusal{"twoAtTheDeliveredSettings",
                     {"--device", "1@9600n", "--device", "1@9600n"},
                     "",
                     5,
                     "more than one device answers at address 1, 9600 baud, parity none",
                     false},
        BatchRefusal{"targetAddressTaken",
                     {"--device", "1@9600n", "--device", "10@19200n"},
                     "",
                     5,
                     "another device already answers at address 10, 19200 baud, parity none",
                     false},
        BatchRefusal{"writeDoesNotReadBack",
                     {"--device", "1@9600n:keeps:6"},
                     "",
                     6,
                     "register 6 (range high) read back 10000, not 1600 as written",
                     true},
        BatchRefusal{"fieldOutOfRange",
                     {},
                     ProfileWith("\"decimals\": 1", "\"decimals\": 7"),
                     2,
                     "decimals must be 0 to 4 (is 7)",
                     false}),
    [](const ::testing::TestParamInfo<BatchRefusal>& row) { return std::string(row.param.name); });

#ifndef _WIN32
// A profile that is no file is refused at once: a pipe (whose open would wait
// for a writer for ever), a device; and a summary.csv that is a pipe does not
// hold the batch up (it is refused when the row is written, as a record is).
TEST_F(Rs485ctlBatchTest, APipeForTheProfileOrTheSummaryHoldsNothingUp) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    if (IsSkipped()) return;
    std::filesystem::remove(folder / "profile.json");
    ASSERT_EQ(::mkfifo((folder / "profile.json").c_str(), 0644), 0);
    const Ran pipe = Batch("--wait-device --count 1");
    // A refused profile is a usage error, status 2, found before the port is used; the pipe for
    // the summary further down gives 7, the status of a file that cannot be written.
    EXPECT_EQ(pipe.exitCode, 2) << pipe.err;
    EXPECT_NE(pipe.err.find("not a file (a device, a pipe or a socket)"), std::string::npos)
        << pipe.err;
    EXPECT_EQ(bus->Counter("requests"), 0);

    std::filesystem::remove(folder / "profile.json");
    std::ofstream(folder / "profile.json") << kProfile;
    std::filesystem::create_directories(Records());
    ASSERT_EQ(::mkfifo((Records() / "summary.csv").c_str(), 0644), 0);
    const Ran summary = Batch("--wait-device --count 1");
    EXPECT_EQ(summary.exitCode, 7) << summary.out << summary.err;
    EXPECT_NE(summary.err.find("summary.csv"), std::string::npos) << summary.err;
    EXPECT_EQ(std::filesystem::symlink_status(Records() / "summary.csv").type(),
              std::filesystem::file_type::fifo);
}
#endif

TEST_F(Rs485ctlBatchTest, AProfileFieldOutOfRangeSendsNothing) {
    // With 248 as the first address the profile is out of range from the start, so neither a
    // request goes out nor is the records folder made.
    ASSERT_NO_FATAL_FAILURE(Start({}, ProfileWith("\"first\": 10", "\"first\": 248")));
    if (IsSkipped()) return;
    const Ran ran = Batch("--wait-device --count 1");
    EXPECT_EQ(ran.exitCode, 2);
    EXPECT_NE(ran.err.find("address.first must be 1 to 247 (is 248)"), std::string::npos)
        << ran.err;
    EXPECT_EQ(bus->Counter("requests"), 0);
    EXPECT_FALSE(std::filesystem::exists(Records()));
}

TEST_F(Rs485ctlBatchTest, EnterWaitsForTheNextDeviceAndTheInputsEndEndsTheBatch) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    if (IsSkipped()) return;
    // Standard input is the null device: no Enter comes, nothing is sent.
    const Ran ran = Batch("--count 3");
    // The end of the input is the ordinary way to finish a batch, hence status 0 although three
    // devices were asked for and none was done.
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_NE(ran.err.find("Connect transmitter 1 (PT-001) and press Enter"), std::string::npos)
        << ran.err;
    EXPECT_NE(ran.out.find("0 devices commissioned and verified"), std::string::npos) << ran.out;
    EXPECT_EQ(bus->Counter("requests"), 0);
}

TEST(Rs485ctlHelpTest, HelpIsTheManualWithTheExitStatus) {
    const Ran ran = Rs485ctl("--help");
    EXPECT_EQ(ran.exitCode, 0);
    for (const char* section :
         {"EXIT STATUS", "RS485_PORT_DIR", "RS485_ZERO_COMMAND", "monitor", "broadcast-address"})
        EXPECT_NE(ran.out.find(section), std::string::npos) << section;
}

// A port reached over TCP (on 127.0.0.1 only): the simulator as an
// RTU-over-TCP server and as a Modbus TCP gateway, one started here, or under
// Wine the test script's (RS485_TEST_SIM_TCP, RS485_TEST_SIM_MODBUS_TCP).
struct NetworkKindCase {
    // One way of reaching a transmitter over TCP. The tests run for each kind with the same
    // expectations, as the program is to behave alike on both.
    const char* name;
    const char* option;       // of transmitter-sim
    const char* environment;  // the script's simulator of that kind
};

void PrintTo(const NetworkKindCase& kind, std::ostream* out) { *out << kind.name; }

class Rs485ctlNetworkTest : public testing::TestWithParam<NetworkKindCase> {
  protected:
    void SetUp() override {
        // With an address from the environment sim stays null, and the tests take that as the sign
        // that the simulator is not theirs to stop and its reading not known.
        if (const char* given = std::getenv(GetParam().environment); given != nullptr) {
            address = given;
            return;
        }
#ifdef _WIN32
        GTEST_SKIP() << GetParam().environment << " names no simulator";
#else
        sim = std::make_unique<SimProcess>(
            TestSupport::SimOptions{23, 1, {GetParam().option, "0", "--value", "2500"}});
        ASSERT_TRUE(sim->ok()) << sim->error();
        // Port 0 was passed on the command line, so the address to connect to is taken from the
        // running simulator and not written down here.
        address = sim->devicePath();
#endif
    }

    std::unique_ptr<SimProcess> sim;
    std::string address;
};

TEST_P(Rs485ctlNetworkTest, ReadsAndScansAsOnAComPort) {
    const Ran read = Rs485ctl("--port " + address + " read --json");
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // The raw value 2500 was given to the simulator started here; one from the environment may
    // read anything.
    if (sim) {
        EXPECT_EQ(read.json()["raw"], 2500);
    }
    EXPECT_EQ(read.json()["unit"], "KPA");

    const Ran scan = Rs485ctl("--port " + address + " scan --addresses 1-4 --json");
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    // Searched as text, so it depends on the JSON being printed without blanks after the colons.
    EXPECT_NE(scan.out.find("\"address\":1"), std::string::npos) << scan.out;
}

TEST_P(Rs485ctlNetworkTest, AServerThatIsGoneIsAPortError) {
    if (!sim) GTEST_SKIP() << "the script's simulator cannot be stopped";
    // Stopped after it had been up, so the address is well formed and it is the connection that
    // fails. The status is 3, as for a COM port that cannot be opened.
    sim->Stop();
    const Ran read = Rs485ctl("--port " + address + " read");
    EXPECT_EQ(read.exitCode, 3);
    EXPECT_NE(read.err.find("cannot connect to " + address), std::string::npos) << read.err;
}

TEST(Rs485ctlNetworkAddress, AMistakeInTheAddressIsAPortError) {
    // 99999 is above the highest TCP port, 65535. A mistake in the address gives the port's status
    // 3 and not the 2 of other bad arguments.
    const Ran read = Rs485ctl("--port tcp://127.0.0.1:99999 read");
    EXPECT_EQ(read.exitCode, 3);
    EXPECT_NE(read.err.find("1..65535"), std::string::npos) << read.err;
}

const NetworkKindCase kNetworkKinds[] = {
    {"RtuOverTcp", "--listen-tcp", "RS485_TEST_SIM_TCP"},
    {"ModbusTcp", "--listen-modbus-tcp", "RS485_TEST_SIM_MODBUS_TCP"}};

INSTANTIATE_TEST_SUITE_P(Kinds, Rs485ctlNetworkTest, testing::ValuesIn(kNetworkKinds),
                         [](const auto& kind) { return std::string(kind.param.name); });

}  // namespace
