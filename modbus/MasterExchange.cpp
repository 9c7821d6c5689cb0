#include "modbus/MasterExchange.h"

#include <algorithm>
#include <array>

#include "modbus/Codec.h"
#include "serial/Connection.h"
#include "serial/HartDll.h"
#include "serial/SerialPort.h"

namespace Modbus {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr std::int32_t kMinInterCharMs = 50;

microseconds Since(Clock::time_point start, Clock::time_point now) {
    return std::chrono::duration_cast<microseconds>(now - start);
}

// Milliseconds left until a deadline, rounded up, so that the last read does
// not end just short of it; 0 once it has passed.
std::int32_t MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<std::int32_t>(left) : 0;
}

// Sorts a complete answer (or, for a function of unknown layout, what came
// before the line fell silent) by the first thing wrong with it. The CRC comes
// first, so that a corrupted frame does not read as one from another slave.
void Classify(std::span<const std::uint8_t> request, ExchangeReport& report) {
    const std::span<const std::uint8_t> answer(report.answer);
    if (!CrcMatches(answer)) {
        report.outcome = Outcome::BadCrc;
        return;
    }
    if (answer[0] != request[0]) {
        report.outcome = Outcome::OtherSlave;
        return;
    }
    if (answer[1] == (request[1] | kExceptionFlag)) {
        report.outcome = Outcome::Exception;
        report.exceptionCode = answer[2];
        return;
    }
    if (answer[1] != request[1]) {
        report.outcome = Outcome::WrongFunction;
        return;
    }
    // For the requests the codec builds, the byte count or echo is checked
    // too; an answer complete by its own byte count but of another length
    // than the request asked for fails here.
    const ResponseCheck check = CheckResponse(request, answer);
    report.outcome =
        check.status == ResponseStatus::Ok || check.status == ResponseStatus::BadRequest
            ? Outcome::Answered
            : Outcome::WrongFunction;
}

}  // namespace

std::int32_t InterCharTimeoutMs(std::uint32_t baud) {
    if (baud == 0) return kMinInterCharMs;
    // 4 characters of 11 bits (with parity), rounded up.
    const std::uint32_t fourCharacters = (44'000 + baud - 1) / baud;
    return std::max<std::int32_t>(kMinInterCharMs, static_cast<std::int32_t>(fourCharacters));
}

std::size_t AnswerLength(std::span<const std::uint8_t> received) {
    if (received.size() < 2) return 0;
    const std::uint8_t function = received[1];
    if ((function & kExceptionFlag) != 0) return kExceptionLength;
    switch (function) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 12:
        case 17:
        case 20:
        case 21:
        case 23:
            return received.size() < 3 ? 0 : 5 + static_cast<std::size_t>(received[2]);
        case 5:
        case 6:
        case 8:
        case 11:
        case 15:
        case 16:
            return 8;
        case 7:
            return 5;
        case 22:
            return 10;
        default:
            return kLengthUnknown;
    }
}

