// The bus monitor against a simulated bus of eight transmitters with faults:
// one silent, one answering with bad CRCs, one taken off the bus and put back,
// the others noisy, drifting or steady. What its table shows, what its log
// holds (a rotation in the middle, the gap of a pulled adapter), and a log
// whose writer is killed mid-run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commission/BusMonitor.h"
#include "commission/PollLog.h"
#include "commission/PortLine.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "serial/HartDll.h"
#include "tests/support/CsvText.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/SimProcess.h"
#include "transmitter/Presentation.h"

namespace {

namespace fs = std::filesystem;
using Commission::BusMonitor;
using Commission::Lamp;
using Commission::MonitoredDevice;
using Modbus::Outcome;
using TestSupport::CsvFields;
using TestSupport::IsIsoTime;
using TestSupport::SimOptions;
using TestSupport::SimProcess;

// The simulator and the line under test have to use the same port number to meet.
constexpr int kCom = 14;

// Each device is a pair of arguments: the flag, then its address, line setting and faults. Devices
// 5, 7 and 8 have no fault of their own, so tests that need steady readings or set them by hand
// use these. The setting has to agree with the one in Monitoring.
SimOptions EightDevices() {
    SimOptions options{kCom, 1, {}};
    for (const char* device :
         {"1@115200n,noise=3", "2@115200n:silent", "3@115200n:bad-crc", "4@115200n,drift=600",
          "5@115200n", "6@115200n,noise=2,drift=-60", "7@115200n", "8@115200n"}) {
        options.extraArgs.push_back("--device");
        options.extraArgs.push_back(device);
    }
    return options;
}

Commission::BusMonitorOptions Monitoring() {
    Commission::BusMonitorOptions options;
    options.addresses = {1, 2, 3, 4, 5, 6, 7, 8};
    options.setting = {115200, Commission::Parity::None};
    // With no cycle time the rounds follow one another without a pause.
    options.cycle = std::chrono::milliseconds(0);
    // Room for a simulator slowed by the sanitizers on a busy machine, so that
    // each cause is the device's own and not a late answer's.
    options.margin = std::chrono::milliseconds(80);
    return options;
}

// Every row of a log's files in order (NAME.csv, NAME.1.csv, ...), each file
// checked: its header first, whole rows only, seven fields with a time each.
std::vector<std::vector<std::string>> ReadLog(const fs::path& dir, const std::string& stem,
                                              std::size_t* files = nullptr) {
    std::vector<std::vector<std::string>> rows;
    // The files are read until the first index that does not exist. A gap in the numbering would
    // therefore cut the rows short, which the callers notice by their row counts.
    for (int index = 0;; ++index) {
        const fs::path file =
            dir / (index == 0 ? stem + ".csv" : stem + "." + std::to_string(index) + ".csv");
        if (!fs::exists(file)) break;
        // Holds the number of files found so far; if there is none at all, the caller's value
        // stays untouched.
        if (files != nullptr) *files = static_cast<std::size_t>(index) + 1;
        std::ifstream in(file, std::ios::binary);
        std::stringstream whole;
        whole << in.rdbuf();
        const std::string text = whole.str();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(text.rfind(Commission::kPollLogHeader, 0), 0U) << file;
        EXPECT_TRUE(text.empty() || text.back() == '\n') << file << " ends inside a row";
        std::istringstream lines(text);
        std::string line;
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) {
            auto fields = CsvFields(line);
            EXPECT_EQ(fields.size(), 7U) << line;
            // A row of the wrong width is reported and left out, so callers may index fields 0 to
            // 6 without checking.
            if (fields.size() != 7U) continue;
            EXPECT_TRUE(IsIsoTime(fields[0])) << line;
            rows.push_back(std::move(fields));
        }
    }
    return rows;
}

class BusMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reset both before and after each test, so that one which ends early leaves nothing
        // behind for the next.
        HartDll::ResetForTests();
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() /
              ("bus-monitor-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        HartDll::ResetForTests();
        // The overload with an error code does not throw when the folder cannot be removed, so
        // cleaning up cannot fail a test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // An unknown address is recorded as a failure and the first device is returned, since a
    // reference has to refer to something; the monitor must hold at least one device. Take a copy
    // to compare the state across rounds.
    const MonitoredDevice& At(const BusMonitor& monitor, int address) {
        for (const MonitoredDevice& device : monitor.Devices())
            if (device.address == address) return device;
        ADD_FAILURE() << "no device " << address;
        return monitor.Devices().front();
    }

    TestSupport::FakeToolkit toolkit;
    fs::path dir;
};

