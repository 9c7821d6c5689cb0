// Line settings a search tries, and what the search needs of the line: set it
// to a setting, one exchange, and listening until it falls quiet. The search
// runs over this interface so that it does not care how the port is reopened
// (PortLine does it through the serial driver).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "modbus/MasterExchange.h"
#include "serial/LineSettings.h"
#include "transmitter/Registers.h"

namespace Commission {

// The driver's parity; the search tries None, Odd and Even (kParities).
using Parity = SerialPort::Parity;

// "none", "odd", "even" (and "mark", "space"); the letter of a settings
// string: 'n', 'o', 'e' ('m', 's').
std::string_view ParityName(Parity parity);
char ParityLetter(Parity parity);

struct LineSetting {
    std::uint32_t baud = 9600;
    Parity parity = Parity::None;
    bool operator==(const LineSetting&) const = default;
};

// The rates of the connection list, and the parities, in their list order.
inline constexpr const auto& kBaudRates = Transmitter::kConnectionRates;
inline constexpr Parity kParities[] = {Parity::None, Parity::Odd, Parity::Even};

// Time on the wire of a number of bytes: 1 start, 8 data, the parity bit if
// any and 1 stop bit each.
std::chrono::microseconds WireTime(std::size_t bytes, const LineSetting& setting);

// The silence that ends a request, after which a device takes it as whole and
// may answer: 3.5 characters, and 1.75 ms above 19200 baud, as RTU framing has it.
std::chrono::microseconds FrameEndSilence(const LineSetting& setting);

class SearchLine;

// After a garbled or stray answer: drops what the line still brings until it
// has been quiet for four characters (2 ms at least), for at most a whole
// frame's time and the margin, so that the rest does not run into the next
// request.
void DrainSpoiled(SearchLine& line, const LineSetting& setting, std::chrono::milliseconds margin);

class SearchLine {
  public:
    virtual ~SearchLine() = default;
    // Puts the line to the setting; false when the port refuses it (the search
    // then skips that setting).
    virtual bool Configure(const LineSetting& setting) = 0;
    // One request and its answer (see Modbus::Exchange).
    virtual Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request,
                                            const Modbus::ExchangeTimeouts& timeouts) = 0;
    // Reads and drops whatever arrives until the line has been quiet for
    // `quiet`, or at most for `limit`.
    virtual void Drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) = 0;

    // The flag that cancels the search (Search sets it): once it is true, the
    // line's waits (for an answer, for the line to fall quiet) end within
    // Modbus::kCancelCheckMs, and nothing is sent any more.
    void WatchCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    bool Cancelled() const { return cancel_ != nullptr && cancel_->load(); }

  protected:
    const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace Commission
