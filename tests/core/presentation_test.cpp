// Register values as text and back: the live reading, the range limits, the
// zero-command setting.
#include "transmitter/Presentation.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <optional>
#include <string>

#include "tests/support/CannotRun.h"

namespace {

using Transmitter::RangeTextStatus;

// Supplies the last part of each parameterised test's name from the case's own name field. It
// works for any case struct with a member called name. GoogleTest needs these names to be unique
// within a suite and free of characters such as blanks, dots and dashes, so a new row has to
// follow that.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& p) const {
        return p.param.name;
    }
};

// Doubles as a marker in the readings table: a row that expects this text is also expected to
// raise the overflow flag.
const std::string kOverflow = "溢出";

// ---------------------------------------------------------------- DecimalPattern

TEST(DecimalPatternTest, PlacesOneToFourElseWhole) {
    // Counts from 1 to 4 produce that many zeros after the point. The values outside that span,
    // here 5, -1 and both int16 extremes, fall back to the whole-number pattern, as 0 does.
    const std::vector<std::pair<std::int16_t, std::string>> cases = {
        {0, "0"}, {1, "0.0"}, {2, "0.00"},  {3, "0.000"}, {4, "0.0000"},
        {5, "0"}, {-1, "0"},  {32767, "0"}, {-32768, "0"}};
    for (const auto& [decimals, pattern] : cases) {
        EXPECT_EQ(Transmitter::DecimalPattern(decimals), pattern) << "decimals " << decimals;
    }
}

// ---------------------------------------------------------------- FormatReading

struct ReadingCase {
    const char* name;
    std::int16_t value;
    // Power of ten the value is divided by, so 12345 with 2 reads 123.45. A negative count
    // multiplies: 12 with -2 reads 1200.
    std::int16_t decimals;
    const char* unit;
    // Expected text with the unit appended directly, without a blank. Being a std::string, it is
    // compared with kOverflow by content, not by address.
    std::string text;
};

class FormatReadingTest : public testing::TestWithParam<ReadingCase> {};

// Runs each row through both entry points, so FormatReading and the text of ScaleReading cannot
// drift apart unnoticed.
TEST_P(FormatReadingTest, Shows) {
    const ReadingCase& c = GetParam();
    EXPECT_EQ(Transmitter::FormatReading(c.value, c.decimals, c.unit), c.text);
    // The flag, not the text, tells a caller that the reading overflowed.
    const Transmitter::ScaledReading scaled =
        Transmitter::ScaleReading(c.value, c.decimals, c.unit);
    EXPECT_EQ(scaled.text, c.text);
    EXPECT_EQ(scaled.overflow, c.text == kOverflow);
}