TEST_F(BusMonitorTest, TableShowsEachDevicesCauseAndTheLogHoldsEveryPollAcrossARotation) {
    SimProcess sim(EightDevices());
    ASSERT_TRUE(sim.ok()) << sim.error();
    Commission::PortLine line(kCom);
    BusMonitor monitor(line, Monitoring());
    // Small files, so that the run rotates a few times.
    Commission::PollLog log({dir / "bus.csv", false, 2000, true});
    std::vector<std::string> writeErrors;
    // Write returns an empty text on success. Errors are collected and checked once after the
    // rounds. The sink holds the log by reference, so no round may run after the log is gone.
    monitor.SetRowSink([&](const Commission::PollRow& row) {
        if (std::string why = log.Write(row); !why.empty()) writeErrors.push_back(why);
    });

    const auto rounds = [&](int n) {
        // A failed ASSERT leaves this lambda only; the test itself goes on, and the poll counts
        // below would then be wrong too.
        for (int i = 0; i < n; ++i) ASSERT_TRUE(monitor.Round());
    };
    rounds(4);
    sim.Set("at.5.away", "1");  // taken off the bus ...
    rounds(3);
    sim.Set("at.5.away", "0");  // ... and back
    rounds(4);

    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(writeErrors.empty()) << writeErrors.front();
    // 4 + 3 + 4 = 11 rounds of 8 devices make 88 polls, with silent and faulty devices counted
    // like the others.
    EXPECT_EQ(monitor.Polls(), 88U);
    EXPECT_EQ(monitor.Rounds(), 11U);

    struct Expect {
        int address;
        std::uint64_t failures;
        Outcome last;
        Lamp lamp;
    };
    // Device 5 failed in the three rounds it was away, but it is green again because the last four
    // were answered; an answer with a bad CRC counts as a failure just like silence.
    for (const Expect& e : std::vector<Expect>{{1, 0, Outcome::Answered, Lamp::Green},
                                               {2, 11, Outcome::NoAnswer, Lamp::Red},
                                               {3, 11, Outcome::BadCrc, Lamp::Red},
                                               {4, 0, Outcome::Answered, Lamp::Green},
                                               {5, 3, Outcome::Answered, Lamp::Green},
                                               {8, 0, Outcome::Answered, Lamp::Green}}) {
        const MonitoredDevice& device = At(monitor, e.address);
        SCOPED_TRACE(e.address);
        EXPECT_EQ(device.polls, 11U);
        EXPECT_EQ(device.failures, e.failures);
        EXPECT_EQ(device.lastOutcome, e.last);
        EXPECT_EQ(device.lamp, e.lamp);
        Modbus::TrafficEntry record;
        record.cause = e.last;
        // The table has to use the wording of the traffic log, so the expected text is made from
        // an entry with nothing but the cause set.
        EXPECT_EQ(device.lastCause, Modbus::CauseText(record));
        // For device 5 this is 100 * 3 / 11, about 27.3 percent.
        EXPECT_DOUBLE_EQ(device.FailurePercent(), 100.0 * static_cast<double>(e.failures) / 11);
        EXPECT_EQ(device.lastGood.has_value(), e.failures < 11);
        if (e.failures < 11) {
            // ASSERT, because the lines below dereference these optionals.
            ASSERT_TRUE(device.raw && device.decimals && device.unit);
            EXPECT_EQ(device.reading,
                      Transmitter::FormatReading(*device.raw, *device.decimals,
                                                 Transmitter::UnitText(*device.unit)));
            ASSERT_TRUE(device.min && device.max);
            EXPECT_LE(*device.min, *device.max);
        } else {
            EXPECT_EQ(device.reading, "");
            EXPECT_FALSE(device.min.has_value());
        }
    }
    // The loop compares against CauseText itself; this fixed string also pins what the text says.
    EXPECT_EQ(At(monitor, 3).lastCause, "CRC 校验错误");

    // The log: one row per poll, in the order polled, across its files.
    std::size_t files = 0;
    const auto rows = ReadLog(dir, "bus", &files);
    EXPECT_GE(files, 3U);
    EXPECT_EQ(log.Files(), files);
    ASSERT_EQ(rows.size(), 88U);
    EXPECT_EQ(log.Rows(), 88U);
    std::map<std::string, std::string> outcomes;  // address -> each poll's outcome, in order
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The devices are polled in order of address, so row 0 is device 1, row 7 is device 8 and
        // row 8 starts the next round with device 1. A row lost or doubled at a file change would
        // shift all those after it.
        EXPECT_EQ(rows[i][1], std::to_string(1 + i % 8)) << i;
        // The first letter is enough to tell the outcomes apart: a for answered, n for no-answer,
        // b for bad-crc.
        outcomes[rows[i][1]] += rows[i][5].substr(0, 1);
        if (rows[i][5] == "answered") {
            EXPECT_FALSE(rows[i][2].empty());
            EXPECT_FALSE(rows[i][3].empty());
            EXPECT_EQ(rows[i][4], Transmitter::UnitText(5));
        } else {
            // The joined text is empty only if all three fields are, so a failed poll leaves no
            // old reading in the log.
            EXPECT_EQ(rows[i][2] + rows[i][3] + rows[i][4], "");
        }
    }
    EXPECT_EQ(outcomes["1"], "aaaaaaaaaaa");
    EXPECT_EQ(outcomes["2"], "nnnnnnnnnnn");  // no-answer
    EXPECT_EQ(outcomes["3"], "bbbbbbbbbbb");  // bad-crc
    EXPECT_EQ(outcomes["5"], "aaaannnaaaa");  // away for three rounds
    // Row 2 is the first poll of device 3. The log gives its cause in English, while the table
    // above shows Chinese.
    EXPECT_EQ(rows[2][6], "answer with a wrong CRC");
}

