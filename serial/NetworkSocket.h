// The TCP connection of a network port, one implementation file per platform
// (chosen by the build): NetworkSocketPosix.cpp (BSD sockets) and
// NetworkSocketWin32.cpp (Winsock). Every wait is bounded; nothing blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace SerialPort::Socket {

using Handle = std::intptr_t;  // a descriptor, or a Winsock SOCKET
inline constexpr Handle kNoSocket = -1;

enum class ConnectResult {
    Connected,
    Refused,   // nothing listens there (or the server turned the connection away)
    TimedOut,  // no answer within the time-out
    Failed     // the host cannot be resolved, no route, out of resources
};

// Connects to host:port (a non-blocking connect waited for at most timeoutMs),
// without Nagle's delay, so a request leaves at once.
ConnectResult Connect(const std::string& host, std::uint16_t port, std::int32_t timeoutMs,
                      Handle& connected);

// Sends all of data within timeoutMs: the count sent (fewer when the time ran
// out), or -1 when the connection is gone (reset, closed).
std::int32_t Send(Handle socket, const std::uint8_t* data, std::size_t size,
                  std::int32_t timeoutMs);

// Receives what has come, waiting at most waitMs (0: no wait) for the first
// byte: the count (> 0), 0 when nothing came, -1 when the connection is gone
// (the far end closed it, or it was reset).
std::int32_t Receive(Handle socket, std::uint8_t* buffer, std::size_t size, std::int32_t waitMs);

void Close(Handle socket);

}  // namespace SerialPort::Socket
