// The serial port driver: at most one open port, moved with bounded waits.
// One interface, one implementation file per platform (chosen by the build):
// SerialPortPosix.cpp (termios) and SerialPortWin32.cpp (overlapped I/O).
// Every operation returns a number and shows nothing; both backends give the
// same numbers for the same outcome.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace SerialPort {

// Result numbers shared by all operations.
inline constexpr std::int32_t kDone = 0;     // open, close, purge succeeded
inline constexpr std::int32_t kNotOpen = 1;  // every operation but OpenPort: no port is open
inline constexpr std::int32_t kFault = -1;   // cannot open / wait limit ran out / internal fault
inline constexpr std::int32_t kReadFailed = -2;   // OpenPort: internal fault; ReadPort: read failed
inline constexpr std::int32_t kWriteFailed = -2;  // WritePort: the device is gone

// Fixed time-outs of every open port: a read or a write ends at most this long
// after it started.
inline constexpr std::int32_t kReadTimeoutMs = 2000;
inline constexpr std::int32_t kWriteTimeoutMs = 2000;

// Opens COM<portNumber> exclusively and applies the settings string
// ("9600,n,8,1": baud, parity n/o/e, data bits, stop bits; empty keeps the
// port's current line settings), raw 8-bit line, no flow control, DTR off,
// RTS on, the fixed time-outs and the queue sizes.
// 0 opened; -1 the port cannot be opened (missing, held by another program,
// refused); a positive platform error code when a configuration step failed;
// -2 internal fault. Must not be called while a port is open.
std::int32_t OpenPort(std::int32_t portNumber, std::string_view settings, std::int32_t inQueueSize,
                      std::int32_t outQueueSize);

// 0 closed; -1 the platform failed to close the handle (the driver is not open
// afterwards either way); 1 no port open.
std::int32_t ClosePort();

// Empty the input side (ending an outstanding read) or the output side.
// 0 done; 1 no port open.
std::int32_t PurgeRx();
std::int32_t PurgeTx();

// Sends buffer[0 .. count-1]. 0 or more: the write was handed to the port (the
// count written as the platform reports it; 0 when refused outright); -1 internal
// fault (empty buffer, count outside 0..buffer size); -2 the device is gone (see
// DeviceGone), nothing more can be sent; 1 no port open.
std::int32_t WritePort(std::span<const std::uint8_t> buffer, std::int32_t count);

// Reads up to count bytes into buffer from element 0. Returns as soon as count
// bytes have arrived, else at most kReadTimeoutMs after it started with what came
// (possibly 0). -1 the caller's wait limit ran out first, or internal fault
// (empty buffer, count outside 0..buffer size); -2 the platform reported the read
// as failed (for example the device went away); 1 no port open.
std::int32_t ReadPort(std::span<std::uint8_t> buffer, std::int32_t count, std::int32_t waitLimitMs);

// True once a transfer on the open port failed because the device itself went
// away: the adapter was pulled, the far end of a virtual port closed (EIO, ENXIO,
// ENODEV, a hang-up; on Windows the errors of a removed USB port, or a read that
// neither its cancel nor its time-out ends). The port stays open until
// ClosePort, which gives back everything it held, so that the next OpenPort
// finds the device as soon as it is back. False again after ClosePort.
bool DeviceGone();

// Makes SIGTERM, SIGINT and SIGHUP give the open port back (on POSIX the
// lock file, the exclusive mode and lock, the descriptor) before they end the
// process as they would have; a program calls it once at its start. Signals
// the program handles or ignores are left alone. Nothing to do on Windows,
// where the system gives back the handles of an ended process.
void GiveBackOnTermination();

// True while a port is open (the driver's own notion; callers above the driver
// test HartDll::PortOpen instead).
bool IsOpen();

}  // namespace SerialPort