// Scale and pattern are separate steps: 12345 with 5 places is 0.12345, but the pattern for 5 is
// whole, so it shows 0, and the negative twin shows 0 without a minus sign. Fifteen digits are the
// most that are shown: 32767 with -10 gives 327670000000000, while -11 needs sixteen and
// overflows. Powers beyond a double, such as 10^400, overflow too, even for a zero value, whereas
// zero with -314 is still plain 0.
INSTANTIATE_TEST_SUITE_P(
    Readings, FormatReadingTest,
    testing::Values(ReadingCase{"TwoPlaces", 12345, 2, "KPA", "123.45KPA"},
                    ReadingCase{"NegativeBelowOne", -5, 3, "bar", "-0.005bar"},
                    ReadingCase{"Whole", 7, 0, "%", "7%"},
                    ReadingCase{"FivePlacesShowWhole", 12345, 5, "KPA", "0KPA"},
                    ReadingCase{"NegativeTwoPlaces", -1234, 2, "MPA", "-12.34MPA"},
                    ReadingCase{"ZeroFourPlacesDashUnit", 0, 4, "-", "0.0000-"},
                    ReadingCase{"NegativeTrailingZero", -500, 1, "MPA", "-50.0MPA"},
                    ReadingCase{"Extremes", 32767, 4, "M", "3.2767M"},
                    ReadingCase{"MostNegative", -32768, 1, "PA", "-3276.8PA"},
                    ReadingCase{"NegativeRoundsToZero", -12345, 5, "bar", "0bar"},
                    ReadingCase{"MostNegativeRoundsToZero", -32768, 5, "", "0"},
                    ReadingCase{"NegativeOnePlace", -6, 1, "", "-0.6"},
                    ReadingCase{"TinyScale", 12345, 300, "KPA", "0KPA"},
                    ReadingCase{"NegativeDecimalsMultiply", 12, -2, "KPA", "1200KPA"},
                    ReadingCase{"FifteenDigits", 32767, -10, "KPA", "327670000000000KPA"},
                    ReadingCase{"FifteenDigitsNegative", -32768, -10, "KPA", "-327680000000000KPA"},
                    ReadingCase{"SixteenDigits", 32767, -11, "KPA", kOverflow},
                    ReadingCase{"OneESixteen", 1, -15, "KPA", kOverflow},
                    ReadingCase{"HugeFiniteScale", 12345, -300, "KPA", kOverflow},
                    ReadingCase{"SubnormalDivisor", 12345, -320, "KPA", kOverflow},
                    ReadingCase{"ZeroOverSubnormalDivisor", 0, -314, "KPA", "0KPA"},
                    ReadingCase{"Decimals400", 12345, 400, "KPA", kOverflow},
                    ReadingCase{"DecimalsMinus400", 12345, -400, "KPA", kOverflow},
                    ReadingCase{"Decimals32767", 12345, 32767, "KPA", kOverflow},
                    ReadingCase{"DecimalsMinus32768", 12345, -32768, "KPA", kOverflow},
                    ReadingCase{"ZeroDecimals32767", 0, 32767, "KPA", kOverflow}),
    CaseName{});

// A POSIX system has these locales once made (scripts/install-deps.sh test):
// missing, they fail under CI. The Windows C library knows no such names.
#ifdef _WIN32
#define LOCALE_MISSING(message) GTEST_SKIP() << message
#else
// Callers pass an unparenthesised stream expression, such as GetParam() << " is not installed", so
// the argument has to land where it continues a << chain.
#define LOCALE_MISSING(message) RS485_CANNOT_RUN(message)
#endif

// A locale with a decimal comma and group separators must not reach the text.
class ForeignLocaleTest : public testing::TestWithParam<const char*> {
  protected:
    // Switches the C and the C++ locale, then proves that the switch took effect. GoogleTest runs
    // TearDown even when SetUp skips or fails, so a switch that got only halfway is still undone.
    void SetUp() override {
        const char* current = std::setlocale(LC_ALL, nullptr);
        // Copied at once, because the buffer setlocale returns may be overwritten by the next call
        // to it.
        savedC_ = current != nullptr ? current : "C";
        if (std::setlocale(LC_ALL, GetParam()) == nullptr) {
            LOCALE_MISSING(GetParam() << " is not installed");
        }
        try {
            // The std::locale constructor throws std::runtime_error for a name it does not know,
            // which can happen even after setlocale accepted the same name.
            std::locale::global(std::locale(GetParam()));
        } catch (const std::runtime_error&) {
            LOCALE_MISSING(GetParam() << " is not usable by the C++ library");
        }
        char probe[16];
        // Without a decimal comma really in force, the test would pass and prove nothing, so
        // printf formatting is probed first: 1.5 must come out as "1,5".
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        if (std::string(probe) != "1,5") {
            LOCALE_MISSING(GetParam() << " has no decimal comma here");
        }
    }
    void TearDown() override {
        // Setting the classic C++ locale also resets the C locale to "C". The saved C locale
        // therefore has to be restored after it, or it would be overwritten.
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, savedC_.c_str());
    }

  private:
    std::string savedC_;
};

