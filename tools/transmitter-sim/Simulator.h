// The simulator's event loop: the virtual port, the request log, the control
// channel and the state file around one Device.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Device.h"
#include "Options.h"
#include "Pty.h"

namespace Sim {

struct Counters {
    std::int64_t requests = 0;
    std::int64_t answered = 0;
    std::int64_t ignored = 0;  // line settings mismatch, another slave
    std::int64_t broadcasts = 0;
    std::int64_t overlaps = 0;     // arrived while the previous request was still being answered
    std::int64_t badRequests = 0;  // rejected by libmodbus
};

class Simulator {
  public:
    explicit Simulator(Config config);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Creates the port and the files; false (and why) when it cannot serve.
    bool Start(std::string& error);
    // Serves until a stop signal (0) or until the terminal fails (2).
    int Run();

    const std::string& devicePath() const { return port_.devicePath(); }

  private:
    struct Answer {
        bool active = false;  // busy: from the request until its answer is fully sent
        bool started = false;
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
        Clock::time_point sendAt;
        Clock::time_point startedAt;
        Clock::time_point lastProgress;
        Clock::duration byteTime{};
    };

    bool ReadBurst(std::vector<std::uint8_t>& burst);
    void HandleBurst(std::span<const std::uint8_t> burst);
    void Schedule(std::vector<std::uint8_t> answer, int delayMs);
    void PumpAnswer();
    Clock::duration ByteTime() const;
    Clock::duration NextWake() const;

    bool IsControlName(const std::string& name) const;
    void CheckControl();
    void ApplyOrder(const std::string& content);
    void DrainInotify();
    void PublishState();
    void Log(std::span<const std::uint8_t> bytes, const std::string& what);
    void RemoveFiles();

    Config config_;
    VirtualPort port_;
    Device device_;
    Counters counters_;
    Answer answer_;

    std::string controlName_;
    std::string controlPath_;
    std::string statePath_;
    std::string lastAck_;
    std::string lastAckResult_ = "ok";
    int signalFd_ = -1;
    int inotifyFd_ = -1;
    int logFd_ = -1;
    Clock::time_point lastControlPoll_;
    bool failed_ = false;
    bool pulled_ = false;  // ordered to go away like a pulled adapter
};

}  // namespace Sim
