// One request and its answer, waited for as a Modbus master waits: the exchange
// ends as soon as the answer is complete (its length known from its function
// code, its byte count or its exception flag), after an inter-character
// time-out when the answer breaks off, and at a total time-out. Unlike
// Transact it has no fixed wait and shows no message: the outcome says what
// happened, for the caller to report. Runs over the connection given (a
// SerialPort::Connection), or without one over whichever is open
// (HartDll::PortOpen), and never touches the window's state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modbus/Outcome.h"

namespace SerialPort {
class Connection;
}

namespace Modbus {

// The longest Modbus RTU frame: address, 253 bytes of protocol data, CRC.
inline constexpr std::size_t kMaxFrameLength = 256;

struct ExchangeTimeouts {
    // From the request handed to the port to the answer's last byte.
    std::int32_t totalMs = 1000;
    // The longest pause between two bytes of one answer. Far above the 1.5
    // character times of a hardware line: USB adapters deliver in bursts.
    std::int32_t interCharMs = 50;
};

// A sensible inter-character time-out at a line rate: 50 ms, or 4 character
// times at rates so slow that a character takes longer than 12.5 ms.
std::int32_t InterCharTimeoutMs(std::uint32_t baud);

struct ExchangeReport {
    Outcome outcome = Outcome::PortClosed;
    std::vector<std::uint8_t> answer;  // every byte read after the echo, in order
    // The request's echo as read, when the line's echo mode had one read
    // first (see SerialPort::EchoMode); empty otherwise.
    std::vector<std::uint8_t> echo;
    bool echoFound = false;  // Auto recognised the echo in this exchange (and expects it now)
    // The line had echoed before this exchange (Connection::EchoSeen): a
    // missing or different echo is then a glitch of the line, not a setting
    // that does not fit the adapter.
    bool echoKnown = false;
    // How long the answer should have been, as far as it is known: from the
    // request for the requests the codec builds, else from the answer's own
    // function code and byte count; 0 when nothing tells.
    std::size_t expectedLength = 0;
    std::uint8_t exceptionCode = 0;  // Outcome::Exception
    // Timing, from the moment the request was handed to the port.
    std::chrono::microseconds sendTime{0};    // how long handing it over took
    std::chrono::microseconds firstByte{-1};  // the answer's first byte (-1: none)
    std::chrono::microseconds lastByte{-1};   // its last byte read (-1: none)
    bool cancelled = false;                   // the wait was given up: the caller cancelled it

    bool ok() const { return outcome == Outcome::Answered || outcome == Outcome::Sent; }
};

// The total length of an answer as far as its first bytes tell: 5 for an
// exception frame; 5 + byte count for the functions that carry one (1, 2, 3,
// 4, 12, 17, 20, 21, 23); 8 for 5, 6, 8, 11, 15 and 16; 5 for 7; 10 for 22.
// 0 while more bytes are needed to tell; kLengthUnknown for other functions,
// whose answer then ends when the line falls silent.
inline constexpr std::size_t kLengthUnknown = static_cast<std::size_t>(-1);
std::size_t AnswerLength(std::span<const std::uint8_t> received);

// How often a wait that can be cancelled looks at its flag. A probe of the
// device search at 9600 baud and above is one read; longer waits (slow rates,
// a wait for a late device) are split. Not shorter: on Windows the read a
// chunk leaves outstanding is cancelled by the next one.
inline constexpr std::int32_t kCancelCheckMs = 50;

// With the connection's echo mode (SerialPort::Connection::SetEcho) the
// request's echo is read and checked before the answer: expected (On, or Auto
// once seen), one that does not come, or not as sent, ends the exchange as
// Outcome::BadEcho; Auto recognises it when the first bytes after the request
// are the request itself (not for a request whose right answer is the request
// itself, functions 5, 6 and 8), and expects it from then on. Without an echo
// expected, an answer that is the request's echo ends as Outcome::Echoed. The
// echo's time counts into the total time-out.
//
// Sends request (a whole frame, CRC included, 2 to kMaxFrameLength bytes;
// anything else is refused as SendFailed) after purging both directions, and
// reads its answer. A request to address 0 ends with Outcome::Sent once it
// went out. With a cancel flag, the answer is waited for in chunks of at most
// kCancelCheckMs, and once the flag is true the exchange ends with what has
// come so far (cancelled set; the outcome says what that was).
ExchangeReport Exchange(std::span<const std::uint8_t> request, const ExchangeTimeouts& timeouts,
                        const std::atomic<bool>* cancel = nullptr);

// The same over the connection given, which holds the port: PortClosed unless
// it is open.
ExchangeReport Exchange(const SerialPort::Connection& connection,
                        std::span<const std::uint8_t> request, const ExchangeTimeouts& timeouts,
                        const std::atomic<bool>* cancel = nullptr);

// True when a right answer to the request can be the request itself, byte for
// byte (functions 5, 6 and 8): an echo cannot be told from it.
bool AnswerMayEqualRequest(std::span<const std::uint8_t> request);

// True when the bytes are the request's first bytes (all of them, when there
// are as many): what an echo of the request looks like.
bool EchoesRequest(std::span<const std::uint8_t> request, std::span<const std::uint8_t> bytes);

// One line for a person: "answered", "no answer", "short answer: 8 of 11
// bytes", "Modbus exception 2 (illegal data address)", ...
std::string Describe(const ExchangeReport& report);

}  // namespace Modbus
