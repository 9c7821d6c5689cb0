// Frame codec against vectors worked out independently of it: the Modbus
// worked frames, and CRCs from a separate reference computation.
#include "modbus/Codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Modbus::ResponseStatus;

// "01 03 A4" -> {0x01, 0x03, 0xA4}.
Bytes Hex(const std::string& text) {
    // Spaces are dropped first, so the grouping of the digits is free. The digits are then taken
    // in pairs from the left, and a single one left over at the end is ignored. A pair that does
    // not start with a hex digit makes std::stoi throw, which fails the test that asked for it.
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        // Base 16 turns "A4" into 164, which fits the byte, since two hex digits give at most 255.
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Names each case of a table after its `name` field.
struct CaseName {
    // A template, so that one struct serves the different case tables here; a case type needs no
    // more than a `name` member.
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& p) const {
        // GoogleTest accepts letters, digits and underscores in such a name and wants it unique
        // within the suite, so a case name may hold no space or hyphen.
        return p.param.name;
    }
};

// Fills memory that a builder must leave alone. A non-zero value is needed because zeros are
// common in the frames: a stray 0x00 written over a zeroed buffer would go unseen.
constexpr std::uint8_t kSentinel = 0xEE;
using Builder = std::function<std::int32_t(std::span<std::uint8_t>)>;

// ---------------------------------------------------------------- CRC-16

struct CrcCase {
    const char* name;
    Bytes data;
    // Kept apart from data.size(), and signed, so that a case can ask for fewer bytes than there
    // are, for more, or for a negative number.
    std::int16_t count;
    std::uint8_t lo;
    std::uint8_t hi;
};

class Crc16Test : public testing::TestWithParam<CrcCase> {};

TEST_P(Crc16Test, GivesLowAndHighByte) {
    const CrcCase& c = GetParam();
    // The copy lets the last check show that the computation left its input as it was.
    const Bytes before = c.data;
    // Both bytes start at 0 while the empty cases expect 0xFF 0xFF, so a call that returned early
    // without setting its outputs would fail them.
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    Modbus::Crc16(c.data, c.count, lo, hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    EXPECT_EQ(c.data, before);
}

// The nine ASCII digits are the customary check input for CRC algorithms. The Modbus CRC of them
// is 0x4B37, hence low byte 0x37 and high byte 0x4B in the table below.
const Bytes kDigits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// With no bytes to work on, whether the count is 0 or negative, the result is the starting value
// 0xFFFF. A count of 100 over nine bytes gives the same CRC as a count of 9. ReadRequestHead holds
// seven bytes but counts six: the trailing FF must stay out, and A4 0B is then the tail of the
// read request frame used in later tests.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Crc16Test,
    testing::Values(CrcCase{"CheckValue", kDigits, 9, 0x37, 0x4B},
                    CrcCase{"Nothing", {}, 0, 0xFF, 0xFF},
                    CrcCase{"CountZeroOverData", kDigits, 0, 0xFF, 0xFF},
                    CrcCase{"NegativeCount", kDigits, -3, 0xFF, 0xFF},
                    CrcCase{"CountBeyondBufferIsCut", kDigits, 100, 0x37, 0x4B},
                    CrcCase{"ReadRequestHead", Hex("01 03 00 02 00 03 FF"), 6, 0xA4, 0x0B}),
    CaseName{});

// ---------------------------------------------------------------- ToSigned16 / ToUnsigned16

TEST(WordConversionTest, ToSigned16) {
    // The low 16 bits are kept and read as two's complement: 0xFF38 is 65336, and 65336 - 65536 =
    // -200; 65537 leaves 1. Inputs outside 16 bits wrap rather than saturate, so 0x7FFFFFFF gives
    // -1, not 32767. The lowest 32-bit value is written as -0x7FFFFFFF - 1 because the literal
    // 0x80000000 is unsigned and would be a narrowing error within these braces.
    const std::vector<std::pair<std::int32_t, std::int16_t>> cases = {
        {0, 0},         {32767, 32767},   {32768, -32768},     {65535, -1},
        {0xFF38, -200}, {65536, 0},       {65537, 1},          {-1, -1},
        {-65536, 0},    {0x7FFFFFFF, -1}, {-0x7FFFFFFF - 1, 0}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Modbus::ToSigned16(in), out) << "input " << in;
    }
}

