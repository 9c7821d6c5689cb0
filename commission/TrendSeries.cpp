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

constexpr std::size_t kPollAnswerLength = 11;  // 3 registers

std::int16_t Register(const std::vector<std::uint8_t>& answer, std::size_t index) {
    const auto high = answer[3 + 2 * index];
    const auto low = answer[4 + 2 * index];
    return Modbus::ToSigned16(high << 8 | low);
}

}  // namespace

std::optional<double> Scaled(std::int16_t raw, std::int16_t decimals) {
    if (decimals < 0 || decimals > 15) return std::nullopt;
    return raw / std::pow(10.0, decimals);
}

TrendSeries::TrendSeries(std::chrono::seconds kept) : kept_(kept) {}

void TrendSeries::Add(TrendPoint point) {
    points_.push_back(std::move(point));
    const TimePoint oldest = points_.back().time - kept_;
    while (!points_.empty() && points_.front().time < oldest) points_.pop_front();
}

void TrendSeries::AddValue(TimePoint time, std::int16_t raw, std::int16_t decimals,
                           std::string unit) {
    TrendPoint point{time, Scaled(raw, decimals), raw, decimals, std::move(unit)};
    Add(std::move(point));
}

void TrendSeries::AddGap(TimePoint time) {
    TrendPoint gap;
    gap.time = time;
    if (!points_.empty()) {
        gap.decimals = points_.back().decimals;
        gap.unit = points_.back().unit;
    }
    Add(std::move(gap));
}

bool TrendSeries::Feed(const Modbus::ExchangeRecord& record) {
    if (record.origin != Modbus::kPollOrigin) return false;
    constexpr auto& poll = Transmitter::kMonitoringPoll;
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
    const TimePoint begin = end - span;
    std::vector<TrendPoint> window;
    for (const TrendPoint& point : points_)
        if (point.time >= begin && point.time <= end) window.push_back(point);
    return window;
}

TrendSummary TrendSeries::Summarize(TimePoint end, std::chrono::seconds span) const {
    TrendSummary summary;
    for (const TrendPoint& point : Window(end, span)) {
        ++summary.points;
        summary.current = point.value;
        if (!point.value) {
            ++summary.gaps;
            continue;
        }
        summary.min = summary.min ? std::min(*summary.min, *point.value) : *point.value;
        summary.max = summary.max ? std::max(*summary.max, *point.value) : *point.value;
    }
    return summary;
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
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * magnitude;
        const double low = std::floor(min / step) * step;
        const double high = std::ceil(max / step) * step;
        if (std::lround((high - low) / step) + 1 <= maxTicks) break;
    }
    axis.step = step;
    axis.low = std::floor(min / step) * step;
    axis.high = std::ceil(max / step) * step;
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
    std::string csv = "\xEF\xBB\xBF";
    // The header and the states in the language of the export.
    csv += Toolkit::TranslatedText("时间,数值,单位,状态") + "\r\n";
    const std::string good = Toolkit::TranslatedText("正常");
    const std::string failed = Toolkit::TranslatedText("读取失败");
    for (const TrendPoint& point : points) {
        csv += Modbus::LocalTimeText(point.time) + ",";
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
