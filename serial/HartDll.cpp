#include "serial/HartDll.h"

#include <atomic>
#include <utility>

#include "serial/Connection.h"
#include "serial/NetworkPorts.h"
#include "serial/PortNames.h"
#include "serial/SerialPort.h"

namespace HartDll {
namespace {

constexpr int kMessageStyle = Toolkit::kStyleCritical;

// The flag and its generation are atomic: the device search sets them from its
// own thread while the window may read them.
std::atomic<bool> portOpen{false};
std::int32_t portNumber = 0;
std::atomic<std::uint32_t> generation{0};
std::uint32_t lostReportedFor = 0;  // the generation whose device loss was reported; 0 none
std::function<void()> deviceLostHandler;
SerialPort::EchoMode echoSetting = SerialPort::EchoMode::Off;
std::function<void(std::string_view)> deviceLostNotice;
std::optional<SerialPort::OpenFailure> lastOpenFailure;

void ShowError(std::string_view text, std::string_view title) {
    Toolkit::Current().MessageBox(text, kMessageStyle, title);
}

// The window's connection, opened by OpenComm. Never destroyed: the process
// gives the port back when it ends, as it did before there was a Connection.
SerialPort::Connection& WindowConnection() {
    static auto* const connection = new SerialPort::Connection;
    return *connection;
}

}  // namespace

bool PortOpen() { return portOpen; }

void SetPortOpen(bool open) {
    // While a connection holds the port the flag is its own: it goes down when it closes.
    if (!open && SerialPort::Connection::HeldByOther()) return;
    if (open != portOpen.load()) ++generation;
    portOpen = open;
}

std::int32_t PortNumber() { return portNumber; }

std::uint32_t ConnectionGeneration() { return generation; }

// Waits by handing the remaining time to the toolkit's event pump, which sleeps
// until the next window event or that time. The classic form of this wait spun
// on the tick counter and kept a processor core busy for the whole wait, which
// on a field laptop means a hot machine and a drained battery.
void Delay(std::int32_t ms) {
    Toolkit::Services& toolkit = Toolkit::Current();
    const std::uint32_t start = toolkit.TickCount();
    const std::uint32_t wait = ms > 0 ? static_cast<std::uint32_t>(ms) : 0;
    std::uint32_t elapsed = 0;
    do {
        toolkit.ProcessEvents(wait - elapsed);
        // Unsigned difference: correct across the counter's wrap to 0.
        elapsed = toolkit.TickCount() - start;
    } while (elapsed < wait);
}

bool OpenComm(std::int16_t number, std::string_view settings) {
    portNumber = number;
    lastOpenFailure.reset();
    if (portOpen) {
        ShowError("串口已经打开", "错误");
        // Open for the window, unless another connection (the search's) holds the port.
        return !SerialPort::Connection::HeldByOther(&WindowConnection());
    }
    if ((number < SerialPort::kFirstPort || number > SerialPort::kLastPort) &&
        !SerialPort::IsNetworkPort(number)) {
        ShowError("错误的串口号", "串口设置错误");
        return false;
    }
    WindowConnection().SetEcho(echoSetting);
    if (const std::int32_t result = WindowConnection().Open(portNumber, settings);
        result != SerialPort::kDone) {
        // The driver's -1: the port would not open at all (not a setting it
        // refused). A network port's reasons are not a device's.
        if (result == SerialPort::kFault && !SerialPort::Connection::HeldByOther() &&
            !SerialPort::IsNetworkPort(portNumber))
            lastOpenFailure = SerialPort::DiagnoseOpenFailure(portNumber);
        ShowError("打开串口失败", "错误");
        return false;
    }
    return true;
}

const std::optional<SerialPort::OpenFailure>& LastOpenFailure() { return lastOpenFailure; }

void CloseComm() {
    // Another connection's port (the search's) is not the window's to close.
    if (SerialPort::Connection::HeldByOther(&WindowConnection())) return;
    if (portOpen) CloseComm(WindowConnection());
    SetPortOpen(false);
}

void CloseComm(SerialPort::Connection& connection) {
    if (connection.Close() != SerialPort::kDone) ShowError("关闭串口失败", "错误");
}

void ListPorts(Toolkit::ListControl& list) {
    int position = 0;
    for (std::int32_t number = SerialPort::kFirstPort; number <= SerialPort::kLastPort; ++number) {
        if (SerialPort::OpenPort(number, kProbeSettings, kInQueueSize, kOutQueueSize) !=
            SerialPort::kDone)
            continue;
        (void)SerialPort::ClosePort();
        list.InsertItem(position++, SerialPort::ComName(number));
    }
    if (position > 0) list.SelectItem(0);
}

void ReportDeviceLost(bool operatorTold) {
    // Each open makes a new generation (odd while open), so the loss is told
    // once per connection, however many exchanges run into it.
    if (!portOpen || lostReportedFor == generation) return;
    lostReportedFor = generation;
    if (!operatorTold || !deviceLostNotice) ShowError(kDeviceLostText, "错误");
    if (deviceLostNotice) {
        const auto notice = deviceLostNotice;
        notice(kDeviceLostText);
    }
    if (deviceLostHandler) {
        const auto handler = deviceLostHandler;  // the handler may replace itself
        handler();
    }
}

void SetEchoSetting(SerialPort::EchoMode mode) {
    echoSetting = mode;
    WindowConnection().SetEcho(mode);
}

SerialPort::EchoMode EchoSetting() { return echoSetting; }

bool WindowEchoSeen() { return WindowConnection().IsOpen() && WindowConnection().EchoSeen(); }

void SetDeviceLostHandler(std::function<void()> handler) { deviceLostHandler = std::move(handler); }

void SetDeviceLostNotice(std::function<void(std::string_view)> notice) {
    deviceLostNotice = std::move(notice);
}

void ResetForTests() {
    (void)WindowConnection().Close();
    if (SerialPort::IsOpen()) (void)SerialPort::ClosePort();
    portOpen = false;
    portNumber = 0;
    generation = 0;
    lostReportedFor = 0;
    deviceLostHandler = nullptr;
    SetEchoSetting(SerialPort::EchoMode::Off);
    deviceLostNotice = nullptr;
    lastOpenFailure.reset();
}

}  // namespace HartDll
