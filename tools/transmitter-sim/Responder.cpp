#include "Responder.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Crc.h"

namespace Sim {
namespace {

int Available(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

bool MakePipe(int (&fds)[2]) {
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // libmodbus select()s before it reads; the read side may block.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
    return true;
}

void ClosePipe(int (&fds)[2]) {
    for (int& fd : fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace

Responder::~Responder() {
    if (ctx_ != nullptr) {
        modbus_set_socket(ctx_, -1);  // the descriptors are ours, not libmodbus's
        modbus_free(ctx_);
    }
    ClosePipe(feed_);
    ClosePipe(reply_);
    ClosePipe(empty_);
}

bool Responder::Init(int slave, std::string& error) {
    if (!MakePipe(feed_) || !MakePipe(reply_) || !MakePipe(empty_)) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // Without a writer the empty pipe reads as its end at once: the
    // confirmation libmodbus waits for after another slave's request is given
    // up without waiting out the response time-out (a millisecond for every
    // device of a bus that a request is not for).
    ::close(empty_[1]);
    empty_[1] = -1;
    // The device name is never opened: the context only frames and answers.
    ctx_ = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    if (ctx_ == nullptr) {
        error = std::string("modbus_new_rtu: ") + modbus_strerror(errno);
        return false;
    }
    if (modbus_set_slave(ctx_, slave) != 0) {
        error = "libmodbus refuses slave address " + std::to_string(slave);
        return false;
    }
    // A whole burst is in the pipe before libmodbus looks: a short wait is
    // enough to see that a frame is incomplete.
    modbus_set_byte_timeout(ctx_, 0, 2000);
    modbus_set_indication_timeout(ctx_, 0, 2000);
    modbus_set_response_timeout(ctx_, 0, 1000);
    return true;
}

bool Responder::SetSlave(int slave) { return modbus_set_slave(ctx_, slave) == 0; }

std::vector<Responder::Frame> Responder::Receive(std::span<const std::uint8_t> burst) {
    std::vector<Frame> frames;
    std::size_t offset = 0;
    const ssize_t written = ::write(feed_[1], burst.data(), burst.size());
    if (written <= 0) return frames;
    const auto total = static_cast<std::size_t>(written);

    modbus_set_socket(ctx_, feed_[0]);
    while (offset < total) {
        const int before = Available(feed_[0]);
        if (before <= 0) break;
        Frame frame;
        std::uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
        errno = 0;
        frame.rc = modbus_receive(ctx_, req);
        frame.error = errno;
        const int consumed = before - Available(feed_[0]);
        if (consumed <= 0) break;  // cannot happen: libmodbus reads what select() saw
        const std::size_t end = std::min(total, offset + static_cast<std::size_t>(consumed));
        frame.bytes.assign(burst.begin() + static_cast<std::ptrdiff_t>(offset),
                           burst.begin() + static_cast<std::ptrdiff_t>(end));
        offset = end;
        if (frame.rc > 0) frame.req.assign(req, req + frame.rc);
        if (frame.rc == 0) {
            ForgetIgnoredConfirmation();
            modbus_set_socket(ctx_, feed_[0]);
        }
        frames.push_back(std::move(frame));
    }
    // Whatever libmodbus left (nothing, normally) must not leak into the next burst.
    std::uint8_t sink[512];
    while (Available(feed_[0]) > 0 && ::read(feed_[0], sink, sizeof sink) > 0) {
    }
    return frames;
}

// After a request for another slave libmodbus treats the next message as that
// slave's answer and drops it: right on a bus with other slaves, but this line
// has only this device, so the next frame is a request again.
void Responder::ForgetIgnoredConfirmation() {
    std::uint8_t scratch[MODBUS_RTU_MAX_ADU_LENGTH];
    modbus_set_socket(ctx_, empty_[0]);
    modbus_receive(ctx_, scratch);  // ends at once (the pipe's end) and clears the flag
}

std::vector<std::uint8_t> Responder::TakeReplyBytes() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[512];
    while (Available(reply_[0]) > 0) {
        const ssize_t n = ::read(reply_[0], buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

std::vector<std::uint8_t> Responder::Reply(const Frame& frame, modbus_mapping_t* mapping) {
    modbus_set_socket(ctx_, reply_[1]);
    modbus_reply(ctx_, frame.req.data(), frame.rc, mapping);
    modbus_set_socket(ctx_, feed_[0]);
    return TakeReplyBytes();
}

std::vector<std::uint8_t> Responder::ReplyException(const Frame& frame, int code) {
    if (code > 0 && code < MODBUS_EXCEPTION_MAX) {
        modbus_set_socket(ctx_, reply_[1]);
        modbus_reply_exception(ctx_, frame.req.data(), static_cast<unsigned>(code));
        modbus_set_socket(ctx_, feed_[0]);
        return TakeReplyBytes();
    }
    // A code libmodbus does not know: slave, function | 0x80, code, CRC.
    std::vector<std::uint8_t> answer = {frame.req[0],
                                        static_cast<std::uint8_t>(frame.req[1] | 0x80),
                                        static_cast<std::uint8_t>(code), 0, 0};
    RewriteCrc(answer);
    return answer;
}

}  // namespace Sim
