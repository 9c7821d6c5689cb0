// The driver's port when it is a network one (NetworkPorts.h): the operations
// of SerialPort.h with the same results, over a TCP connection. The serial
// backends hand their calls here while a network port is open.
//
// RTU over TCP passes the bytes unchanged. For a Modbus TCP gateway the
// conversion is done here, so that everything above sees RTU frames as on a
// serial line: a request's CRC is checked and stripped and the MBAP header
// (a new transaction id, protocol 0, the length, the slave address as unit
// id) put in front; an answer's header is taken off (an answer to another
// transaction is dropped) and the CRC appended. A request whose CRC does not
// fit is not sent, as a device on a wire would not answer it.
#pragma once

#include <cstdint>
#include <span>

#include "serial/NetworkPorts.h"

namespace SerialPort::Network {

// kDone connected; kFault refused, timed out (kConnectTimeoutMs) or the host
// cannot be found. Must not be called while a port is open.
std::int32_t Open(const NetworkEndpoint& endpoint);
std::int32_t Close();
std::int32_t PurgeRx();
std::int32_t PurgeTx();
std::int32_t Write(std::span<const std::uint8_t> buffer, std::int32_t count);
std::int32_t Read(std::span<std::uint8_t> buffer, std::int32_t count, std::int32_t waitLimitMs);
// The connection was closed by the far end or reset: the network's "device gone".
bool Gone();
bool IsOpen();

}  // namespace SerialPort::Network
