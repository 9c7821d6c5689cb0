// One request/response exchange over the open connection.
#pragma once

#include <cstdint>
#include <span>

#include "modbus/Codec.h"

namespace HartDll {

// Why the last exchange ended as it did (for tests, figures and diagnostics).
enum class TransactStatus : std::uint8_t {
    Ok,
    PortClosed,         // the connection was not open: message shown, nothing sent
    PurgeFailed,        // a purge failed: message shown, nothing sent
    NoAnswer,           // fewer bytes than expected came within the read limit
    BadAnswer,          // the answer failed the response check (see LastResponseCheck)
    Busy,               // another exchange was in flight; this one touched nothing
    ConnectionChanged,  // the port was closed or reopened during the wait
    InvalidArguments,   // lengths outside the buffers given: nothing sent
    DeviceLost,         // the port's device is gone: reported once, nothing more sent
};

inline constexpr std::int32_t kAnswerWaitMs = 500;  // after sending, always in full
inline constexpr std::int32_t kReadLimitMs = 3000;  // limit of the read that follows
// A read on a silent line ends by the port's own read time-out (2000 ms), so an
// exchange that gets no answer ends 500 + 2000 ms after its request went out.

// Purges both directions, sends request[0 .. requestLength-1], waits 500 ms while
// window events keep being processed, reads up to expectedLength bytes into
// response within 3000 ms, and checks them against the request. True only when
// the answer passed the check.
//
// When the port's device is gone (SerialPort::DeviceGone after the write or the
// read), the exchange reports it through HartDll::ReportDeviceLost and ends with
// TransactStatus::DeviceLost; later exchanges on that connection end so at once,
// without a message and without touching the port.
//
// Exchanges never overlap on the port: a Transact called while another one is
// in flight (from a handler that runs inside the first one's wait) returns
// False at once with TransactStatus::Busy, shows nothing and does not touch the
// port, so the outer exchange keeps its answer.
bool Transact(std::int32_t requestLength, std::span<const std::uint8_t> request,
              std::int32_t expectedLength, std::span<std::uint8_t> response);

// True while a Transact runs.
bool ExchangeInFlight();

TransactStatus LastTransactStatus();
Modbus::ResponseCheck LastResponseCheck();  // of the last exchange that read an answer
std::int32_t LastReceivedLength();          // bytes the last exchange read

}  // namespace HartDll
