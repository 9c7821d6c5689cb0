// The serial port driver on POSIX: termios, non-blocking descriptor, every wait
// done by poll() against a deadline on the monotonic clock.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "serial/SerialPort.h"

#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "serial/LineSettings.h"
#include "serial/NetworkLine.h"
#include "serial/PortLockPosix.h"
#include "serial/PortNames.h"
#include "serial/SerialBaudPosix.h"
#include "serial/TermiosLine.h"

namespace SerialPort {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#if defined(CRTSCTS)
constexpr tcflag_t kHardwareFlow = CRTSCTS;
#else
constexpr tcflag_t kHardwareFlow = 0;
#endif
#if defined(CMSPAR)
constexpr tcflag_t kStickParity = CMSPAR;
#else
constexpr tcflag_t kStickParity = 0;
#endif

struct StandardRate {
    std::uint32_t baud;
    speed_t speed;
};

// Rates termios names with a constant; every other rate goes through
// SetOtherBaud.
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},         {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#if defined(B57600)
    {57600, B57600},
#endif
#if defined(B115200)
    {115200, B115200},
#endif
#if defined(B230400)
    {230400, B230400},
#endif
#if defined(B460800)
    {460800, B460800},
#endif
#if defined(B500000)
    {500000, B500000},
#endif
#if defined(B576000)
    {576000, B576000},
#endif
#if defined(B921600)
    {921600, B921600},
#endif
#if defined(B1000000)
    {1000000, B1000000},
#endif
#if defined(B1152000)
    {1152000, B1152000},
#endif
#if defined(B1500000)
    {1500000, B1500000},
#endif
#if defined(B2000000)
    {2000000, B2000000},
#endif
#if defined(B2500000)
    {2500000, B2500000},
#endif
#if defined(B3000000)
    {3000000, B3000000},
#endif
#if defined(B3500000)
    {3500000, B3500000},
#endif
#if defined(B4000000)
    {4000000, B4000000},
#endif
};

std::optional<speed_t> StandardSpeed(std::uint32_t baud) {
    for (const StandardRate& rate : kStandardRates)
        if (rate.baud == baud) return rate.speed;
    return std::nullopt;
}

// The one place where a failed system call becomes a result number: the
// positive errno (never 0, so a failure cannot read as success).
int SystemError() { return errno != 0 ? errno : EIO; }