// Covers both directions. Output keeps the point and gains no group separators, and input still
// reads "12.5e1" as 125 while refusing "1,5", which these locales would take for one and a half.
TEST_P(ForeignLocaleTest, TextsStayPlain) {
    EXPECT_EQ(Transmitter::FormatReading(12345, 2, "KPA"), "123.45KPA");
    EXPECT_EQ(Transmitter::FormatReading(-32768, 4, "bar"), "-3.2768bar");
    EXPECT_EQ(Transmitter::FormatReading(32767, -10, "PA"), "327670000000000PA");
    const auto parsed = Transmitter::RangeTextToRegister("12.5e1");
    EXPECT_EQ(parsed.status, RangeTextStatus::Ok);
    EXPECT_EQ(parsed.value, 125);
    EXPECT_EQ(Transmitter::RangeTextToRegister("1,5").status, RangeTextStatus::NotANumber);
    EXPECT_EQ(Transmitter::RegisterToRangeText(-32768), "-32768");
    EXPECT_EQ(Transmitter::RegisterToRangeText(32767), "32767");
}

INSTANTIATE_TEST_SUITE_P(Locales, ForeignLocaleTest, testing::Values("de_DE.UTF-8", "fr_FR.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             // Locale names contain dashes and a dot, which test names may not, so
                             // the position in the value list picks the name. Reordering or
                             // extending that list means changing this line.
                             return p.index == 0 ? std::string("German") : std::string("French");
                         });

// ---------------------------------------------------------------- range limits

struct RangeCase {
    const char* name;
    const char* text;
    RangeTextStatus status;
    // Compared only when status is Ok; the 0 in the refused rows is a filler.
    std::int16_t value;
};

class RangeTextTest : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeTextTest, Converts) {
    const RangeCase& c = GetParam();
    const Transmitter::RangeConversion result = Transmitter::RangeTextToRegister(c.text);
    EXPECT_EQ(static_cast<int>(result.status), static_cast<int>(c.status)) << '"' << c.text << '"';
    if (c.status == RangeTextStatus::Ok) {
        EXPECT_EQ(result.value, c.value) << '"' << c.text << '"';
    }
}

constexpr auto kOk = RangeTextStatus::Ok;
// Stands for refused text, not for a floating-point NaN; the text "nan" is itself among the
// refused.
constexpr auto kNaN = RangeTextStatus::NotANumber;
constexpr auto kOut = RangeTextStatus::OutOfRange;