ExchangeReport Exchange(std::span<const std::uint8_t> request, const ExchangeTimeouts& timeouts,
                        const std::atomic<bool>* cancel) {
    ExchangeReport report;
    if (!HartDll::PortOpen() || !SerialPort::IsOpen()) return report;  // PortClosed
    if (request.size() < 2 || request.size() > kMaxFrameLength) {
        report.outcome = Outcome::SendFailed;
        return report;
    }
    // Bytes still on the way from an earlier exchange would be read as this
    // one's answer.
    (void)SerialPort::PurgeRx();
    (void)SerialPort::PurgeTx();

    const auto count = static_cast<std::int32_t>(request.size());
    const Clock::time_point start = Clock::now();
    const std::int32_t written = SerialPort::WritePort(request, count);
    const Clock::time_point sent = Clock::now();
    report.sendTime = Since(start, sent);
    if (written != count) {
        report.outcome = SerialPort::IsOpen() ? Outcome::SendFailed : Outcome::PortClosed;
        return report;
    }
    if (request[0] == kBroadcastAddress) {
        report.outcome = Outcome::Sent;
        return report;
    }

    const ResponseCheck shape = CheckResponse(request, {});
    const bool known = shape.status != ResponseStatus::BadRequest;
    const std::size_t requested =
        known ? static_cast<std::size_t>(ExpectedResponseLength(request)) : 0;

    const Clock::time_point deadline = sent + std::chrono::milliseconds(timeouts.totalMs);
    Clock::time_point lastAt = sent;
    std::size_t length = 0;  // of the answer, once its first bytes tell
    std::array<std::uint8_t, 1> byte{};
    while (report.answer.size() < kMaxFrameLength) {
        Clock::time_point until = deadline;
        if (!report.answer.empty())
            until = std::min(deadline, lastAt + std::chrono::milliseconds(timeouts.interCharMs));
        const std::int32_t waitMs = MsUntil(until);
        if (waitMs == 0) break;
        if (cancel != nullptr && cancel->load()) {
            report.cancelled = true;
            break;
        }
        const std::int32_t chunkMs = cancel != nullptr ? std::min(waitMs, kCancelCheckMs) : waitMs;
        // One byte at a time: a read that runs out of time drops what it had,
        // and the answer's length is only known from its first bytes.
        const std::int32_t got = SerialPort::ReadPort(byte, 1, chunkMs);
        if (!SerialPort::IsOpen() || got == SerialPort::kReadFailed) {
            report.outcome = Outcome::PortClosed;
            return report;
        }
        if (got == SerialPort::kFault) {
            if (chunkMs < waitMs) continue;  // a chunk of the wait: the flag, then on
            break;                           // the wait ran out
        }
        if (got != 1) continue;  // the port's own read time-out: the clock decides
        lastAt = Clock::now();
        if (report.answer.empty()) report.firstByte = Since(sent, lastAt);
        report.lastByte = Since(sent, lastAt);
        report.answer.push_back(byte[0]);
        if (length == 0) length = AnswerLength(report.answer);
        if (length != 0 && length != kLengthUnknown && report.answer.size() >= length) break;
    }

    const bool exceptionShape =
        report.answer.size() >= 2 && report.answer[1] == (request[1] | kExceptionFlag);
    if (length != 0 && length != kLengthUnknown) {
        report.expectedLength = exceptionShape || !known ? length : requested;
    } else {
        report.expectedLength = known ? requested : 0;
    }

    if (report.answer.empty()) {
        report.outcome = Outcome::NoAnswer;
    } else if (length == 0 || (length != kLengthUnknown && report.answer.size() < length) ||
               report.answer.size() < 4) {
        report.outcome = Outcome::ShortAnswer;
    } else {
        Classify(request, report);
    }
    return report;
}

ExchangeReport Exchange(const SerialPort::Connection& connection,
                        std::span<const std::uint8_t> request, const ExchangeTimeouts& timeouts,
                        const std::atomic<bool>* cancel) {
    if (!connection.IsOpen()) return ExchangeReport{};  // PortClosed
    return Exchange(request, timeouts, cancel);
}

std::string Describe(const ExchangeReport& report) {
    switch (report.outcome) {
        case Outcome::ShortAnswer: {
            std::string text = "short answer: " + std::to_string(report.answer.size());
            if (report.expectedLength != 0) text += " of " + std::to_string(report.expectedLength);
            return text + " bytes";
        }
        case Outcome::OtherSlave:
            return "answer from another slave (address " + std::to_string(report.answer.at(0)) +
                   ")";
        case Outcome::Exception:
            return "Modbus exception " + std::to_string(report.exceptionCode) + " (" +
                   std::string(ExceptionName(report.exceptionCode)) + ")";
        default:
            break;
    }
    const OutcomeWords* words = WordsOf(report.outcome);
    return words ? std::string(words->english) : "unknown outcome";
}

}  // namespace Modbus
