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

namespace Commission {

enum class Parity : std::uint8_t { None, Odd, Even };

// "none", "odd", "even"; the letter of a settings string: 'n', 'o', 'e'.
std::string_view ParityName(Parity parity);
char ParityLetter(Parity parity);

struct LineSetting {
    std::uint32_t baud = 9600;
    Parity parity = Parity::None;
    bool operator==(const LineSetting&) const = default;
};

// The rates of the connection list, and the parities, in their list order.
inline constexpr std::uint32_t kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr Parity kParities[] = {Parity::None, Parity::Odd, Parity::Even};

// Time on the wire of a number of bytes: 1 start, 8 data, the parity bit if
// any and 1 stop bit each.
std::chrono::microseconds WireTime(std::size_t bytes, const LineSetting& setting);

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
