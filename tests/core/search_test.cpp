// The search's order of settings, its reaction to garbled answers and the
// list syntax, over a scripted line (no port).
#include "commission/Search.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "modbus/Codec.h"

namespace {

using Commission::LineSetting;
using Commission::Parity;
using Modbus::ExchangeReport;

std::string Name(const LineSetting& s) {
    return std::to_string(s.baud) + Commission::ParityLetter(s.parity);
}

std::vector<std::string> Names(const std::vector<LineSetting>& settings) {
    std::vector<std::string> names;
    for (const auto& s : settings) names.push_back(Name(s));
    return names;
}

// A line whose answers are scripted per setting: garbage at some, nothing elsewhere.
class ScriptedLine : public Commission::SearchLine {
  public:
    std::vector<std::string> garbledAt;
    std::vector<LineSetting> configured;

    bool Configure(const LineSetting& setting) override {
        configured.push_back(setting);
        return true;
    }
    ExchangeReport Exchange(std::span<const std::uint8_t>,
                            const Modbus::ExchangeTimeouts&) override {
        ExchangeReport report;
        report.outcome = Modbus::Outcome::NoAnswer;
        if (std::find(garbledAt.begin(), garbledAt.end(), Name(configured.back())) !=
            garbledAt.end()) {
            report.outcome = Modbus::Outcome::BadCrc;
            report.answer = {0x12, 0x34, 0x56, 0x78, 0x9A};
            report.firstByte = report.lastByte = std::chrono::microseconds(100);
        }
        return report;
    }
    void Drain(std::chrono::milliseconds, std::chrono::milliseconds) override {}
};

TEST(SearchOrderTest, CurrentSettingsFirstThenNineSixHundredWithoutParityThenTheRest) {
    Commission::SearchOptions options;
    options.bauds = {1200, 9600, 19200};
    options.parities = {Parity::None, Parity::Even};
    options.current = LineSetting{19200, Parity::Even};
    EXPECT_EQ(Names(Commission::SettingOrder(options)),
              (std::vector<std::string>{"19200e", "9600n", "9600e", "19200n", "1200n", "1200e"}));
    options.current.reset();
    options.bauds.clear();
    options.parities.clear();
    const auto all = Commission::SettingOrder(options);
    ASSERT_EQ(all.size(), 24u);
    EXPECT_EQ(Name(all[0]), "9600n");
    EXPECT_EQ(Name(all[1]), "9600e");
}

TEST(SearchOrderTest, GarbageAtOneSettingTriesItsRateThenItsNeighboursNext) {
    ScriptedLine line;
    line.garbledAt = {"38400n"};
    Commission::SearchOptions options;
    options.addresses = {1};
    options.margin = std::chrono::milliseconds(0);
    const auto summary = Commission::Search(line, options);
    const auto order = Names(line.configured);
    const auto at = std::find(order.begin(), order.end(), "38400n") - order.begin();
    ASSERT_LT(at + 6, static_cast<long>(order.size()));
    EXPECT_EQ((std::vector<std::string>(order.begin() + at + 1, order.begin() + at + 7)),
              (std::vector<std::string>{"38400e", "38400o", "57600n", "57600e", "57600o",
                                        "115200n"}));  // 57600 now ahead of 115200
    EXPECT_EQ(summary.garbled, 2u);                    // the probe and its second try
    ASSERT_EQ(summary.collisions.size(), 1u);
}

TEST(SearchOrderTest, ProbeWaitIsTheWireTimeOfRequestFrameEndAndAnswerPlusTheMargin) {
    using std::chrono::microseconds;
    // 8 + 9 bytes of 10 bits at 9600 baud: 17.709 ms, and the request's end,
    // 3.5 characters: 3.646 ms; of 11 bits at 115200: 1.624 ms, and 1.75 ms.
    EXPECT_EQ(Commission::ProbeWait({9600, Parity::None}, 2, std::chrono::milliseconds(20)),
              microseconds(17709 + 3646 + 20000));
    EXPECT_EQ(Commission::ProbeWait({115200, Parity::Odd}, 2, std::chrono::milliseconds(0)),
              microseconds(1624 + 1750));
    EXPECT_EQ(Commission::FrameEndSilence({19200, Parity::Even}), microseconds(2006));
}

// A line where nobody answers and every probe takes its wait plus a fixed
// time of its own, as a USB adapter adds: the estimate of the time left must
// follow what the probes took, at the rate being probed and at the rates still
// to come, not scale the wire times of slow rates by the fast rates' overhead.
class SlowLine : public Commission::SearchLine {
  public:
    static constexpr int kOwnMs = 20;