TEST(WordConversionTest, ToUnsigned16) {
    // The way back: a negative value gains 65536, so -200 becomes 65336 (0xFF38) and -32768
    // becomes 32768. The result type is wider because 65535 does not fit in 16 signed bits.
    const std::vector<std::pair<std::int16_t, std::int32_t>> cases = {
        {0, 0}, {1, 1}, {32767, 32767}, {-1, 65535}, {-200, 0xFF38}, {-32768, 32768}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Modbus::ToUnsigned16(in), out) << "input " << in;
    }
}

// ---------------------------------------------------------------- request builders

struct BuildCase {
    const char* name;
    Builder build;
    // Gives both the expected bytes and, through its size, the length of the buffer handed to the
    // builder.
    Bytes frame;
};

class BuildRequestTest : public testing::TestWithParam<BuildCase> {};

// Each frame is built into a buffer of exactly its size, cut from a larger one,
// so a write past the end shows in the bytes behind it.
TEST_P(BuildRequestTest, LaysOutFrameInExactBuffer) {
    const BuildCase& c = GetParam();
    // The longest frame of the table has 33 bytes, so at least 87 sentinel bytes lie behind the
    // frame to catch an overrun.
    std::array<std::uint8_t, 120> backing{};
    backing.fill(kSentinel);
    const std::span<std::uint8_t> frame(backing.data(), c.frame.size());
    // The return value is the frame's length. A refusal returns 0 and ends the case here, before
    // the bytes are compared.
    ASSERT_EQ(c.build(frame), static_cast<std::int32_t>(c.frame.size()));
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), c.frame);
    for (std::size_t i = c.frame.size(); i < backing.size(); ++i) {
        ASSERT_EQ(backing[i], kSentinel) << "written past the frame at " << i;
    }
}

// Twelve is the largest quantity a write accepts: 7 bytes of head, 24 of values and 2 of CRC make
// 33.
const std::array<std::int16_t, 12> kTwelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// Also used with a quantity of 1, where the surplus value is left out, and with a quantity of 3,
// where one is missing and the builder refuses.
const std::array<std::int16_t, 2> kFiveThree = {5, 3};

// Numbers go high byte first, the CRC low byte first: 300 is 01 2C, -200 is FF 38. In a write of
// several registers the quantity is followed by a byte count of twice that quantity, 04 for two
// values and 18 (24) for twelve. The lambdas take `auto` and convert to Builder, so the table
// needs no span type spelled out.
INSTANTIATE_TEST_SUITE_P(
    Frames, BuildRequestTest,
    testing::Values(
        BuildCase{"ReadThreeFromTwo", [](auto f) { return Modbus::BuildReadRequest(f, 1, 2, 3); },
                  Hex("01 03 00 02 00 03 A4 0B")},
        BuildCase{"ReadBroadcast", [](auto f) { return Modbus::BuildReadRequest(f, 0, 2, 3); },
                  Hex("00 03 00 02 00 03 A5 DA")},
        BuildCase{"ReadFortyEight", [](auto f) { return Modbus::BuildReadRequest(f, 1, 0, 48); },
                  Hex("01 03 00 00 00 30 45 DE")},
        BuildCase{"WriteThreeHundred",
                  [](auto f) { return Modbus::BuildWriteRegisterRequest(f, 1, 5, 300); },
                  Hex("01 06 00 05 01 2C 99 86")},
        BuildCase{"WriteMinusTwoHundred",
                  [](auto f) { return Modbus::BuildWriteRegisterRequest(f, 1, 5, -200); },
                  Hex("01 06 00 05 FF 38 D9 E9")},
        BuildCase{"WriteFiveAndThree",
                  [](auto f) { return Modbus::BuildWriteRegistersRequest(f, 1, 0, 2, kFiveThree); },
                  Hex("01 10 00 00 00 02 04 00 05 00 03 A3 AF")},
        BuildCase{"WriteTwelveFillsThirtyThree",
                  [](auto f) { return Modbus::BuildWriteRegistersRequest(f, 1, 0, 12, kTwelve); },
                  Hex("01 10 00 00 00 0C 18 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 "
                      "00 09 00 0A 00 0B 00 0C BB 93")}),
    CaseName{});

