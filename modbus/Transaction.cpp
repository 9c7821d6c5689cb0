#include "modbus/Transaction.h"

#include <string_view>

#include "serial/HartDll.h"
#include "serial/SerialPort.h"
#include "serial/Toolkit.h"

namespace HartDll {
namespace {

constexpr std::string_view kPortClosedText = "当前串口已经关闭，请重新轮询仪表";
constexpr std::string_view kPurgeFailedText = "缓冲区清除失败";
constexpr std::string_view kSendFailedText = "数据发送失败";
constexpr std::string_view kErrorTitle = "错误";
constexpr std::string_view kSendErrorTitle = "发送错误";

bool inFlight = false;
ExchangeResult lastResult = ExchangeResult::Ok;
Modbus::ResponseCheck lastCheck{};
std::int32_t lastReceived = 0;

void ShowError(std::string_view text, std::string_view title) {
    Toolkit::Current().MessageBox(text, Toolkit::kStyleCritical, title);
}

// Marks an exchange as in flight for as long as it runs, whichever way it ends.
class InFlightScope {
public:
    InFlightScope() { inFlight = true; }
    ~InFlightScope() { inFlight = false; }
    InFlightScope(const InFlightScope&) = delete;
    InFlightScope& operator=(const InFlightScope&) = delete;
};

bool Finish(ExchangeResult result) {
    lastResult = result;
    return result == ExchangeResult::Ok;
}

}  // namespace

bool Transact(std::int32_t requestLength, std::span<const std::uint8_t> request,
              std::int32_t expectedLength, std::span<std::uint8_t> response) {
    // A call from a handler that runs inside another exchange's wait: the outer
    // exchange owns the port until it has read its answer, so this one leaves
    // the port alone and fails quietly. The window keeps such calls from
    // happening; this is the last line of defence.
    if (inFlight) return Finish(ExchangeResult::Busy);
    // The message boxes below pump window events as well, so the exchange counts
    // as in flight from here on.
    InFlightScope scope;
    lastReceived = 0;
    lastCheck = {};

    if (requestLength <= 0 || static_cast<std::size_t>(requestLength) > request.size() ||
        expectedLength <= 0 || static_cast<std::size_t>(expectedLength) > response.size()) {
        return Finish(ExchangeResult::InvalidArguments);
    }
    if (!PortOpen()) {
        ShowError(kPortClosedText, kErrorTitle);
        return Finish(ExchangeResult::PortClosed);
    }
    // The operator has been told that the device is gone; the window closes
    // the connection. Until then nothing is sent into the void.
    if (SerialPort::DeviceGone()) return Finish(ExchangeResult::DeviceLost);
    // Purging both sides drops late bytes of an earlier exchange.
    if (SerialPort::PurgeRx() != SerialPort::kDone || SerialPort::PurgeTx() != SerialPort::kDone) {
        ShowError(kPurgeFailedText, kErrorTitle);
        return Finish(ExchangeResult::PurgeFailed);
    }

    const std::uint32_t generation = ConnectionGeneration();
    if (SerialPort::WritePort(request, requestLength) < 0) {
        // Reported, but the answer is still waited for: the read decides.
        ShowError(kSendFailedText, kSendErrorTitle);
    }
    Delay(kAnswerWaitMs);

    // Handlers ran during the wait. If one of them closed the port (or closed and
    // reopened it), whatever is there now is not this exchange's answer.
    if (!PortOpen() || ConnectionGeneration() != generation) {
        return Finish(ExchangeResult::ConnectionChanged);
    }

    const std::int32_t received = SerialPort::ReadPort(response, expectedLength, kReadLimitMs);
    lastReceived = received > 0 ? received : 0;
    if (SerialPort::DeviceGone()) {
        ReportDeviceLost();
        return Finish(ExchangeResult::DeviceLost);
    }
    if (received <= 0) return Finish(ExchangeResult::NoAnswer);

    lastCheck = Modbus::CheckResponse(request.first(static_cast<std::size_t>(requestLength)),
                                      response.first(static_cast<std::size_t>(lastReceived)));
    if (lastCheck.ok()) return Finish(ExchangeResult::Ok);
    // A short read that is not an exception frame is a missing answer; anything
    // else that came in full but failed the check is a bad one.
    if (lastCheck.status == Modbus::ResponseStatus::Short) return Finish(ExchangeResult::NoAnswer);
    return Finish(ExchangeResult::BadAnswer);
}

bool ExchangeInFlight() { return inFlight; }

ExchangeResult LastExchangeResult() { return lastResult; }

Modbus::ResponseCheck LastResponseCheck() { return lastCheck; }

std::int32_t LastReceivedLength() { return lastReceived; }

}  // namespace HartDll
