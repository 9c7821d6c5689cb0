/*
 * Runs a search's exchanges over a serial or network port. Configure opens the connection at a
 * setting, Exchange and Drain then work on it, and the destructor closes it. Exchange and Drain
 * share cancel_, so one flag stops both. FitToPort trims the search options beforehand for a
 * network port.
 */
#include "commission/PortLine.h"

#include <algorithm>
#include <array>

#include "serial/NetworkPorts.h"
#include "serial/SerialPort.h"

namespace Commission {

void FitToPort(std::int32_t portNumber, SearchOptions& options) {
    // Other ports keep their full lists; a network port is left with one baud rate and one parity,
    // 9600 and none if no current setting is given.
    if (!SerialPort::IsNetworkPort(portNumber)) return;
    const LineSetting setting = options.current.value_or(LineSetting{9600, Parity::None});
    options.bauds = {setting.baud};
    options.parities = {setting.parity};
    options.current = setting;
}

PortLine::PortLine(std::int32_t portNumber) : portNumber_(portNumber) {}

PortLine::~PortLine() { Close(); }

void PortLine::Close() { (void)connection_.Close(); }

bool PortLine::Configure(const LineSetting& setting) {
    // The parities in the driver's order: none, odd, even.
    const SerialPort::LineParameters parameters{
        setting.baud, static_cast<SerialPort::Parity>(static_cast<int>(setting.parity))};
    lastOpenResult_ = connection_.Open(portNumber_, parameters);
    return lastOpenResult_ == SerialPort::kDone;
}

Modbus::ExchangeReport PortLine::Exchange(std::span<const std::uint8_t> request,
                                          const Modbus::ExchangeTimeouts& timeouts) {
    return Modbus::Exchange(connection_, request, timeouts, cancel_);
}

void PortLine::Drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    // DrainPort reads through SerialPort's free functions and takes no connection, so the open
    // check has to be made here.
    if (!connection_.IsOpen()) return;
    DrainPort(quiet, limit, cancel_);
}

void DrainPort(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
               const std::atomic<bool>* cancel) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + limit;
    std::array<std::uint8_t, 64> sink{};
    // In chunks of at most Modbus::kCancelCheckMs, the cancel looked at before each.
    const std::chrono::milliseconds chunk{Modbus::kCancelCheckMs};
    auto quietSince = Clock::now();
    for (;;) {
        if (cancel != nullptr && cancel->load()) break;
        const auto now = Clock::now();
        // Rounded up, so 0.4 ms left still gives a wait of 1 ms instead of ending the loop early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
        if (left.count() <= 0) break;
        const auto stillQuiet =
            std::chrono::ceil<std::chrono::milliseconds>(quietSince + quiet - now);
        if (stillQuiet.count() <= 0) break;  // quiet long enough
        const auto wait = static_cast<std::int32_t>(std::min({left, stillQuiet, chunk}).count());
        // A read of one byte returns the moment one comes; -1 when the wait ran out.
        const std::int32_t got = SerialPort::ReadPort(sink, 1, wait);
        // Each byte restarts the quiet period, but end stays fixed: a line that never falls quiet
        // is still left once limit has passed.
        if (got > 0) quietSince = Clock::now();
        // kFault does not end the drain: quietSince stays as it was, so the quiet time keeps
        // running. Every way out of the loop leads to the purge below.
        if (got < 0 && got != SerialPort::kFault) break;  // the port failed
    }
    (void)SerialPort::PurgeRx();
}

}  // namespace Commission
