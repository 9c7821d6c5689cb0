// Port numbers on Windows: a number is its COM device, as Windows names it.
// clang-format off
#include <windows.h>
// The device class and property keys are defined here, not taken from a library.
#include <initguid.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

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
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                        &key) != ERROR_SUCCESS)
        return {};
    std::string found;
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE data[64];
        DWORD nameSize = sizeof name;
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG result =
            ::RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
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

// Text in UTF-8 from a wide string of the system.
std::string Utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(size) - 1);
    return result;
}

std::string RegistryProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t buffer[512] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type,
                                             reinterpret_cast<BYTE*>(buffer),
                                             sizeof buffer - sizeof(wchar_t), nullptr) ||
        type != REG_SZ)
        return {};
    return Utf8(buffer);
}

std::string BusReportedDescription(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    wchar_t buffer[512] = {};
    DEVPROPTYPE type = 0;
    if (!::SetupDiGetDevicePropertyW(devices, &device, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                     reinterpret_cast<BYTE*>(buffer),
                                     sizeof buffer - sizeof(wchar_t), nullptr, 0) ||
        type != DEVPROP_TYPE_STRING)
        return {};
    return Utf8(buffer);
}

// What Device Manager shows for a present COM port of the "Ports" class: its
// friendly name, the name its adapter reports on the bus and the maker.
PortDetails DeviceManagerDetails(const std::string& comName) {
    PortDetails details;
    HDEVINFO devices =
        ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return details;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        HKEY key =
            ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t portName[64] = {};
        DWORD size = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const bool named =
            ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName),
                               &size) == ERROR_SUCCESS &&
            type == REG_SZ;
        ::RegCloseKey(key);
        if (!named || Utf8(portName) != comName) continue;
        details.friendlyName = RegistryProperty(devices, device, SPDRP_FRIENDLYNAME);
        details.busDescription = BusReportedDescription(devices, device);
        details.manufacturer = RegistryProperty(devices, device, SPDRP_MFG);
        break;
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return details;
}

}  // namespace

std::string DevicePath(std::int32_t portNumber) {
    if (!InPortRange(portNumber)) return {};
    return WindowsDeviceName(portNumber);
}

std::int32_t PortNumberOf(const std::string& device) {
    std::string_view name = device;
    if (name.substr(0, 4) == R"(\\.\)") name.remove_prefix(4);
    for (std::int32_t n = kFirstPort; n <= kLastPort; ++n) {
        const std::string com = ComName(n);
        const auto sameLetter = [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) ==
                   std::toupper(static_cast<unsigned char>(b));
        };
        if (std::equal(name.begin(), name.end(), com.begin(), com.end(), sameLetter)) return n;
    }
    return 0;
}

bool DevicePresent(std::int32_t portNumber) {
    if (!InPortRange(portNumber)) return false;
    // The system's DOS device names hold every COM port that is there now.
    char target[512];
    return ::QueryDosDeviceA(ComName(portNumber).c_str(), target, sizeof target) != 0;
}

std::string DeviceDescription(std::int32_t portNumber) {
    if (!InPortRange(portNumber)) return {};
    const std::string name = ComName(portNumber);
    PortDetails details = DeviceManagerDetails(name);
    details.kernelDevice = KernelDevice(name);
    return DescribePort(name, details);
}

}  // namespace SerialPort
