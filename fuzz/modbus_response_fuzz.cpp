// Fuzzes the request builders, the response check and the read decoder: a
// request built from fuzzed parameters (or raw fuzzed request bytes) against
// fuzzed answer bytes.
//
// Input layout: byte 0 chooses the mode (bits 0-1: read, write one, write
// several, raw request; bit 2: put the right CRC on the answer; bit 3: spoil
// the CRC; bit 4: start from the well-formed answer and apply fuzzed edits;
// bit 5: slave address -1), then the request's parameters, the size of the
// decoder's register block, and the answer bytes (or the edits).
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "modbus/Codec.h"

using FuzzSupport::ByteReader;
using FuzzSupport::FrameCrcIsRight;
using FuzzSupport::ReferenceCrc;
using Modbus::ResponseStatus;

namespace {

// Fills the register block before decoding; an element that still holds it counts as untouched.
constexpr std::int16_t kSentinel = 0x5A5A;

// The well-formed answer a request expects: echo of the first six bytes for
// writes, slave/3/2n/values for reads, with its CRC.
std::vector<std::uint8_t> WellFormedAnswer(std::span<const std::uint8_t> request,
                                           std::span<const std::uint8_t> values) {
    // Stays empty for a raw request too short to have a count, and the edit loop in the entry
    // point checks for that.
    std::vector<std::uint8_t> answer;
    if (request.size() < 6) return answer;
    if (request[1] == Modbus::kReadHoldingRegisters) {
        const std::size_t n = request[5];
        answer = {request[0], request[1], static_cast<std::uint8_t>(2 * n)};
        // Registers take their bytes from the fuzz input, and zeros once it runs out.
        for (std::size_t i = 0; i < 2 * n; ++i) answer.push_back(i < values.size() ? values[i] : 0);
    } else {
        answer.assign(request.begin(), request.begin() + 6);
    }
    const std::uint16_t crc = ReferenceCrc(answer);
    answer.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    answer.push_back(static_cast<std::uint8_t>(crc >> 8));
    return answer;
}

// Compares the codec's CRC with the reference one for the same bytes. The count may be negative or
// larger than the span: 30 over 10 bytes must cover just the 10, and 0 or less must cover none.
void CheckCrc16(std::span<const std::uint8_t> bytes, std::int16_t count) {
    // Start values that differ from the CRC of no bytes, FF FF, so a Crc16 that returns without
    // writing its results is noticed.
    std::uint8_t lo = 0, hi = 0;
    Modbus::Crc16(bytes, count, lo, hi);
    const std::size_t covered =
        count <= 0 ? 0 : std::min(bytes.size(), static_cast<std::size_t>(count));
    const std::uint16_t want = ReferenceCrc(bytes.first(covered));
    FUZZ_CHECK(lo == (want & 0xFF) && hi == (want >> 8),
               "Crc16 over %zu bytes: %02X %02X, want %04X", covered, lo, hi, want);
}

// Both directions must agree for the value: -1 has to become 65535 and come back as -1.
void CheckConversions(std::int16_t value) {
    const std::int32_t u = Modbus::ToUnsigned16(value);
    FUZZ_CHECK(u >= 0 && u <= 65535, "ToUnsigned16(%d) = %d", value, u);
    FUZZ_CHECK(u == (value < 0 ? value + 65536 : value), "ToUnsigned16(%d) = %d", value, u);
    FUZZ_CHECK(Modbus::ToSigned16(u) == value, "ToSigned16(ToUnsigned16(%d))", value);
}

// Builds the request of the chosen function; checks the builder's contract.
// Returns the request (empty when the builder rightly refused).
std::vector<std::uint8_t> BuildRequest(int function, int slave, int start, int quantity,
                                       std::int16_t value, std::span<const std::int16_t> values) {
    std::array<std::uint8_t, Modbus::kReadBufferSize> frame{};
    // A marker for bytes the builder leaves alone: a refusal must not change any of the frame, a
    // success none behind its length.
    frame.fill(0xAA);
    std::int32_t length = 0;
    // The refusal rule is worked out here separately from the builder. A slave read from the input
    // fits 0 to 255, so this first part is met by the -1 that mode bit 5 selects.
    bool refuse = slave < 0 || slave > 255;
    // Slave, function, two bytes of start, two of quantity or value, two of CRC.
    std::size_t want = 8;
    switch (function) {
        case 0:
            refuse = refuse || quantity < 1 || quantity > Modbus::kMaxReadQuantity;
            length = Modbus::BuildReadRequest(frame, slave, start, quantity);
            break;
        case 1:
            length = Modbus::BuildWriteRegisterRequest(frame, slave, start, value);
            break;
        default:
            refuse = refuse || quantity < 1 || quantity > Modbus::kMaxWriteQuantity;
            // Seven header bytes, two per register and two of CRC, so 13 for two registers. A
            // quantity of 0 or above the limit never gets this compared, as the refusal branch
            // returns first.
            want = 9 + 2 * static_cast<std::size_t>(quantity);
            length = Modbus::BuildWriteRegistersRequest(frame, slave, start, quantity, values);
            break;
    }
    if (refuse) {
        FUZZ_CHECK(length == 0, "builder %d accepted slave %d quantity %d", function, slave,
                   quantity);
        FUZZ_CHECK(
            std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b == 0xAA; }),
            "refusing builder %d wrote into the frame", function);
        return {};
    }
    // Has to come before the copy below, which trusts the length as an offset into the frame.
    FUZZ_CHECK(static_cast<std::size_t>(length) == want, "builder %d gave length %d, want %zu",
               function, length, want);
    std::vector<std::uint8_t> request(frame.begin(), frame.begin() + length);
    FUZZ_CHECK(
        std::all_of(frame.begin() + length, frame.end(), [](std::uint8_t b) { return b == 0xAA; }),
        "builder %d wrote past its frame", function);
    FUZZ_CHECK(FrameCrcIsRight(request), "builder %d put a wrong CRC", function);
    const std::uint8_t code = function == 0   ? Modbus::kReadHoldingRegisters
                              : function == 1 ? Modbus::kWriteSingleRegister
                                              : Modbus::kWriteMultipleRegisters;
    // Start comes from a single input byte, so its high byte must be 0. Byte 4 is the value's high
    // byte when writing one register, otherwise the high byte of a quantity that also fits one
    // byte.
    FUZZ_CHECK(request[0] == slave && request[1] == code && request[2] == 0 &&
                   request[3] == start &&
                   request[4] == (function == 1 ? Modbus::ToUnsigned16(value) >> 8 : 0),
               "builder %d header", function);
    if (function == 1) {
        FUZZ_CHECK(request[5] == (Modbus::ToUnsigned16(value) & 0xFF), "single value low byte");
    } else {
        FUZZ_CHECK(request[5] == quantity, "quantity byte");
    }
    if (function == 2) {
        FUZZ_CHECK(request[6] == 2 * quantity, "byte count");
        for (int i = 0; i < quantity; ++i) {
            // Reads as many values as the quantity says, so the caller has to pass at least that
            // many.
            const std::int32_t u = Modbus::ToUnsigned16(values[static_cast<std::size_t>(i)]);
            FUZZ_CHECK(request[7 + 2 * static_cast<std::size_t>(i)] == (u >> 8) &&
                           request[8 + 2 * static_cast<std::size_t>(i)] == (u & 0xFF),
                       "value %d bytes", i);
        }
    }
    const std::int32_t expected = Modbus::ExpectedResponseLength(request);
    // A read answer has slave, function, byte count, two bytes per register and two of CRC: 11
    // bytes for three registers. Both kinds of write answer have 8.
    FUZZ_CHECK(expected == (function == 0 ? 5 + 2 * quantity : 8), "expected length %d", expected);
    // Without its last two bytes, which are the CRC itself.
    CheckCrc16(request, static_cast<std::int16_t>(request.size() - 2));
    return request;
}

