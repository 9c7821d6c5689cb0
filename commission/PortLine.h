// The search's line over the serial driver: each setting reopens the port (the
// driver applies line settings when it opens), and the connection flag is set
// while it is open, as the exchanges require.
#pragma once

#include <cstdint>

#include "commission/SearchLine.h"

namespace Commission {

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
    bool open_ = false;
    std::int32_t lastOpenResult_ = 0;
};

}  // namespace Commission
