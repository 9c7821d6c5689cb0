// The transmitter itself: its holding registers, the moving measured value,
// the zero command, the live address and baud index, and the fault modes.
#pragma once

#include <modbus/modbus.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Options.h"
#include "Responder.h"

namespace Sim {

using Clock = std::chrono::steady_clock;

inline constexpr int kRegisterCount = 100;

namespace Reg {
inline constexpr int kAddress = 0;
inline constexpr int kBaudIndex = 1;
inline constexpr int kUnit = 2;
inline constexpr int kDecimals = 3;
inline constexpr int kValue = 4;
inline constexpr int kRangeLow = 5;
inline constexpr int kRangeHigh = 6;
inline constexpr int kCommand = 13;
}  // namespace Reg

// What the device does with one request addressed to it (or broadcast).
struct Decision {
    std::vector<std::uint8_t> answer;  // empty: nothing is sent
    int delayMs = 0;                   // wait before the answer starts
    bool broadcast = false;
    std::string what;  // for the request log
};

class Device {
  public:
    explicit Device(const Config& start);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool Init(std::string& error);
    void Reset();  // back to the start configuration

    Responder& responder() { return responder_; }

    // A request libmodbus accepted (frame.rc > 0).
    Decision Handle(const Responder::Frame& frame, Clock::time_point now);
    // Registers 0 and 1 become the live address and baud index. Called once
    // the answer that wrote them has gone out (at once when there is none).
    void ApplyLiveSettings();

    // One control line; empty result when applied, else why not (nothing changed).
    std::string Control(std::string_view key, std::string_view value, Clock::time_point now);

    int liveSlave() const { return liveSlave_; }
    int liveBaudIndex() const { return liveBaudIndex_; }
    char parity() const { return parity_; }
    bool anyLineSettings() const { return anyLineSettings_; }
    bool pacing() const { return pacing_; }

    std::int16_t Register(int index, Clock::time_point now);
    // key=value lines of the live configuration and registers for the state file.
    std::string StateLines(Clock::time_point now);

    // Off the bus now: taken away (away=1) or within one of its dropouts.
    bool Away(Clock::time_point now) const;

  private:
    std::int16_t Reading(Clock::time_point now);
    // The reading with the device's own noise and drift on top.
    std::int16_t Measured(Clock::time_point now);
    void RefreshValue(Clock::time_point now);
    enum class ValueMode { Wave, Fixed, Noise, Step };
    // value: the fixed value, the noise's counts either way, or the seconds a step lasts.
    void SetValueMode(ValueMode mode, int value);
    // Exception code 3 and the reason when a write sets register 0 or 1 to a
    // value the device refuses; 0 when it may go ahead.
    int CheckWrite(const std::vector<std::uint8_t>& req, std::string& reason) const;
    void AfterWrite(const std::vector<std::uint8_t>& req, Clock::time_point now);
    void ApplyFault(Decision& decision, std::uint8_t slave);

    Config start_;
    Responder responder_;
    modbus_mapping_t* map_ = nullptr;

    int liveSlave_ = 1;
    int liveBaudIndex_ = 3;
    char parity_ = 'n';
    Fault fault_;
    int faultEvery_ = 1;
    long long faultCount_ = 0;
    bool anyLineSettings_ = false;
    bool pacing_ = true;
    bool ignoreWrites_ = false;
    std::uint16_t zeroCommand_ = 1;

    ValueMode valueMode_ = ValueMode::Wave;
    int value_ = 0;
    double zeroOffset_ = 0;
    Clock::time_point epoch_;
    std::mt19937 random_;

    Behaviour behaviour_;
    Clock::time_point driftFrom_;    // the drift counts from here
    Clock::time_point dropoutFrom_;  // the dropouts' periods count from here
    bool away_ = false;
};

}  // namespace Sim