// The response check: above all, never an answer believed with a wrong CRC.
void CheckResponseProperties(std::span<const std::uint8_t> request,
                             std::span<const std::uint8_t> response, bool builtRequest) {
    const Modbus::ResponseCheck check = Modbus::CheckResponse(request, response);
    FUZZ_CHECK(!Modbus::StatusName(check.status).empty(), "status without a name");
    if (builtRequest) {
        // Only raw requests, which may be any bytes, can rightly be called bad.
        FUZZ_CHECK(check.status != ResponseStatus::BadRequest, "a built request called bad");
    }
    // Whether the answer is taken as data or as an exception, the request must be a known one. The
    // checks below index the request and rely on this having passed.
    if (check.ok() || check.status == ResponseStatus::Exception) {
        FUZZ_CHECK(request.size() >= 8 && Modbus::ExpectedResponseLength(request) > 0,
                   "answer believed for a request of %zu bytes that is no known request",
                   request.size());
    }
    if (check.status == ResponseStatus::Exception) {
        // Bytes behind the five of an exception frame may be line noise.
        FUZZ_CHECK(response.size() >= Modbus::kExceptionLength, "exception frame of %zu bytes",
                   response.size());
        // The CRC is taken over the first five bytes alone, so stray bytes behind them neither
        // help nor harm the frame.
        FUZZ_CHECK(FrameCrcIsRight(response.first(Modbus::kExceptionLength)),
                   "exception frame believed with a wrong CRC");
        // An exception repeats the request's function code with the exception flag set.
        FUZZ_CHECK(
            response[0] == request[0] && response[1] == (request[1] | Modbus::kExceptionFlag),
            "exception frame from another slave or function");
        FUZZ_CHECK(check.exceptionCode == response[2], "exception code %u, frame says %u",
                   check.exceptionCode, response[2]);
    }
    if (!check.ok()) return;

    const std::int32_t expected = Modbus::ExpectedResponseLength(request);
    // The length must match exactly. This goes first among the checks on an accepted answer
    // because the later ones index into it.
    FUZZ_CHECK(expected > 0 && response.size() == static_cast<std::size_t>(expected),
               "answer of %zu bytes accepted, %d expected", response.size(), expected);
    FUZZ_CHECK(FrameCrcIsRight(response), "answer accepted with a wrong CRC");
    FUZZ_CHECK(response[0] == request[0], "answer of slave %u accepted for slave %u", response[0],
               request[0]);
    FUZZ_CHECK(response[1] == request[1], "answer with function %u accepted for %u", response[1],
               request[1]);
    if (request[1] == Modbus::kReadHoldingRegisters) {
        FUZZ_CHECK(response[2] == 2 * request[5], "byte count %u accepted for %u registers",
                   response[2], request[5]);
    } else {
        // Bytes 2 to 5 hold the start and the value or quantity, which a write answer has to
        // repeat unchanged.
        FUZZ_CHECK(std::equal(request.begin() + 2, request.begin() + 6, response.begin() + 2),
                   "write answer with a wrong echo accepted");
    }
}

