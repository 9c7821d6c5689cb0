// Modbus RTU frame codec: the requests of functions 3, 6 and 16 with their
// CRC-16, the length of the answer each expects, the check of an answer
// against its request, and the decoding of a read answer. Pure functions on
// byte buffers, no state, no I/O.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Modbus {

inline constexpr std::uint8_t kReadHoldingRegisters = 3;
inline constexpr std::uint8_t kWriteSingleRegister = 6;
inline constexpr std::uint8_t kWriteMultipleRegisters = 16;
inline constexpr std::uint8_t kExceptionFlag = 0x80;
inline constexpr int kBroadcastAddress = 0;

// Buffer capacities of the register operations; they bound the quantities:
// a read answer of 48 registers is 5 + 2*48 = 101 bytes, a write of 12 values
// is a request of 9 + 2*12 = 33 bytes.
inline constexpr std::size_t kReadBufferSize = 101;
inline constexpr std::size_t kWriteBufferSize = 33;
inline constexpr int kMaxReadQuantity = 48;
inline constexpr int kMaxWriteQuantity = 12;
inline constexpr std::size_t kExceptionLength = 5;

// CRC-16/MODBUS over buffer[0 .. count-1], bit by bit. The low byte goes on the
// line first. A count of 0 (or less) gives FF FF; a count beyond the buffer is
// cut to the buffer's size.
void Crc16(std::span<const std::uint8_t> buffer, std::int16_t count, std::uint8_t& lo,
           std::uint8_t& hi);

// True when the frame ends with the CRC-16 of the bytes before it (a frame of
// fewer than 4 bytes never does).
bool CrcMatches(std::span<const std::uint8_t> frame);

// Signed register value <-> its 16-bit wire form (two's complement).
std::int32_t ToUnsigned16(std::int16_t value);
std::int16_t ToSigned16(std::int32_t value);  // value taken modulo 65536

// Request builders. Each writes the frame from element 0 of `frame` and returns
// its length (8, or 9 + 2n for function 16), or 0 when it refuses: slave,
// register or quantity outside 0..255, a quantity of 0, a read above 48
// registers, a write above 12 values, fewer values than the quantity, or a
// frame buffer too small. Nothing is written when it refuses.
std::int32_t BuildReadRequest(std::span<std::uint8_t> frame, int slave, int start, int quantity);
std::int32_t BuildWriteRegisterRequest(std::span<std::uint8_t> frame, int slave, int reg,
                                       std::int16_t value);
std::int32_t BuildWriteRegistersRequest(std::span<std::uint8_t> frame, int slave, int start,
                                        int quantity, std::span<const std::int16_t> values);

// Length of the answer a well-formed request expects: 5 + 2n for function 3,
// 8 for functions 6 and 16; 0 for anything else.
std::int32_t ExpectedResponseLength(std::span<const std::uint8_t> request);

enum class ResponseStatus : std::uint8_t {
    Ok,
    Short,          // fewer bytes than expected (and not an exception frame)
    BadCrc,         // CRC-16 of the answer is wrong
    WrongSlave,     // answered by another slave address
    WrongFunction,  // function code differs from the request's
    BadByteCount,   // function 3: byte count is not 2n
    BadEcho,        // functions 6/16: echoed register/value or start/quantity differ
    Exception,      // a Modbus exception answer (function | 0x80); see exceptionCode
    BadRequest,     // the request itself is not one this codec builds
};

struct ResponseCheck {
    ResponseStatus status = ResponseStatus::Short;
    std::uint8_t exceptionCode = 0;  // set for ResponseStatus::Exception
    bool ok() const { return status == ResponseStatus::Ok; }
};

// Checks the bytes received (exactly those, nothing past them) against the
// request they answer, as a Modbus master must before it believes them:
// length, CRC, slave address, function code, byte count or echoed fields; an
// exception frame (slave, function | 0x80, code, CRC) is recognised with its code.
//
// Order: a request the builders would not produce gives BadRequest (the request
// is read from element 0 and delimits itself, so the rest of a fixed-size buffer
// behind it is ignored). An answer whose second byte is the request's function
// with the exception flag is an exception frame: fewer than 5 bytes give Short,
// a wrong CRC over its 5 bytes BadCrc, another slave WrongSlave, else Exception;
// bytes behind the 5 are ignored, as a master reading the line stops there.
// Any other answer: fewer bytes than expected give Short, more BadByteCount;
// then CRC (so a corrupted frame reads as BadCrc, not as a wrong slave), slave,
// function, and the byte count (function 3) or echo (functions 6 and 16).
ResponseCheck CheckResponse(std::span<const std::uint8_t> request,
                            std::span<const std::uint8_t> response);

// Short English name of a status, for logs and figures.
std::string_view StatusName(ResponseStatus status);

// Decodes the n register values of a function-3 answer (high byte at 3 + 2i,
// low byte at 4 + 2i) into block[0 .. n-1]. False, with the block untouched,
// when n is not positive, the answer is shorter than 5 + 2n or the block has
// fewer than n elements. Decodes only; CheckResponse says whether to believe it.
bool DecodeReadResponse(std::span<const std::uint8_t> response, int quantity,
                        std::span<std::int16_t> block);

}  // namespace Modbus
