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

// How long one read may wait: what is left, in chunks short enough to see a
// cancel. Once the time is up this is 0, and the read loops take that as a
// last look at what the driver already holds (it came in time, though the
// thread may have woken late to it on a loaded machine), waiting for no more.
std::int32_t ChunkOf(std::int32_t waitMs, const std::atomic<bool>* cancel) {
    return cancel != nullptr ? std::min(waitMs, kCancelCheckMs) : waitMs;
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

// How reading the echo ended.
enum class EchoRead { Read, Missing, Different, NotEcho, Closed };

// Reads the request's echo ahead of the answer, one byte at a time and with
// the answer's time-outs: up to the total deadline for the first byte, the
// inter-character time-out after each. expected: the echo must come (On, or
// Auto once seen). Else (Auto, not seen yet) the bytes are taken as an echo
// only while they are the request's: those read up to the first byte that
// differs, or up to a silence, are the answer's first bytes and stay in
// report.answer (NotEcho).
EchoRead ReadEcho(std::span<const std::uint8_t> request, bool expected,
                  const ExchangeTimeouts& timeouts, Clock::time_point sent,
                  Clock::time_point deadline, const std::atomic<bool>* cancel,
                  ExchangeReport& report, Clock::time_point& lastAt) {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 1> byte{};
    const auto keepAsAnswer = [&] {
        report.answer = std::move(bytes);
        return EchoRead::NotEcho;
    };
    while (bytes.size() < request.size()) {
        Clock::time_point until = deadline;
        if (!bytes.empty())
            until = std::min(deadline, lastAt + std::chrono::milliseconds(timeouts.interCharMs));
        const std::int32_t waitMs = MsUntil(until);
        if (cancel != nullptr && cancel->load()) {
            report.cancelled = true;
            break;
        }
        const std::int32_t chunkMs = ChunkOf(waitMs, cancel);
        const std::int32_t got = SerialPort::ReadPort(byte, 1, chunkMs);
        if (!SerialPort::IsOpen() || got == SerialPort::kReadFailed) return EchoRead::Closed;
        if (got == SerialPort::kFault) {
            if (chunkMs < waitMs) continue;
            break;
        }
        if (got != 1) {
            if (waitMs == 0) break;
            continue;
        }
        lastAt = Clock::now();
        if (!expected) {
            if (bytes.empty()) report.firstByte = Since(sent, lastAt);
            report.lastByte = Since(sent, lastAt);
        }
        bytes.push_back(byte[0]);
        if (byte[0] != request[bytes.size() - 1]) {
            if (!expected) return keepAsAnswer();
            report.echo = std::move(bytes);
            // What follows is read until the line falls silent, so that it
            // does not run into the next exchange.
            while (report.answer.size() < kMaxFrameLength) {
                const std::int32_t left = MsUntil(
                    std::min(deadline, lastAt + std::chrono::milliseconds(timeouts.interCharMs)));
                if (left == 0 || (cancel != nullptr && cancel->load())) break;
                if (SerialPort::ReadPort(byte, 1, std::min(left, kCancelCheckMs)) != 1) continue;
                lastAt = Clock::now();
                report.answer.push_back(byte[0]);
            }
            return EchoRead::Different;
        }
    }
    if (bytes.size() < request.size()) {
        if (!expected) return keepAsAnswer();
        report.echo = std::move(bytes);
        return EchoRead::Missing;
    }
    report.echo = std::move(bytes);
    report.firstByte = report.lastByte = microseconds{-1};
    return EchoRead::Read;
}

}  // namespace

bool AnswerMayEqualRequest(std::span<const std::uint8_t> request) {
    return request.size() >= 2 && (request[1] == 5 || request[1] == 6 || request[1] == 8);
}

bool EchoesRequest(std::span<const std::uint8_t> request, std::span<const std::uint8_t> bytes) {
    const std::size_t n = std::min(request.size(), bytes.size());
    return n > 0 && std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n),
                               request.begin());
}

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

namespace {

ExchangeReport ExchangeOn(const SerialPort::Connection* line, std::span<const std::uint8_t> request,
                          const ExchangeTimeouts& timeouts, const std::atomic<bool>* cancel) {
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

    const bool echoExpected = line != nullptr && line->EchoExpected();
    report.echoKnown = line != nullptr && line->EchoSeen();
    if (echoExpected || (line != nullptr && line->Echo() == SerialPort::EchoMode::Auto &&
                         !AnswerMayEqualRequest(request))) {
        switch (ReadEcho(request, echoExpected, timeouts, sent, deadline, cancel, report, lastAt)) {
            case EchoRead::Closed:
                report.outcome = Outcome::PortClosed;
                return report;
            case EchoRead::Missing:
                if (report.cancelled && report.echo.empty()) {
                    report.outcome = Outcome::NoAnswer;  // given up before anything came
                    return report;
                }
                [[fallthrough]];
            case EchoRead::Different:
                report.outcome = Outcome::BadEcho;
                report.expectedLength = requested;
                return report;
            case EchoRead::Read:
                if (!line->EchoSeen()) {
                    report.echoFound = !echoExpected;  // Auto found it
                    line->NoteEchoSeen();
                }
                break;
            case EchoRead::NotEcho:
                length = AnswerLength(report.answer);
                break;
        }
    }
    std::array<std::uint8_t, 1> byte{};
    const auto complete = [&] {
        return length != 0 && length != kLengthUnknown && report.answer.size() >= length;
    };
    while (report.answer.size() < kMaxFrameLength && !complete() && !report.cancelled) {
        Clock::time_point until = deadline;
        if (!report.answer.empty())
            until = std::min(deadline, lastAt + std::chrono::milliseconds(timeouts.interCharMs));
        const std::int32_t waitMs = MsUntil(until);
        if (cancel != nullptr && cancel->load()) {
            report.cancelled = true;
            break;
        }
        const std::int32_t chunkMs = ChunkOf(waitMs, cancel);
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
        if (got != 1) {  // the port's own read time-out: the clock decides
            if (waitMs == 0) break;
            continue;
        }
        lastAt = Clock::now();
        if (report.answer.empty()) report.firstByte = Since(sent, lastAt);
        report.lastByte = Since(sent, lastAt);
        report.answer.push_back(byte[0]);
        if (length == 0) length = AnswerLength(report.answer);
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
    // An echo nobody expected reads as a broken answer; it is the request's own bytes.
    if (!report.ok() && report.outcome != Outcome::Exception && report.echo.empty() &&
        report.answer.size() >= 4 && EchoesRequest(request, report.answer) &&
        !AnswerMayEqualRequest(request))
        report.outcome = Outcome::Echoed;
    return report;
}

}  // namespace

ExchangeReport Exchange(std::span<const std::uint8_t> request, const ExchangeTimeouts& timeouts,
                        const std::atomic<bool>* cancel) {
    return ExchangeOn(SerialPort::Connection::Holder(), request, timeouts, cancel);
}

ExchangeReport Exchange(const SerialPort::Connection& connection,
                        std::span<const std::uint8_t> request, const ExchangeTimeouts& timeouts,
                        const std::atomic<bool>* cancel) {
    if (!connection.IsOpen()) return ExchangeReport{};  // PortClosed
    return ExchangeOn(&connection, request, timeouts, cancel);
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
