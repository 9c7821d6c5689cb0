// The monitored reading over time, as the trend shows it: one point per poll
// of the window's monitoring (a failed poll is a gap), the last hour kept, in
// segments of one unit and number of decimal places each (a restart of the
// monitoring begins one too), the figures of a time window, the points of a
// time range reduced to one entry per pixel column, an axis with clean tick
// values, and a CSV export. Fed from the traffic history, so it polls nothing
// of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "modbus/TrafficLog.h"

namespace Commission {

using TimePoint = std::chrono::system_clock::time_point;

inline constexpr std::chrono::minutes kTrendKept{60};

struct TrendPoint {
    TimePoint time{};
    std::optional<double> value;  // none: the poll failed (a gap)
    std::int16_t raw = 0;         // the value register as read
    std::int16_t decimals = 0;
    std::string unit;
    // Numbered from 1 as added: a segment holds one unit and one number of
    // decimal places and one stretch of monitoring; a run is the points a line
    // joins (it ends at a failed poll and with its segment).
    std::uint32_t segment = 0;
    std::uint32_t run = 0;
};

// Why a segment began.
enum class SegmentStart { First, Unit, Decimals, Restart };

struct TrendSegment {
    std::uint32_t id = 0;
    TimePoint start{};  // its first point's time
    std::string unit;   // of its values (of the segment before while it has none)
    std::int16_t decimals = 0;
    SegmentStart why = SegmentStart::First;
};

struct TrendSummary {
    std::size_t points = 0;  // in the window, gaps included
    std::size_t gaps = 0;
    std::optional<double> current;  // the newest point's value (none after a failed poll)
    // Over the values of the newest segment with a value in the window only,
    // so that they never mix units or places.
    std::optional<double> min;
    std::optional<double> max;
    std::string unit;  // of min and max ("" without a value)
    std::int16_t decimals = 0;
    // That segment's start, when it began inside the window (the window shows
    // older segments too).
    std::optional<TimePoint> since;
};

// Pixel columns of equal duration counted from an origin: column n covers
// [origin + n * width, origin + (n + 1) * width).
struct ColumnScale {
    TimePoint origin{};
    std::chrono::duration<double, std::milli> width{1000};
    std::int64_t ColumnOf(TimePoint time) const;
    TimePoint StartOf(std::int64_t column) const;
};

// The values of one run within one pixel column.
struct TrendColumn {
    std::int64_t column = 0;
    std::uint32_t segment = 0;
    std::uint32_t run = 0;
    double first = 0, last = 0, min = 0, max = 0;
};

// The points of a range of columns as a plot draws them: at most one entry
// per column and run, in time order, each joined to the one before it when
// both have the same run; the entries are those of the range plus the nearest
// point on either side outside it (a line towards it crosses the range). gaps
// are the columns of failed polls in the range.
struct TrendColumns {
    std::vector<TrendColumn> entries;
    std::vector<std::int64_t> gaps;
};

class TrendSeries {
  public:
    explicit TrendSeries(std::chrono::seconds kept = kTrendKept);

    void AddValue(TimePoint time, std::int16_t raw, std::int16_t decimals, std::string unit);
    void AddGap(TimePoint time);
    // A point as given (value, unit and places; its segment and run are set here).
    void AddPoint(TrendPoint point);
    // The monitoring (re)started: the next point begins a new segment, so the
    // line never joins readings across a stop.
    void Restart() { restart_ = true; }
    // Takes a record of the monitoring poll (origin Modbus::kPollOrigin): an
    // answered read of unit, decimal places and value becomes a point, any
    // other outcome a gap. False for every other record.
    bool Feed(const Modbus::TrafficEntry& record);
    void Clear();

    const std::deque<TrendPoint>& Points() const { return points_; }
    // The segments of the points kept, oldest first.
    const std::deque<TrendSegment>& Segments() const { return segments_; }
    const TrendSegment* Segment(std::uint32_t id) const;
    // Points ever added (a clear does not reset it): a view tells new points by it.
    std::uint64_t Added() const { return added_; }
    // The points within [end - span, end], oldest first.
    std::vector<TrendPoint> Window(TimePoint end, std::chrono::seconds span) const;
    TrendSummary Summarize(TimePoint end, std::chrono::seconds span) const;
    // The points of columns [first, last] of scale, reduced (see TrendColumns).
    TrendColumns Columns(const ColumnScale& scale, std::int64_t first, std::int64_t last) const;
    // Index of the first point at or after time (Points().size() if none).
    std::size_t IndexAt(TimePoint time) const;

    // The newest value's unit and decimal places ("" and 0 before the first value).
    std::string Unit() const;
    std::int16_t Decimals() const;

  private:
    void Add(TrendPoint point);

    std::chrono::seconds kept_;
    std::deque<TrendPoint> points_;
    std::deque<TrendSegment> segments_;
    bool restart_ = false;
    bool segmentHasValue_ = false;  // the newest segment holds a value
    std::uint32_t run_ = 0;
    std::uint32_t nextSegment_ = 1;
    std::uint64_t added_ = 0;
};

// value / 10^decimals; none for decimal places that give no finite scale.
std::optional<double> Scaled(std::int16_t raw, std::int16_t decimals);

// An axis through [min, max] with tick steps of 1, 2 or 5 times a power of
// ten, at most maxTicks ticks, its ends on ticks. A flat series gets a span
// around its value.
struct Axis {
    double low = 0;
    double high = 1;
    double step = 1;
    std::vector<double> ticks;
    int decimals = 0;  // places a tick label needs
};
Axis NiceAxis(double min, double max, int maxTicks = 6);
// A tick value with the axis's places: "0.25", "-10", never "-0".
std::string TickText(const Axis& axis, double value);

// One row per point: UTF-8 with a byte-order mark, time to the millisecond,
// value with its places (empty for a gap), unit, state.
std::string TrendCsv(const std::vector<TrendPoint>& points);

}  // namespace Commission
