// Baud rates that the termios interface has no constant for. Kept apart from
// the driver because Linux's termios2 (<asm/termbits.h>) cannot be included
// together with <termios.h>.
#pragma once

#include <cstdint>
#include <optional>

namespace SerialPort::Detail {

// Sets input and output rate of the open port fd to baud, for a rate without a
// B<rate> constant, and checks that the port took it. 0 done, else a positive
// errno (EINVAL when the platform cannot set or did not keep the rate).
int SetOtherBaud(int fd, std::uint32_t baud);

// The output rate the port reports now, in bits per second; nullopt when the
// platform cannot tell.
std::optional<std::uint32_t> CurrentBaud(int fd);

}  // namespace SerialPort::Detail
