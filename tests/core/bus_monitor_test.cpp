// The bus monitor over a scripted line: its trend stays bounded however fast
// it polls, a line that will not open is one gap until it does, and a round
// that outlasts its cycle skips the slots it missed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "commission/BusMonitor.h"
#include "modbus/Codec.h"
#include "tests/support/FakeToolkit.h"
#include "transmitter/Presentation.h"

namespace {

using Commission::BusMonitor;
using Commission::PollRow;
using Commission::PollRowKind;
using Modbus::Outcome;
using namespace std::chrono_literals;

// Every device answers unit 5, 2 places and a value; opening can be refused.
class AnsweringLine : public Commission::SearchLine {
  public:
    bool opens = true;
    int configures = 0;
    std::chrono::milliseconds delay{0};
    std::function<void()> during;  // runs while the answer is awaited

    bool Configure(const Commission::LineSetting&) override {
        ++configures;
        return opens;
    }
    Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request,
                                    const Modbus::ExchangeTimeouts&) override {
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        if (during) during();
        Modbus::ExchangeReport report;
        report.outcome = Outcome::Answered;
        report.answer = {request[0], 3, 6, 0, 5, 0, 2, 0x13, 0x88};  // 50.00
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        Modbus::Crc16(report.answer, static_cast<std::int16_t>(report.answer.size()), lo, hi);
        report.answer.insert(report.answer.end(), {lo, hi});
        return report;
    }
    void Drain(std::chrono::milliseconds, std::chrono::milliseconds) override {}
};

Commission::BusMonitorOptions Options(std::vector<int> addresses) {
    Commission::BusMonitorOptions options;
    options.addresses = std::move(addresses);
    options.cycle = 0ms;
    return options;
}

TEST(BusMonitor, TrendTakesOnePointPerStepAndKeepsOnlyItsSpan) {
    TestSupport::FakeToolkit toolkit;
    AnsweringLine line;
    auto options = Options({1, 2});
    options.trendKept = std::chrono::minutes(10);
    BusMonitor monitor(line, options);
    auto now = std::chrono::system_clock::now();
    monitor.SetWallClock([&] { return now; });
    // Two hours of rounds every 100 ms.
    for (int i = 0; i < 72000; ++i) {
        ASSERT_TRUE(monitor.Round());
        now += 100ms;
    }
    for (const auto& device : monitor.Devices()) {
        EXPECT_EQ(device.polls, 72000U);
        EXPECT_EQ(device.reading, Transmitter::FormatReading(5000, 2, Transmitter::UnitText(5)));
        EXPECT_LE(device.trend.Points().size(), 601U);
        EXPECT_GE(device.trend.Points().size(), 599U);
        EXPECT_EQ(device.min, 50.0);
        EXPECT_EQ(device.max, 50.0);
    }
}

// A poll's row is stamped when its request went out, as rs485ctl's and the
// form's log rows are (the answer may come a wait later); the device's last
// good time is when its answer came.
TEST(BusMonitor, ARowIsStampedWhenItsRequestWentOut) {
    TestSupport::FakeToolkit toolkit;
    AnsweringLine line;
    BusMonitor monitor(line, Options({3}));
    auto now = std::chrono::system_clock::now();
    const auto sent = now;
    line.during = [&] { now += 400ms; };
    monitor.SetWallClock([&] { return now; });
    std::vector<PollRow> rows;
    monitor.SetRowSink([&](const PollRow& row) { rows.push_back(row); });
    ASSERT_TRUE(monitor.Round());
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].time, sent);
    EXPECT_EQ(monitor.Devices()[0].lastGood, sent + 400ms);
}

TEST(BusMonitor, ALineThatWillNotOpenIsOneGapUntilItOpens) {
    TestSupport::FakeToolkit toolkit;
    AnsweringLine line;
    line.opens = false;
    BusMonitor monitor(line, Options({7}));
    std::vector<PollRowKind> kinds;
    monitor.SetRowSink([&](const PollRow& row) { kinds.push_back(row.kind); });
    EXPECT_FALSE(monitor.Round());
    EXPECT_FALSE(monitor.Round());
    EXPECT_TRUE(monitor.LineLost());
    EXPECT_EQ(monitor.Polls(), 0U);
    line.opens = true;
    EXPECT_TRUE(monitor.Round());
    EXPECT_TRUE(monitor.Round());
    EXPECT_EQ(line.configures, 3) << "opened once it could, not again each round";
    EXPECT_EQ(kinds, (std::vector<PollRowKind>{PollRowKind::LineLost, PollRowKind::LineBack,
                                               PollRowKind::Poll, PollRowKind::Poll}));
}

TEST(BusMonitor, ARoundLongerThanTheCycleSkipsTheSlotsItMissedInsteadOfABurst) {
    TestSupport::FakeToolkit toolkit;
    AnsweringLine line;
    line.delay = 250ms;  // one device, a round of 250 ms at least, slots of 100 ms
    auto options = Options({1});
    options.cycle = 100ms;
    BusMonitor monitor(line, options);
    std::atomic<bool> cancel{false};
    monitor.Run(cancel, 4);
    EXPECT_EQ(monitor.Rounds(), 4U);
    // Each round after the first starts at a slot boundary: at least two of
    // the 100 ms slots went by during each 250 ms round before it.
    EXPECT_GE(monitor.SkippedSlots(), 6U);
}

}  // namespace
