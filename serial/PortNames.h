// What a port number stands for, and the port number in a COM name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace SerialPort {

inline constexpr std::int32_t kFirstPort = 1;
inline constexpr std::int32_t kLastPort = 30;

// "COM" followed by the number in decimal, without leading zeros: the entry
// text of the port list. A network port's is its address (NetworkPorts.h).
std::string ComName(std::int32_t portNumber);

// The Windows device name of a port number: "COM7" up to 9, "\\.\COM12" from 10.
std::string WindowsDeviceName(std::int32_t portNumber);

// The device a port number stands for on this machine: on Windows the device
// name above; on POSIX the entry COM<n> of the directory named by RS485_PORT_DIR
// when that variable is set, else the n-th serial device present (USB adapters
// first, then on-board ports, each group in natural name order). Empty when the
// number stands for nothing.
std::string DevicePath(std::int32_t portNumber);

// The port number COM1..COM30 that stands for a device given by its path (or a
// link to it; on Windows by its device name, "\\.\COM12"): the devices
// themselves are compared, not their names. 0 when no port stands for it.
std::int32_t PortNumberOf(const std::string& device);

// Whether the device a port number stands for is there now: false for a number
// that stands for nothing, and on POSIX for an entry of the port directory
// whose link leads nowhere.
bool DevicePresent(std::int32_t portNumber);

// A short text for the operator saying what the port number stands for (for a
// tool tip), e.g. "COM3 → /dev/ttyUSB0". Empty when the number stands for nothing.
std::string DeviceDescription(std::int32_t portNumber);

// What the system says about a Windows COM port, any part possibly empty.
struct PortDetails {
    std::string friendlyName;    // as Device Manager lists it: "USB Serial Port (COM3)"
    std::string busDescription;  // the adapter's own name: "FT232R USB UART"
    std::string manufacturer;    // the driver's maker: "FTDI"
    std::string kernelDevice;    // the kernel device: "\Device\VCP0"
};

// The tool tip text of a Windows COM port: "COM3 → USB Serial Port (COM3)
// (FT232R USB UART, FTDI)"; without a Device Manager entry the kernel device
// stands in ("COM1 → \Device\Serial0"); with nothing known, the COM name.
std::string DescribePort(const std::string& comName, const PortDetails& details);

// The port number in the text of the port box: the characters at positions 4
// and 5 (counted from 1, in characters, not bytes) read as a decimal number from
// their start (blanks ignored, stopping at the first character that cannot go on
// the number, 0 when there is none), rounded half to even. The prefix is never
// compared: "COM12" gives 12, "COM123" 12, "COM" and "COMX" 0. The address of
// a network port added to the table (NetworkPorts.h) gives that port's number.
std::int16_t PortNumberFromText(std::string_view text);

}  // namespace SerialPort
