#include "serial/NetworkLine.h"

#include <chrono>
#include <vector>

#include "serial/NetworkSocket.h"
#include "serial/SerialPort.h"

namespace SerialPort::Network {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kMbapLength = 7;      // transaction, protocol, length, unit id
constexpr std::size_t kMaxAduLength = 254;  // unit id and 253 bytes of protocol data
constexpr std::size_t kReceiveChunk = 512;

struct Line {
    Socket::Handle socket = Socket::kNoSocket;
    NetworkKind kind = NetworkKind::RtuOverTcp;
    bool gone = false;
    std::vector<std::uint8_t> received;  // RTU bytes not yet read
    std::vector<std::uint8_t> raw;       // Modbus TCP: bytes of a frame still coming
    std::uint16_t transaction = 0;       // Modbus TCP: the last request's id
};
Line line;

// CRC-16 of Modbus RTU (polynomial 0xA001 reflected, start 0xFFFF). The codec
// above has its own; the driver below it cannot use that one.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::uint16_t Word(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

// What came off the connection, as RTU bytes: unchanged over RTU over TCP; for
// a gateway every whole MBAP frame of the last request becomes its RTU frame.
void Take(const std::uint8_t* data, std::size_t size) {
    if (line.kind == NetworkKind::RtuOverTcp) {
        line.received.insert(line.received.end(), data, data + size);
        return;
    }
    line.raw.insert(line.raw.end(), data, data + size);
    while (line.raw.size() >= kMbapLength) {
        const std::uint16_t transaction = Word(&line.raw[0]);
        const std::uint16_t protocol = Word(&line.raw[2]);
        const std::size_t length = Word(&line.raw[4]);
        if (protocol != 0 || length < 2 || length > kMaxAduLength) {
            line.raw.clear();  // no MBAP frame: nothing to make of it, as of noise on a wire
            return;
        }
        if (line.raw.size() < 6 + length) return;  // the rest is still coming
        if (transaction == line.transaction) {
            const auto begin = line.received.size();
            line.received.insert(line.received.end(), line.raw.begin() + 6,
                                 line.raw.begin() + 6 + static_cast<long>(length));
            const std::uint16_t crc = Crc16(&line.received[begin], length);
            line.received.push_back(static_cast<std::uint8_t>(crc & 0xFF));
            line.received.push_back(static_cast<std::uint8_t>(crc >> 8));
        }  // else the late answer of an earlier request: dropped
        line.raw.erase(line.raw.begin(), line.raw.begin() + 6 + static_cast<long>(length));
    }
}

std::int32_t MsUntil(Clock::time_point end) {
    const auto ms = std::chrono::ceil<milliseconds>(end - Clock::now()).count();
    return ms <= 0 ? 0 : static_cast<std::int32_t>(ms);
}

bool ValidTransfer(std::size_t bufferSize, std::int32_t count) {
    return bufferSize > 0 && count >= 0 && static_cast<std::size_t>(count) <= bufferSize;
}

}  // namespace

std::int32_t Open(const NetworkEndpoint& endpoint) {
    if (line.socket != Socket::kNoSocket) return kFault;
    Socket::Handle socket = Socket::kNoSocket;
    if (Socket::Connect(endpoint.host, endpoint.port, kConnectTimeoutMs, socket) !=
        Socket::ConnectResult::Connected)
        return kFault;  // refused, no answer, no such host: like a missing adapter
    line = Line{};
    line.socket = socket;
    line.kind = endpoint.kind;
    return kDone;
}

std::int32_t Close() {
    if (line.socket == Socket::kNoSocket) return kNotOpen;
    Socket::Close(line.socket);
    line = Line{};
    return kDone;
}

std::int32_t PurgeRx() {
    if (line.socket == Socket::kNoSocket) return kNotOpen;
    line.received.clear();
    line.raw.clear();
    // A connection closed meanwhile is left for the read to find (the end of
    // a stream stays): the exchange's request still goes out, and its read
    // tells that the device is gone, as a serial line does once the
    // adapter is pulled during the wait.
    std::uint8_t sink[kReceiveChunk];
    while (!line.gone && Socket::Receive(line.socket, sink, sizeof sink, 0) > 0) {
    }
    return kDone;
}

