#include "commission/BusMonitor.h"

#include <algorithm>
#include <array>
#include <thread>

#include "commission/FoundDevices.h"
#include "commission/Search.h"
#include "modbus/Codec.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "toolkit/Text.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"

namespace Commission {
namespace {

using std::chrono::milliseconds;

milliseconds CeilMs(std::chrono::microseconds time) {
    return std::chrono::ceil<milliseconds>(time);
}

}  // namespace

BusMonitor::BusMonitor(SearchLine& line, BusMonitorOptions options)
    : line_(line),
      options_(std::move(options)),
      wall_([] { return std::chrono::system_clock::now(); }) {
    devices_.reserve(options_.addresses.size());
    for (const int address : options_.addresses) devices_.emplace_back(address, options_.trendKept);
}

void BusMonitor::LineRow(PollRowKind kind, std::string cause) {
    Emit(Commission::LineRow(kind, wall_(), std::move(cause)));
}

bool BusMonitor::Round(const std::atomic<bool>* cancel) {
    if (!open_) {
        if (!line_.Configure(options_.setting)) {
            if (!lost_) LineRow(PollRowKind::LineLost, "the port would not open");
            lost_ = true;
            return false;
        }
        open_ = true;
        if (lost_) LineRow(PollRowKind::LineBack, "the port opened again");
        lost_ = false;
    }
    for (MonitoredDevice& device : devices_) {
        if (cancel != nullptr && cancel->load()) return true;
        Poll(device);
        if (lost_) return false;
    }
    ++rounds_;
    return true;
}

void BusMonitor::Poll(MonitoredDevice& device) {
    constexpr auto& poll = Transmitter::kMonitoringPoll;
    const LineSetting& setting = options_.setting;
    const std::vector<std::uint8_t> request = PollRequest(device.address);
    // As long as the wire needs with the turnaround margin, as the search
    // window's read of a device found waits; the exchange ends when the
    // answer is in.
    const auto wait = ProbeWait(setting, poll.count, options_.margin) + options_.margin;
    const Modbus::ExchangeTimeouts timeouts{static_cast<std::int32_t>(CeilMs(wait).count()),
                                            Modbus::InterCharTimeoutMs(setting.baud)};
    // The row is stamped when the request went out, as every poll log row is.
    const TimePoint sent = wall_();
    Modbus::ExchangeReport report = line_.Exchange(request, timeouts);
    const TimePoint now = wall_();

    std::array<std::int16_t, 3> registers{};
    if (report.outcome == Modbus::Outcome::Answered &&
        !Modbus::DecodeReadResponse(report.answer, poll.count, registers))
        report.outcome = Modbus::Outcome::WrongFunction;
    const bool good = report.outcome == Modbus::Outcome::Answered;

    ++polls_;
    ++device.polls;
    device.lastOutcome = report.outcome;
    Modbus::TrafficEntry record;
    record.cause = report.outcome;
    record.response = report.answer;
    record.expectedLength = report.expectedLength;
    record.exceptionCode = report.exceptionCode;
    device.lastCause = Modbus::CauseText(record);

    PollRow row;
    row.time = sent;
    row.address = device.address;
    row.outcome = report.outcome;
    row.cause = Modbus::Describe(report);

    if (good) {
        const auto [unit, decimals, raw] = registers;
        if (device.unit != unit || device.decimals != decimals) {
            // Another scale: figures of the old one mean nothing in the new.
            device.min.reset();
            device.max.reset();
        }
        device.unit = unit;
        device.decimals = decimals;
        device.raw = raw;
        device.lamp = Lamp::Green;
        device.lastGood = now;
        const std::string unitText = Transmitter::UnitText(unit);
        device.reading = Transmitter::FormatReading(raw, decimals, unitText);
        if (const auto value = Scaled(raw, decimals)) {
            device.min = std::min(device.min.value_or(*value), *value);
            device.max = std::max(device.max.value_or(*value), *value);
        }
        row.raw = raw;
        row.decimals = decimals;
        row.unit = unitText;
    } else {
        ++device.failures;
        device.lamp = Lamp::Red;
    }

    if (device.trend.Points().empty() || now - device.lastTrendPoint >= options_.trendStep) {
        device.lastTrendPoint = now;
        if (good)
            device.trend.AddValue(now, registers[2], registers[1], row.unit);
        else
            device.trend.AddGap(now);
    }
    Emit(row);

    switch (report.outcome) {
        case Modbus::Outcome::PortClosed:
        case Modbus::Outcome::SendFailed:
            // The adapter went away (or takes nothing): the line is lost
            // until it opens again.
            open_ = false;
            lost_ = true;
            LineRow(PollRowKind::LineLost, "the port went away");
            break;
        case Modbus::Outcome::BadCrc:
        case Modbus::Outcome::ShortAnswer:
        case Modbus::Outcome::OtherSlave:
        case Modbus::Outcome::WrongFunction: {
            // The rest of a garbled frame must not run into the next poll.
            DrainSpoiled(line_, setting, options_.margin);
            break;
        }
        default:
            break;
    }
}

void BusMonitor::Run(const std::atomic<bool>& cancel, std::uint64_t rounds) {
    using Clock = std::chrono::steady_clock;
    const auto cycle = std::chrono::duration_cast<Clock::duration>(options_.cycle);
    auto next = Clock::now();
    for (std::uint64_t done = 0; !cancel && (rounds == 0 || done < rounds); ++done) {
        if (done > 0) {
            next += cycle;
            const auto late = Clock::now() - next;
            if (cycle.count() > 0 && late.count() > 0) {
                // The slots this round outlasted are skipped.
                const auto missed = (late + cycle - Clock::duration(1)) / cycle;
                skipped_ += static_cast<std::uint64_t>(missed);
                next += cycle * missed;
            }
            // Short steps, so that a cancel ends the wait at once.
            while (!cancel && Clock::now() < next)
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(next - Clock::now(), milliseconds(50)));
            if (cancel) break;
        }
        if (!Round(&cancel) && cycle.count() == 0) {
            // Lost with no cycle to pace the reopening: try again in a while,
            // not in a busy loop.
            std::this_thread::sleep_for(milliseconds(200));
        }
    }
}

}  // namespace Commission
