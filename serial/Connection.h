// A connection to a port: the one way the program opens one. It opens a port
// number with a baud rate and parity (always 8 data bits and 1 stop bit) and
// the driver's queue sizes, keeps the connection flag (HartDll::PortOpen) up
// while it is open, and closes in its destructor.
//
// The driver has one port; one Connection at a time holds it. Another
// connection's Open is refused while one does, and the flag cannot be
// cleared under it, so the thread that owns the holding connection (the
// device search's worker, say) is the only one that touches the port until
// it closes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "serial/LineSettings.h"

namespace SerialPort {

// The line settings of a connection; the data bits (8) and stop bits (1) are fixed.
struct LineParameters {
    std::uint32_t baud = 9600;
    Parity parity = Parity::None;
};

// The settings string of the parameters: "9600,n,8,1".
std::string SettingsText(const LineParameters& parameters);

class Connection {
  public:
    Connection() = default;
    ~Connection();  // closes it if open
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens COM<portNumber> with the parameters. The driver's result
    // (SerialPort::OpenPort): kDone when it opened; kFault also when another
    // connection holds the port. Closes this connection first if it is open.
    std::int32_t Open(std::int32_t portNumber, const LineParameters& parameters);
    // The same with a settings string as the driver reads it (empty keeps the
    // port's own settings): for the window, whose lists make the string.
    std::int32_t Open(std::int32_t portNumber, std::string_view settings);

    // Closes it: the driver's result (SerialPort::ClosePort); kNotOpen when
    // this connection was not open. The flag is down afterwards either way.
    std::int32_t Close();

    bool IsOpen() const { return open_; }
    std::int32_t PortNumber() const { return portNumber_; }

    // True while some connection other than `self` (nullptr: any) holds the port.
    static bool HeldByOther(const Connection* self = nullptr);
    // The line settings of the connection that holds the port (baud 0 when
    // none does, or when its settings string named no rate): what an exchange
    // on the port is made at, for its record in a history. Any thread.
    static LineParameters HeldLine();

  private:
    bool open_ = false;
    std::int32_t portNumber_ = 0;
};

}  // namespace SerialPort
