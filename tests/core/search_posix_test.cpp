// The device search against several simulated transmitters on one line.
// Searches are kept small (a few addresses, rates and parities) so that each
// takes a second or two; the benchmark runs the full ones. Even parity is left
// out: on a pseudo-terminal it cannot be told from none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commission/FoundDevices.h"
#include "commission/PortLine.h"
#include "commission/Search.h"
#include "modbus/MasterExchange.h"
#include "serial/HartDll.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/Pty.h"
#include "tests/support/SimProcess.h"

namespace {

using Commission::Found;
using Commission::LineSetting;
using Commission::Parity;
using TestSupport::SimOptions;
using TestSupport::SimProcess;
using namespace std::chrono_literals;

// One simulator per test: its devices are the test's subject.
struct Bus {
    explicit Bus(const std::vector<std::string>& devices) : sim(Options(devices)) {}
    static SimOptions Options(const std::vector<std::string>& devices) {
        SimOptions options{12, 1, {}};
        for (const std::string& device : devices) {
            options.extraArgs.push_back("--device");
            options.extraArgs.push_back(device);
        }
        return options;
    }
    SimProcess sim;
};

Commission::SearchOptions SmallSearch(std::vector<int> addresses) {
    Commission::SearchOptions options;
    options.addresses = std::move(addresses);
    options.bauds = {9600, 19200, 115200};
    options.parities = {Parity::None, Parity::Odd};
    return options;
}

// address, rate, parity letter, exception code (0: answered), registers read
using Seen = std::tuple<int, std::uint32_t, char, int, std::vector<std::int16_t>>;

std::vector<Seen> Sorted(const std::vector<Found>& found) {
    std::vector<Seen> seen;
    for (const Found& f : found)
        seen.emplace_back(f.address, f.setting.baud, Commission::ParityLetter(f.setting.parity),
                          f.exception ? f.exceptionCode : 0, f.registers);
    std::sort(seen.begin(), seen.end());
    return seen;
}

class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override { HartDll::ResetForTests(); }
    void TearDown() override { HartDll::ResetForTests(); }

    Commission::SearchSummary Run(SimProcess& sim, const Commission::SearchOptions& options,
                                  const std::atomic<bool>* cancel = nullptr) {
        EXPECT_TRUE(sim.ok()) << sim.error();
        Commission::PortLine line(sim.comNumber());
        Commission::SearchCallbacks callbacks;
        callbacks.found = [this](const Found& f) { told.push_back(f); };
        callbacks.progress = [this](const Commission::Progress& p) { progress.push_back(p); };
        return Commission::Search(line, options, callbacks, cancel);
    }

    TestSupport::FakeToolkit toolkit;
    std::vector<Found> told;
    std::vector<Commission::Progress> progress;
};

