#include "serial/OpenFailure.h"

#include <filesystem>
#include <system_error>

#include "serial/PortNames.h"

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>

#include "serial/PortLockPosix.h"
#endif

namespace SerialPort {

OpenFailure DiagnoseOpenFailure(std::int32_t portNumber) {
    OpenFailure failure;
    failure.device = DevicePath(portNumber);
    if (failure.device.empty() || !DevicePresent(portNumber)) {
        failure.kind = OpenFailureKind::NoDevice;
        return failure;
    }
#ifndef _WIN32
    // The device itself, not the link that stands for it.
    std::error_code error;
    const std::filesystem::path device = std::filesystem::canonical(failure.device, error);
    if (!error) failure.device = device.string();
    if (::access(failure.device.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        failure.kind = OpenFailureKind::NoPermission;
        return failure;
    }
    failure.holder = Detail::HolderName(failure.device);
#endif
    // Windows opens a COM port for one handle at a time: a port that is there
    // and would not open is another program's.
    failure.kind = OpenFailureKind::InUse;
    return failure;
}

}  // namespace SerialPort
