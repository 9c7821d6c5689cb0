/*
 * Opens a loopback TCP port, holds one client connection, and translates between MBAP frames and
 * RTU frames when it plays a gateway. Bytes from the client collect in a buffer until a frame is
 * complete; each complete frame gets a CRC and is handed on as RTU. An answer goes the other way:
 * its CRC is checked and removed, and the transaction number remembered from the last request goes
 * in front. Buffer and connection belong together, so closing the client also empties the buffer.
 */
#include "Listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Crc.h"

namespace Sim {

Listener::~Listener() { Close(); }

bool Listener::Open(const Config& config, std::string& error) {
    gateway_ = config.listen == Listen::ModbusTcp;
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // A server that went away and comes back takes its port again at once.
    const int on = 1;
    (void)::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(config.listenPort));
    if (::bind(listen_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 4) != 0) {
        // The message is built before Close(), because closing the socket may change errno.
        error = "cannot listen on 127.0.0.1:" + std::to_string(config.listenPort) + ": " +
                std::strerror(errno);
        Close();
        return false;
    }
    // With port 0 the system picks the port at bind, so it is read back here before port_ and
    // address_ are filled.
    socklen_t length = sizeof address;
    (void)::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    address_ =
        std::string(gateway_ ? "modbus-tcp://" : "tcp://") + "127.0.0.1:" + std::to_string(port_);
    return true;
}

void Listener::Close() {
    CloseClient();
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
}

void Listener::Accept() {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // The old client is closed only once accept4 has delivered a new one. The listening socket
    // does not block, so a call with nobody waiting returns above and leaves the current
    // connection alone.
    CloseClient();
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    client_ = fd;
}

void Listener::CloseClient() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    pending_.clear();
}

std::vector<std::vector<std::uint8_t>> Listener::TakeRequests(std::span<const std::uint8_t> bytes) {
    std::vector<std::vector<std::uint8_t>> frames;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    while (pending_.size() >= 7) {
        const auto word = [this](std::size_t at) {
            return static_cast<std::uint16_t>((pending_[at] << 8) | pending_[at + 1]);
        };
        const std::size_t length = word(4);
        // The length counts the unit id and what follows, so 254 plus two CRC bytes makes the 256
        // bytes an RTU frame may have. After a bad header the start of the next frame is unknown,
        // so the whole buffer goes.
        if (word(2) != 0 || length < 2 || length > 254) {
            pending_.clear();
            break;
        }
        if (pending_.size() < 6 + length) break;
        transaction_ = word(0);
        std::vector<std::uint8_t> frame(pending_.begin() + 6,
                                        pending_.begin() + 6 + static_cast<long>(length));
        // Makes room for the CRC. A read request with length 6 takes 12 bytes of the buffer and
        // becomes an RTU frame of 8.
        frame.resize(frame.size() + 2);
        RewriteCrc(frame);
        frames.push_back(std::move(frame));
        pending_.erase(pending_.begin(), pending_.begin() + 6 + static_cast<long>(length));
    }
    return frames;
}

std::vector<std::uint8_t> Listener::Wrap(std::span<const std::uint8_t> answer) const {
    // Address, function and CRC take 4 bytes; the check also keeps the subtraction below from
    // wrapping round.
    if (answer.size() < 4) return {};
    const std::size_t length = answer.size() - 2;
    const std::uint16_t crc = Crc16(answer.data(), length);
    if (answer[length] != (crc & 0xFF) || answer[length + 1] != (crc >> 8)) return {};
    std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(transaction_ >> 8),
                                       static_cast<std::uint8_t>(transaction_ & 0xFF),
                                       0,
                                       0,
                                       static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length & 0xFF)};
    frame.insert(frame.end(), answer.begin(), answer.begin() + static_cast<long>(length));
    return frame;
}

}  // namespace Sim
