// What each platform's socket file (NetworkSocketPosix.cpp, NetworkSocketWin32.cpp)
// gives the connect of NetworkConnect.cpp, which is the same on both: the
// socket's calls, each address tried in turn by the one loop.
#pragma once

#include <chrono>
#include <cstdint>

#include "serial/NetworkSocket.h"

struct addrinfo;  // the system resolver's address, <netdb.h> or <ws2tcpip.h>

namespace SerialPort::Socket::System {

using Clock = std::chrono::steady_clock;

// Whether sockets can be made (Winsock started, once); always on POSIX.
bool Started();

// What the resolver is asked for: TCP addresses, the port given as a number.
addrinfo Hints();

// A non-blocking socket for the address, without Nagle's delay and kept
// alive; kNoSocket when none can be made.
Handle Open(const addrinfo& address);

// Connects socket to the address, waiting for the connection until the
// deadline at the most. The socket is the caller's to close unless Connected.
ConnectResult Dial(Handle socket, const addrinfo& address, Clock::time_point deadline);

}  // namespace SerialPort::Socket::System
