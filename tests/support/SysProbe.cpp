/*
 * Interposes the C library's read, write, poll and ioctl for one character device. Each wrapper
 * asks the active probe whether the descriptor is its device, appends a stamped ProbeCall, and
 * then fails with a chosen errno, answers from the emulated modem lines, or forwards to the next
 * definition. The wrappers are free functions, so they reach the probe through one file-wide
 * pointer, which the constructor sets and the destructor clears.
 */
#include "tests/support/SysProbe.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace TestSupport {
namespace {

// Null means the wrappers just forward. It holds one probe: a second would take over from the
// first, and the destructor of either clears it.
Probe* active = nullptr;

template <typename Function>
Function Next(const char* name) {
    // RTLD_NEXT searches the objects after this one, so it finds the C library's function; a plain
    // call by name would come back to the wrapper and recurse without end.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using ReadFunction = ssize_t (*)(int, void*, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using PollFunction = int (*)(pollfd*, nfds_t, int);
using IoctlFunction = int (*)(int, unsigned long, void*);

ReadFunction NextRead() {
    // A static local, so the lookup runs once, on the first call.
    static const ReadFunction next = Next<ReadFunction>("read");
    return next;
}
WriteFunction NextWrite() {
    static const WriteFunction next = Next<WriteFunction>("write");
    return next;
}
PollFunction NextPoll() {
    static const PollFunction next = Next<PollFunction>("poll");
    return next;
}
IoctlFunction NextIoctl() {
    static const IoctlFunction next = Next<IoctlFunction>("ioctl");
    return next;
}

// Uses active unchecked, so the wrappers test it for null first.
ProbeCall Stamp(ProbeCall::Kind kind) {
    ProbeCall call{kind};
    if (active->clock) call.tick = active->clock();
    return call;
}

}  // namespace

Probe::Probe(const std::string& devicePath) : modemLines(TIOCM_DTR | TIOCM_RTS) {
    struct stat info {};
    // st_rdev identifies the device behind a node, so another path to the same device matches too.
    // A failed stat() leaves 0, which Watches() takes as no device.
    device_ = ::stat(devicePath.c_str(), &info) == 0 ? info.st_rdev : 0;
    active = this;
}

Probe::~Probe() { active = nullptr; }

bool Probe::Watches(int fd) const {
    struct stat info {};
    // st_rdev has a meaning for device nodes, hence the character-device test before comparing; a
    // closed descriptor fails fstat() and is not watched.
    return device_ != 0 && ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) &&
           info.st_rdev == device_;
}

std::vector<ProbeCall> Probe::Of(ProbeCall::Kind kind) const {
    std::vector<ProbeCall> matching;
    for (const ProbeCall& call : calls)
        if (call.kind == kind) matching.push_back(call);
    return matching;
}

}  // namespace TestSupport

using TestSupport::active;
using TestSupport::ProbeCall;

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    if (active != nullptr && active->Watches(fd)) {
        // Recorded ahead of the forced failure, so failed attempts are in the list too.
        active->calls.push_back(TestSupport::Stamp(ProbeCall::Kind::Read));
        if (active->failReads != 0) {
            errno = active->failReads;
            return -1;
        }
    }
    return TestSupport::NextRead()(fd, buffer, count);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    if (active != nullptr && active->Watches(fd)) {
        active->calls.push_back(TestSupport::Stamp(ProbeCall::Kind::Write));
        if (active->failWrites != 0) {
            errno = active->failWrites;
            return -1;
        }
    }
    return TestSupport::NextWrite()(fd, buffer, count);
}

// The C library declares poll()'s array as written only; here it is read first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
extern "C" int poll(pollfd* fds, nfds_t count, int timeoutMs) {
    // The count is tested before fds[0] is touched, as an empty array has no first entry; polls on
    // several descriptors pass unrecorded.
    if (active != nullptr && count == 1 && active->Watches(fds[0].fd)) {
        ProbeCall call = TestSupport::Stamp(ProbeCall::Kind::Poll);
        call.pollTimeoutMs = timeoutMs;
        call.pollEvents = fds[0].events;
        active->calls.push_back(call);
        // Runs after the stamp, so the tick is from before a stall, and the full timeoutMs still
        // follows it.
        if (active->beforePoll) active->beforePoll();
    }
    return TestSupport::NextPoll()(fds, count, timeoutMs);
}
#pragma GCC diagnostic pop

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (active != nullptr && active->Watches(fd)) {
        ProbeCall call = TestSupport::Stamp(ProbeCall::Kind::Ioctl);
        call.request = request;
        const bool modem = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS ||
                           request == TIOCMBIC;
        if (modem && argument != nullptr) {
            int& lines = *static_cast<int*>(argument);
            // Taken before the switch, since TIOCMGET overwrites the caller's integer.
            call.lines = lines;
            switch (request) {
                case TIOCMGET:
                    lines = active->modemLines;
                    break;
                case TIOCMSET:
                    active->modemLines = lines;
                    break;
                case TIOCMBIS:
                    active->modemLines |= lines;
                    break;
                default:
                    // TIOCMBIC clears just the bits passed: with DTR and RTS up, passing TIOCM_RTS
                    // leaves TIOCM_DTR.
                    active->modemLines &= ~lines;
                    break;
            }
            active->calls.push_back(call);
            return 0;
        }
        // Other requests are recorded with lines at 0 and still go to the system.
        active->calls.push_back(call);
    }
    return TestSupport::NextIoctl()(fd, request, argument);
}
