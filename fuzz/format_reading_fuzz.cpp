// Fuzzes the live display text: any value, any decimal places, any unit bytes.
// Never "inf" or "nan"; up to 15 integer digits the number in front of the
// unit must be a plain decimal with exactly the pattern's places, point as
// separator whatever the locale, no minus sign on a zero, and within half a
// last place of the value.
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "transmitter/Presentation.h"

namespace {

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [](char a, char b) {
                           return std::tolower(static_cast<unsigned char>(a)) == b;
                       }) != haystack.end();
}

// -?digits[.digits(places)]; the number of places after the point.
bool PlainDecimal(std::string_view number, std::size_t places) {
    std::size_t i = number.size() > 0 && number[0] == '-' ? 1 : 0;
    const std::size_t firstDigit = i;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i;
    if (i == firstDigit) return false;
    if (places == 0) return i == number.size();
    if (i >= number.size() || number[i] != '.') return false;
    ++i;
    const std::size_t fractionStart = i;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i;
    return i == number.size() && i - fractionStart == places;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A locale with a decimal comma, where the machine has one: the display must
    // not follow it.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "fr_FR.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzSupport::ByteReader in(data, size);
    const std::int16_t value = in.NextInt16();
    const std::int16_t decimals = in.NextInt16();
    const auto unitBytes = in.Rest();
    const std::string_view unit = FuzzSupport::AsText(unitBytes.data(), unitBytes.size());

    const std::string pattern = Transmitter::DecimalPattern(decimals);
    const std::size_t places =
        decimals >= 1 && decimals <= 4 ? static_cast<std::size_t>(decimals) : 0;
    FUZZ_CHECK(pattern == (places == 0 ? std::string("0") : "0." + std::string(places, '0')),
               "DecimalPattern(%d) = \"%s\"", decimals, pattern.c_str());

    const std::string text = Transmitter::FormatReading(value, decimals, unit);
    const bool endsInUnit = text.size() >= unit.size() &&
                            text.compare(text.size() - unit.size(), unit.size(), unit) == 0;
    const std::string_view number =
        std::string_view(text).substr(0, endsInUnit ? text.size() - unit.size() : text.size());
    const std::string numberCopy(number);
    FUZZ_CHECK(!ContainsNoCase(number, "inf") && !ContainsNoCase(number, "nan"),
               "FormatReading(%d, %d) = \"%s\"", value, decimals, numberCopy.c_str());

    // When 10^decimals is no finite, non-zero double, or beyond 15 integer
    // digits, what shows is the window's choice; every reading up to that is a number.
    const double divisor = std::pow(10.0, static_cast<double>(decimals));
    if (!std::isfinite(divisor) || divisor == 0.0) return 0;
    const double scaled = static_cast<double>(value) / divisor;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 1e15 - 1)
        return 0;  // may round up to 16 digits

    FUZZ_CHECK(endsInUnit, "FormatReading(%d, %d) does not end in its unit", value, decimals);
    FUZZ_CHECK(PlainDecimal(number, places),
               "FormatReading(%d, %d) = \"%s\": not a plain decimal with %zu places", value,
               decimals, numberCopy.c_str(), places);
    const bool zero = number.find_first_not_of("-0.") == std::string_view::npos;
    FUZZ_CHECK(!(zero && number[0] == '-'), "FormatReading(%d, %d) = \"%s\": minus sign on zero",
               value, decimals, numberCopy.c_str());
    // Read the digits back without the locale's help.
    double shown = 0, scale = 1;
    bool fraction = false;
    for (char c : number) {
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (c == '-') continue;
        if (fraction) {
            scale /= 10;
            shown += (c - '0') * scale;
        } else {
            shown = shown * 10 + (c - '0');
        }
    }
    if (number[0] == '-') shown = -shown;
    const double halfPlace = 0.5 * std::pow(10.0, -static_cast<double>(places));
    FUZZ_CHECK(std::fabs(shown - scaled) <= halfPlace * (1 + 1e-9) + std::fabs(scaled) * 1e-12,
               "FormatReading(%d, %d) = \"%s\", value %.17g", value, decimals, numberCopy.c_str(),
               scaled);
    return 0;
}
