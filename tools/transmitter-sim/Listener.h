// The simulator reached over TCP, as a serial device server on 127.0.0.1:
// RTU over TCP (the line's bytes unchanged) or a Modbus TCP gateway (MBAP
// frames, turned into RTU frames for the devices and back). One connection at
// a time: a new one takes the place of the one before, as most device servers
// do; a connection closed by the tool leaves the server listening.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Options.h"

namespace Sim {

class Listener {
  public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Listens on 127.0.0.1 at the port of the configuration (0: one the
    // system picks). False and why when it cannot.
    bool Open(const Config& config, std::string& error);
    void Close();

    int listenFd() const { return listen_; }
    int clientFd() const { return client_; }
    // "tcp://127.0.0.1:4001" or "modbus-tcp://127.0.0.1:502".
    const std::string& address() const { return address_; }
    int port() const { return port_; }
    bool gateway() const { return gateway_; }

    // Takes the waiting connection in place of the one before (which is closed).
    void Accept();
    void CloseClient();

    // A gateway: the RTU frames of the MBAP frames complete so far (the rest
    // kept for later); the transaction of the last one is remembered for its
    // answer. Frames that are no MBAP are dropped.
    std::vector<std::vector<std::uint8_t>> TakeRequests(std::span<const std::uint8_t> bytes);
    // A gateway: the MBAP frame of an RTU answer (empty when its CRC does not
    // fit: a gateway forwards no broken frame).
    std::vector<std::uint8_t> Wrap(std::span<const std::uint8_t> answer) const;

  private:
    int listen_ = -1;
    int client_ = -1;
    int port_ = 0;
    bool gateway_ = false;
    std::string address_;
    std::vector<std::uint8_t> pending_;
    std::uint16_t transaction_ = 0;
};

}  // namespace Sim
