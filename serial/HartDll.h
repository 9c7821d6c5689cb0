// The connection procedures: the connection flag, opening and closing with the
// operator's messages, the port probe, and the event-pumping wait.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "serial/LineSettings.h"
#include "serial/OpenFailure.h"
#include "toolkit/Toolkit.h"

namespace SerialPort {
class Connection;
}

namespace HartDll {

inline constexpr std::int32_t kInQueueSize = 1024;
inline constexpr std::int32_t kOutQueueSize = 512;
inline constexpr std::string_view kProbeSettings = "9600,n,8,1";

// The connection flag every caller above the driver tests: up while a
// SerialPort::Connection is open (the window's, the search's or the CLI's).
// Clearing it is ignored while a connection holds the port.
bool PortOpen();
void SetPortOpen(bool open);

// The port number last passed to OpenComm (0 at start).
std::int32_t PortNumber();

// Counts every change of the connection (open or close). An exchange that waits
// compares it across the wait to notice that the port was closed or reopened
// under it.
std::uint32_t ConnectionGeneration();

// Waits ms milliseconds while window events keep being processed: events are
// processed at least once, also for 0 or less, and the wait ends once the
// unsigned 32-bit elapsed time reaches ms (safe across the counter's wrap).
// Between events it sleeps until the next event or the deadline; it never spins.
void Delay(std::int32_t ms);

// Opens the window's connection to COM<portNumber> with the settings string;
// shows its own messages. True when the window's connection is open
// afterwards; false while another connection (the search's) holds the port.
bool OpenComm(std::int16_t portNumber, std::string_view settings);

// The window's echo setting (its line settings dialog): the window's
// connection has it from its next open, or at once when it is open; the
// search and the batch open their lines with it. Off at start.
void SetEchoSetting(SerialPort::EchoMode mode);
SerialPort::EchoMode EchoSetting();
// An echo came on the window's open connection (Auto found it, or On read it).
bool WindowEchoSeen();

// Why the last OpenComm that the driver refused failed (looked at before its
// box is shown); empty after an OpenComm that opened, or failed otherwise.
const std::optional<SerialPort::OpenFailure>& LastOpenFailure();

// Closes the window's connection if it is open; PortOpen is False afterwards
// in any case, unless another connection (the search's) holds the port, which
// is left alone.
void CloseComm();

// Closes the connection given, with the message of a close that fails.
void CloseComm(SerialPort::Connection& connection);

// Probes COM1..COM30 and inserts each port that opens, in ascending order, at
// positions 0, 1, 2... ahead of the list's existing entries; selects position 0
// when any was found. Must run only while no connection is open.
void ListPorts(Toolkit::ListControl& list);

// The message shown when the device of the open connection went away.
inline constexpr std::string_view kDeviceLostText =
    "串口设备已断开（设备被拔出或已关闭），请检查设备后重新打开串口";

// An exchange found the device of the open connection gone (SerialPort::
// DeviceGone): tells the operator with kDeviceLostText (title "错误"), once per
// connection, and runs the front end's handler, which closes the connection
// through its own close path. The next open then finds the device as soon as
// it is back. Later calls for the same connection do nothing. When the
// exchange has shown a box of its own already (`operatorTold`) and the front
// end takes notices (SetDeviceLostNotice), the text goes there instead of a
// second box; a notice is given either way.
void ReportDeviceLost(bool operatorTold = false);

// Where the front end shows kDeviceLostText besides (or instead of) the box:
// a status line. An empty function for none.
void SetDeviceLostNotice(std::function<void(std::string_view)> notice);

// What the front end does after ReportDeviceLost has told the operator; an
// empty function for nothing.
void SetDeviceLostHandler(std::function<void()> handler);

// Back to the state at process start (tests only). Closes a port left open.
void ResetForTests();

}  // namespace HartDll
