// The monitored reading over time, as the trend shows it: one point per poll
// of the window's monitoring (a failed poll is a gap), the last hour kept, the
// figures of a time window, an axis with clean tick values, and a CSV export.
// Fed from the traffic history, so it polls nothing of its own.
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
};

struct TrendSummary {
    std::size_t points = 0;  // in the window, gaps included
    std::size_t gaps = 0;
    std::optional<double> current;  // the newest point's value (none after a failed poll)
    std::optional<double> min;
    std::optional<double> max;
};

class TrendSeries {
  public:
    explicit TrendSeries(std::chrono::seconds kept = kTrendKept);

    void AddValue(TimePoint time, std::int16_t raw, std::int16_t decimals, std::string unit);
    void AddGap(TimePoint time);
    // Takes a record of the monitoring poll (origin Modbus::kPollOrigin): an
    // answered read of unit, decimal places and value becomes a point, any
    // other outcome a gap. False for every other record.
    bool Feed(const Modbus::ExchangeRecord& record);
    void Clear() { points_.clear(); }

    const std::deque<TrendPoint>& Points() const { return points_; }
    // The points within [end - span, end], oldest first.
    std::vector<TrendPoint> Window(TimePoint end, std::chrono::seconds span) const;
    TrendSummary Summarize(TimePoint end, std::chrono::seconds span) const;

    // The newest point's unit and decimal places ("" and 0 before the first value).
    std::string Unit() const;
    std::int16_t Decimals() const;

  private:
    void Add(TrendPoint point);

    std::chrono::seconds kept_;
    std::deque<TrendPoint> points_;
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