// Tests the decoder by itself, with bytes that need not have passed the response check. The
// quantity can be negative here, since raw mode reads it as a signed byte.
void CheckDecode(std::span<const std::uint8_t> response, int quantity, std::size_t blockSize) {
    std::vector<std::int16_t> block(blockSize, kSentinel);
    const bool decoded = Modbus::DecodeReadResponse(response, quantity, block);
    // Testing for at least 1 first keeps a negative quantity out of the casts to an unsigned size,
    // where it would turn huge. The answer and the block may both be larger than needed.
    const bool fits = quantity >= 1 &&
                      response.size() >= 5 + 2 * static_cast<std::size_t>(quantity) &&
                      blockSize >= static_cast<std::size_t>(quantity);
    // A refusal must leave no half-filled block behind, and with nothing to decode the block stays
    // as it was whatever the decoder returns.
    if (!decoded || quantity <= 0) {
        FUZZ_CHECK(
            std::all_of(block.begin(), block.end(), [](std::int16_t v) { return v == kSentinel; }),
            "decoder touched the block (quantity %d, answer %zu, block %zu)", quantity,
            response.size(), blockSize);
    }
    if (!fits) {
        FUZZ_CHECK(!decoded || quantity <= 0, "decoder accepted quantity %d, answer %zu, block %zu",
                   quantity, response.size(), blockSize);
        return;
    }
    // A quantity above the read limit may be refused or decoded even if everything fits; up to the
    // limit the decoder has no reason to refuse.
    if (quantity <= Modbus::kMaxReadQuantity) {
        FUZZ_CHECK(decoded, "decoder refused quantity %d, answer %zu, block %zu", quantity,
                   response.size(), blockSize);
    }
    if (!decoded) return;
    // Register i lies at bytes 3 + 2i and 4 + 2i, high byte first, so 01 02 decodes to 258.
    // Elements from the quantity onwards must still hold the marker.
    for (std::size_t i = 0; i < blockSize; ++i) {
        if (i < static_cast<std::size_t>(quantity)) {
            const auto w =
                static_cast<std::uint16_t>((response[3 + 2 * i] << 8) | response[4 + 2 * i]);
            FUZZ_CHECK(block[i] == static_cast<std::int16_t>(w),
                       "register %zu decoded as %d, want %d", i, block[i],
                       static_cast<std::int16_t>(w));
        } else {
            FUZZ_CHECK(block[i] == kSentinel, "decoder wrote element %zu past quantity %d", i,
                       quantity);
        }
    }
}

}  // namespace

