// Fuzzes the range-limit text the operator types. A text that plainly reads as
// a number (blanks, sign, digits, at most one point) must be taken, rounded
// half to even, or refused as out of range, never wrapped; every value taken
// must read back from its own register text.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "transmitter/Presentation.h"

using Transmitter::RangeTextStatus;

namespace {

// True for [blanks][+|-]digits[.digits] or [blanks][+|-].digits, then blanks.
bool PlainNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    while (i < text.size() && text[i] == ' ') ++i;
    return i == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = FuzzSupport::AsText(data, size);
    const Transmitter::RangeConversion got = Transmitter::RangeTextToRegister(text);
    FUZZ_CHECK(got.status == RangeTextStatus::Ok || got.status == RangeTextStatus::NotANumber ||
                   got.status == RangeTextStatus::OutOfRange,
               "status %u", static_cast<unsigned>(got.status));

    if (got.status == RangeTextStatus::Ok) {
        const std::string back = Transmitter::RegisterToRangeText(got.value);
        FUZZ_CHECK(back == std::to_string(got.value), "register text \"%s\" for %d", back.c_str(),
                   got.value);
        const auto again = Transmitter::RangeTextToRegister(back);
        FUZZ_CHECK(again.status == RangeTextStatus::Ok && again.value == got.value,
                   "\"%s\" does not read back as %d", back.c_str(), got.value);
    }

    if (PlainNumber(text)) {
        const std::string copy(text);
        const double number = std::strtod(copy.c_str(), nullptr);
        const double rounded = std::nearbyint(number);  // half to even in the default mode
        if (rounded < -32768.0 || rounded > 32767.0) {
            // Far enough out that no rounding detail matters: refused, never wrapped.
            if (rounded < -32769.0 || rounded > 32768.0) {
                FUZZ_CHECK(got.status == RangeTextStatus::OutOfRange,
                           "\"%s\" (%g) not refused as out of range", copy.c_str(), number);
            } else {
                FUZZ_CHECK(got.status != RangeTextStatus::NotANumber, "\"%s\" called no number",
                           copy.c_str());
            }
        } else {
            FUZZ_CHECK(got.status == RangeTextStatus::Ok, "\"%s\" (%g) refused", copy.c_str(),
                       number);
            // A text whose exact decimal value lies a hair off a half may round
            // the other way than its nearest double; allow that neighbour only.
            const double fraction = std::fabs(number - std::trunc(number));
            const bool nearHalf = std::fabs(fraction - 0.5) < 1e-9;
            FUZZ_CHECK(got.value == static_cast<std::int16_t>(rounded) ||
                           (nearHalf && std::fabs(got.value - number) <= 0.5 + 1e-9),
                       "\"%s\" (%.17g) gave %d, want %g", copy.c_str(), number, got.value, rounded);
        }
    }
    return 0;
}
