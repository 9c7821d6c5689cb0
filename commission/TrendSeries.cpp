/*
 * Turns the monitoring poll's traffic records into points, then answers questions about them for a
 * plot. Values, gaps and ready-made points all pass through Add, which alone assigns segment and
 * run numbers and drops what has grown too old. The queries only read the points; Window,
 * Summarize and Columns find their range with IndexAt, a binary search, so points must be added in
 * time order. The free functions below the class keep no state: they choose axis ticks, format
 * their labels and write the CSV.
 */
#include "commission/TrendSeries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "modbus/Codec.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "toolkit/Text.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"

namespace Commission {
namespace {

// Slave, function and byte count (3), three registers (6) and the CRC (2).
constexpr std::size_t kPollAnswerLength = 11;  // 3 registers

// Registers follow the three header bytes, high byte first: index 2 reads bytes 7 and 8, and FF 38
// gives -200. The caller must have checked the length.
std::int16_t Register(const std::vector<std::uint8_t>& answer, std::size_t index) {
    const auto high = answer[3 + 2 * index];
    const auto low = answer[4 + 2 * index];
    return Modbus::ToSigned16(high << 8 | low);
}

}  // namespace

// 1234 with 2 places gives 12.34. The decimals come from the device, so a number outside 0 to 15
// yields no value, and AddValue then stores the point as a gap.
std::optional<double> Scaled(std::int16_t raw, std::int16_t decimals) {
    if (decimals < 0 || decimals > 15) return std::nullopt;
    return raw / std::pow(10.0, decimals);
}

// Floor, not truncation, keeps columns equally wide before the origin: with a width of 1000 ms, 1
// ms before it lies in column -1, where truncation would give 0.
std::int64_t ColumnScale::ColumnOf(TimePoint time) const {
    const std::chrono::duration<double, std::milli> since = time - origin;
    return static_cast<std::int64_t>(std::floor(since / width));
}

TimePoint ColumnScale::StartOf(std::int64_t column) const {
    return origin + std::chrono::round<TimePoint::duration>(width * static_cast<double>(column));
}

TrendSeries::TrendSeries(std::chrono::seconds kept) : kept_(kept) {}

void TrendSeries::Add(TrendPoint point) {
    const bool hasValue = point.value.has_value();
    std::optional<SegmentStart> start;
    // The first match decides. Only a value can begin a segment through its unit or places, and
    // only when the segment already holds a value to differ from; a failed poll never does.
    if (segments_.empty()) {
        start = SegmentStart::First;
    } else if (restart_) {
        start = SegmentStart::Restart;
    } else if (hasValue && segmentHasValue_) {
        const TrendSegment& current = segments_.back();
        if (point.unit != current.unit)
            start = SegmentStart::Unit;
        else if (point.decimals != current.decimals)
            start = SegmentStart::Decimals;
    }
    restart_ = false;
    if (start) {
        segments_.push_back({nextSegment_++, point.time, point.unit, point.decimals, *start});
        segmentHasValue_ = false;
    }
    TrendSegment& segment = segments_.back();
    if (hasValue && !segmentHasValue_) {
        // A segment that began with failed polls takes its first value's unit.
        segment.unit = point.unit;
        segment.decimals = point.decimals;
        segmentHasValue_ = true;
    }
    point.segment = segment.id;
    // Values share a run only if the point directly before is a value of the same segment. Value,
    // value, gap, value get runs 1, 1, 1, 2: the gap keeps the old number and the next value opens
    // a new run.
    if (hasValue) {
        const bool joins =
            !points_.empty() && points_.back().value && points_.back().segment == point.segment;
        if (!joins) ++run_;
    }
    point.run = run_;
    points_.push_back(std::move(point));
    ++added_;
    // Age is measured from the point just added, not from the clock, so without new points nothing
    // expires.
    const TimePoint oldest = points_.back().time - kept_;
    while (!points_.empty() && points_.front().time < oldest) points_.pop_front();
    // Ids rise with time, so a segment older than the first kept point's has no points left. The
    // newest one stays, as the next Add compares against it.
    while (segments_.size() > 1 && segments_.front().id < points_.front().segment)
        segments_.pop_front();
}

void TrendSeries::AddPoint(TrendPoint point) { Add(std::move(point)); }

// The run, segment and added counters go on counting, so numbers from before a clear are not given
// out again.
void TrendSeries::Clear() {
    points_.clear();
    segments_.clear();
    restart_ = false;
    segmentHasValue_ = false;
}

// Null once the segment has been dropped. The pointer ends with its segment, so it must not be
// kept across later additions or a clear.
const TrendSegment* TrendSeries::Segment(std::uint32_t id) const {
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

std::size_t TrendSeries::IndexAt(TimePoint time) const {
    const auto at = std::partition_point(points_.begin(), points_.end(),
                                         [time](const TrendPoint& p) { return p.time < time; });
    return static_cast<std::size_t>(at - points_.begin());
}

void TrendSeries::AddValue(TimePoint time, std::int16_t raw, std::int16_t decimals,
                           std::string unit) {
    TrendPoint point{time, Scaled(raw, decimals), raw, decimals, std::move(unit)};
    Add(std::move(point));
}

void TrendSeries::AddGap(TimePoint time) {
    TrendPoint gap;
    gap.time = time;
    // A gap repeats the last unit and places, so a segment that begins with failed polls has
    // something to show until its first value replaces them.
    if (!points_.empty()) {
        gap.decimals = points_.back().decimals;
        gap.unit = points_.back().unit;
    }
    Add(std::move(gap));
}

bool TrendSeries::Feed(const Modbus::TrafficEntry& record) {
    if (record.origin != Modbus::kPollOrigin) return false;
    constexpr auto& poll = Transmitter::kMonitoringPoll;
    // The size test comes first because the request is indexed up to byte 5.
    const bool pollRead = record.request.size() >= 6 && record.function == poll.function &&
                          record.request[3] == poll.start && record.request[5] == poll.count;
    if (!pollRead) return false;
    if (record.cause != Modbus::Outcome::Answered || record.response.size() < kPollAnswerLength) {
        AddGap(record.time);
        return true;
    }
    const std::int16_t unit = Register(record.response, 0);
    const std::int16_t decimals = Register(record.response, 1);
    const std::int16_t value = Register(record.response, 2);
    AddValue(record.time, value, decimals, Transmitter::UnitText(unit));
    return true;
}

std::vector<TrendPoint> TrendSeries::Window(TimePoint end, std::chrono::seconds span) const {
    std::vector<TrendPoint> window;
    for (std::size_t i = IndexAt(end - span); i < points_.size() && points_[i].time <= end; ++i)
        window.push_back(points_[i]);
    return window;
}

TrendSummary TrendSeries::Summarize(TimePoint end, std::chrono::seconds span) const {
    TrendSummary summary;
    const std::size_t first = IndexAt(end - span);
    std::size_t last = first;            // one past the window's last point
    const TrendPoint* newest = nullptr;  // the newest value
    for (; last < points_.size() && points_[last].time <= end; ++last) {
        const TrendPoint& point = points_[last];
        ++summary.points;
        // Overwritten by each point, so a failed poll at the end leaves it empty even when earlier
        // values exist.
        summary.current = point.value;
        if (point.value)
            newest = &point;
        else
            ++summary.gaps;
    }
    if (newest == nullptr) return summary;
    summary.unit = newest->unit;
    summary.decimals = newest->decimals;
    // A second pass is needed because the segment to measure is known only after the newest value
    // is found. After 20 and 21 in one unit, 68 and 70 in another give min 68 and max 70.
    for (std::size_t i = first; i < last; ++i) {
        const TrendPoint& point = points_[i];
        if (point.segment != newest->segment || !point.value) continue;
        summary.min = summary.min ? std::min(*summary.min, *point.value) : *point.value;
        summary.max = summary.max ? std::max(*summary.max, *point.value) : *point.value;
    }
    // An older segment at the window's first point means the newest value's segment began inside
    // the window.
    if (points_[first].segment != newest->segment)
        if (const TrendSegment* segment = Segment(newest->segment)) summary.since = segment->start;
    return summary;
}

TrendColumns TrendSeries::Columns(const ColumnScale& scale, std::int64_t first,
                                  std::int64_t last) const {
    TrendColumns columns;
    std::size_t begin = IndexAt(scale.StartOf(first));
    std::size_t end = IndexAt(scale.StartOf(last + 1));
    // One neighbour on each side lets a line run out of the visible range. If that neighbour is a
    // gap, it adds nothing.
    if (begin > 0) --begin;
    if (end < points_.size()) ++end;
    for (std::size_t i = begin; i < end; ++i) {
        const TrendPoint& point = points_[i];
        const std::int64_t column = scale.ColumnOf(point.time);
        if (!point.value) {
            if (column >= first && column <= last) columns.gaps.push_back(column);
            continue;
        }
        const double v = *point.value;
        auto& entries = columns.entries;
        // Comparing with the last entry is enough because points come in time order. Values 5, 9,
        // 7 in one column give first 5, last 7, min 5, max 9; a gap between them changes the run
        // and so splits the column into two entries.
        if (!entries.empty() && entries.back().column == column &&
            entries.back().run == point.run) {
            TrendColumn& entry = entries.back();
            entry.last = v;
            entry.min = std::min(entry.min, v);
            entry.max = std::max(entry.max, v);
        } else {
            entries.push_back({column, point.segment, point.run, v, v, v, v});
        }
    }
    return columns;
}

std::string TrendSeries::Unit() const {
    for (auto it = points_.rbegin(); it != points_.rend(); ++it)
        if (it->value) return it->unit;
    return {};
}

std::int16_t TrendSeries::Decimals() const {
    for (auto it = points_.rbegin(); it != points_.rend(); ++it)
        if (it->value) return it->decimals;
    return 0;
}

Axis NiceAxis(double min, double max, int maxTicks) {
    Axis axis;
    if (!std::isfinite(min) || !std::isfinite(max)) return axis;
    if (min > max) std::swap(min, max);
    // At least two ticks, since the rough step divides by maxTicks - 1.
    maxTicks = std::max(maxTicks, 2);
    if (max - min < 1e-12 * std::max(1.0, std::fabs(max))) {
        // A flat line sits in the middle of a span of its own order.
        const double half =
            min == 0 ? 1.0 : std::pow(10.0, std::floor(std::log10(std::fabs(min)))) / 10;
        min -= half;
        max += half;
    }
    const double rough = (max - min) / (maxTicks - 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * magnitude;
    // Tries the rounder steps upwards, counting ticks after both ends have moved out to multiples
    // of the step. For 0.3 to 9.2 and 6 ticks the rough step is 1.78: step 1 needs 11 ticks, step
    // 2 needs 6 and is taken, giving 0 to 10.
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * magnitude;
        const double low = std::floor(min / step) * step;
        const double high = std::ceil(max / step) * step;
        if (std::lround((high - low) / step) + 1 <= maxTicks) break;
    }
    axis.step = step;
    axis.low = std::floor(min / step) * step;
    axis.high = std::ceil(max / step) * step;
    // A step of 0.5 needs one place, 20 none. The small addend keeps a logarithm just under a
    // whole number, as for 0.001, from asking for one place too many.
    axis.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    const long count = std::lround((axis.high - axis.low) / step);
    for (long i = 0; i <= count; ++i) {
        // Computed from the index, rounded to the step's places: no drift.
        const double scale = std::pow(10.0, axis.decimals);
        axis.ticks.push_back(std::round((axis.low + static_cast<double>(i) * step) * scale) /
                             scale);
    }
    return axis;
}

// Rounding can leave a sign on nothing: -0.001 with two places prints "-0.00" and becomes "0.00",
// while "-0.05" keeps its sign.
std::string TickText(const Axis& axis, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", axis.decimals, value);
    std::string result = text;
    // "-0", "-0.00": a zero has no sign.
    if (result.front() == '-' && result.find_first_not_of("-0.") == std::string::npos)
        result.erase(0, 1);
    return result;
}

std::string TrendCsv(const std::vector<TrendPoint>& points) {
    // The byte-order mark tells spreadsheet programs that the text is UTF-8.
    std::string csv = "\xEF\xBB\xBF";
    // The header and the states in the language of the export.
    csv += Toolkit::TranslatedText("时间,数值,单位,状态") + "\r\n";
    const std::string good = Toolkit::TranslatedText("正常");
    const std::string failed = Toolkit::TranslatedText("读取失败");
    for (const TrendPoint& point : points) {
        csv += Modbus::IsoLocalTimeText(point.time) + ",";
        if (point.value) {
            // The reading as the window shows it, without its unit.
            csv += Modbus::CsvField(Transmitter::FormatReading(point.raw, point.decimals, ""));
        }
        csv += ',';
        csv += Modbus::CsvField(point.unit);
        csv += ',';
        csv += point.value ? good : failed;
        csv += "\r\n";
    }
    return csv;
}

}  // namespace Commission
