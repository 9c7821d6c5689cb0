#include "modbus/Transaction.h"

#include <chrono>
#include <string_view>

#include "modbus/MasterExchange.h"
#include "modbus/TrafficLog.h"
#include "serial/Connection.h"
#include "serial/HartDll.h"
#include "serial/SerialPort.h"
#include "toolkit/Toolkit.h"

namespace HartDll {
namespace {

constexpr std::string_view kPortClosedText = "当前串口已经关闭，请重新轮询仪表";
constexpr std::string_view kPurgeFailedText = "缓冲区清除失败";
constexpr std::string_view kSendFailedText = "数据发送失败";
constexpr std::string_view kErrorTitle = "错误";
constexpr std::string_view kSendErrorTitle = "发送错误";

bool inFlight = false;
TransactStatus lastResult = TransactStatus::Ok;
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

// The answer behind the request's echo, read after the answer wait. With the
// echo expected (On, or Auto once seen), the echo and the answer are read
// together and the echo is checked; Auto (not seen yet) reads the answer's
// length as without an echo, and when those bytes are the request's own it
// takes them for the echo and reads the rest. The answer is left in response.
struct EchoedRead {
    std::int32_t received = 0;  // of the answer; the driver's result when nothing came
    std::vector<std::uint8_t> echo;
    bool bad = false;    // the echo expected did not come, or not as sent
    bool found = false;  // Auto recognised it in this exchange
};

EchoedRead ReadBehindEcho(const SerialPort::Connection& line, std::span<const std::uint8_t> request,
                          std::int32_t expectedLength, std::span<std::uint8_t> response) {
    const auto requestLength = static_cast<std::int32_t>(request.size());
    const std::int32_t whole = requestLength + expectedLength;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(whole));
    EchoedRead read;
    std::int32_t got = 0;
    if (line.EchoExpected()) {
        got = SerialPort::ReadPort(bytes, whole, kReadLimitMs);
    } else {
        got = SerialPort::ReadPort(bytes, expectedLength, kReadLimitMs);
        const auto first = std::span<const std::uint8_t>(bytes).first(
            static_cast<std::size_t>(std::max<std::int32_t>(got, 0)));
        if (got < std::min(requestLength, expectedLength) ||
            !Modbus::EchoesRequest(request, first)) {
            // No echo: the answer as without one.
            read.received = got;
            if (got > 0) std::copy(first.begin(), first.end(), response.begin());
            return read;
        }
        line.NoteEchoSeen();
        read.found = true;
        const std::int32_t more = SerialPort::ReadPort(
            std::span<std::uint8_t>(bytes).subspan(static_cast<std::size_t>(got)), whole - got,
            kReadLimitMs);
        if (more > 0) got += more;
    }
    const std::size_t have = static_cast<std::size_t>(std::max<std::int32_t>(got, 0));
    const auto all = std::span<const std::uint8_t>(bytes).first(have);
    const auto echoPart = all.first(std::min(have, request.size()));
    read.echo.assign(echoPart.begin(), echoPart.end());
    if (have < request.size() || !Modbus::EchoesRequest(request, echoPart)) {
        read.bad = true;
        return read;
    }
    line.NoteEchoSeen();
    const auto answer = all.subspan(request.size());
    std::copy(answer.begin(), answer.end(), response.begin());
    read.received = static_cast<std::int32_t>(answer.size());
    return read;
}

bool Finish(TransactStatus result) {
    lastResult = result;
    return result == TransactStatus::Ok;
}

// The cause the traffic history shows for an exchange that touched the port
// (or found it closed).
Modbus::Outcome CauseOf(TransactStatus result, const Modbus::ResponseCheck& check,
                        std::int32_t received, bool sendFailed, bool broadcast) {
    using Modbus::Outcome;
    switch (result) {
        case TransactStatus::Ok:
            return Outcome::Answered;
        case TransactStatus::PurgeFailed:
            return Outcome::SendFailed;
        case TransactStatus::PortClosed:
        case TransactStatus::ConnectionChanged:
        case TransactStatus::DeviceLost:
        case TransactStatus::Busy:
        case TransactStatus::InvalidArguments:
            return Outcome::PortClosed;
        case TransactStatus::NoAnswer:
        case TransactStatus::BadAnswer:
            break;
    }
    if (received <= 0) {
        if (sendFailed) return Outcome::SendFailed;
        // Nobody answers a broadcast: its silence is what was expected.
        return broadcast ? Outcome::Sent : Outcome::NoAnswer;
    }
    return Modbus::OutcomeOf(check.status);
}

}  // namespace

