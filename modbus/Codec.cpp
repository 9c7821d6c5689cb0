/*
 * Builds Modbus RTU requests for functions 3, 6 and 16, judges the answer to a request, and
 * unpacks the registers of a read answer. Each builder validates its arguments, fills the caller's
 * buffer and appends the CRC, returning the frame length or 0. CheckResponse first parses the
 * request again to learn what answer to expect, so the request bytes must still be intact when the
 * answer arrives. DecodeReadResponse is the step after an Ok result for function 3. Nothing is
 * kept between calls; the frames carry all the state.
 */
#include "modbus/Codec.h"

#include <algorithm>
#include <cstddef>

namespace Modbus {

namespace {

constexpr std::size_t kShortFrameLength = 8;  // functions 3 and 6, and the answers to 6 and 16
// An exception answer holds slave, flagged function and exception code in bytes 0 to 2, so its CRC
// starts at byte 3.
constexpr std::size_t kExceptionCrcOffset = 3;

bool IsByte(int value) { return value >= 0 && value <= 255; }

std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

// The CRC of frame[0 .. length-1], appended low byte first at frame[length].
void AppendCrc(std::span<std::uint8_t> frame, std::size_t length) {
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    // The count keeps the CRC off the rest of the buffer, which may be larger than the frame. The
    // caller must already have made sure that length + 2 bytes fit.
    Crc16(frame, static_cast<std::int16_t>(length), lo, hi);
    frame[length] = lo;
    frame[length + 1] = hi;
}

// True when the two bytes behind frame[0 .. length-1] are its CRC.
bool CrcFollows(std::span<const std::uint8_t> frame, std::size_t length) {
    // Only the first length + 2 bytes are handed on, so a buffer with more bytes behind the CRC
    // still matches.
    return frame.size() >= length + 2 && CrcMatches(frame.first(length + 2));
}

// The length of the request at the start of `request` when it is one the
// builders produce (function 3, 6 or 16, zero high bytes, a quantity within the
// buffer limits, a byte count of 2n, a valid CRC); 0 otherwise. The request
// delimits itself, so bytes behind it (the rest of a fixed-size buffer) are
// ignored.
std::size_t RequestLength(std::span<const std::uint8_t> request) {
    if (request.size() < kShortFrameLength) {
        return 0;
    }
    std::size_t length = 0;
    switch (request[1]) {
        case kReadHoldingRegisters:
            if (request[2] != 0 || request[4] != 0 || request[5] == 0 ||
                request[5] > kMaxReadQuantity) {
                return 0;
            }
            length = kShortFrameLength;
            break;
        case kWriteSingleRegister:
            // Bytes 4 and 5 are the register value, where every bit pattern is legal, so only the
            // register's high byte is tested.
            if (request[2] != 0) {
                return 0;
            }
            length = kShortFrameLength;
            break;
        case kWriteMultipleRegisters:
            if (request[2] != 0 || request[4] != 0 || request[5] == 0 ||
                request[5] > kMaxWriteQuantity || request[6] != 2 * request[5]) {
                return 0;
            }
            // Seven bytes in front of the data, two per register and two of CRC: quantity 2 gives
            // 13.
            length = 9 + 2 * std::size_t{request[5]};
            break;
        default:
            return 0;
    }
    // For function 16 the length comes from the quantity byte and may exceed the buffer;
    // CrcFollows tests the size before it reads the CRC.
    return CrcFollows(request, length - 2) ? length : 0;
}

}  // namespace

bool CrcMatches(std::span<const std::uint8_t> frame) {
    // Two CRC bytes need at least a slave and a function byte in front of them. The test also
    // keeps size() - 2 from wrapping below zero.
    if (frame.size() < 4) return false;
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    Crc16(frame, static_cast<std::int16_t>(frame.size() - 2), lo, hi);
    return frame[frame.size() - 2] == lo && frame[frame.size() - 1] == hi;
}

// Bitwise CRC-16 with the reflected polynomial 0xA001, its 16-bit register split into hi and lo. A
// count of zero or less yields the start value 0xFF, 0xFF, and a count beyond the buffer is cut to
// its size.
void Crc16(std::span<const std::uint8_t> buffer, std::int16_t count, std::uint8_t& lo,
           std::uint8_t& hi) {
    lo = 0xFF;
    hi = 0xFF;
    if (count <= 0) {
        return;
    }
    const std::size_t n = std::min(buffer.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < n; ++i) {
        lo = static_cast<std::uint8_t>(lo ^ buffer[i]);
        for (int bit = 0; bit < 8; ++bit) {
            // Both low bits must be read before the shifts: one decides on the XOR, the other
            // moves from hi into the top of lo. With first byte 0x01, lo becomes 0xFE; the first
            // round gives hi 0x7F, lo 0xFF without XOR, the second hi 0x9F, lo 0xFE with it.
            const bool carry = (lo & 0x01) != 0;
            const bool fromHigh = (hi & 0x01) != 0;
            hi = static_cast<std::uint8_t>(hi >> 1);
            lo = static_cast<std::uint8_t>((lo >> 1) | (fromHigh ? 0x80 : 0x00));
            if (carry) {
                hi = static_cast<std::uint8_t>(hi ^ 0xA0);
                lo = static_cast<std::uint8_t>(lo ^ 0x01);
            }
        }
    }
}

// Maps a register value to 0..65535, so -2 becomes 65534 and splits into the bytes 0xFF and 0xFE.
std::int32_t ToUnsigned16(std::int16_t value) {
    return value < 0 ? std::int32_t{value} + 65536 : std::int32_t{value};
}

std::int16_t ToSigned16(std::int32_t value) {
    // Both conversions are defined modulo 2^16 (C++20), which is the wire's
    // two's complement.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::int32_t BuildReadRequest(std::span<std::uint8_t> frame, int slave, int start, int quantity) {
    // Addresses are limited to 0..255 because the high address byte is always sent as zero. A
    // refused call returns before the frame is touched.
    if (!IsByte(slave) || !IsByte(start) || quantity < 1 || quantity > kMaxReadQuantity ||
        frame.size() < kShortFrameLength) {
        return 0;
    }
    frame[0] = Byte(slave);
    frame[1] = kReadHoldingRegisters;
    frame[2] = 0;
    frame[3] = Byte(start);
    frame[4] = 0;
    frame[5] = Byte(quantity);
    AppendCrc(frame, 6);
    return static_cast<std::int32_t>(kShortFrameLength);
}

std::int32_t BuildWriteRegisterRequest(std::span<std::uint8_t> frame, int slave, int reg,
                                       std::int16_t value) {
    if (!IsByte(slave) || !IsByte(reg) || frame.size() < kShortFrameLength) {
        return 0;
    }
    const std::int32_t wire = ToUnsigned16(value);
    frame[0] = Byte(slave);
    frame[1] = kWriteSingleRegister;
    frame[2] = 0;
    frame[3] = Byte(reg);
    frame[4] = Byte(wire >> 8);
    frame[5] = Byte(wire);
    AppendCrc(frame, 6);
    return static_cast<std::int32_t>(kShortFrameLength);
}

std::int32_t BuildWriteRegistersRequest(std::span<std::uint8_t> frame, int slave, int start,
                                        int quantity, std::span<const std::int16_t> values) {
    if (!IsByte(slave) || !IsByte(start) || quantity < 1 || quantity > kMaxWriteQuantity) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(quantity);
    const std::size_t length = 9 + 2 * n;
    // Extra values or frame space are accepted; only the first n values are sent.
    if (values.size() < n || frame.size() < length) {
        return 0;
    }
    frame[0] = Byte(slave);
    frame[1] = kWriteMultipleRegisters;
    frame[2] = 0;
    frame[3] = Byte(start);
    frame[4] = 0;
    frame[5] = Byte(quantity);
    frame[6] = static_cast<std::uint8_t>(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t wire = ToUnsigned16(values[i]);
        frame[7 + 2 * i] = Byte(wire >> 8);
        frame[8 + 2 * i] = Byte(wire);
    }
    AppendCrc(frame, length - 2);
    return static_cast<std::int32_t>(length);
}

std::int32_t ExpectedResponseLength(std::span<const std::uint8_t> request) {
    if (RequestLength(request) == 0) {
        return 0;
    }
    if (request[1] == kReadHoldingRegisters) {
        // Slave, function and byte count, two bytes per register, then the CRC: reading 2
        // registers expects 9 bytes.
        return 5 + 2 * std::int32_t{request[5]};
    }
    return static_cast<std::int32_t>(kShortFrameLength);
}

ResponseCheck CheckResponse(std::span<const std::uint8_t> request,
                            std::span<const std::uint8_t> response) {
    const std::int32_t expected = ExpectedResponseLength(request);
    if (expected == 0) {
        return {ResponseStatus::BadRequest, 0};
    }
    const std::uint8_t slave = request[0];
    const std::uint8_t function = request[1];

    // An exception answer is five bytes whatever the request. A master reading
    // the line stops after those five once it sees the flagged function code,
    // so bytes behind them (line noise, a late echo) do not hide the exception.
    if (response.size() >= 2 && response[1] == (function | kExceptionFlag)) {
        if (response.size() < kExceptionLength) {
            return {ResponseStatus::Short, 0};
        }
        if (!CrcFollows(response, kExceptionCrcOffset)) {
            return {ResponseStatus::BadCrc, 0};
        }
        if (response[0] != slave) {
            return {ResponseStatus::WrongSlave, 0};
        }
        return {ResponseStatus::Exception, response[2]};
    }

    const auto length = static_cast<std::size_t>(expected);
    if (response.size() < length) {
        return {ResponseStatus::Short, 0};
    }
    // Unlike an exception, a normal answer must have exactly the expected length.
    if (response.size() > length) {
        return {ResponseStatus::BadByteCount, 0};
    }
    // The CRC first: a corrupted frame says nothing reliable about its slave
    // or function.
    if (!CrcFollows(response, length - 2)) {
        return {ResponseStatus::BadCrc, 0};
    }
    if (response[0] != slave) {
        return {ResponseStatus::WrongSlave, 0};
    }
    if (response[1] != function) {
        return {ResponseStatus::WrongFunction, 0};
    }
    if (function == kReadHoldingRegisters) {
        if (response[2] != 2 * request[5]) {
            return {ResponseStatus::BadByteCount, 0};
        }
    } else if (!std::equal(request.begin() + 2, request.begin() + 6, response.begin() + 2)) {
        // Function 6 echoes register and value, function 16 start and quantity:
        // bytes 2 to 5 of the request either way.
        return {ResponseStatus::BadEcho, 0};
    }
    return {ResponseStatus::Ok, 0};
}

std::string_view StatusName(ResponseStatus status) {
    switch (status) {
        case ResponseStatus::Ok:
            return "ok";
        case ResponseStatus::Short:
            return "short";
        case ResponseStatus::BadCrc:
            return "bad CRC";
        case ResponseStatus::WrongSlave:
            return "wrong slave";
        case ResponseStatus::WrongFunction:
            return "wrong function";
        case ResponseStatus::BadByteCount:
            return "bad byte count";
        case ResponseStatus::BadEcho:
            return "bad echo";
        case ResponseStatus::Exception:
            return "exception";
        case ResponseStatus::BadRequest:
            return "bad request";
    }
    // Reached only by a value outside the named statuses.
    return "unknown";
}

// Tests sizes only; CRC, slave, function and byte count are CheckResponse's work. On false the
// block is left unchanged.
bool DecodeReadResponse(std::span<const std::uint8_t> response, int quantity,
                        std::span<std::int16_t> block) {
    if (quantity < 1) {
        return false;
    }
    const auto n = static_cast<std::size_t>(quantity);
    if (response.size() < 5 + 2 * n || block.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Registers start at byte 3, high byte first: 0x01, 0x2C gives 300, while 0xFF, 0xFE gives
        // 65534, stored as -2.
        const std::int32_t wire = response[3 + 2 * i] * 256 + response[4 + 2 * i];
        block[i] = ToSigned16(wire);
    }
    return true;
}

}  // namespace Modbus
