/*
 * Feeds ParseSettings two tables of texts, one it must read and one it must refuse. A single
 * parameterized body serves both: it first compares whether a result came back, then the four
 * fields. Every row runs as a test of its own, so one failing text does not hide the rest.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "serial/LineSettings.h"

namespace {

using SerialPort::LineSettings;
using SerialPort::Parity;
using SerialPort::ParseSettings;
using SerialPort::StopBits;

struct Case {
    const char* text;
    bool valid;
    LineSettings expected;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << '"' << c.text << '"'; }

// Arguments left out stay empty, so Fields(9600) expects a baud rate and three absent fields, not
// defaults filled in.
LineSettings Fields(std::optional<std::uint32_t> baud, std::optional<Parity> parity = {},
                    std::optional<std::uint8_t> data = {}, std::optional<StopBits> stop = {}) {
    return LineSettings{baud, parity, data, stop};
}

// Blanks around a field, letters of either case and leading zeros are accepted, and blank text
// counts as valid with no field set.
const Case kValid[] = {
    {"9600,n,8,1", true, Fields(9600, Parity::None, 8, StopBits::One)},
    {"19200,e,8,1", true, Fields(19200, Parity::Even, 8, StopBits::One)},
    {"14400,O,7,2", true, Fields(14400, Parity::Odd, 7, StopBits::Two)},
    {"1200,M,5,1.5", true, Fields(1200, Parity::Mark, 5, StopBits::OnePointFive)},
    {"115200,s,6,1", true, Fields(115200, Parity::Space, 6, StopBits::One)},
    {"4000000,N,8,1", true, Fields(4000000, Parity::None, 8, StopBits::One)},
    {"9600", true, Fields(9600)},
    {"9600,e", true, Fields(9600, Parity::Even)},
    {"9600,n,8", true, Fields(9600, Parity::None, 8)},
    {" 9600 , n ,\t8 , 1 ", true, Fields(9600, Parity::None, 8, StopBits::One)},
    {"009600,n,8,1", true, Fields(9600, Parity::None, 8, StopBits::One)},
    {"", true, Fields(std::nullopt)},
    {"   ", true, Fields(std::nullopt)},
};

// Fields may be left off from the end only, and together with their comma: "9600" is read, "9600,"
// and "9600,,8,1" are not. The rate's upper bound lies between 4000000, accepted above, and
// 4000001.
const Case kInvalid[] = {
    {"abc", false, {}},           {"0,n,8,1", false, {}},
    {"4000001,n,8,1", false, {}}, {"99999999999999999999", false, {}},
    {"-9600,n,8,1", false, {}},   {"96 00,n,8,1", false, {}},
    {"9600,x,8,1", false, {}},    {"9600,no,8,1", false, {}},
    {"9600,n,9,1", false, {}},    {"9600,n,4,1", false, {}},
    {"9600,n,8,3", false, {}},    {"9600,n,8,1.0", false, {}},
    {"9600,n,8,1,1", false, {}},  {"9600,,8,1", false, {}},
    {"9600,", false, {}},         {",n,8,1", false, {}},
    {"9600;n;8;1", false, {}},    {"COM1:9600,n,8,1", false, {}},
};

class ParseSettingsTest : public testing::TestWithParam<Case> {};

TEST_P(ParseSettingsTest, ReadsTheFieldsTheTextNames) {
    const Case& c = GetParam();
    const std::optional<LineSettings> parsed = ParseSettings(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid);
    // A refused text has nothing to compare, and reading through the empty optional would be
    // undefined.
    if (!parsed) return;
    EXPECT_EQ(parsed->baud, c.expected.baud);
    EXPECT_EQ(parsed->parity, c.expected.parity);
    EXPECT_EQ(parsed->dataBits, c.expected.dataBits);
    EXPECT_EQ(parsed->stopBits, c.expected.stopBits);
}

INSTANTIATE_TEST_SUITE_P(Valid, ParseSettingsTest, testing::ValuesIn(kValid));
INSTANTIATE_TEST_SUITE_P(Invalid, ParseSettingsTest, testing::ValuesIn(kInvalid));

}  // namespace
