// What the window's status line says, in the operator's language: the last
// event of the window's line in a sentence (an exchange's cause with the line
// settings, why the port would not open, a lost device, what a 设置 wrote and
// whether the answer confirmed it), how long ago the last good reading was,
// and the polls and failures since the port was opened. Fed by the window
// (its opens, closes and writes) and by the traffic history (its exchanges);
// the texts are made when shown, so a change of language shows at once.
// Plain C++, no toolkit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modbus/TrafficLog.h"
#include "serial/OpenFailure.h"

namespace Modbus {

// One setting a write carried: its label (a source text: "单位") and value as shown.
struct WrittenField {
    std::string_view label;
    std::string value;
};

struct LinkStatusTexts {
    std::string message;   // the last event; empty before any
    std::string lastGood;  // "最后一次成功读取：3 秒前"; empty while the port is closed
    std::string counts;    // "轮询 12，失败 1"; empty while the port is closed
};

class LinkStatus {
  public:
    using Clock = std::chrono::system_clock;

    // The window's port opened (port as the list names it; baud and parity as
    // shown, the parity a source text): the counts start again at 0.
    void Opened(std::string_view port, std::string_view baud, std::string_view parity);
    // The port would not open: why, when the driver could tell (else only that it failed).
    void OpenFailed(std::string_view port, const std::optional<SerialPort::OpenFailure>& why);
    // The port was closed (by the operator or after a lost device); the message stays.
    void Closed();
    // An exchange of the window, as the history recorded it (the search's are left out).
    void Exchange(const TrafficEntry& record);
    // The device of the open port went away.
    void DeviceLost();
    // A write of settings and its exchange (nullptr when none was made).
    void Written(std::vector<WrittenField> fields, const TrafficEntry* exchange);

    LinkStatusTexts Texts(Clock::time_point now) const;

    bool Open() const { return open_; }
    std::uint64_t Polls() const { return polls_; }
    std::uint64_t Failures() const { return failures_; }

  private:
    enum class Event : std::uint8_t { None, Opened, OpenFailed, Exchange, DeviceLost, Written };
    std::string Message() const;

    Event event_ = Event::None;
    bool open_ = false;
    std::string port_;
    std::string baud_;
    std::string parity_;  // source text
    std::optional<SerialPort::OpenFailure> openFailure_;
    std::optional<TrafficEntry> exchange_;  // of Event::Exchange and Event::Written
    std::vector<WrittenField> written_;
    std::optional<Clock::time_point> lastGood_;
    std::uint64_t polls_ = 0;
    std::uint64_t failures_ = 0;
};

// How long ago, in whole units: "5 秒前", "3 分钟前", "2 小时前".
std::string AgoText(std::chrono::system_clock::duration age);

}  // namespace Modbus