TEST_F(SearchTest, FindsEveryDeviceAtItsSettingsAndOneThatOnlyAnswersExceptions) {
    Bus bus({"1@9600n", "7@19200o", "3@115200n", "10@9600o:exception:4", "5@2400n"});
    const auto summary = Run(bus.sim, SmallSearch({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    const std::vector<Seen> expected = {
        {1, 9600, 'n', 0, {1, 3}},
        {3, 115200, 'n', 0, {3, 7}},
        {7, 19200, 'o', 0, {7, 4}},
        {10, 9600, 'o', 4, {}},
    };
    EXPECT_EQ(Sorted(summary.found), expected);
    EXPECT_EQ(Sorted(told), expected);  // each told as it was found
    EXPECT_EQ(summary.garbled, 0u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().done, progress.back().total);
    EXPECT_EQ(progress.back().total, 10u * 3 * 2);
    EXPECT_FALSE(summary.cancelled);
}

TEST_F(SearchTest, FindsNoneWhenNobodyListensAtTheSettingsSearched) {
    Bus bus({"1@2400n", "2@9600o"});
    Commission::SearchOptions options = SmallSearch({1, 2, 3});
    options.parities = {Parity::None};
    const auto summary = Run(bus.sim, options);
    EXPECT_TRUE(summary.found.empty());
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(summary.probes, 3u * 3);  // each once, no second tries
    EXPECT_EQ(progress.back().done, progress.back().total);
}

// Lines of real adapters: the echo of a two-wire one under each echo mode, a
// USB latency timer within the search's margin, a turnaround beyond it, noise
// between frames.
struct LineCase {
    const char* name;
    std::vector<std::string> line;  // the simulator's options
    SerialPort::EchoMode echo;
    bool finds;
    bool lateAnswers;  // the margin was too short for some answers
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class SearchLineTest : public SearchTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SearchLineTest, FindsTheDevicesOrSaysWhy) {
    const LineCase& c = GetParam();
    SimOptions options = Bus::Options({"3@19200o", "7@9600n"});
    options.extraArgs.insert(options.extraArgs.end(), c.line.begin(), c.line.end());
    SimProcess sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    Commission::PortLine line(sim.comNumber(), c.echo);
    const auto summary = Commission::Search(line, SmallSearch({1, 2, 3, 4, 5, 6, 7, 8}));
    if (!c.finds) {
        EXPECT_TRUE(summary.found.empty());
        // Every probe, and nothing else, failed on the echo: no second tries.
        EXPECT_EQ(summary.echoFailures, summary.probes);
        EXPECT_EQ(summary.probes, 8u * 3 * 2);
        return;
    }
    const std::vector<Seen> expected = {{3, 19200, 'o', 0, {3, 4}}, {7, 9600, 'n', 0, {7, 3}}};
    EXPECT_EQ(Sorted(summary.found), expected);
    EXPECT_EQ(summary.echoFailures, 0u);
    EXPECT_EQ(summary.lateAnswers > 0, c.lateAnswers) << summary.lateAnswers;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SearchLineTest,
    ::testing::Values(
        LineCase{"EchoAuto", {"--line-echo"}, SerialPort::EchoMode::Auto, true, false},
        LineCase{"EchoOn", {"--line-echo"}, SerialPort::EchoMode::On, true, false},
        LineCase{"EchoOff", {"--line-echo"}, SerialPort::EchoMode::Off, false, false},
        LineCase{"EchoAndLatency16",
                 {"--line-echo", "--line-latency", "16"},
                 SerialPort::EchoMode::Auto,
                 true,
                 false},
        LineCase{"Latency16", {"--line-latency", "16"}, SerialPort::EchoMode::Off, true, false},
        // 40 ms exceed the 20 ms margin: the late answers are told apart
        // and their devices probed again with a longer wait.
        LineCase{
            "SlowTurnaround", {"--line-turnaround", "40"}, SerialPort::EchoMode::Off, true, true},
        LineCase{
            "NoiseBetweenFrames", {"--line-noise", "3"}, SerialPort::EchoMode::Off, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SearchTest, ASlowLineBehindAUsbLatencyTimerIsWaitedForItsFrameEndSilence) {
    // The device takes the request only after its wire time and the silence
    // of 3.5 characters that ends it (16 ms at 2400 baud), and the adapter
    // hands its answer over 16 ms late: together past the 20 ms margin alone.
    SimOptions options = Bus::Options({"2@2400o"});
    for (const char* option : {"--pace-requests", "--line-echo", "--line-latency", "16"})
        options.extraArgs.push_back(option);
    SimProcess sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    Commission::PortLine line(sim.comNumber(), SerialPort::EchoMode::Auto);
    Commission::SearchOptions search = SmallSearch({1, 2, 3});
    search.bauds = {2400};
    search.parities = {Parity::Odd};
    const auto summary = Commission::Search(line, search);
    EXPECT_EQ(Sorted(summary.found), (std::vector<Seen>{{2, 2400, 'o', 0, {2, 1}}}));
    EXPECT_EQ(summary.lateAnswers, 0u);
}

TEST_F(SearchTest, TwoAtOneAddressAreBothFoundAtTheirOwnSettingsAndCollideAtOne) {
    Bus bus({"5@9600n", "5@19200o", "6@9600n", "6@9600n"});
    const auto summary = Run(bus.sim, SmallSearch({5, 6}));
    const std::vector<Seen> expected = {
        {5, 9600, 'n', 0, {5, 3}},
        {5, 19200, 'o', 0, {5, 4}},
    };
    EXPECT_EQ(Sorted(summary.found), expected);
    // The pair at address 6 answer at once: garbage, twice, and no device.
    ASSERT_EQ(summary.collisions.size(), 1u);
    EXPECT_EQ(summary.collisions[0].address, 6);
    EXPECT_EQ(summary.collisions[0].setting, (LineSetting{9600, Parity::None}));
    EXPECT_GE(summary.garbled, 2u);
}

TEST_F(SearchTest, LateAnswerIsNeverTakenForTheNextProbesAndItsDeviceIsFoundAfterAll) {
    // At 1200 baud a probe waits 191 ms and an answer takes 75 ms on the wire.
    // The device reads the probe of 4 20 ms after it (its frame-end silence)
    // and answers 230 ms later: the answer lies in the middle of the probe of
    // 5, some 57 ms from either end of it, and the second probe of 4 waits its
    // measured lateness on top, about 140 ms more than the answer needs. So
    // a simulator or a search slowed by a busy machine still lands the late
    // answer inside one probe, not across a probe's end (where it would be
    // garbage, not a late answer) nor past the second probe of its device.
    Bus bus({"4@1200n:late:230"});
    Commission::SearchOptions options = SmallSearch({3, 4, 5, 6});
    options.bauds = {1200};
    options.parities = {Parity::None};
    const auto summary = Run(bus.sim, options);
    ASSERT_EQ(summary.found.size(), 1u);
    EXPECT_EQ(summary.found[0].address, 4);
    EXPECT_GE(summary.lateAnswers, 1u);
}

// The port line, noting exchanges begun after the search was told to stop.
class WatchedLine : public Commission::PortLine {
  public:
    WatchedLine(std::int32_t port, const std::atomic<bool>& cancel)
        : PortLine(port), cancel_(cancel) {}
    Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request,
                                    const Modbus::ExchangeTimeouts& timeouts) override {
        if (cancel_) ++afterCancel;
        return PortLine::Exchange(request, timeouts);
    }
    int afterCancel = 0;

  private:
    const std::atomic<bool>& cancel_;
};

TEST_F(SearchTest, CancelEndsTheSearchWithinOneProbeAndFreesThePort) {
    Bus bus({"1@9600n"});
    Commission::SearchOptions options = SmallSearch({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    std::atomic<bool> cancel{false};
    std::size_t doneAtCancel = 0;
    WatchedLine line(bus.sim.comNumber(), cancel);
    Commission::SearchCallbacks callbacks;
    callbacks.progress = [&](const Commission::Progress& p) {
        progress.push_back(p);
        if (p.done == 25 && !cancel) {  // halfway through the third setting
            doneAtCancel = p.done;
            cancel = true;
        }
    };
    const auto summary = Commission::Search(line, options, callbacks, &cancel);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(doneAtCancel, 25u);
    EXPECT_EQ(progress.back().done, doneAtCancel);
    EXPECT_EQ(line.afterCancel, 0);  // not one probe after it
    line.Close();
    EXPECT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(bus.sim.comNumber()), "9600,n,8,1"));
    HartDll::CloseComm();
}

// The port line, noting what it is asked to do after the search was told to
// stop; the first answer that is not silence stands for 取消 pressed while
// that probe was under way.
class CancelOnAnswerLine : public Commission::PortLine {
  public:
    CancelOnAnswerLine(std::int32_t port, std::atomic<bool>& cancel)
        : PortLine(port), cancel_(cancel) {}
    Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request,
                                    const Modbus::ExchangeTimeouts& timeouts) override {
        if (cancel_) ++exchangesAfterCancel;
        ++exchanges;
        Modbus::ExchangeReport report = PortLine::Exchange(request, timeouts);
        if (!report.answer.empty()) cancel_ = true;
        return report;
    }
    void Drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) override {
        if (cancel_) ++drainsAfterCancel;
        PortLine::Drain(quiet, limit);
    }
    int exchanges = 0;
    int exchangesAfterCancel = 0;
    int drainsAfterCancel = 0;

  private:
    std::atomic<bool>& cancel_;
};

// A late answer spoils a probe at 9600 baud (it comes some 300 ms after its
// request, in the eighth probe after it): cancelled right then, the search
// neither listens the line quiet nor probes again; the simulator saw exactly
// the probes sent before.
TEST_F(SearchTest, CancelledAsALateAnswerComesTheSearchStopsWithoutDrainingOrProbing) {
    Bus bus({"1@9600n:late:300"});
    ASSERT_TRUE(bus.sim.ok()) << bus.sim.error();
    Commission::SearchOptions options = SmallSearch({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    options.bauds = {9600};
    options.parities = {Parity::None};
    std::atomic<bool> cancel{false};
    CancelOnAnswerLine line(bus.sim.comNumber(), cancel);
    const auto summary = Commission::Search(line, options, {}, &cancel);
    line.Close();
    EXPECT_TRUE(summary.cancelled);
    EXPECT_TRUE(summary.found.empty());
    EXPECT_EQ(line.exchangesAfterCancel, 0);
    EXPECT_EQ(line.drainsAfterCancel, 0);
    EXPECT_EQ(bus.sim.Counter("requests"), line.exchanges);
}

// A device found as 取消 is pressed is not read any more (the search window
// reads each device it lists): not one request goes out after the cancel.
TEST_F(SearchTest, ADeviceFoundAsTheSearchIsCancelledIsNotRead) {
    Bus bus({"2@9600n"});
    ASSERT_TRUE(bus.sim.ok()) << bus.sim.error();
    Commission::SearchOptions options = SmallSearch({1, 2, 3});
    options.bauds = {9600};
    options.parities = {Parity::None};
    std::atomic<bool> cancel{false};
    Commission::PortLine line(bus.sim.comNumber());
    std::vector<Commission::FoundDevice> read;
    Commission::SearchCallbacks callbacks;
    callbacks.found = [&](const Found& found) {
        cancel = true;
        read.push_back(Commission::ReadFound(line, found, options.margin));
    };
    const auto summary = Commission::Search(line, options, callbacks, &cancel);
    line.Close();
    EXPECT_TRUE(summary.cancelled);
    ASSERT_EQ(summary.found.size(), 1u);  // the answer that came is kept
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(read[0].poll.has_value());
    EXPECT_EQ(bus.sim.Counter("requests"), 2);  // the probes of 1 and 2
}

// The port line's waits give way to a cancel between chunks: an answer that
// would come 1.5 s late, or a line that never falls quiet, do not hold it.
class LineWaitTest : public ::testing::Test {
  protected:
    void SetUp() override { HartDll::ResetForTests(); }
    void TearDown() override { HartDll::ResetForTests(); }

    // Runs wait on this thread and sets cancel 100 ms into it; how long it took.
    static std::chrono::milliseconds CancelledAfter100Ms(std::atomic<bool>& cancel,
                                                         const std::function<void()>& wait) {
        std::thread canceller([&] {
            std::this_thread::sleep_for(100ms);
            cancel = true;
        });
        const auto start = std::chrono::steady_clock::now();
        wait();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        canceller.join();
        return took;
    }

    TestSupport::FakeToolkit toolkit;
};

TEST_F(LineWaitTest, AnExchangeWaitingForALateAnswerEndsSoonAfterTheCancel) {
    SimProcess sim(SimOptions{12, 1, {"--fault", "late:1500"}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    Commission::PortLine line(sim.comNumber());
    ASSERT_TRUE(line.Configure({9600, Parity::None}));
    std::atomic<bool> cancel{false};
    line.WatchCancel(&cancel);
    const std::vector<std::uint8_t> request = Commission::PollRequest(1);
    Modbus::ExchangeReport report;
    const auto took = CancelledAfter100Ms(cancel, [&] {
        report = line.Exchange(request, Modbus::ExchangeTimeouts{3000, 50});
    });
    EXPECT_LT(took, 1000ms);  // the wait was 3 s, the answer 1.5 s away
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.outcome, Modbus::Outcome::NoAnswer);
    EXPECT_EQ(sim.Counter("requests"), 1);
}

TEST_F(LineWaitTest, DrainingALineThatNeverFallsQuietEndsSoonAfterTheCancel) {
    TestSupport::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.error();
    TestSupport::PortDir dir;
    dir.Link(12, pty.slavePath());
    Commission::PortLine line(12);
    ASSERT_TRUE(line.Configure({9600, Parity::None}));
    std::atomic<bool> cancel{false};
    line.WatchCancel(&cancel);
    std::atomic<bool> talking{true};
    std::thread chatter([&] {  // a byte every millisecond, far below the quiet time
        const std::uint8_t byte[1] = {0x55};
        while (talking) {
            (void)pty.Send(byte);
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto took = CancelledAfter100Ms(cancel, [&] { line.Drain(20ms, 3000ms); });
    talking = false;
    chatter.join();
    EXPECT_LT(took, 1000ms);  // it would listen for 3 s
}

TEST_F(SearchTest, TimeLeftFallsAsTheSearchGoes) {
    Bus bus({"9@2400n"});  // nobody at the settings searched
    Commission::SearchOptions options = SmallSearch({1, 2, 3, 4});
    options.bauds = {9600};
    Run(bus.sim, options);
    ASSERT_EQ(progress.size(), 8u);
    EXPECT_GT(progress.front().left, progress.back().left);
    EXPECT_EQ(progress.back().left, 0ms);
}

}  // namespace
