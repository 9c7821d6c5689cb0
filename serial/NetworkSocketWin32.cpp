// The TCP connection of a network port on Windows: a non-blocking Winsock
// socket, every wait done by select() against a deadline. The connect itself,
// the same on every platform, is NetworkConnect.cpp's.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <mutex>

#include "serial/NetworkSocket.h"
#include "serial/NetworkSocketSystem.h"

namespace SerialPort::Socket {
namespace {

using Clock = std::chrono::steady_clock;

SOCKET Native(Handle socket) { return static_cast<SOCKET>(socket); }

timeval Remaining(Clock::time_point deadline) {
    auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (us < 0) us = 0;
    timeval wait{};
    wait.tv_sec = static_cast<long>(us / 1'000'000);
    wait.tv_usec = static_cast<long>(us % 1'000'000);
    return wait;
}

enum class Ready { Yes, TimedOut, Failed };

// Waits until the socket can be read (or written) or the deadline; a failed
// connect shows in the exception set.
Ready WaitFor(SOCKET socket, bool write, Clock::time_point deadline) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval wait = Remaining(deadline);
    const int n = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &wait);
    if (n == 0) return Ready::TimedOut;
    if (n < 0) return Ready::Failed;
    if (FD_ISSET(socket, &failed) && !FD_ISSET(socket, &ready)) return Ready::Failed;
    return Ready::Yes;
}

}  // namespace

namespace System {

// Winsock is started once, on the first connect, and left running until the
// process ends.
bool Started() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data{};
        started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

addrinfo Hints() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    return hints;
}

Handle Open(const addrinfo& address) {
    const SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (socket == INVALID_SOCKET) return kNoSocket;
    u_long nonBlocking = 1;
    (void)::ioctlsocket(socket, FIONBIO, &nonBlocking);
    const BOOL on = TRUE;
    (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                       sizeof on);
    (void)::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on),
                       sizeof on);
    return static_cast<Handle>(socket);
}

ConnectResult Dial(Handle handle, const addrinfo& address, Clock::time_point deadline) {
    const SOCKET socket = Native(handle);
    int error = 0;
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS) {
            const Ready ready = WaitFor(socket, true, deadline);
            if (ready == Ready::TimedOut) return ConnectResult::TimedOut;
            int length = sizeof error;
            if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                             &length) != 0)
                error = ::WSAGetLastError();
            if (error == 0 && ready == Ready::Failed) error = WSAECONNREFUSED;
        }
    }
    if (error == 0) return ConnectResult::Connected;
    return error == WSAECONNREFUSED || error == WSAECONNRESET ? ConnectResult::Refused
                                                              : ConnectResult::Failed;
}

}  // namespace System

std::int32_t Send(Handle socket, const std::uint8_t* data, std::size_t size,
                  std::int32_t timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    while (sent < size) {
        const int n = ::send(Native(socket), reinterpret_cast<const char*>(data + sent),
                             static_cast<int>(size - sent), 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK) return -1;
        const Ready ready = WaitFor(Native(socket), true, deadline);
        if (ready == Ready::TimedOut) break;  // the write time-out: what went so far
        if (ready == Ready::Failed) return -1;
    }
    return static_cast<std::int32_t>(sent);
}

std::int32_t Receive(Handle socket, std::uint8_t* buffer, std::size_t size, std::int32_t waitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    for (;;) {
        const int n =
            ::recv(Native(socket), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
        if (n > 0) return n;
        if (n == 0) return -1;                                 // the far end closed the connection
        if (::WSAGetLastError() != WSAEWOULDBLOCK) return -1;  // reset, or failed
        if (Clock::now() >= deadline) return 0;
        const Ready ready = WaitFor(Native(socket), false, deadline);
        if (ready == Ready::TimedOut) return 0;
        // Data, a close or an error: the next recv() tells which.
    }
}

void Close(Handle socket) {
    if (socket != kNoSocket) (void)::closesocket(Native(socket));
}

}  // namespace SerialPort::Socket