TEST_F(BusMonitorTest, MinAndMaxStartAgainWhenTheUnitOrPlacesChange) {
    SimProcess sim(EightDevices());
    ASSERT_TRUE(sim.ok()) << sim.error();
    Commission::PortLine line(kCom);
    auto options = Monitoring();
    // Device 8 has neither noise nor drift, so its value is exactly the one set in the simulator.
    options.addresses = {8};
    BusMonitor monitor(line, options);
    // Sets one register, polls once and returns the device as a copy, so a later round does not
    // change what was returned.
    const auto round = [&](const char* key, const char* value) {
        sim.Set(key, value);
        EXPECT_TRUE(monitor.Round());
        return At(monitor, 8);
    };
    auto device = round("at.8.reg.4", "1234");
    EXPECT_EQ(device.reading, Transmitter::FormatReading(1234, 2, Transmitter::UnitText(5)));
    device = round("at.8.reg.4", "2000");
    EXPECT_EQ(device.min, 12.34);
    EXPECT_EQ(device.max, 20.0);
    device = round("at.8.reg.4", "1500");
    // 1500 with two places is 15.00, which lies between the two extremes, so neither moves.
    EXPECT_EQ(device.min, 12.34);
    EXPECT_EQ(device.max, 20.0);
    device = round("at.8.reg.3", "1");  // places
    // The raw value is still 1500, but with one place it reads 150.0. The old 12.34 and 20.0 were
    // taken on another scale, so both extremes start again from this reading.
    EXPECT_EQ(device.min, 150.0);
    EXPECT_EQ(device.max, 150.0);
    device = round("at.8.reg.4", "1800");
    EXPECT_EQ(device.max, 180.0);
    device = round("at.8.reg.2", "1");  // unit
    EXPECT_EQ(device.unit, 1);
    // The new unit starts them again at the current 180.0; without that the minimum would still be
    // 150.0 from the unit before.
    EXPECT_EQ(device.min, 180.0);
    EXPECT_EQ(device.max, 180.0);
}

TEST_F(BusMonitorTest, APulledAdapterIsAGapInTheLogAndPollingGoesOnWhenItIsBack) {
    // Held by pointer so that the simulator can be stopped and replaced while the line and the
    // monitor live on.
    auto sim = std::make_unique<SimProcess>(EightDevices());
    ASSERT_TRUE(sim->ok()) << sim->error();
    Commission::PortLine line(kCom);
    auto options = Monitoring();
    options.addresses = {1, 4, 8};
    BusMonitor monitor(line, options);
    Commission::PollLog log({dir / "bus.csv", false, 0, true});
    monitor.SetRowSink([&](const Commission::PollRow& row) { EXPECT_EQ(log.Write(row), ""); });

    ASSERT_TRUE(monitor.Round());
    ASSERT_TRUE(monitor.Round());
    sim->Stop();  // the adapter is pulled
    // The first poll of this round finds the port gone and the round ends there, so devices 4 and
    // 8 are not polled.
    EXPECT_FALSE(monitor.Round());
    EXPECT_TRUE(monitor.LineLost());
    EXPECT_FALSE(monitor.Round());  // still away: no poll, no second gap row
    const std::uint64_t pollsWhileAway = monitor.Polls();
    // The old simulator has to be destroyed first: a plain assignment would start the new one on
    // the same port while the old object still existed.
    sim.reset();
    sim = std::make_unique<SimProcess>(EightDevices());  // plugged in again
    ASSERT_TRUE(sim->ok()) << sim->error();
    EXPECT_TRUE(monitor.Round());
    EXPECT_FALSE(monitor.LineLost());
    EXPECT_TRUE(monitor.Round());
    // Two rounds of three devices. The monitor reopens the line by itself, within the first round
    // after the simulator is back.
    EXPECT_EQ(monitor.Polls(), pollsWhileAway + 6);

    const auto rows = ReadLog(dir, "bus");
    std::string kinds;
    for (const auto& row : rows)
        kinds += row[5] == "line-lost"   ? 'L'
                 : row[5] == "line-back" ? 'B'
                 : row[5] == "answered"  ? 'a'
                                         : 'x';
    // Six polls; the one that found the port gone, and the gap; six polls.
    EXPECT_EQ(kinds, "aaaaaaxLBaaaaaa");
    // 6 + 1 + 6 = 13 polls and the two gap rows make the 15 letters above.
    EXPECT_EQ(rows.size(), monitor.Polls() + 2);
    // The failure is charged to device 1, which was being polled when the port went, and not to
    // the devices that were not reached.
    EXPECT_EQ(At(monitor, 8).failures, 0U);
    EXPECT_EQ(At(monitor, 1).failures, 1U);
}

