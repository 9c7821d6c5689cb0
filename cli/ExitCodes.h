// The exit status of rs485ctl: one number per kind of failure, so that a
// script can tell a wiring fault from a refused setting.
#pragma once

#include "modbus/MasterExchange.h"

namespace Cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitInternal = 1;   // an unexpected fault of the program itself
inline constexpr int kExitUsage = 2;      // bad command line or setting; nothing was sent
inline constexpr int kExitPort = 3;       // the port cannot be opened, or it failed
inline constexpr int kExitNoAnswer = 4;   // no answer, or an incomplete one
inline constexpr int kExitBadAnswer = 5;  // CRC, another slave, wrong function or echo, exception
inline constexpr int kExitNotConfirmed = 6;  // a write that the read-back did not confirm
inline constexpr int kExitFile = 7;          // the output file could not be written

// The exit status an exchange outcome stands for.
int ExitCodeOf(Modbus::Outcome outcome);

}  // namespace Cli