    bool Configure(const LineSetting&) override { return true; }
    ExchangeReport Exchange(std::span<const std::uint8_t>,
                            const Modbus::ExchangeTimeouts& timeouts) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeouts.totalMs + kOwnMs));
        ExchangeReport report;
        report.outcome = Modbus::Outcome::NoAnswer;
        return report;
    }
    void Drain(std::chrono::milliseconds, std::chrono::milliseconds) override {}
};

TEST(SearchTimeLeftTest, EstimateFollowsTheTimeTheProbesTook) {
    using Clock = std::chrono::steady_clock;
    SlowLine line;
    Commission::SearchOptions options;
    options.addresses = {1, 2, 3, 4, 5, 6};
    options.bauds = {1200, 9600};  // 9600 first: 38 ms a probe there, 162 ms at 1200
    options.parities = {Parity::None};
    options.margin = std::chrono::milliseconds(0);
    std::map<std::size_t, std::pair<Clock::time_point, std::chrono::milliseconds>> reports;
    Commission::SearchCallbacks callbacks;
    callbacks.progress = [&](const Commission::Progress& progress) {
        reports[progress.done] = {Clock::now(), progress.left};
    };
    Commission::Search(line, options, callbacks);
    const Clock::time_point end = Clock::now();
    // 9600 all done, 1200 not started; and halfway through 1200.
    for (const std::size_t done : {std::size_t{6}, std::size_t{9}}) {
        ASSERT_EQ(reports.count(done), 1u);
        const auto [at, left] = reports[done];
        const double actual = static_cast<double>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - at).count());
        EXPECT_GT(static_cast<double>(left.count()), actual * 0.8) << "after " << done;
        EXPECT_LT(static_cast<double>(left.count()), actual * 1.2) << "after " << done;
    }
    EXPECT_EQ(reports.rbegin()->second.second.count(), 0);
}

struct ListCase {
    std::string text;
    bool ok;
    std::vector<int> addresses;
};

class AddressListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(AddressListTest, RangesAndLists) {
    std::string error;
    const auto parsed = Commission::ParseAddresses(GetParam().text, error);
    ASSERT_EQ(parsed.has_value(), GetParam().ok) << error;
    if (parsed) {
        EXPECT_EQ(*parsed, GetParam().addresses);
    } else {
        EXPECT_NE(error.find(GetParam().text), std::string::npos);  // says what was wrong
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, AddressListTest,
                         ::testing::Values(ListCase{"1-3,17", true, {1, 2, 3, 17}},
                                           ListCase{"17,2,2-3", true, {2, 3, 17}},
                                           ListCase{"255", true, {255}}, ListCase{"0", false, {}},
                                           ListCase{"1-256", false, {}}, ListCase{"5-3", false, {}},
                                           ListCase{"1,,2", false, {}}, ListCase{"x", false, {}}));

TEST(SearchListTest, RatesAndParities) {
    std::string error;
    EXPECT_EQ(Commission::ParseBauds("115200,9600", error),
              (std::vector<std::uint32_t>{9600, 115200}));
    EXPECT_FALSE(Commission::ParseBauds("9601", error));
    EXPECT_EQ(Commission::ParseParities("even,n", error),
              (std::vector<Parity>{Parity::None, Parity::Even}));
    EXPECT_FALSE(Commission::ParseParities("mark", error));
}

}  // namespace