TEST_F(BusMonitorTest, ALogWhoseWriterIsKilledHoldsEveryRowWrittenAndParses) {
    SimProcess sim(EightDevices());
    ASSERT_TRUE(sim.ok()) << sim.error();
    // The pipe is how the parent learns which rows the log has taken, independently of the files
    // it reads later.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The logging process: the bus as fast as it goes, a byte to the
        // parent after every row the log has taken.
        ::close(pipe[0]);
        Commission::PortLine line(kCom);
        auto options = Monitoring();
        options.addresses = {1, 4, 6, 7, 8};
        BusMonitor monitor(line, options);
        Commission::PollLog log({dir / "bus.csv", false, 3000, true});
        monitor.SetRowSink([&](const Commission::PollRow& row) {
            // The byte is sent only after Write has succeeded, so the parent is never told of a
            // row the log did not take.
            if (log.Write(row).empty()) (void)!::write(pipe[1], "r", 1);
        });
        std::atomic<bool> never{false};
        // The flag stays false, so the child runs until it is killed. Were Run to return, _exit
        // would still keep the child out of TearDown, which removes the folder the parent reads.
        monitor.Run(never);
        ::_exit(0);
    }
    ::close(pipe[1]);
    // The parent has closed its own write end, so read returns 0 once the child is dead. Otherwise
    // the loop that collects the remaining bytes would wait forever.
    std::size_t told = 0;
    char byte = 0;
    while (told < 60 && ::read(pipe[0], &byte, 1) == 1) ++told;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Shows that the child was still logging when the signal came and had not ended by itself.
    EXPECT_TRUE(WIFSIGNALED(status));
    while (::read(pipe[0], &byte, 1) == 1) ++told;  // rows told before it died
    ::close(pipe[0]);

    std::size_t files = 0;
    const auto rows = ReadLog(dir, "bus", &files);
    EXPECT_GE(told, 60U);
    // Every row it was told of, and at most the one it was writing when killed.
    EXPECT_GE(rows.size(), told);
    // The kill can fall between writing a row and sending its byte, which leaves one row the
    // parent was not told of.
    EXPECT_LE(rows.size(), told + 1);
    EXPECT_GE(files, 2U);
    for (const auto& row : rows)
        EXPECT_NE(std::string("1 4 6 7 8").find(row[1]), std::string::npos) << row[1];
}

}  // namespace

namespace {

TEST_F(BusMonitorTest, ADeviceWithDropoutsIsAwayPartOfTheTimeAtTheCycleSet) {
    SimProcess sim({kCom, 1, {"--device", "1@115200n,dropout=300/150", "--device", "2@115200n"}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    Commission::PortLine line(kCom);
    auto options = Monitoring();
    options.addresses = {1, 2};
    options.cycle = std::chrono::milliseconds(30);
    BusMonitor monitor(line, options);
    std::atomic<bool> cancel{false};
    monitor.Run(cancel, 40);  // 1.2 s: four dropouts of 150 ms
    const MonitoredDevice& dropping = At(monitor, 1);
    EXPECT_EQ(dropping.polls, 40U);
    // A dropout of 150 ms covers about five slots of 30 ms, so four of them make about 20 failures
    // in 40 polls. The bounds are wide because the start of the dropouts is not tied to the polls.
    EXPECT_GT(dropping.failures, 5U);
    EXPECT_LT(dropping.failures, 35U);
    // The other device must not fail at all, so the dropouts belong to device 1 and not to the
    // line.
    EXPECT_EQ(At(monitor, 2).failures, 0U) << At(monitor, 2).lastCause;
}

}  // namespace
