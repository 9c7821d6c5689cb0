// A probe between the POSIX serial driver and the system (POSIX only): while a
// Probe lives, the driver's read(), write(), poll() and ioctl() calls on one
// device are recorded, can be made to fail on purpose, and the modem control
// lines, which a pseudo-terminal does not have, are kept as a UART would keep
// them. Calls on every other descriptor pass through untouched.
//
// It works by defining those functions in the test executable, ahead of the C
// library's (the driver is linked in statically), and forwarding to the next
// definition.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

struct ProbeCall {
    enum class Kind { Read, Write, Poll, Ioctl } kind;
    std::uint32_t tick = 0;     // the probe's clock when the call was made
    int pollTimeoutMs = 0;      // Poll: the wait asked for
    short pollEvents = 0;       // Poll: the events waited for
    unsigned long request = 0;  // Ioctl: the request
    int lines = 0;              // Ioctl on modem lines: the line bits passed
};

class Probe {
  public:
    // Watches the descriptors that stand for the device at devicePath.
    explicit Probe(const std::string& devicePath);
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    std::vector<ProbeCall> calls;
    // Time stamps of the calls (a fake toolkit's tick, say); 0 without one.
    std::function<std::uint32_t()> clock;

    // Errors on purpose: while nonzero, every read() or write() on the device
    // fails with this errno.
    int failReads = 0;
    int failWrites = 0;

    // Runs before each poll() on the device: a stall here stands for the
    // reading thread being descheduled while the bytes arrive.
    std::function<void()> beforePoll;

    // The modem control lines as TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC see them;
    // a port raises DTR and RTS when it is opened, as Linux does.
    int modemLines;

    std::vector<ProbeCall> Of(ProbeCall::Kind kind) const;
    bool Watches(int fd) const;

  private:
    dev_t device_;
};

}  // namespace TestSupport
