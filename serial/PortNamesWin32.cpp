// Port numbers on Windows: a number is its COM device, as Windows names it.
#include <windows.h>

#include <string>

#include "serial/PortNames.h"

namespace SerialPort {
namespace {

bool InPortRange(std::int32_t portNumber) {
    return portNumber >= kFirstPort && portNumber <= kLastPort;
}

// The kernel device behind a COM name (e.g. \Device\Serial0, \Device\USBSER000)
// as the serial drivers publish it under HARDWARE\DEVICEMAP\SERIALCOMM; empty
// when the port is not there now.
std::string KernelDevice(const std::string& comName) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return {};
    std::string found;
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE data[64];
        DWORD nameSize = sizeof name;
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG result = ::RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
        if (result == ERROR_MORE_DATA) continue;  // not a COM name of ours
        if (result != ERROR_SUCCESS) break;
        if (type != REG_SZ) continue;
        data[dataSize] = 0;
        if (comName == reinterpret_cast<const char*>(data)) {
            found.assign(name, nameSize);
            break;
        }
    }
    ::RegCloseKey(key);
    return found;
}

}  // namespace

std::string DevicePath(std::int32_t portNumber) {
    if (!InPortRange(portNumber)) return {};
    return WindowsDeviceName(portNumber);
}

std::string DeviceDescription(std::int32_t portNumber) {
    if (!InPortRange(portNumber)) return {};
    const std::string name = ComName(portNumber);
    const std::string device = KernelDevice(name);
    return device.empty() ? name : name + " → " + device;
}

}  // namespace SerialPort
