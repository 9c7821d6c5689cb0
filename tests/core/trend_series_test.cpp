// The trend of the monitored reading: points and gaps from the monitoring
// poll's records, the time window and its figures, the axis ticks, the CSV.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commission/TrendSeries.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"

namespace {

using Commission::TrendSeries;
using Modbus::Outcome;
using Modbus::TrafficEntry;
using namespace std::chrono_literals;

const Commission::TimePoint kT0 = Commission::TimePoint(std::chrono::seconds(1'700'000'000));

// The monitoring poll (registers 2..4) with an answer of unit 5 (KPA), 2
// places and the value given (or the unit and places given).
TrafficEntry Poll(Commission::TimePoint time, std::int16_t value, Outcome cause = Outcome::Answered,
                  std::uint8_t unit = 5, std::uint8_t places = 2) {
    TrafficEntry r;
    r.time = time;
    r.origin = Modbus::kPollOrigin;
    r.slave = 1;
    r.function = 3;
    r.request = {0x01, 0x03, 0x00, 0x02, 0x00, 0x03, 0xA4, 0x0B};
    r.cause = cause;
    if (cause == Outcome::Answered) {
        const auto v = static_cast<std::uint16_t>(value);
        r.response = {0x01,
                      0x03,
                      0x06,
                      0x00,
                      unit,
                      0x00,
                      places,
                      static_cast<std::uint8_t>(v >> 8),
                      static_cast<std::uint8_t>(v & 0xFF),
                      0,
                      0};
    }
    return r;
}

TEST(TrendSeries, PollsBecomePointsFailedPollsGapsOtherExchangesNothing) {
    TrendSeries trend;
    EXPECT_TRUE(trend.Feed(Poll(kT0, 12345)));
    EXPECT_TRUE(trend.Feed(Poll(kT0 + 1200ms, 0, Outcome::NoAnswer)));
    EXPECT_TRUE(trend.Feed(Poll(kT0 + 2400ms, -250)));

    TrafficEntry button = Poll(kT0 + 3s, 1);
    button.origin = "读数据";
    EXPECT_FALSE(trend.Feed(button));
    TrafficEntry otherRead = Poll(kT0 + 3s, 1);
    otherRead.request = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
    EXPECT_FALSE(trend.Feed(otherRead));

    const auto& points = trend.Points();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(*points[0].value, 123.45);
    EXPECT_EQ(points[0].unit, "KPA");
    EXPECT_FALSE(points[1].value.has_value());
    EXPECT_EQ(points[1].unit, "KPA");  // a gap keeps the unit of the series
    EXPECT_DOUBLE_EQ(*points[2].value, -2.5);
    EXPECT_EQ(trend.Unit(), "KPA");
    EXPECT_EQ(trend.Decimals(), 2);
}

TEST(TrendSeries, WindowFiguresAndTheHourKept) {
    TrendSeries trend;
    // One poll a minute for 90 minutes, values 0..89, minute 85 failed.
    for (int m = 0; m < 90; ++m)
        trend.Feed(Poll(kT0 + std::chrono::minutes(m), static_cast<std::int16_t>(m * 100),
                        m == 85 ? Outcome::NoAnswer : Outcome::Answered));
    // Older than an hour before the newest point is gone.
    EXPECT_EQ(trend.Points().front().time, kT0 + 29min);
    EXPECT_EQ(trend.Points().size(), 61u);

    const auto end = kT0 + 89min;
    const struct {
        std::chrono::seconds span;
        std::size_t points, gaps;
        double min, max;
    } cases[] = {{1min, 2, 0, 88, 89}, {10min, 11, 1, 79, 89}, {60min, 61, 1, 29, 89}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span.count());
        const auto s = trend.Summarize(end, c.span);
        EXPECT_EQ(s.points, c.points);
        EXPECT_EQ(s.gaps, c.gaps);
        EXPECT_DOUBLE_EQ(*s.min, c.min);
        EXPECT_DOUBLE_EQ(*s.max, c.max);
        EXPECT_DOUBLE_EQ(*s.current, 89);
    }
    // A window holding only a failed poll has no figures but the gap.
    const auto failed = trend.Summarize(kT0 + 85min + 30s, 30s);
    EXPECT_EQ(failed.gaps, 1u);
    EXPECT_FALSE(failed.current.has_value());
    EXPECT_FALSE(failed.min.has_value());
}

// A change of unit or decimal places, and a restart of the monitoring, begin
// a segment; a failed poll only breaks the line (a new run). The figures
// cover the newest segment only, never mixing units.
TEST(TrendSeries, SegmentsNeverMixUnitsPlacesOrStretchesOfMonitoring) {
    enum Step { KpaValue, BarValue, ThreePlaces, Failed, Restart };
    const struct {
        std::vector<Step> steps;
        std::vector<std::uint32_t> segments, runs;  // of the points, in order
        Commission::SegmentStart newestWhy;
    } cases[] = {
        {{KpaValue, KpaValue, BarValue, BarValue},
         {1, 1, 2, 2},
         {1, 1, 2, 2},
         Commission::SegmentStart::Unit},
        {{KpaValue, ThreePlaces}, {1, 2}, {1, 2}, Commission::SegmentStart::Decimals},
        {{KpaValue, Failed, KpaValue}, {1, 1, 1}, {1, 1, 2}, Commission::SegmentStart::First},
        {{KpaValue, Restart, KpaValue, KpaValue},
         {1, 2, 2},
         {1, 2, 2},
         Commission::SegmentStart::Restart},
        // The first poll after the restart fails: the gap is in the new segment.
        {{KpaValue, Restart, Failed, KpaValue},
         {1, 2, 2},
         {1, 1, 2},
         Commission::SegmentStart::Restart},
        // Failed polls keep the unit; the value after them in another unit still begins one.
        {{KpaValue, Failed, BarValue}, {1, 1, 2}, {1, 1, 2}, Commission::SegmentStart::Unit},
        // A series that begins with failed polls takes its first value's unit.
        {{Failed, BarValue, BarValue}, {1, 1, 1}, {0, 1, 1}, Commission::SegmentStart::First},
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        TrendSeries trend;
        auto time = kT0;
        for (const Step step : cases[c].steps) {
            if (step == Restart) {
                trend.Restart();
                continue;
            }
            time += 1200ms;
            if (step == Failed) trend.Feed(Poll(time, 0, Outcome::NoAnswer));
            if (step == KpaValue) trend.Feed(Poll(time, 5301));
            if (step == BarValue) trend.Feed(Poll(time, 53, Outcome::Answered, 7, 2));
            if (step == ThreePlaces) trend.Feed(Poll(time, 5301, Outcome::Answered, 5, 3));
        }
        std::vector<std::uint32_t> segments, runs;
        for (const auto& point : trend.Points()) {
            segments.push_back(point.segment);
            runs.push_back(point.run);
        }
        EXPECT_EQ(segments, cases[c].segments);
        EXPECT_EQ(runs, cases[c].runs);
        EXPECT_EQ(trend.Segments().back().why, cases[c].newestWhy);
        EXPECT_EQ(trend.Segments().back().unit, trend.Unit());
    }

    // 53.01 KPA, then 0.53 bar: the figures are the bar segment's, and say since when.
    TrendSeries trend;
    trend.Feed(Poll(kT0, 5301));
    trend.Feed(Poll(kT0 + 1200ms, 5250));
    trend.Feed(Poll(kT0 + 2400ms, 53, Outcome::Answered, 7, 2));
    trend.Feed(Poll(kT0 + 3600ms, 51, Outcome::Answered, 7, 2));
    const auto s = trend.Summarize(kT0 + 3600ms, 60s);
    EXPECT_EQ(s.points, 4u);
    EXPECT_EQ(s.unit, "bar");
    EXPECT_DOUBLE_EQ(*s.max, 0.53);
    EXPECT_DOUBLE_EQ(*s.min, 0.51);
    EXPECT_DOUBLE_EQ(*s.current, 0.51);
    ASSERT_TRUE(s.since.has_value());
    EXPECT_EQ(*s.since, kT0 + 2400ms);
    // A window with the newest segment only does not say since when.
    EXPECT_FALSE(trend.Summarize(kT0 + 3600ms, 1s).since.has_value());
    // Nor does a series of one segment.
    TrendSeries one;
    one.Feed(Poll(kT0, 5301));
    one.Feed(Poll(kT0 + 1200ms, 5250));
    EXPECT_FALSE(one.Summarize(kT0 + 1200ms, 60s).since.has_value());
    EXPECT_DOUBLE_EQ(*one.Summarize(kT0 + 1200ms, 60s).max, 53.01);
}

// Reduced to pixel columns: at most one entry per column and run, with the
// column's first, last, smallest and largest value; failed polls as columns;
// the nearest points outside the range come along (a line towards them
// crosses it).
TEST(TrendSeries, ColumnsHoldOneEntryPerColumnAndRun) {
    TrendSeries trend;
    // 10 readings a second for 5 s, alternating 100 +- s, a failed poll at 2.55 s.
    for (int i = 0; i < 50; ++i) {
        const auto time = kT0 + std::chrono::milliseconds(100 * i + 50);
        if (i == 25) {
            trend.Feed(Poll(time, 0, Outcome::NoAnswer));
            continue;
        }
        const int second = i / 10;
        trend.Feed(Poll(time, static_cast<std::int16_t>(10000 + (i % 2 ? second : -second))));
    }
    const Commission::ColumnScale scale{kT0, std::chrono::milliseconds(1000)};
    EXPECT_EQ(scale.ColumnOf(kT0 + 999ms), 0);
    EXPECT_EQ(scale.ColumnOf(kT0 - 1ms), -1);
    const Commission::TrendColumns columns = trend.Columns(scale, 1, 3);
    struct Expected {
        std::int64_t column;
        std::uint32_t run;
        double first, last, min, max;
    };
    const std::vector<Expected> expected = {
        {0, 1, 100.00, 100.00, 100.00, 100.00},  // the last point before column 1
        {1, 1, 99.99, 100.01, 99.99, 100.01},
        {2, 1, 99.98, 99.98, 99.98, 100.02},  // up to the failed poll
        {2, 2, 99.98, 100.02, 99.98, 100.02},
        {3, 2, 99.97, 100.03, 99.97, 100.03},
        {4, 2, 99.96, 99.96, 99.96, 99.96},  // the first point after column 3
    };
    ASSERT_EQ(columns.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = columns.entries[i];
        EXPECT_EQ(e.column, expected[i].column);
        EXPECT_EQ(e.run, expected[i].run);
        EXPECT_DOUBLE_EQ(e.first, expected[i].first);
        EXPECT_DOUBLE_EQ(e.last, expected[i].last);
        EXPECT_DOUBLE_EQ(e.min, expected[i].min);
        EXPECT_DOUBLE_EQ(e.max, expected[i].max);
    }
    EXPECT_EQ(columns.gaps, std::vector<std::int64_t>{2});
    // A column range before the data holds only the first point after it.
    EXPECT_EQ(trend.Columns(scale, -10, -5).entries.size(), 1u);
}

TEST(NiceAxis, CleanTicksAroundTheData) {
    const struct {
        double min, max;
        std::vector<double> ticks;
        int decimals;
    } cases[] = {
        {0, 10, {0, 2, 4, 6, 8, 10}, 0},
        {0.13, 0.87, {0, 0.2, 0.4, 0.6, 0.8, 1.0}, 1},
        {-3.7, 12.2, {-5, 0, 5, 10, 15}, 0},
        {123.45, 123.45, {110, 115, 120, 125, 130, 135}, 0},  // a flat line
        {0, 0, {-1, -0.5, 0, 0.5, 1}, 1},
        {99.91, 100.07, {99.9, 99.95, 100, 100.05, 100.1}, 2},
        {-20000, 32767, {-20000, 0, 20000, 40000}, 0},
        {12, 3, {2, 4, 6, 8, 10, 12}, 0},  // given the wrong way round
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + " .. " + std::to_string(c.max));
        const Commission::Axis axis = Commission::NiceAxis(c.min, c.max, 6);
        EXPECT_EQ(axis.ticks, c.ticks);  // exact: no drift from adding steps
        EXPECT_EQ(axis.decimals, c.decimals);
        EXPECT_LE(axis.low, std::min(c.min, c.max));
        EXPECT_GE(axis.high, std::max(c.min, c.max));
    }
    const Commission::Axis axis = Commission::NiceAxis(-1, 1, 6);
    EXPECT_EQ(Commission::TickText(axis, -0.0), "0.0");
    EXPECT_EQ(Commission::TickText(axis, -0.4), "-0.4");
}

TEST(TrendSeries, CsvHasOneRowPerPollWithGapsEmpty) {
    TrendSeries trend;
    trend.Feed(Poll(kT0, 12345));
    trend.Feed(Poll(kT0 + 1200ms, 0, Outcome::BadCrc));
    const std::string csv = Commission::TrendCsv({trend.Points().begin(), trend.Points().end()});
    EXPECT_EQ(csv, "\xEF\xBB\xBF时间,数值,单位,状态\r\n" + Modbus::IsoLocalTimeText(kT0) +
                       ",123.45,KPA,正常\r\n" + Modbus::IsoLocalTimeText(kT0 + 1200ms) +
                       ",,KPA,读取失败\r\n");
}

}  // namespace