// The table's cases run under the suite name Frames/BuildRequestTest, so a plain TEST can carry
// the same suite name without a clash.
TEST(BuildRequestTest, TwelveValuesFillTheWriteBuffer) {
    // Ties the buffer constant to the largest write: were it below 33, the builder would return 0,
    // as WritesTwelveBuffer32 shows for a buffer one byte short.
    std::array<std::uint8_t, Modbus::kWriteBufferSize> frame{};
    EXPECT_EQ(Modbus::BuildWriteRegistersRequest(frame, 1, 0, 12, kTwelve), 33);
}

TEST(BuildRequestTest, BroadcastDiffersOnlyInAddressAndCrc) {
    // The two lists run in parallel: entry k of both is the same request, here to slave 0 and
    // below to slave 7. A new builder has to be added to both at the same position.
    const std::vector<Builder> builders = {
        [](auto f) { return Modbus::BuildReadRequest(f, 0, 2, 3); },
        [](auto f) { return Modbus::BuildWriteRegisterRequest(f, 0, 13, 1); },
        [](auto f) { return Modbus::BuildWriteRegistersRequest(f, 0, 0, 1, kFiveThree); }};
    const std::vector<Builder> addressed = {
        [](auto f) { return Modbus::BuildReadRequest(f, 7, 2, 3); },
        [](auto f) { return Modbus::BuildWriteRegisterRequest(f, 7, 13, 1); },
        [](auto f) { return Modbus::BuildWriteRegistersRequest(f, 7, 0, 1, kFiveThree); }};
    for (std::size_t k = 0; k < builders.size(); ++k) {
        std::array<std::uint8_t, 33> a{};
        std::array<std::uint8_t, 33> b{};
        const std::int32_t length = builders[k](a);
        // A refusal has to stop the test here, since 0 - 2 as an unsigned index would wrap to a
        // huge offset.
        ASSERT_GT(length, 0);
        ASSERT_EQ(addressed[k](b), length);
        // Index of the first CRC byte. For the 8-byte frames it is 6, so bytes 1 to 5 are
        // compared; for the write of one register, 11 bytes long, it is 9.
        const auto crc = static_cast<std::size_t>(length) - 2;
        EXPECT_EQ(a[0], 0);
        EXPECT_EQ(b[0], 7);
        EXPECT_TRUE(std::equal(a.begin() + 1, a.begin() + crc, b.begin() + 1)) << "builder " << k;
        // One differing CRC byte is enough; asking for both to differ would be too strict, as two
        // CRCs may share a byte.
        EXPECT_FALSE(a[crc] == b[crc] && a[crc + 1] == b[crc + 1]) << "builder " << k;
    }
}

struct RefuseCase {
    const char* name;
    // Size of the buffer offered. Where an argument is the reason for the refusal, this is large
    // enough for the frame, so a lack of room cannot be what is refused.
    std::size_t capacity;
    Builder build;
};

class RefuseRequestTest : public testing::TestWithParam<RefuseCase> {};

