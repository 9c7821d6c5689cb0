// The pure steps of the Windows serial driver, apart from the port itself so
// that the tests can check them: the configuration text and the forced line
// settings; and the system calls that move the open port's bytes, which a test
// can stand between. Included only by SerialPortWin32.cpp and the Windows tests.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace SerialPort::Win32 {

// "COM" + number + ":" + settings, always with the short prefix (COM12:9600,n,8,1)
// whatever the device name is.
std::string ConfigurationText(std::int32_t portNumber, std::string_view settings);

// Replaces what the Modbus link needs in a DCB that the port's state and the
// settings parser have filled: flag word fBinary | fTXContinueOnXoff |
// RTS_CONTROL_ENABLE (0x1081), plus fParity (0x1083) when Parity is not 0;
// wReserved, XonLim, XoffLim and the five special characters 0. BaudRate,
// ByteSize, Parity, StopBits and wReserved1 stay as they are.
void ForceLineFields(DCB& dcb);

// The DCB's 32-bit flag word, as the structure lays it out.
std::uint32_t FlagWord(const DCB& dcb);

// Whether a failed transfer's error code says the device is no longer there
// (a USB adapter pulled while open): ERROR_DEVICE_REMOVED, ERROR_BAD_COMMAND,
// ERROR_GEN_FAILURE, ERROR_OPERATION_ABORTED, ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_DEVICE_NOT_CONNECTED,
// ERROR_IO_DEVICE; and ERROR_NOT_READY, ERROR_BROKEN_PIPE, which Wine reports
// once a serial device's far end has gone.
bool IsDeviceGoneError(DWORD error);

// The system calls the driver moves the open port with, by pointer: the
// system's own functions, unless a test puts its own in to make one fail on
// purpose as a pulled adapter's would (tests/support/Win32Probe.h).
struct SystemCalls {
    decltype(&::ClearCommError) clearCommError;
    decltype(&::PurgeComm) purgeComm;
    decltype(&::ReadFile) readFile;
    decltype(&::WriteFile) writeFile;
    decltype(&::GetOverlappedResult) getOverlappedResult;
    decltype(&::CancelIoEx) cancelIoEx;
};
SystemCalls& System();

}  // namespace SerialPort::Win32
