// The TCP connection of a network port on POSIX: a non-blocking socket, every
// wait done by poll() against a deadline on the monotonic clock. The connect
// itself, the same on every platform, is NetworkConnect.cpp's.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "serial/NetworkSocket.h"
#include "serial/NetworkSocketSystem.h"

namespace SerialPort::Socket {
namespace {

using Clock = std::chrono::steady_clock;

int PollTimeout(Clock::time_point deadline) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms <= 0 ? 0 : static_cast<int>(ms > 60'000 ? 60'000 : ms);
}

// Waits for events on fd until the deadline: the events seen, 0 when the time ran out.
short WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd waitFor{fd, events, 0};
        const int ready = ::poll(&waitFor, 1, PollTimeout(deadline));
        if (ready > 0) return waitFor.revents;
        if (ready == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

}  // namespace

namespace System {

bool Started() { return true; }

addrinfo Hints() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    return hints;
}

Handle Open(const addrinfo& address) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address.ai_protocol);
    if (fd < 0) return kNoSocket;
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    return fd;
}

ConnectResult Dial(Handle socket, const addrinfo& address, Clock::time_point deadline) {
    const int fd = static_cast<int>(socket);
    int error = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            if (WaitFor(fd, POLLOUT, deadline) == 0) return ConnectResult::TimedOut;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        }
    }
    if (error == 0) return ConnectResult::Connected;
    return error == ECONNREFUSED || error == ECONNRESET ? ConnectResult::Refused
                                                        : ConnectResult::Failed;
}

}  // namespace System

std::int32_t Send(Handle socket, const std::uint8_t* data, std::size_t size,
                  std::int32_t timeoutMs) {
    const int fd = static_cast<int>(socket);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        const short seen = WaitFor(fd, POLLOUT, deadline);
        if (seen == 0) break;  // the write time-out: what went so far
        if ((seen & (POLLERR | POLLHUP | POLLNVAL)) != 0) return -1;
    }
    return static_cast<std::int32_t>(sent);
}

std::int32_t Receive(Handle socket, std::uint8_t* buffer, std::size_t size, std::int32_t waitMs) {
    const int fd = static_cast<int>(socket);
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n > 0) return static_cast<std::int32_t>(n);
        if (n == 0) return -1;  // the far end closed the connection
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;  // reset, or failed
        if (Clock::now() >= deadline) return 0;
        const short seen = WaitFor(fd, POLLIN, deadline);
        if (seen == 0) return 0;
        if ((seen & POLLNVAL) != 0) return -1;
        // Data, a hang-up or an error: the next recv() tells which.
    }
}

void Close(Handle socket) {
    if (socket != kNoSocket) (void)::close(static_cast<int>(socket));
}

}  // namespace SerialPort::Socket
