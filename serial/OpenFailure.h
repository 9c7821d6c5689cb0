// Why a port would not open, in terms the operator can act on: the device is
// not there, another program holds it (by name where the system tells), or
// this user may not open it. Looked at after the driver refused the open,
// from what the system shows of the device (its presence, its permissions,
// its lock file and the processes that have it open).
#pragma once

#include <cstdint>
#include <string>

namespace SerialPort {

enum class OpenFailureKind : std::uint8_t {
    NoDevice,      // the port number stands for nothing, or its device is gone
    InUse,         // another program holds it (or it refused the open otherwise)
    NoPermission,  // the device is there but not this user's to open (POSIX)
};

struct OpenFailure {
    OpenFailureKind kind = OpenFailureKind::InUse;
    std::string device;  // the device the number stands for: "/dev/ttyUSB0", "COM3"
    std::string holder;  // the program that holds it, where known: "minicom"
};

// The reason a refused open of COM<portNumber> had, as far as the system shows.
OpenFailure DiagnoseOpenFailure(std::int32_t portNumber);

}  // namespace SerialPort