int OpenDevice(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// What an open holds, so that exactly that is given back.
struct Held {
    int fd = -1;
    std::string lockFile;    // the UUCP lock file taken, empty when none
    bool locked = false;     // flock() taken
    bool exclusive = false;  // TIOCEXCL set by us
    bool gone = false;       // a transfer found the device gone
};

// The one open port; fd -1 when none.
Held port;

// The errors of a device that is no longer there: the adapter was pulled
// (EIO after the hang-up, ENODEV, ENXIO), or the far end of a pseudo-terminal
// closed (EIO).
bool IsDeviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

// What a signal handler needs to give the port back, apart from `port` so that
// it never reads a half-written string: published once an open has succeeded,
// withdrawn before the close. The lock file's name is written only while fd is
// -1.
struct ForSignals {
    std::atomic<int> fd{-1};
    std::atomic<bool> exclusive{false};
    char lockFile[4096] = {};
};
ForSignals forSignals;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void Publish(const Held& held) {
    const std::size_t length = held.lockFile.size() < sizeof forSignals.lockFile
                                   ? held.lockFile.size()
                                   : 0;  // too long to keep: left for the system to find stale
    std::memcpy(forSignals.lockFile, held.lockFile.data(), length);
    forSignals.lockFile[length] = '\0';
    forSignals.exclusive.store(held.exclusive);
    forSignals.fd.store(held.fd);
}

void Withdraw() { forSignals.fd.store(-1); }

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Gives the port back with calls that are safe in a signal handler, then lets
// the signal end the process as it would have: its default action again, the
// signal sent anew (it arrives once the handler returns).
void GiveBackAndEnd(int signal) {
    const int savedErrno = errno;
    const int fd = forSignals.fd.exchange(-1);
    if (fd >= 0) {
        if (forSignals.exclusive.load()) (void)::ioctl(fd, TIOCNXCL);
        (void)::flock(fd, LOCK_UN);
        (void)::close(fd);
        Detail::ReleaseLockFile(forSignals.lockFile);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    (void)::sigaction(signal, &fallback, nullptr);
    (void)::raise(signal);
    errno = savedErrno;
}

// Exclusive use. Four things together:
// - the UUCP lock file (LCK..<device>), which minicom, picocom, screen, Qt's
//   serial port and most other serial programs on Linux take and honour; it
//   counts while the process it names has the device open;
// - flock() on the descriptor, honoured by root too and by a second open in
//   this same process (each open has its own lock);
// - TIOCEXCL, which turns away later opens by programs that take no lock,
//   unless they run as root (nothing stops root after us): without root the
//   kernel refuses our open while another program holds the device so;
// - where those cannot tell, the list of every process's open files: when the
//   exclusive flag is found set (as root, whose open it does not stop), or
//   when there is no lock folder, in which the lock files of other programs
//   would be seen. That list costs time in proportion to the processes of the
//   machine, so it is not looked at otherwise: a program that opened the device
//   plainly, taking none of these locks, is not seen then.
// The exclusive flag belongs to the device, not to a descriptor: it outlives a
// program that was killed with the port open as long as the device stays (a
// pseudo-terminal whose far end lives on). Found set while no live process has
// the device open, it is such a leftover and is taken over (and cleared on
// close); while another process has the device open the port is busy.
bool TakeExclusive(Held& held) {
    int result;
    do {
        result = ::flock(held.fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return false;
    held.locked = true;
    int flag = 0;
#if defined(TIOCGEXCL)
    const bool flagKnown = ::ioctl(held.fd, TIOCGEXCL, &flag) == 0;
#else
    const bool flagKnown = false;  // the flag cannot be read: the list must tell
#endif
    const bool locksTell = flagKnown && flag == 0 && !held.lockFile.empty();
    if (!locksTell && Detail::OpenedByAnotherProcess(held.fd)) return false;
    if (::ioctl(held.fd, TIOCEXCL) != 0) return false;
    held.exclusive = true;
    return true;
}

// Gives back what an open took: exclusive mode, lock, descriptor (the lock
// would go with the close, but a child that inherited the descriptor would
// keep it), lock file. Returns whether close() succeeded. On Linux an
// interrupted close has released the descriptor all the same, so EINTR counts
// as closed and is never retried (the number may already be someone else's).
bool Release(Held& held) {
    bool closed = true;
    if (held.fd >= 0) {
        if (held.exclusive) (void)::ioctl(held.fd, TIOCNXCL);
        if (held.locked) (void)::flock(held.fd, LOCK_UN);
        closed = ::close(held.fd) == 0 || errno == EINTR;
    }
    Detail::ReleaseLockFile(held.lockFile.c_str());
    held = Held{};
    return closed;
}

void ApplyParity(termios& tio, Parity parity) {
    tio.c_cflag &= ~(PARENB | PARODD | kStickParity);
    switch (parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Even:
            tio.c_cflag |= PARENB;
            break;
        case Parity::Mark:
            tio.c_cflag |= PARENB | PARODD | kStickParity;
            break;
        case Parity::Space:
            tio.c_cflag |= PARENB | kStickParity;
            break;
    }
}

tcflag_t DataBitsFlag(std::uint8_t bits) {
    switch (bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

}  // namespace

namespace Detail {

int BuildLine(termios& tio, const LineSettings& settings) {
    // Raw 8-bit input: no break, parity or CR/LF handling and no stripping, so
    // zero bytes, 0xFF and bytes with parity or framing errors arrive unchanged
    // (INPCK, IGNPAR, PARMRK and ISTRIP all clear); no XON/XOFF in either
    // direction.
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    // No modem-status or hardware flow control (CLOCAL, no RTS/CTS), receiver
    // on. HUPCL on: when the port is let go, the driver drops DTR and RTS, as the
    // Windows driver does on close, so an RS-485 adapter that keys its
    // transmitter from RTS stops driving the bus once the program is done.
    tio.c_cflag &= ~kHardwareFlow;
    tio.c_cflag |= CLOCAL | CREAD | HUPCL;
    // Reads never block in the line discipline; poll() does the waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    if (settings.parity) {
        if (kStickParity == 0 &&
            (*settings.parity == Parity::Mark || *settings.parity == Parity::Space))
            return EINVAL;
        ApplyParity(tio, *settings.parity);
    }
    if (settings.dataBits) {
        tio.c_cflag &= ~CSIZE;
        tio.c_cflag |= DataBitsFlag(*settings.dataBits);
    }
    if (settings.stopBits) {
        switch (*settings.stopBits) {
            case StopBits::One:
                tio.c_cflag &= ~CSTOPB;
                break;
            case StopBits::Two:
                tio.c_cflag |= CSTOPB;
                break;
            case StopBits::OnePointFive:
                // A UART sends 1.5 stop bits only with 5 data bits (CSTOPB
                // there); with more the Windows driver refuses it too.
                if ((tio.c_cflag & CSIZE) != CS5) return EINVAL;
                tio.c_cflag |= CSTOPB;
                break;
        }
    }
    if (settings.baud) {
        if (const std::optional<speed_t> speed = StandardSpeed(*settings.baud)) {
            if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0) return EINVAL;
        }
    }
    return 0;
}

}  // namespace Detail

namespace {

#if defined(__linux__)
// Unix98 pseudo-terminal slaves (majors 136..143): the kernel keeps no frame for
// them, it always reports 8 data bits without parity.
bool IsPseudoTerminal(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned int deviceMajor = major(info.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
}
#else
bool IsPseudoTerminal(int) { return false; }
#endif

// tcsetattr() succeeds when any part of the change took, so the result is read
// back and compared: a driver that cannot do the frame or the rate asked for
// fails the open instead of running the line with something else.
bool LineTook(const termios& wanted, const termios& actual, bool checkFrame, bool checkSpeed) {
    constexpr tcflag_t kFrame = CSIZE | CSTOPB | PARENB | PARODD | kStickParity;
    if (checkFrame && (wanted.c_cflag & kFrame) != (actual.c_cflag & kFrame)) return false;
    constexpr tcflag_t kLocal = CLOCAL | CREAD;
    if ((actual.c_cflag & kLocal) != kLocal) return false;
    if ((actual.c_cflag & kHardwareFlow) != 0) return false;
    if ((actual.c_iflag & (IXON | IXOFF | INPCK | ISTRIP | PARMRK | IGNPAR)) != 0) return false;
    if ((actual.c_lflag & ICANON) != 0 || (actual.c_oflag & OPOST) != 0) return false;
    if (checkSpeed && (::cfgetospeed(&actual) != ::cfgetospeed(&wanted) ||
                       ::cfgetispeed(&actual) != ::cfgetispeed(&wanted)))
        return false;
    return true;
}

int ConfigureLine(int fd, const LineSettings& settings) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return SystemError();
    if (const int error = Detail::BuildLine(tio, settings); error != 0) return error;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        // The C library reads the line back and calls a PARENB that a
        // pseudo-terminal dropped EINVAL (when nothing else changed), though
        // the rest took: there the read-back below judges.
        if (errno != EINVAL || !IsPseudoTerminal(fd)) return SystemError();
    }
    const bool otherRate = settings.baud && !StandardSpeed(*settings.baud);
    if (otherRate) {
        if (const int error = Detail::SetOtherBaud(fd, *settings.baud); error != 0) return error;
    }
    termios actual{};
    if (::tcgetattr(fd, &actual) != 0) return SystemError();
    if (!LineTook(tio, actual, !IsPseudoTerminal(fd), settings.baud && !otherRate)) return EINVAL;
    return 0;
}

// Sets (TIOCMBIS) or clears (TIOCMBIC) modem control lines. A device without
// modem lines (a pseudo-terminal, some USB bridges) answers ENOTTY or EINVAL:
// there is nothing to set, which is not a failure.
int SetModemLines(int fd, unsigned long request, int lines) {
    if (::ioctl(fd, request, &lines) == 0) return 0;
    if (errno == ENOTTY || errno == EINVAL) return 0;
    return SystemError();
}

// Milliseconds for poll(), rounded up so that a wait never ends just short of
// its deadline and spins through a series of zero-length polls.
int PollTimeout(Clock::duration remaining) {
    const auto ms = std::chrono::ceil<milliseconds>(remaining).count();
    if (ms <= 0) return 0;
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

bool ValidTransfer(std::size_t bufferSize, std::int32_t count) {
    return bufferSize > 0 && count >= 0 && static_cast<std::size_t>(count) <= bufferSize;
}

bool IsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

std::int32_t OpenPortUnguarded(std::int32_t portNumber, std::string_view settingsText, Held& held) {
    const std::string path = DevicePath(portNumber);
    if (path.empty()) return kFault;
    // The lock file first, as every program that takes it does: a port another
    // program holds is not even opened (opening may raise its modem lines).
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0) return kFault;
    const std::string lockFile = Detail::LockFilePath(path);
    switch (Detail::TakeLockFile(lockFile, device.st_rdev)) {
        case Detail::LockFile::Taken:
            held.lockFile = lockFile;
            break;
        case Detail::LockFile::Busy:
            return kFault;
        case Detail::LockFile::Unavailable:
            break;  // no lock folder: the other checks still hold
    }
    held.fd = OpenDevice(path);
    if (held.fd < 0) return kFault;
    if (!TakeExclusive(held)) return kFault;
    const int fd = held.fd;

    // Unlike the Windows parser, whose result is not looked at there, a
    // settings string that does not parse fails the open: the port would
    // otherwise run with whatever line settings it had before.
    const std::optional<LineSettings> settings = ParseSettings(settingsText);
    if (!settings) return EINVAL;
    if (const int error = ConfigureLine(fd, *settings); error != 0) return error;
    if (const int error = SetModemLines(fd, TIOCMBIC, TIOCM_DTR); error != 0) return error;
    if (const int error = SetModemLines(fd, TIOCMBIS, TIOCM_RTS); error != 0) return error;
    // POSIX has no settable driver queues: the queue sizes are taken and left
    // to the kernel's own buffers (4 KiB and more, above what one frame needs).
    return kDone;
}

}  // namespace

std::int32_t OpenPort(std::int32_t portNumber, std::string_view settings, std::int32_t inQueueSize,
                      std::int32_t outQueueSize) {
    (void)inQueueSize;
    (void)outQueueSize;
    // The driver holds one port; opening another over it would lose the first
    // descriptor (and its lock) for good. Refused like a port that is busy.
    if (port.fd >= 0 || Network::IsOpen()) return kFault;
    // A network port: its line settings are the device server's own.
    if (const std::optional<NetworkEndpoint> endpoint = NetworkPort(portNumber))
        return Network::Open(*endpoint);
    Held held;
    std::int32_t result;
    try {
        result = OpenPortUnguarded(portNumber, settings, held);
    } catch (const std::exception&) {
        result = kReadFailed;  // internal fault, e.g. out of memory building the path
    }
    if (result == kDone) {
        port = held;
        Publish(port);
    } else {
        (void)Release(held);  // all or nothing: whatever step failed, nothing stays held
    }
    return result;
}

std::int32_t ClosePort() {
    if (Network::IsOpen()) return Network::Close();
    if (port.fd < 0) return kNotOpen;
    Withdraw();
    return Release(port) ? kDone : kFault;
}

// A purge cannot fail in a way the caller could act on; its result is 0 as
// soon as a port is open, whatever tcflush() says.
std::int32_t PurgeRx() {
    if (Network::IsOpen()) return Network::PurgeRx();
    if (port.fd < 0) return kNotOpen;
    (void)::tcflush(port.fd, TCIFLUSH);
    return kDone;
}

std::int32_t PurgeTx() {
    if (Network::IsOpen()) return Network::PurgeTx();
    if (port.fd < 0) return kNotOpen;
    (void)::tcflush(port.fd, TCOFLUSH);
    return kDone;
}

// Hands the bytes to the kernel within kWriteTimeoutMs. There is no tcdrain():
// on a stuck line (a pseudo-terminal nobody reads) it would block without bound,
// and the caller waits for the answer anyway.
std::int32_t WritePort(std::span<const std::uint8_t> buffer, std::int32_t count) {
    if (Network::IsOpen()) return Network::Write(buffer, count);
    if (port.fd < 0) return kNotOpen;
    if (!ValidTransfer(buffer.size(), count)) return kFault;
    const auto total = static_cast<std::size_t>(count);
    const auto deadline = Clock::now() + milliseconds(kWriteTimeoutMs);
    std::size_t written = 0;
    while (written < total) {
        const ssize_t n = ::write(port.fd, buffer.data() + written, total - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The device is gone: nothing more will ever go, and the caller must
        // hear of it rather than read "0 bytes written".
        if (n < 0 && IsDeviceGone(errno)) {
            port.gone = true;
            return kWriteFailed;
        }
        // Refused outright for another reason: what went so far, 0 when
        // nothing did; the exchange then fails on its read.
        if (n == 0 || !IsWouldBlock(errno)) break;

        const auto now = Clock::now();
        if (now >= deadline) break;  // the write time-out: what went so far
        pollfd waitFor{port.fd, POLLOUT, 0};
        const int ready = ::poll(&waitFor, 1, PollTimeout(deadline - now));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (waitFor.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    }
    return static_cast<std::int32_t>(written);
}

// Reads until count bytes are there, the port's read time-out ends (the bytes so
// far), or the caller's shorter wait limit ends (-1). A negative wait limit
// means no limit of the caller's own, as an unsigned wait would on Windows.
//
// Nothing is left outstanding: unlike an overlapped read on Windows, every read
// here is finished before the call returns, so the buffer is never touched after
// return. Bytes that came before a -1 are dropped with the failed read.
std::int32_t ReadPort(std::span<std::uint8_t> buffer, std::int32_t count,
                      std::int32_t waitLimitMs) {
    if (Network::IsOpen()) return Network::Read(buffer, count, waitLimitMs);
    if (port.fd < 0) return kNotOpen;
    if (!ValidTransfer(buffer.size(), count)) return kFault;
    const auto total = static_cast<std::size_t>(count);
    const auto start = Clock::now();
    const auto readEnd = start + milliseconds(kReadTimeoutMs);
    const bool callerLimited = waitLimitMs >= 0 && waitLimitMs < kReadTimeoutMs;
    const auto callerEnd = start + milliseconds(waitLimitMs);

    std::size_t got = 0;
    bool hungUp = false;
    while (got < total) {
        const ssize_t n = ::read(port.fd, buffer.data() + got, total - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (!IsWouldBlock(errno)) {
                if (IsDeviceGone(errno)) port.gone = true;  // EIO: the device went away
                return kReadFailed;
            }
        } else if (hungUp) {
            port.gone = true;  // hung up and drained: nothing will ever come
            return kReadFailed;
        }

        const auto now = Clock::now();
        if (callerLimited && now >= callerEnd) return kFault;
        if (now >= readEnd) break;
        pollfd waitFor{port.fd, POLLIN, 0};
        const int ready =
            ::poll(&waitFor, 1, PollTimeout((callerLimited ? callerEnd : readEnd) - now));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return kReadFailed;
        }
        if (ready > 0) {
            if ((waitFor.revents & POLLNVAL) != 0) return kReadFailed;
            if ((waitFor.revents & POLLERR) != 0) {
                port.gone = true;  // the line reports an error state: the device went away
                return kReadFailed;
            }
            if ((waitFor.revents & POLLHUP) != 0) hungUp = true;
        }
        // Time-out, data, or a spurious wake-up: the next read and the clock
        // tell which.
    }
    return static_cast<std::int32_t>(got);
}

bool DeviceGone() { return Network::IsOpen() ? Network::Gone() : port.fd >= 0 && port.gone; }

void GiveBackOnTermination() {
    struct sigaction action {};
    action.sa_handler = GiveBackAndEnd;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : kTerminationSignals) ::sigaddset(&action.sa_mask, signal);
    for (const int signal : kTerminationSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL)
            (void)::sigaction(signal, &action, nullptr);
    }
}

bool IsOpen() { return port.fd >= 0 || Network::IsOpen(); }

}  // namespace SerialPort
