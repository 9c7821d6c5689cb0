// Kept apart from <termios.h>: the kernel's termios2 (for the exact rate) and
// the C library's termios cannot share a translation unit.
#include <sys/ioctl.h>

#if defined(__linux__)
#include <asm/termbits.h>
#endif

#include "Pty.h"

namespace Sim {

LineSettings ReadLineSettings(int fd) {
    LineSettings settings;
#if defined(__linux__)
    termios2 tio{};
    if (fd < 0 || ::ioctl(fd, TCGETS2, &tio) != 0) return settings;
    settings.known = true;
    settings.baud = tio.c_ospeed;
    if ((tio.c_cflag & PARENB) == 0) {
        settings.parity = (tio.c_cflag & PARODD) != 0 ? 'o' : 'n';  // see parityKept
    } else if ((tio.c_cflag & CMSPAR) != 0) {
        settings.parity = 'm';
    } else {
        settings.parity = (tio.c_cflag & PARODD) != 0 ? 'o' : 'e';
    }
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings.dataBits = 5;
            break;
        case CS6:
            settings.dataBits = 6;
            break;
        case CS7:
            settings.dataBits = 7;
            break;
        default:
            settings.dataBits = 8;
            break;
    }
#else
    (void)fd;
#endif
    return settings;
}

}  // namespace Sim
