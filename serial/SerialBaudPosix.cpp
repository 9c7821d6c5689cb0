#include "serial/SerialBaudPosix.h"

#include <cerrno>

#if defined(__linux__)
#include <asm/termbits.h>  // struct termios2, BOTHER; not to be mixed with <termios.h>
#include <sys/ioctl.h>
#elif defined(__APPLE__)
#include <IOKit/serial/ioss.h>
#include <sys/ioctl.h>
#include <termios.h>
#else
#include <termios.h>
#endif

namespace SerialPort::Detail {
namespace {

[[maybe_unused]] int LastError() { return errno != 0 ? errno : EIO; }

// A rate read back within 2 % of the one asked for is taken: a driver may
// report the rate its clock divider really gives, and UARTs tolerate that much.
[[maybe_unused]] bool CloseEnough(std::uint32_t actual, std::uint32_t wanted) {
    const std::uint64_t difference = actual > wanted ? actual - wanted : wanted - actual;
    return difference * 50 <= wanted;
}

}  // namespace

#if defined(__linux__)

int SetOtherBaud(int fd, std::uint32_t baud) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return LastError();
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (::ioctl(fd, TCSETS2, &tio) != 0) return LastError();
    termios2 check{};
    if (::ioctl(fd, TCGETS2, &check) != 0) return LastError();
    if (!CloseEnough(check.c_ospeed, baud) || !CloseEnough(check.c_ispeed, baud)) return EINVAL;
    return 0;
}

std::optional<std::uint32_t> CurrentBaud(int fd) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
    return tio.c_ospeed;
}

#elif defined(__APPLE__)

int SetOtherBaud(int fd, std::uint32_t baud) {
    speed_t speed = baud;
    if (::ioctl(fd, IOSSIOSPEED, &speed) != 0) return LastError();
    const std::optional<std::uint32_t> actual = CurrentBaud(fd);
    if (!actual || !CloseEnough(*actual, baud)) return EINVAL;
    return 0;
}

std::optional<std::uint32_t> CurrentBaud(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(::cfgetospeed(&tio));  // the rate itself on BSD
}

#else

int SetOtherBaud(int, std::uint32_t) { return EINVAL; }

std::optional<std::uint32_t> CurrentBaud(int) { return std::nullopt; }

#endif

}  // namespace SerialPort::Detail
