#include "transmitter/Presentation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "transmitter/Registers.h"

namespace Transmitter {

namespace {

// The display never needs more: beyond this a reading is a fault of the
// decimal-places register, not a pressure.
constexpr std::size_t kMaxIntegerDigits = 15;

// 10^n for 0 <= n <= kExactPowers, exact: it fits a double's 53-bit mantissa.
constexpr int kExactPowers = 22;
double PowerOfTen(int exponent) {
    double power = 1.0;
    for (int i = 0; i < exponent; ++i) {
        power *= 10.0;
    }
    return power;
}

int PlacesFor(std::int16_t decimals) { return decimals >= 1 && decimals <= 4 ? decimals : 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The parts of a number text: [sign] mantissa [e [sign] digits].
struct NumberShape {
    std::string_view integerDigits;
    std::string_view fractionDigits;
    bool negativeExponent = false;
    std::string_view exponentDigits;
};

// True when `text` (a sign already removed) is digits with an optional fraction,
// at least one digit in all, then optionally e/E, an optional sign and digits.
bool ReadShape(std::string_view text, NumberShape& shape) {
    std::size_t i = 0;
    const std::size_t intStart = i;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    shape.integerDigits = text.substr(intStart, i - intStart);
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t fracStart = i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        shape.fractionDigits = text.substr(fracStart, i - fracStart);
    }
    if (shape.integerDigits.empty() && shape.fractionDigits.empty()) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            shape.negativeExponent = text[i] == '-';
            ++i;
        }
        const std::size_t expStart = i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        shape.exponentDigits = text.substr(expStart, i - expStart);
        if (shape.exponentDigits.empty()) {
            return false;
        }
    }
    return i == text.size();
}

// For a number beyond the range of a double: whether it is huge (true) or so
// tiny that it reads as 0 (false). Its magnitude is below 10^order, with order
// = significant integer digits (or minus the fraction's leading zeros) plus the
// exponent; every count saturates, so absurd exponents stay defined.
bool IsHuge(const NumberShape& shape) {
    constexpr long long kCap = 1'000'000'000;
    long long exponent = 0;
    for (char c : shape.exponentDigits) {
        exponent = std::min(kCap, exponent * 10 + (c - '0'));
    }
    if (shape.negativeExponent) {
        exponent = -exponent;
    }
    long long order = 0;
    const std::size_t firstSignificant = shape.integerDigits.find_first_not_of('0');
    if (firstSignificant != std::string_view::npos) {
        order =
            std::min(kCap, static_cast<long long>(shape.integerDigits.size() - firstSignificant));
    } else {
        const std::size_t zeros =
            std::min(shape.fractionDigits.find_first_not_of('0'), shape.fractionDigits.size());
        order = -std::min(kCap, static_cast<long long>(zeros));
    }
    return order + exponent > 0;
}

// Nearest whole number, halves to the even neighbour. |x| is small here, so the
// fraction x - floor(x) is exact.
double RoundHalfEven(double x) {
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction > 0.5) {
        return below + 1.0;
    }
    if (fraction < 0.5) {
        return below;
    }
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

}  // namespace

std::string DecimalPattern(std::int16_t decimals) {
    const int places = PlacesFor(decimals);
    if (places == 0) {
        return "0";
    }
    return "0." + std::string(static_cast<std::size_t>(places), '0');
}

ScaledReading ScaleReading(std::int16_t value, std::int16_t decimals, std::string_view unit) {
    const ScaledReading overflow{std::string(kOverflowText), true};
    // A few negative decimal places multiply by the exact 10^n instead of
    // dividing by the inexact 10^-n, so the result does not hang on the
    // platform's pow(); beyond 10^22 nothing is exact any more.
    double scaled = 0.0;
    if (decimals < 0 && decimals >= -kExactPowers) {
        scaled = static_cast<double>(value) * PowerOfTen(-decimals);
    } else {
        const double divisor = decimals >= 0 && decimals <= kExactPowers
                                   ? PowerOfTen(decimals)
                                   : std::pow(10.0, static_cast<double>(decimals));
        if (!std::isfinite(divisor) || divisor == 0.0) {
            return overflow;
        }
        scaled = static_cast<double>(value) / divisor;
    }
    if (!std::isfinite(scaled)) {
        return overflow;
    }
    // to_chars rounds the exact binary value to nearest, like printf, and knows
    // no locale: always a point, never group separators. The largest finite
    // double needs 309 integer digits, the pattern at most 4 places.
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), scaled,
                                            std::chars_format::fixed, PlacesFor(decimals));
    if (error != std::errc{}) {
        return overflow;
    }
    std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    if (!text.empty() && text.front() == '-' &&
        text.find_first_not_of("0.", 1) == std::string_view::npos) {
        text.remove_prefix(1);  // a negative value that rounds to zero
    }
    const std::size_t sign = text.front() == '-' ? 1 : 0;
    const std::size_t integerDigits = std::min(text.find('.'), text.size()) - sign;
    if (integerDigits > kMaxIntegerDigits) {
        return overflow;
    }
    std::string result(text);
    result += unit;
    return {std::move(result), false};
}

std::string FormatReading(std::int16_t value, std::int16_t decimals, std::string_view unit) {
    return ScaleReading(value, decimals, unit).text;
}

RangeConversion RangeTextToRegister(std::string_view text) {
    std::string_view number = TrimBlanks(text);
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    NumberShape shape;
    if (!ReadShape(number, shape)) {
        return {RangeTextStatus::NotANumber, 0};
    }
    double magnitude = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(),
                                              magnitude, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        if (IsHuge(shape)) {
            return {RangeTextStatus::OutOfRange, 0};
        }
        magnitude = 0.0;
    } else if (error != std::errc{} || end != number.data() + number.size()) {
        return {RangeTextStatus::NotANumber, 0};
    }
    if (magnitude > 1e6) {  // far outside; keeps the rounding below exact
        return {RangeTextStatus::OutOfRange, 0};
    }
    const double rounded = RoundHalfEven(negative ? -magnitude : magnitude);
    if (rounded < -32768.0 || rounded > 32767.0) {
        return {RangeTextStatus::OutOfRange, 0};
    }
    return {RangeTextStatus::Ok, static_cast<std::int16_t>(rounded)};
}

std::string RegisterToRangeText(std::int16_t value) {
    std::array<char, 8> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::optional<std::uint16_t> ParseZeroCommand(std::string_view text) {
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars takes no sign for an unsigned type and stops at a blank or a
    // second prefix, so anything but bare digits leaves it short of the end.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> ZeroCommandFromEnvironment() {
    const char* setting = std::getenv(kZeroCommandVariable);
    if (setting == nullptr) {
        return kDefaultZeroCommand;
    }
    return ParseZeroCommand(setting);
}

std::string UnitText(int code) {
    if (code < 0 || code >= static_cast<int>(kUnits.size())) return {};
    return std::string(kUnits[static_cast<std::size_t>(code)]);
}

}  // namespace Transmitter
