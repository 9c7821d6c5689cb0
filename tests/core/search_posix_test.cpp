// The device search against several simulated transmitters on one line.
// Searches are kept small (a few addresses, rates and parities) so that each
// takes a second or two; the benchmark runs the full ones. Even parity is left
// out: on a pseudo-terminal it cannot be told from none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commission/PortLine.h"
#include "commission/Search.h"
#include "modbus/MasterExchange.h"
#include "serial/HartDll.h"
#include "tests/support/FakeToolkit.h"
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
    // The probe of 4 waits 38 ms at 9600 baud; its answer starts 60 ms late,
    // inside the probe of 5.
    Bus bus({"4@9600n:late:60"});
    Commission::SearchOptions options = SmallSearch({3, 4, 5, 6});
    options.bauds = {9600};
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
