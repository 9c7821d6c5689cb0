// The form's own monitoring written to disk: each poll the window's history
// records becomes a row of a PollLog (the bus monitor's format), a lost device
// a gap (line-lost, then line-back when the port is open again). Only while the
// operator has started it; nothing is written otherwise.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "commission/PollLog.h"
#include "modbus/TrafficLog.h"

namespace Commission {

// The row of one of the form's polls (registers 2..4: unit, decimal places,
// value); the value, places and unit only of an answered one.
PollRow PollRowOf(const Modbus::TrafficEntry& record);

class FormPollLog {
  public:
    using Clock = std::chrono::system_clock;

    explicit FormPollLog(PollLogOptions options);

    // Opens the file now: empty when it can be written, else why not.
    std::string Open(Clock::time_point now = Clock::now());
    // A record of the window's history: a row if it is a poll. Empty when
    // written or not a poll, else why it was not written.
    std::string Feed(const Modbus::TrafficEntry& record);
    // The device went away: a gap starts (once, however often told).
    std::string LineLost(Clock::time_point now);
    // The port is open again after a gap: the gap ends.
    std::string LineBack(Clock::time_point now);

    const PollLog& Log() const { return log_; }
    // "记录：monitor.csv，1.2 KB，15 行" for the status line.
    std::string StatusText() const;

  private:
    PollLog log_;
    bool lost_ = false;
};

// A size for a person: "812 B", "1.2 KB", "3.4 MB".
std::string SizeText(std::uint64_t bytes);

}  // namespace Commission
