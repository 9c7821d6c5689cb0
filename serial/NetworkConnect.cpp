// The connect of a network port, the same on every platform: each address the
// host name resolves to in turn, all within the one time-out. The socket's
// calls are the platform's (NetworkSocketSystem.h).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <string>

#include "serial/NetworkSocket.h"
#include "serial/NetworkSocketSystem.h"

namespace SerialPort::Socket {
namespace {

ConnectResult ConnectOne(const addrinfo& address, System::Clock::time_point deadline,
                         Handle& connected) {
    const Handle socket = System::Open(address);
    if (socket == kNoSocket) return ConnectResult::Failed;
    const ConnectResult result = System::Dial(socket, address, deadline);
    if (result == ConnectResult::Connected)
        connected = socket;
    else
        Close(socket);
    return result;
}

}  // namespace

ConnectResult Connect(const std::string& host, std::uint16_t port, std::int32_t timeoutMs,
                      Handle& connected) {
    connected = kNoSocket;
    if (!System::Started()) return ConnectResult::Failed;
    const auto deadline = System::Clock::now() + std::chrono::milliseconds(timeoutMs);
    const addrinfo hints = System::Hints();
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
        return ConnectResult::Failed;
    ConnectResult result = ConnectResult::Failed;
    for (const addrinfo* one = found; one != nullptr; one = one->ai_next) {
        Handle socket = kNoSocket;
        result = ConnectOne(*one, deadline, socket);
        if (result == ConnectResult::Connected) {
            connected = socket;
            break;
        }
        if (result == ConnectResult::TimedOut) break;  // the time is spent
    }
    ::freeaddrinfo(found);
    return result;
}

}  // namespace SerialPort::Socket