// Halves round to the even neighbour: 12.5 gives 12, 13.5 gives 14 and -1.5 gives -2. The range is
// judged after rounding, so 32767.4 fits as 32767 but 32767.5 becomes 32768 and is out, while
// -32768.5 rounds back to -32768. Huge exponents are still numbers: 1e400 is out of range, 1e-400
// is 0, and zero stays 0 under any exponent tried. Blanks and tabs around the number are accepted;
// a newline, or a blank inside it, is not.
INSTANTIATE_TEST_SUITE_P(
    Numbers, RangeTextTest,
    testing::Values(
        RangeCase{"Zero", "0", kOk, 0}, RangeCase{"Plain", "123", kOk, 123},
        RangeCase{"Blanks", "  42 ", kOk, 42}, RangeCase{"Tabs", "\t-7\t", kOk, -7},
        RangeCase{"PlusSign", "+5", kOk, 5}, RangeCase{"LeadingZeros", "00012", kOk, 12},
        RangeCase{"MinusZero", "-0", kOk, 0}, RangeCase{"PointFirst", ".5", kOk, 0},
        RangeCase{"PointLast", "5.", kOk, 5}, RangeCase{"HalfDown", "12.5", kOk, 12},
        RangeCase{"HalfUp", "13.5", kOk, 14}, RangeCase{"MinusPointFour", "-0.4", kOk, 0},
        RangeCase{"MinusHalf", "-0.5", kOk, 0}, RangeCase{"MinusOneAndHalf", "-1.5", kOk, -2},
        RangeCase{"AboveHalf", "2.5000001", kOk, 3}, RangeCase{"BelowHalf", "-2.4999", kOk, -2},
        RangeCase{"Exponent", "1e3", kOk, 1000}, RangeCase{"ExponentPlus", "1E+2", kOk, 100},
        RangeCase{"ExponentMinus", "125e-1", kOk, 12}, RangeCase{"Max", "32767", kOk, 32767},
        RangeCase{"Min", "-32768", kOk, -32768}, RangeCase{"MaxFraction", "32767.4", kOk, 32767},
        RangeCase{"MinHalfToEven", "-32768.5", kOk, -32768},
        RangeCase{"Underflow", "1e-400", kOk, 0},
        RangeCase{"UnderflowNegative", "-0.0001e-99999999999999999999", kOk, 0},
        RangeCase{"ZeroHugeExponent", "0e99999999999999999999", kOk, 0},
        RangeCase{"LongDigitsSmall", "0.000000000000000000000000000000000000000001e40", kOk, 0},
        RangeCase{"AboveMax", "32768", kOut, 0}, RangeCase{"HalfAboveMax", "32767.5", kOut, 0},
        RangeCase{"BelowMin", "-32769", kOut, 0}, RangeCase{"RoundsBelowMin", "-32768.6", kOut, 0},
        RangeCase{"Large", "1e5", kOut, 0}, RangeCase{"Overflow", "1e400", kOut, 0},
        RangeCase{"OverflowNegative", "-1e400", kOut, 0},
        RangeCase{"HugeExponent", "1e99999999999999999999", kOut, 0},
        RangeCase{"ManyDigits", "100000000000000000000000000", kOut, 0},
        RangeCase{"TinyTimesHuge", "0.0001e99999999999999999999", kOut, 0},
        RangeCase{"Empty", "", kNaN, 0}, RangeCase{"Blank", " ", kNaN, 0},
        RangeCase{"Tab", "\t", kNaN, 0}, RangeCase{"TrailingLetter", "12a", kNaN, 0},
        RangeCase{"LeadingLetter", "a12", kNaN, 0}, RangeCase{"DecimalComma", "1,5", kNaN, 0},
        RangeCase{"Hex", "0x10", kNaN, 0}, RangeCase{"DoubleMinus", "--1", kNaN, 0},
        RangeCase{"PlusMinus", "+-1", kNaN, 0}, RangeCase{"InnerBlank", "1 2", kNaN, 0},
        RangeCase{"SignBlank", "- 1", kNaN, 0}, RangeCase{"BareExponent", "1e", kNaN, 0},
        RangeCase{"ExponentSignOnly", "1e+", kNaN, 0}, RangeCase{"Point", ".", kNaN, 0},
        RangeCase{"Sign", "-", kNaN, 0}, RangeCase{"ExponentOnly", "e5", kNaN, 0},
        RangeCase{"Infinity", "inf", kNaN, 0}, RangeCase{"NotANumber", "nan", kNaN, 0},
        RangeCase{"TwoPoints", "1.2.3", kNaN, 0}, RangeCase{"GroupSeparator", "1'000", kNaN, 0},
        RangeCase{"GroupComma", "1,000", kNaN, 0}, RangeCase{"Newline", "12\n", kNaN, 0},
        RangeCase{"FullWidthDigits", "１２", kNaN, 0}),
    CaseName{});

TEST(RegisterToRangeTextTest, PlainDigits) {
    EXPECT_EQ(Transmitter::RegisterToRangeText(0), "0");
    EXPECT_EQ(Transmitter::RegisterToRangeText(1500), "1500");
    EXPECT_EQ(Transmitter::RegisterToRangeText(-1), "-1");
    EXPECT_EQ(Transmitter::RegisterToRangeText(32767), "32767");
    // The one register value whose magnitude, 32768, does not fit a std::int16_t.
    EXPECT_EQ(Transmitter::RegisterToRangeText(-32768), "-32768");
}

