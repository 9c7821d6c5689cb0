// The search's line over the serial driver: a SerialPort::Connection of its
// own, reopened for each setting (the driver applies line settings when it
// opens). While it is open it holds the port: the thread that runs the search
// over it is the only one that touches the port, and the window's OpenComm
// and CloseComm leave it alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "commission/Search.h"
#include "commission/SearchLine.h"
#include "serial/Connection.h"

namespace Commission {

// Reads and drops what arrives on the open port until it has been quiet for
// `quiet`, or at most for `limit` (sooner once *cancel is true), then purges
// the driver's input; SearchLine::Drain over the serial driver.
void DrainPort(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
               const std::atomic<bool>* cancel);

// A network port (serial/NetworkPorts.h) has no line settings of its own to
// try: the device server's serial side is set up on the server. Its search
// probes the addresses at one setting, the current one (9600 without parity
// when none is given). Other ports' options are left as they are.
void FitToPort(std::int32_t portNumber, SearchOptions& options);

class PortLine : public SearchLine {
  public:
    explicit PortLine(std::int32_t portNumber);
    ~PortLine() override;  // closes the port if this line opened it
    PortLine(const PortLine&) = delete;
    PortLine& operator=(const PortLine&) = delete;

    bool Configure(const LineSetting& setting) override;
    Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request,
                                    const Modbus::ExchangeTimeouts& timeouts) override;
    void Drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) override;

    void Close();
    // The driver's result of the last open (SerialPort::OpenPort), 0 when it opened.
    std::int32_t lastOpenResult() const { return lastOpenResult_; }

  private:
    std::int32_t portNumber_;
    SerialPort::Connection connection_;
    std::int32_t lastOpenResult_ = 0;
};

}  // namespace Commission
