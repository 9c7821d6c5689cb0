// Watching a whole bus: a list of addresses on one line, polled in turn with
// the form's monitoring read (unit, decimal places and value, registers 2..4)
// on the exchange path that ends when the answer is in, round after round at
// the cycle the caller sets. Per device it keeps what a table of the bus
// shows: the reading as the form shows it, the lamp, the last good time, the
// failures in per cent, min and max since the start (in one unit and number
// of places: a change of either starts them again), the last cause in words,
// and a bounded trend. Every poll is also handed to a sink as a log row
// (PollLog), and so is a loss of the line and its return.
//
// Unit and places come with each poll's value: three registers cost four
// bytes more on the wire than the value alone, and the scale is never stale
// (a unit changed at the device shows at the next poll, not after a reread).
//
// A pulled adapter (the port went away) ends the round with a line-lost row;
// each following round first tries to open the line again (SearchLine::
// Configure) and goes on polling, with a line-back row, once it opens.
//
// Plain C++, no toolkit; runs on the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commission/PollLog.h"
#include "commission/SearchLine.h"
#include "commission/TrendSeries.h"

namespace Commission {

struct BusMonitorOptions {
    std::vector<int> addresses;  // polled in this order (ParseAddresses: "1-10,17")
    LineSetting setting;
    // From the start of one round to the start of the next; 0: as fast as the
    // line allows. A round that outlasts its slot skips the slots it missed
    // (the next round starts at the next slot, never in a burst to catch up).
    std::chrono::milliseconds cycle{1000};
    // Turnaround allowed to a device, as the search allows it (see ReadFound).
    std::chrono::milliseconds margin{20};
    // Each device's trend: how long it keeps, and at most one point per step,
    // so that its memory is bounded (trendKept / trendStep points) however
    // fast the bus is polled.
    std::chrono::seconds trendKept{kTrendKept};
    std::chrono::milliseconds trendStep{1000};
};

enum class Lamp : std::uint8_t { Off, Green, Red };

struct MonitoredDevice {
    MonitoredDevice(int at, std::chrono::seconds trendKept) : address(at), trend(trendKept) {}

    int address = 0;
    std::string reading;  // of the last answer, as the form shows it; "" before one
    Lamp lamp = Lamp::Off;
    std::optional<TimePoint> lastGood;
    std::uint64_t polls = 0;
    std::uint64_t failures = 0;
    // Of the last answer.
    std::optional<std::int16_t> unit;
    std::optional<std::int16_t> decimals;
    std::optional<std::int16_t> raw;
    // Scaled values since the start, or since the unit or places last changed.
    std::optional<double> min;
    std::optional<double> max;
    // The last poll's outcome and its cause in the operator's words
    // (Modbus::CauseText: "CRC 校验错误", "无应答", ...).
    std::optional<Modbus::Outcome> lastOutcome;
    std::string lastCause;
    TrendSeries trend;
    TimePoint lastTrendPoint{};

    double FailurePercent() const {
        return polls == 0 ? 0.0
                          : 100.0 * static_cast<double>(failures) / static_cast<double>(polls);
    }
};

class BusMonitor {
  public:
    using WallClock = std::function<TimePoint()>;
    using RowSink = std::function<void(const PollRow&)>;

    BusMonitor(SearchLine& line, BusMonitorOptions options);

    // Every poll's row and the line's loss and return (for a PollLog).
    void SetRowSink(RowSink sink) { sink_ = std::move(sink); }
    // The time each poll is stamped with (the system clock unless set).
    void SetWallClock(WallClock clock) { wall_ = std::move(clock); }

    // One round: each device polled once in turn; the line opened first when
    // it is not (yet, or again). False when the line is lost (or would not
    // open); the devices not reached are not polled.
    bool Round(const std::atomic<bool>* cancel = nullptr);
    // Rounds at the cycle until *cancel becomes true (checked before each
    // poll and while waiting, so within one exchange) or `rounds` are done
    // (0: no limit).
    void Run(const std::atomic<bool>& cancel, std::uint64_t rounds = 0);

    const std::vector<MonitoredDevice>& Devices() const { return devices_; }
    const BusMonitorOptions& Options() const { return options_; }
    bool LineLost() const { return lost_; }
    std::uint64_t Polls() const { return polls_; }
    std::uint64_t Rounds() const { return rounds_; }
    std::uint64_t SkippedSlots() const { return skipped_; }

  private:
    void Poll(MonitoredDevice& device);
    void Emit(const PollRow& row) {
        if (sink_) sink_(row);
    }
    void LineRow(PollRowKind kind, std::string cause);

    SearchLine& line_;
    BusMonitorOptions options_;
    std::vector<MonitoredDevice> devices_;
    RowSink sink_;
    WallClock wall_;
    bool open_ = false;
    bool lost_ = false;
    std::uint64_t polls_ = 0;
    std::uint64_t rounds_ = 0;
    std::uint64_t skipped_ = 0;
};

}  // namespace Commission