TEST_P(RefuseRequestTest, ReturnsZeroAndWritesNothing) {
    const RefuseCase& c = GetParam();
    // Must be at least as large as the largest capacity in the table, 40, or the span would reach
    // past the array.
    std::array<std::uint8_t, 40> backing{};
    backing.fill(kSentinel);
    EXPECT_EQ(c.build(std::span<std::uint8_t>(backing.data(), c.capacity)), 0);
    // The whole array is checked, the offered part included: a builder has to validate its
    // arguments before it writes the first byte.
    for (std::uint8_t b : backing) {
        ASSERT_EQ(b, kSentinel);
    }
}

// As many values as the quantity asks for, so that the limit of twelve is what refuses it. The
// frame would take 7 + 26 + 2 = 35 bytes, which the capacity of 40 could hold.
const std::array<std::int16_t, 13> kThirteen{};

// The arguments sit just outside the accepted ranges: -1 and 256 for slave and register, 0 and 49
// for a read quantity, 0 and 13 for a write quantity. WritesFewerValues has room for its 15 bytes
// but two values for three registers. The buffer cases are one byte short: 7 for 8, 12 for 13, 32
// for 33.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefuseRequestTest,
    testing::Values(
        RefuseCase{"ReadSlaveMinusOne", 8,
                   [](auto f) { return Modbus::BuildReadRequest(f, -1, 2, 3); }},
        RefuseCase{"ReadSlave256", 8,
                   [](auto f) { return Modbus::BuildReadRequest(f, 256, 2, 3); }},
        RefuseCase{"ReadStartMinusOne", 8,
                   [](auto f) { return Modbus::BuildReadRequest(f, 1, -1, 3); }},
        RefuseCase{"ReadStart256", 8,
                   [](auto f) { return Modbus::BuildReadRequest(f, 1, 256, 3); }},
        RefuseCase{"ReadQuantityZero", 8,
                   [](auto f) { return Modbus::BuildReadRequest(f, 1, 2, 0); }},
        RefuseCase{"ReadQuantityNegative", 8,
                   [](auto f) { return Modbus::BuildReadRequest(f, 1, 2, -3); }},
        RefuseCase{"ReadQuantity49", 8,
                   [](auto f) { return Modbus::BuildReadRequest(f, 1, 0, 49); }},
        RefuseCase{"ReadBufferSeven", 7,
                   [](auto f) { return Modbus::BuildReadRequest(f, 1, 2, 3); }},
        RefuseCase{"WriteSlaveMinusOne", 8,
                   [](auto f) { return Modbus::BuildWriteRegisterRequest(f, -1, 5, 1); }},
        RefuseCase{"WriteSlave256", 8,
                   [](auto f) { return Modbus::BuildWriteRegisterRequest(f, 256, 5, 1); }},
        RefuseCase{"WriteRegisterMinusOne", 8,
                   [](auto f) { return Modbus::BuildWriteRegisterRequest(f, 1, -1, 1); }},
        RefuseCase{"WriteRegister256", 8,
                   [](auto f) { return Modbus::BuildWriteRegisterRequest(f, 1, 256, 1); }},
        RefuseCase{"WriteBufferSeven", 7,
                   [](auto f) { return Modbus::BuildWriteRegisterRequest(f, 1, 5, 1); }},
        RefuseCase{
            "WritesSlaveMinusOne", 13,
            [](auto f) { return Modbus::BuildWriteRegistersRequest(f, -1, 0, 2, kFiveThree); }},
        RefuseCase{
            "WritesStart256", 13,
            [](auto f) { return Modbus::BuildWriteRegistersRequest(f, 1, 256, 2, kFiveThree); }},
        RefuseCase{
            "WritesQuantityZero", 13,
            [](auto f) { return Modbus::BuildWriteRegistersRequest(f, 1, 0, 0, kFiveThree); }},
        RefuseCase{
            "WritesQuantity13", 40,
            [](auto f) { return Modbus::BuildWriteRegistersRequest(f, 1, 0, 13, kThirteen); }},
        RefuseCase{
            "WritesFewerValues", 15,
            [](auto f) { return Modbus::BuildWriteRegistersRequest(f, 1, 0, 3, kFiveThree); }},
        RefuseCase{
            "WritesBufferOneShort", 12,
            [](auto f) { return Modbus::BuildWriteRegistersRequest(f, 1, 0, 2, kFiveThree); }},
        RefuseCase{
            "WritesTwelveBuffer32", 32,
            [](auto f) { return Modbus::BuildWriteRegistersRequest(f, 1, 0, 12, kTwelve); }}),
    CaseName{});

