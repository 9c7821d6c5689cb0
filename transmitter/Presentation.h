// How register values become text and back: the live reading, and the range
// limits typed by the operator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Transmitter {

// "0.0" .. "0.0000" for 1..4 decimal places; "0" for every other value.
std::string DecimalPattern(std::int16_t decimals);

// value / 10^decimals in double precision, with exactly as many places as
// DecimalPattern(decimals) has, a point as separator, no group separators
// (whatever the machine's locale), then the unit text. A result that rounds to
// zero shows no minus sign. When 10^decimals is no finite double, or the
// result would need more than 15 integer digits, the text is "溢出" (overflow)
// without a unit.
std::string FormatReading(std::int16_t value, std::int16_t decimals, std::string_view unit);

// A reading with whether it overflowed, for a caller that shows the overflow
// in its own way: the text is FormatReading's ("溢出" when it overflowed).
struct ScaledReading {
    std::string text;
    bool overflow = false;
};
ScaledReading ScaleReading(std::int16_t value, std::int16_t decimals, std::string_view unit);

// A unit code's text, as the unit box lists it (kUnits); empty for a code
// that has none.
std::string UnitText(int code);

// The text shown instead of a reading whose scale cannot be represented; no
// unit follows, so the operator never reads "inf" or a wrapped number as a
// measurement.
inline constexpr std::string_view kOverflowText = "溢出";

enum class RangeTextStatus : std::uint8_t { Ok, NotANumber, OutOfRange };

struct RangeConversion {
    RangeTextStatus status = RangeTextStatus::NotANumber;
    std::int16_t value = 0;  // set when status is Ok
};

// A range limit typed by the operator, to its register value: the text must
// read as a number (blanks around it allowed), which is rounded to the nearest
// whole number, halves to the even neighbour; outside -32768..32767 it is
// refused, never wrapped.
RangeConversion RangeTextToRegister(std::string_view text);

// A range limit from its register: plain decimal digits, minus sign if negative.
std::string RegisterToRangeText(std::int16_t value);

// The word the transmitter takes in its command register as the order to zero
// itself. A setting: the environment variable RS485_ZERO_COMMAND (decimal or
// 0x-hex, 0..65535), else kDefaultZeroCommand.
inline constexpr std::uint16_t kDefaultZeroCommand = 0x0001;
inline constexpr const char* kZeroCommandVariable = "RS485_ZERO_COMMAND";

// Parses a zero-command setting; nullopt when it is no number in 0..65535.
std::optional<std::uint16_t> ParseZeroCommand(std::string_view text);

// The zero command in force: from the environment, or the default. nullopt when
// the variable is set to something ParseZeroCommand refuses.
std::optional<std::uint16_t> ZeroCommandFromEnvironment();

}  // namespace Transmitter