std::int32_t PurgeTx() { return line.socket == Socket::kNoSocket ? kNotOpen : kDone; }

std::int32_t Write(std::span<const std::uint8_t> buffer, std::int32_t count) {
    if (line.socket == Socket::kNoSocket) return kNotOpen;
    if (!ValidTransfer(buffer.size(), count)) return kFault;
    if (line.gone) return kWriteFailed;
    const auto size = static_cast<std::size_t>(count);
    std::vector<std::uint8_t> frame;
    if (line.kind == NetworkKind::RtuOverTcp) {
        frame.assign(buffer.begin(), buffer.begin() + count);
    } else {
        // Address, function and CRC at least, and a CRC that fits: else it goes
        // nowhere, as a device on a wire would ignore it.
        if (size < 4 ||
            Crc16(buffer.data(), size - 2) != (buffer[size - 2] | (buffer[size - 1] << 8)))
            return count;
        ++line.transaction;
        const std::size_t length = size - 2;  // unit id and protocol data
        frame = {static_cast<std::uint8_t>(line.transaction >> 8),
                 static_cast<std::uint8_t>(line.transaction & 0xFF),
                 0,
                 0,
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length & 0xFF)};
        frame.insert(frame.end(), buffer.begin(), buffer.begin() + static_cast<long>(length));
    }
    const std::int32_t sent =
        Socket::Send(line.socket, frame.data(), frame.size(), kWriteTimeoutMs);
    if (sent < 0) {
        line.gone = true;  // reset or closed by the far end: nothing more can be sent
        return kWriteFailed;
    }
    if (static_cast<std::size_t>(sent) == frame.size()) return count;
    return line.kind == NetworkKind::RtuOverTcp ? sent : 0;
}

std::int32_t Read(std::span<std::uint8_t> buffer, std::int32_t count, std::int32_t waitLimitMs) {
    if (line.socket == Socket::kNoSocket) return kNotOpen;
    if (!ValidTransfer(buffer.size(), count)) return kFault;
    const auto total = static_cast<std::size_t>(count);
    const auto start = Clock::now();
    const auto readEnd = start + milliseconds(kReadTimeoutMs);
    const bool callerLimited = waitLimitMs >= 0 && waitLimitMs < kReadTimeoutMs;
    const auto callerEnd = start + milliseconds(waitLimitMs);
    std::uint8_t chunk[kReceiveChunk];
    while (line.received.size() < total && !line.gone) {
        const auto now = Clock::now();
        if (callerLimited && now >= callerEnd) {
            // As the serial line: the caller's limit ran out first, what came goes with it.
            line.received.erase(
                line.received.begin(),
                line.received.begin() + static_cast<long>(std::min(total, line.received.size())));
            return kFault;
        }
        if (now >= readEnd) break;
        const std::int32_t n = Socket::Receive(line.socket, chunk, sizeof chunk,
                                               MsUntil(callerLimited ? callerEnd : readEnd));
        if (n < 0) line.gone = true;  // the far end closed or reset the connection
        if (n > 0) Take(chunk, static_cast<std::size_t>(n));
    }
    const std::size_t got = std::min(total, line.received.size());
    if (got == 0 && line.gone) return kReadFailed;
    std::copy(line.received.begin(), line.received.begin() + static_cast<long>(got),
              buffer.begin());
    line.received.erase(line.received.begin(), line.received.begin() + static_cast<long>(got));
    return static_cast<std::int32_t>(got);
}

// Gone once what came before the end has been read.
bool Gone() { return line.socket != Socket::kNoSocket && line.gone && line.received.empty(); }

bool IsOpen() { return line.socket != Socket::kNoSocket; }

}  // namespace SerialPort::Network