TEST(BuildRequestTest, AcceptsTheLimits) {
    std::array<std::uint8_t, 33> frame{};
    // The start is limited by itself, not together with the quantity: 48 registers from 255 are
    // accepted. The buffer is larger than the frame here, and the result is still the frame's
    // length.
    EXPECT_EQ(Modbus::BuildReadRequest(frame, 255, 255, 48), 8);
    EXPECT_EQ(Modbus::BuildReadRequest(frame, 0, 0, 1), 8);
    EXPECT_EQ(Modbus::BuildWriteRegisterRequest(frame, 255, 255, -32768), 8);
    EXPECT_EQ(Modbus::BuildWriteRegistersRequest(frame, 255, 255, 1, kFiveThree), 11);
}

// ---------------------------------------------------------------- expected length, decoding

TEST(ExpectedResponseLengthTest, FollowsTheRequest) {
    // A read is answered by 3 bytes of head, two per register and 2 of CRC: 3 + 6 + 2 = 11 for
    // three registers, 3 + 96 + 2 = 101 for 48. Both kinds of write are answered by 8 bytes,
    // however many values they carried.
    EXPECT_EQ(Modbus::ExpectedResponseLength(Hex("01 03 00 02 00 03 A4 0B")), 11);
    EXPECT_EQ(Modbus::ExpectedResponseLength(Hex("01 03 00 00 00 30 45 DE")), 101);
    EXPECT_EQ(Modbus::ExpectedResponseLength(Hex("01 06 00 05 01 2C 99 86")), 8);
    EXPECT_EQ(Modbus::ExpectedResponseLength(Hex("01 10 00 00 00 02 04 00 05 00 03 A3 AF")), 8);
    // The request delimits itself: the rest of its fixed-size buffer is ignored.
    Bytes buffer = Hex("01 03 00 02 00 03 A4 0B");
    buffer.resize(Modbus::kReadBufferSize, 0);
    EXPECT_EQ(Modbus::ExpectedResponseLength(buffer), 11);
}

TEST(ExpectedResponseLengthTest, ZeroForWhatTheCodecDoesNotBuild) {
    EXPECT_EQ(Modbus::ExpectedResponseLength({}), 0);
    EXPECT_EQ(Modbus::ExpectedResponseLength(Hex("01 03 00 02 00 03 A4")), 0);     // cut
    EXPECT_EQ(Modbus::ExpectedResponseLength(Hex("01 03 00 02 00 03 A4 0C")), 0);  // CRC
    EXPECT_EQ(Modbus::ExpectedResponseLength(Hex("01 04 00 02 00 03 A4 0B")), 0);  // function
    // The byte count 04 promises a frame of 7 + 4 + 2 = 13 bytes, and ten are there.
    EXPECT_EQ(Modbus::ExpectedResponseLength(Hex("01 10 00 00 00 02 04 00 05 00")), 0);
}

TEST(DecodeReadResponseTest, DecodesSignedValues) {
    std::array<std::int16_t, 3> block{};
    // The byte count 06 stands for three registers, high byte first: 00 02 is 2, 27 10 is 10000
    // and FF 38 is -200.
    ASSERT_TRUE(Modbus::DecodeReadResponse(Hex("01 03 06 00 02 27 10 FF 38 13 E6"), 3, block));
    EXPECT_EQ(block, (std::array<std::int16_t, 3>{2, 10000, -200}));

    std::array<std::int16_t, 1> one{};
    ASSERT_TRUE(Modbus::DecodeReadResponse(Hex("01 03 02 FF FF B9 F4"), 1, one));
    EXPECT_EQ(one[0], -1);
}

