// Ports reached over TCP: a serial device server (an RS-485-to-Ethernet
// converter) that passes the RTU frames on unchanged ("RTU over TCP"), or a
// Modbus TCP gateway (MBAP header, the slave address as unit id, no CRC on
// the wire). Each one the operator adds gets a port number of its own, far
// above the COM numbers, so that everything that opens a port by number (the
// window's connection, the search's line, rs485ctl) opens it the same way;
// the driver (SerialPort.h) then speaks TCP for it and hands on the same
// RTU frames as a serial line. The table lives in memory only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace SerialPort {

enum class NetworkKind { RtuOverTcp, ModbusTcp };

struct NetworkEndpoint {
    NetworkKind kind = NetworkKind::RtuOverTcp;
    std::string host;  // a numeric address or a host name
    std::uint16_t port = 0;

    bool operator==(const NetworkEndpoint&) const = default;
};

// The numbers given to network ports: never a COM number, nor one that the
// port box's text rule (PortNumberFromText of "COM...") can give for a COM name.
inline constexpr std::int32_t kFirstNetworkPort = 1001;
inline constexpr std::int32_t kLastNetworkPort = 1064;

// How long opening a network port may take to connect; an exchange's waits
// are the serial line's (the driver's read and write time-outs).
inline constexpr std::int32_t kConnectTimeoutMs = 3000;

// The address of an endpoint as the port list and rs485ctl write it:
// "tcp://127.0.0.1:4001" for RTU over TCP, "modbus-tcp://127.0.0.1:502" for
// a Modbus TCP gateway (an IPv6 address in brackets).
std::string NetworkAddress(const NetworkEndpoint& endpoint);

// Reads such an address (the scheme in any case; an IPv6 host in brackets;
// port 1..65535). nullopt, and why in error, for anything else.
std::optional<NetworkEndpoint> ParseNetworkAddress(std::string_view text, std::string& error);

// True for text that starts with one of the two schemes: text meant as a
// network address (so a mistake in it is reported as such).
bool LooksLikeNetworkAddress(std::string_view text);

// The port number of the endpoint, added to the table if it is not there yet;
// 0 when the table is full. Safe from any thread.
std::int32_t AddNetworkPort(const NetworkEndpoint& endpoint);

// The endpoint a network port number stands for; nullopt for any other number.
std::optional<NetworkEndpoint> NetworkPort(std::int32_t portNumber);

// The number of a network port by its address text (as NetworkAddress writes
// it); 0 when no such port was added.
std::int32_t NetworkPortNumber(std::string_view address);

bool IsNetworkPort(std::int32_t portNumber);

// Empties the table (tests only).
void ForgetNetworkPorts();

}  // namespace SerialPort
