// The simulator's event loop: the virtual port, the request log, the control
// channel and the state file around the devices on the line (one, or several
// playing a bus).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Device.h"
#include "Listener.h"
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

    // The terminal's device, or the address it listens at over TCP.
    const std::string& devicePath() const {
        return tcp() ? listener_.address() : port_.devicePath();
    }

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
        bool collided = false;  // overlapped another device's answer on the line
    };

    bool tcp() const { return config_.listen != Listen::Pty; }
    // The descriptor the tool's bytes come in on: the terminal, or the TCP
    // connection (-1 while none).
    int LineFd() const { return tcp() ? listener_.clientFd() : port_.masterFd(); }
    bool ReadBurst(std::vector<std::uint8_t>& burst);
    void HandleBurst(std::span<const std::uint8_t> burst);
    void HandleBurstAt(std::size_t index, std::span<const std::uint8_t> burst,
                       Clock::time_point now);
    void Schedule(std::size_t index, std::vector<std::uint8_t> answer, int delayMs);
    void PumpAnswers();
    void PumpAnswer(std::size_t index);
    bool LineFits(const Device& device) const;
    // One byte time of the line (what the tool set), else of the first device.
    Clock::duration ByteTime() const;
    // One byte time of a device's answer: the line's when it fits, else its own.
    Clock::duration ByteTimeOf(const Device& device) const;
    // The silence that ends a request frame: 3.5 byte times, 2 to 20 ms.
    Clock::duration FrameGap() const;
    Clock::duration NextWake() const;
    bool Busy() const;
    Device& first() { return *devices_.front(); }

    bool IsControlName(const std::string& name) const;
    void CheckControl();
    void ApplyOrder(const std::string& content);
    // The stream of transmitters: next=A@RATE[P][:FAULT] puts a new device in
    // place of the newest (next=none takes it off the line), add=... puts one
    // more on the line. Empty when done, else why not.
    std::string StreamOrder(const std::string& key, const std::string& value);
    void DrainInotify();
    void PublishState();
    void Log(std::span<const std::uint8_t> bytes, const std::string& what);
    void RemoveFiles();

    Config config_;
    VirtualPort port_;
    Listener listener_;
    std::vector<std::unique_ptr<Device>> devices_;
    Counters counters_;
    std::vector<Answer> answers_;  // one per device
    std::vector<bool> absent_;     // one per device: taken off the line (next=none)
    int made_ = 0;                 // devices made so far, the start ones included

    std::string controlName_;
    std::string controlPath_;
    std::string statePath_;
    std::string lastAck_;
    std::string lastAckResult_ = "ok";
    int signalFd_ = -1;
    int inotifyFd_ = -1;
    int logFd_ = -1;
    Clock::time_point lastControlPoll_;
    Clock::time_point burstStart_;  // the first byte of the burst being read came
    // No answer starts before this: the end of the request on a real line and
    // its frame-end silence (--pace-requests), else any time.
    Clock::time_point answerNotBefore_;
    bool failed_ = false;
    bool pulled_ = false;  // ordered to go away like a pulled adapter
};

}  // namespace Sim