TEST(DecodeReadResponseTest, RefusesShortAnswerOrBlock) {
    const Bytes answer = Hex("01 03 06 00 02 27 10 FF 38 13 E6");
    // Preset to 7, so that the last check can tell an untouched block from one that was partly
    // decoded before the refusal.
    std::array<std::int16_t, 3> block = {7, 7, 7};
    // One byte less than the 11 that three registers need. The next call has the whole answer but
    // room for two values.
    EXPECT_FALSE(Modbus::DecodeReadResponse(std::span(answer).first(10), 3, block));
    EXPECT_FALSE(Modbus::DecodeReadResponse(answer, 3, std::span(block).first(2)));
    EXPECT_FALSE(Modbus::DecodeReadResponse(answer, 0, block));
    EXPECT_FALSE(Modbus::DecodeReadResponse(answer, -1, block));
    EXPECT_EQ(block, (std::array<std::int16_t, 3>{7, 7, 7}));
}

// ---------------------------------------------------------------- CheckResponse

struct CheckCase {
    const char* name;
    Bytes request;
    Bytes response;
    ResponseStatus status;
    // The device's code when the status is Exception, 0 in the other cases.
    std::uint8_t exceptionCode;
};

class CheckResponseTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckResponseTest, Classifies) {
    const CheckCase& c = GetParam();
    const Modbus::ResponseCheck check = Modbus::CheckResponse(c.request, c.response);
    // Names are compared rather than enum values so that a failure prints readable text. This
    // relies on the names being distinct, which StatusNameTest checks.
    EXPECT_EQ(Modbus::StatusName(check.status), Modbus::StatusName(c.status));
    EXPECT_EQ(check.exceptionCode, c.exceptionCode);
    EXPECT_EQ(check.ok(), c.status == ResponseStatus::Ok);
}

const Bytes kRead = Hex("01 03 00 02 00 03 A4 0B");
const Bytes kWrite = Hex("01 06 00 05 01 2C 99 86");
const Bytes kWrites = Hex("01 10 00 00 00 02 04 00 05 00 03 A3 AF");
const Bytes kReadAnswer = Hex("01 03 06 00 02 27 10 FF 38 13 E6");