// ---------------------------------------------------------------- zero command

TEST(ParseZeroCommandTest, Accepts) {
    // Decimal and hexadecimal spellings give the same number: 0x55AA is 21930. Prefix and digits
    // may be in either case, and leading zeros are allowed.
    const std::vector<std::pair<const char*, std::uint16_t>> cases = {
        {"0", 0},          {"1", 1},           {"21930", 21930},
        {"65535", 65535},  {"0x55AA", 0x55AA}, {"0X55aa", 0x55AA},
        {"0xFFFF", 65535}, {"0x0001", 1},      {"00", 0}};
    for (const auto& [text, value] : cases) {
        // Comparing whole optionals makes a refused text a plain test failure instead of a read
        // from an empty optional.
        EXPECT_EQ(Transmitter::ParseZeroCommand(text), std::optional<std::uint16_t>(value))
            << '"' << text << '"';
    }
}

TEST(ParseZeroCommandTest, Refuses) {
    // Stricter than the range limits: signs, surrounding blanks and exponents, all accepted there,
    // are refused here. Values one past the top, 65536 and 0x10000, are refused rather than
    // wrapped to 0.
    const std::vector<const char*> cases = {
        "",      "65536", "0x10000", "-1",   "+1",  " 1",  "1 ",
        "0x",    "x5",    "0x-1",    "0x 1", "abc", "1.0", "99999999999999999999",
        "0x0x1", "0b1",   "1e3",     "\t1"};
    for (const char* text : cases) {
        EXPECT_EQ(Transmitter::ParseZeroCommand(text), std::nullopt) << '"' << text << '"';
    }
}

// Sets or clears the zero-command variable for one test, restoring it after.
class ZeroCommandEnvironmentTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* current = std::getenv(Transmitter::kZeroCommandVariable);
        if (current != nullptr) {
            // Copies the text, since the pointer from getenv may go stale once the variable is
            // changed.
            saved_ = current;
        }
    }
    void TearDown() override {
        if (saved_) {
            Set(saved_->c_str());
        } else {
            Clear();
        }
    }
    static void Set(const char* text) {
#ifdef _WIN32
        _putenv_s(Transmitter::kZeroCommandVariable, text);
#else
        // The final 1 allows overwriting; with 0, a second Set in the same test would leave the
        // first value in place.
        setenv(Transmitter::kZeroCommandVariable, text, 1);
#endif
    }
    static void Clear() {
#ifdef _WIN32
        // On Windows, assigning an empty string removes the variable.
        _putenv_s(Transmitter::kZeroCommandVariable, "");
#else
        unsetenv(Transmitter::kZeroCommandVariable);
#endif
    }

  private:
    // Empty when the variable was not set beforehand, which TearDown restores by clearing it
    // rather than by setting an empty text.
    std::optional<std::string> saved_;
};

TEST_F(ZeroCommandEnvironmentTest, UnsetGivesDefault) {
    // The variable may already be set in the environment the tests were started from.
    Clear();
    EXPECT_EQ(Transmitter::ZeroCommandFromEnvironment(),
              std::optional<std::uint16_t>(Transmitter::kDefaultZeroCommand));
}

TEST_F(ZeroCommandEnvironmentTest, SetIsParsed) {
    Set("0x55AA");
    EXPECT_EQ(Transmitter::ZeroCommandFromEnvironment(), std::optional<std::uint16_t>(0x55AA));
    // The second read must see the new text, so the value cannot be cached between calls.
    // Unparsable text yields nullopt and not the default, which keeps a mistyped setting distinct
    // from an absent one.
    Set("junk");
    EXPECT_EQ(Transmitter::ZeroCommandFromEnvironment(), std::nullopt);
}

}  // namespace
