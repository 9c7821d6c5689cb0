/*
 * Gives the driver's single port to one connection at a time. Open claims the holder slot, opens
 * the port, records the line settings and raises the connection flag; Close undoes this, and the
 * destructor calls it. The static queries read the shared atomics without a lock.
 */
#include "serial/Connection.h"

#include <atomic>

#include "serial/HartDll.h"
#include "serial/SerialPort.h"

namespace SerialPort {
namespace {

// The connection that holds the driver's port; set before the open and
// cleared after the close, so two threads cannot open at once.
std::atomic<const Connection*> holder{nullptr};
// The holder's line: the baud rate above 8 bits, the parity below; 0 for none.
std::atomic<std::uint64_t> heldLine{0};

char ParityLetter(Parity parity) {
    switch (parity) {
        case Parity::None:
            return 'n';
        case Parity::Odd:
            return 'o';
        case Parity::Even:
            return 'e';
        case Parity::Mark:
            return 'm';
        case Parity::Space:
            return 's';
    }
    return 'n';
}

}  // namespace

std::string SettingsText(const LineParameters& parameters) {
    return std::to_string(parameters.baud) + "," + ParityLetter(parameters.parity) + ",8,1";
}

Connection::~Connection() { (void)Close(); }

std::int32_t Connection::Open(std::int32_t portNumber, const LineParameters& parameters) {
    return Open(portNumber, SettingsText(parameters));
}

std::int32_t Connection::Open(std::int32_t portNumber, std::string_view settings) {
    (void)Close();
    const Connection* nobody = nullptr;
    // The exchange succeeds only from null, so a second connection gets kFault before it reaches
    // the driver.
    if (!holder.compare_exchange_strong(nobody, this)) return kFault;
    const std::int32_t opened =
        OpenPort(portNumber, settings, HartDll::kInQueueSize, HartDll::kOutQueueSize);
    if (opened != kDone) {
        // Without this release, a failed open would leave the slot taken and block other
        // connections.
        holder = nullptr;
        return opened;
    }
    portNumber_ = portNumber;
    open_ = true;
    const auto parsed = ParseSettings(settings);
    if (parsed && parsed->baud)
        heldLine = std::uint64_t{*parsed->baud} << 8 |
                   static_cast<std::uint8_t>(parsed->parity.value_or(Parity::None));
    HartDll::SetPortOpen(true);
    return kDone;
}

std::int32_t Connection::Close() {
    // Stops a connection that holds nothing from closing the port or clearing the slot under the
    // real holder.
    if (!open_) return kNotOpen;
    const std::int32_t closed = ClosePort();
    open_ = false;
    heldLine = 0;
    holder = nullptr;
    // Must follow the clearing of holder: SetPortOpen ignores a false while any connection holds
    // the port.
    HartDll::SetPortOpen(false);
    return closed;
}

LineParameters Connection::HeldLine() {
    // One load keeps baud and parity from the same open; 9600 is stored as 2457600 plus the
    // parity, and the shift restores it.
    const std::uint64_t line = heldLine;
    return {static_cast<std::uint32_t>(line >> 8), static_cast<Parity>(line & 0xFF)};
}

bool Connection::HeldByOther(const Connection* self) {
    const Connection* held = holder;
    return held != nullptr && held != self;
}

}  // namespace SerialPort