// Zeros are added up to `size`; a size below the current length would cut the bytes instead.
Bytes Padded(Bytes bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// The cases fix the order of the checks. A changed slave byte under the old CRC is BadCrc;
// WrongSlave needs a CRC that matches the foreign address. An exception carries the request's
// function plus 0x80 (03 gives 83, 10 gives 90) and is judged on its five bytes, whatever follows.
// With another function, as in 86, those five bytes are merely fewer than the 11 expected, hence
// Short. A request that cannot be understood gives BadRequest even when the answer is good.
INSTANTIATE_TEST_SUITE_P(
    Answers, CheckResponseTest,
    testing::Values(
        CheckCase{"ReadGood", kRead, kReadAnswer, ResponseStatus::Ok, 0},
        CheckCase{"WriteGood", kWrite, kWrite, ResponseStatus::Ok, 0},
        CheckCase{"WritesGood", kWrites, Hex("01 10 00 00 00 02 41 C8"), ResponseStatus::Ok, 0},
        CheckCase{"BroadcastLikeAnyOther", Hex("00 06 00 05 00 01 59 DA"),
                  Hex("00 06 00 05 00 01 59 DA"), ResponseStatus::Ok, 0},
        CheckCase{"RequestInItsFullBuffer", Padded(kRead, 101), kReadAnswer, ResponseStatus::Ok, 0},
        CheckCase{"ReadBadCrc", kRead, Hex("01 03 06 00 02 27 10 FF 38 13 E7"),
                  ResponseStatus::BadCrc, 0},
        CheckCase{"CorruptedSlaveReadsAsBadCrc", kRead, Hex("02 03 06 00 02 27 10 FF 38 13 E6"),
                  ResponseStatus::BadCrc, 0},
        CheckCase{"WriteBadCrc", kWrite, Hex("01 06 00 05 01 2C 99 87"), ResponseStatus::BadCrc, 0},
        CheckCase{"WrongSlave", kRead, Hex("02 03 06 00 02 27 10 FF 38 07 16"),
                  ResponseStatus::WrongSlave, 0},
        CheckCase{"WrongFunction", kRead, Hex("01 04 06 00 02 27 10 FF 38 52 00"),
                  ResponseStatus::WrongFunction, 0},
        CheckCase{"WrongByteCount", kRead, Hex("01 03 04 00 02 27 10 FF 38 30 26"),
                  ResponseStatus::BadByteCount, 0},
        CheckCase{"Longer", kRead, Padded(kReadAnswer, 12), ResponseStatus::BadByteCount, 0},
        CheckCase{"ShortFrame", kRead, Hex("01 03 04 00 02 27 10 41 CF"), ResponseStatus::Short, 0},
        CheckCase{"Nothing", kRead, {}, ResponseStatus::Short, 0},
        CheckCase{"WriteEchoesOtherRegister", kWrite, Hex("01 06 00 06 01 2C 69 86"),
                  ResponseStatus::BadEcho, 0},
        CheckCase{"WriteEchoesOtherValue", kWrite, Hex("01 06 00 05 00 01 58 0B"),
                  ResponseStatus::BadEcho, 0},
        CheckCase{"WritesEchoesOtherStart", kWrites, Hex("01 10 00 01 00 02 10 08"),
                  ResponseStatus::BadEcho, 0},
        CheckCase{"WritesEchoesOtherQuantity", kWrites, Hex("01 10 00 00 00 01 01 C9"),
                  ResponseStatus::BadEcho, 0},
        CheckCase{"ReadException", kRead, Hex("01 83 02 C0 F1"), ResponseStatus::Exception, 2},
        CheckCase{"WritesException", kWrites, Hex("01 90 03 0C 01"), ResponseStatus::Exception, 3},
        CheckCase{"ExceptionWithBytesBehind", kRead, Hex("01 83 02 C0 F1 00 00"),
                  ResponseStatus::Exception, 2},
        CheckCase{"ExceptionBadCrc", kRead, Hex("01 83 02 C0 F2"), ResponseStatus::BadCrc, 0},
        CheckCase{"ExceptionFromOtherSlave", kRead, Hex("02 83 02 30 F1"),
                  ResponseStatus::WrongSlave, 0},
        CheckCase{"ExceptionCut", kRead, Hex("01 83 02"), ResponseStatus::Short, 0},
        CheckCase{"ExceptionOfOtherFunction", kRead, Hex("01 86 04 43 A3"), ResponseStatus::Short,
                  0},
        CheckCase{"RequestBadCrc", Hex("01 03 00 02 00 03 A4 0C"), kReadAnswer,
                  ResponseStatus::BadRequest, 0},
        CheckCase{"RequestOtherFunction", Hex("01 04 00 02 00 03 A4 0B"), kReadAnswer,
                  ResponseStatus::BadRequest, 0},
        CheckCase{"RequestEmpty", {}, kReadAnswer, ResponseStatus::BadRequest, 0}),
    CaseName{});

TEST(StatusNameTest, EveryStatusHasItsOwnName) {
    std::set<std::string_view> names;
    // Walks the enum by number, which needs its values to run from 0 without gaps and BadRequest
    // to stay the last. A status added behind it would not be visited.
    for (int s = 0; s <= static_cast<int>(ResponseStatus::BadRequest); ++s) {
        const std::string_view name = Modbus::StatusName(static_cast<ResponseStatus>(s));
        EXPECT_FALSE(name.empty());
        names.insert(name);
    }
    // The set keeps equal names once, so two statuses sharing a name leave it smaller than the
    // number of statuses.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(ResponseStatus::BadRequest) + 1);
}

}  // namespace