// Builds a request and an answer from one input, then runs the checks on them. The order of the
// reads is the input format: moving, adding or removing one changes what every saved input means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const std::uint8_t mode = in.Next();
    const int function = mode & 3;
    const bool fixCrc = (mode & 4) != 0;
    const bool spoilCrc = (mode & 8) != 0;
    const bool fromTemplate = (mode & 16) != 0;

    std::vector<std::uint8_t> request;
    int quantity = 0;
    bool built = false;
    if (function == 3) {
        // Up to 255 bytes. The reader supplies zeros past the end of the input, so the length is
        // kept even for a short one.
        const std::size_t length = in.Next();
        for (std::size_t i = 0; i < length; ++i) request.push_back(in.Next());
        // Signed, to give the decoder quantities from -128 to 127.
        quantity = static_cast<std::int8_t>(in.Next());
        (void)Modbus::ExpectedResponseLength(request);
    } else {
        // The -1 case takes no byte from the input, so everything after it moves up by one.
        const int slave = (mode & 32) != 0 ? -1 : in.Next();
        const int start = in.Next();
        quantity = in.Next();
        const std::int16_t value = in.NextInt16();
        std::vector<std::int16_t> values;
        if (function == 2) {
            // At most 64 values are taken from the input, and the resize fills the rest with
            // zeros. The builder and its checks thus see a full list for any quantity.
            for (int i = 0; i < std::min(quantity, 64); ++i) values.push_back(in.NextInt16());
            values.resize(static_cast<std::size_t>(quantity), 0);
        }
        CheckConversions(value);
        request = BuildRequest(function, slave, start, quantity, value, values);
        built = !request.empty();
        // After a rightful refusal there is no request to hold an answer against.
        if (!built) return 0;
    }
    // 0 to 63 registers, so the block is often too small for the quantity, which the decoder must
    // notice.
    const std::size_t blockSize = in.Next() % 64;

    std::vector<std::uint8_t> response;
    const auto rest = in.Rest();
    if (fromTemplate) {
        response = WellFormedAnswer(request, rest);
        // Edits: (position, xor) pairs after the register data the template used.
        const std::size_t used =
            request.size() >= 6 && request[1] == Modbus::kReadHoldingRegisters
                ? std::min(rest.size(), 2 * static_cast<std::size_t>(request[5]))
                : 0;
        // An odd last byte is ignored. The test for an empty answer is needed again each round,
        // because truncation can use it up and the modulo below would then divide by zero.
        for (std::size_t i = used; i + 1 < rest.size() && !response.empty(); i += 2) {
            if (rest[i] == 0xFF) {
                response.pop_back();  // a truncated answer
            } else if (rest[i] == 0xFE) {
                response.push_back(rest[i + 1]);  // a trailing stray byte
            } else {
                // The position wraps around: for an 11-byte answer the pair 13, 01 flips the
                // lowest bit of byte 2, the byte count of a read.
                response[rest[i] % response.size()] ^= rest[i + 1];
            }
        }
    } else {
        response.assign(rest.begin(), rest.end());
    }
    // Done after the edits, so a changed answer can still carry a right CRC and test the checks
    // behind it. Spoiling flips one bit of the right CRC, which makes it wrong for certain, and
    // wins when both bits are set.
    if ((fixCrc || spoilCrc) && response.size() >= 2) {
        const std::uint16_t crc = ReferenceCrc(std::span(response).first(response.size() - 2));
        response[response.size() - 2] = static_cast<std::uint8_t>(crc & 0xFF);
        response[response.size() - 1] =
            static_cast<std::uint8_t>((crc >> 8) ^ (spoilCrc ? 0x01 : 0));
    }

    // Counts below 0 and beyond the buffer as well.
    CheckCrc16(rest, static_cast<std::int16_t>(static_cast<std::int8_t>(mode) * 3));
    CheckResponseProperties(request, response, built);
    // Runs whatever the response check concluded, and after write requests too, with the quantity
    // from the input.
    CheckDecode(response, quantity, blockSize);
    return 0;
}
