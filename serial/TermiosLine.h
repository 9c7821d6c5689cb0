// The termios line the POSIX driver applies for a settings string, as a pure
// step of its own: tests check its bits directly, since a pseudo-terminal does
// not keep data bits and parity (the kernel forces 8 bits without parity there).
#pragma once

#include <termios.h>

#include "serial/LineSettings.h"

namespace SerialPort::Detail {

// Turns tio (the port's current settings) into the raw line the Modbus link
// needs, plus the fields the settings name; a field they leave out keeps its
// current value. 0, or EINVAL for a frame the platform cannot express.
int BuildLine(termios& tio, const LineSettings& settings);

}  // namespace SerialPort::Detail