bool Transact(std::int32_t requestLength, std::span<const std::uint8_t> request,
              std::int32_t expectedLength, std::span<std::uint8_t> response) {
    // A call from a handler that runs inside another exchange's wait: the outer
    // exchange owns the port until it has read its answer, so this one leaves
    // the port alone and fails quietly. The window keeps such calls from
    // happening; this is the last line of defence.
    if (inFlight) return Finish(TransactStatus::Busy);
    // The message boxes below pump window events as well, so the exchange counts
    // as in flight from here on.
    InFlightScope scope;
    lastReceived = 0;
    lastCheck = {};

    if (requestLength <= 0 || static_cast<std::size_t>(requestLength) > request.size() ||
        expectedLength <= 0 || static_cast<std::size_t>(expectedLength) > response.size()) {
        return Finish(TransactStatus::InvalidArguments);
    }
    const auto requestBytes = request.first(static_cast<std::size_t>(requestLength));
    const auto startTime = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    // Time the exchange did not spend on the line: its own message boxes, and
    // whatever a nested event loop kept its wait from returning on time by.
    std::chrono::steady_clock::duration held{0};
    bool sendFailed = false;
    EchoedRead read;
    // Every exchange that got this far reports to the traffic history, whichever
    // way it ends; its time is the moment the request was about to go out.
    const auto report = [&](TransactStatus result) {
        Modbus::TrafficEntry record;
        record.time = startTime;
        record.origin = Modbus::CurrentOrigin();
        record.slave = requestBytes[0];
        record.function = requestBytes.size() > 1 ? requestBytes[1] : 0;
        record.request.assign(requestBytes.begin(), requestBytes.end());
        const auto got = response.first(static_cast<std::size_t>(lastReceived));
        record.response.assign(got.begin(), got.end());
        record.duration = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start - held);
        record.cause = CauseOf(result, lastCheck, lastReceived, sendFailed,
                               requestBytes[0] == Modbus::kBroadcastAddress);
        record.echo = read.echo;
        record.echoFound = read.found;
        if (read.bad) {
            record.cause = Modbus::Outcome::BadEcho;
        } else if (!record.ok() && record.cause != Modbus::Outcome::Exception &&
                   read.echo.empty() && lastReceived >= 4 &&
                   !Modbus::AnswerMayEqualRequest(requestBytes) &&
                   Modbus::EchoesRequest(requestBytes, got)) {
            // An echo nobody expected reads as a broken answer.
            record.cause = Modbus::Outcome::Echoed;
        }
        if (record.cause == Modbus::Outcome::Exception)
            record.exceptionCode = lastCheck.exceptionCode;
        if (record.cause == Modbus::Outcome::ShortAnswer)
            record.expectedLength = static_cast<std::size_t>(expectedLength);
        const SerialPort::LineParameters line = SerialPort::Connection::HeldLine();
        record.baud = line.baud;
        record.parity = line.parity;
        Modbus::WindowTraffic().Append(std::move(record));
        return Finish(result);
    };

    // A failure is recorded as it happens, and only then shown: the box stays
    // open as long as the operator likes.
    const auto reportAndShow = [&](TransactStatus result, std::string_view text) {
        const bool ok = report(result);
        ShowError(text, kErrorTitle);
        return ok;
    };
    if (!PortOpen()) return reportAndShow(TransactStatus::PortClosed, kPortClosedText);
    // The operator has been told that the device is gone; the window closes
    // the connection. Until then nothing is sent into the void.
    if (SerialPort::DeviceGone()) return report(TransactStatus::DeviceLost);
    // Purging both sides drops late bytes of an earlier exchange.
    if (SerialPort::PurgeRx() != SerialPort::kDone || SerialPort::PurgeTx() != SerialPort::kDone)
        return reportAndShow(TransactStatus::PurgeFailed, kPurgeFailedText);

    const std::uint32_t generation = ConnectionGeneration();
    if (SerialPort::WritePort(request, requestLength) < 0) {
        // Reported, but the answer is still waited for: the read decides.
        sendFailed = true;
        const auto shown = std::chrono::steady_clock::now();
        ShowError(kSendFailedText, kSendErrorTitle);
        held += std::chrono::steady_clock::now() - shown;
    }
    // The answer is there by the end of the wait if it came during it; time
    // past the wait's length belongs to what ran inside it.
    const auto waitStart = std::chrono::steady_clock::now();
    Delay(kAnswerWaitMs);
    const auto waited = std::chrono::steady_clock::now() - waitStart;
    if (waited > std::chrono::milliseconds(kAnswerWaitMs))
        held += waited - std::chrono::milliseconds(kAnswerWaitMs);

    // Handlers ran during the wait. If one of them closed the port (or closed and
    // reopened it), whatever is there now is not this exchange's answer.
    if (!PortOpen() || ConnectionGeneration() != generation) {
        return report(TransactStatus::ConnectionChanged);
    }

    const SerialPort::Connection* line = SerialPort::Connection::Holder();
    if (line != nullptr &&
        (line->EchoExpected() || (line->Echo() == SerialPort::EchoMode::Auto &&
                                  !Modbus::AnswerMayEqualRequest(requestBytes)))) {
        read = ReadBehindEcho(*line, requestBytes, expectedLength, response);
    } else {
        read.received = SerialPort::ReadPort(response, expectedLength, kReadLimitMs);
    }
    const std::int32_t received = read.received;
    lastReceived = received > 0 ? received : 0;
    if (SerialPort::DeviceGone()) {
        const bool ok = report(TransactStatus::DeviceLost);
        // The failed send's box, if there was one, has told the operator already.
        ReportDeviceLost(sendFailed);
        return ok;
    }
    if (read.bad) return report(TransactStatus::BadAnswer);
    if (received <= 0) return report(TransactStatus::NoAnswer);

    lastCheck =
        Modbus::CheckResponse(requestBytes, response.first(static_cast<std::size_t>(lastReceived)));
    if (lastCheck.ok()) return report(TransactStatus::Ok);
    // A short read that is not an exception frame is a missing answer; anything
    // else that came in full but failed the check is a bad one.
    if (lastCheck.status == Modbus::ResponseStatus::Short) return report(TransactStatus::NoAnswer);
    return report(TransactStatus::BadAnswer);
}

bool ExchangeInFlight() { return inFlight; }

TransactStatus LastTransactStatus() { return lastResult; }

Modbus::ResponseCheck LastResponseCheck() { return lastCheck; }

std::int32_t LastReceivedLength() { return lastReceived; }

}  // namespace HartDll
