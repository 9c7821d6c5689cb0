#include "serial/PortNames.h"

#include <cmath>
#include <limits>
#include <optional>

#include "serial/NetworkPorts.h"

namespace SerialPort {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes a character starting with this byte has by its lead byte's pattern.
std::size_t SequenceLength(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xF0 && byte <= 0xF7) return 4;
    if (byte >= 0xE0) return byte <= 0xEF ? 3 : 1;
    if (byte >= 0xC0) return 2;
    return 1;
}

// The characters at 1-based positions [first, first + count) of UTF-8 text, as
// bytes. A stray continuation byte counts as a character of its own, so broken
// text is still cut at sensible places and never read past its end.
std::string_view Characters(std::string_view text, std::size_t first, std::size_t count) {
    std::size_t position = 1;
    std::size_t i = 0;
    std::size_t begin = text.size();
    while (i < text.size()) {
        if (position == first) begin = i;
        if (position == first + count) return text.substr(begin, i - begin);
        const std::size_t end = i + SequenceLength(text[i]);
        ++i;
        while (i < end && i < text.size() && IsContinuationByte(text[i])) ++i;
        ++position;
    }
    return begin < text.size() ? text.substr(begin) : std::string_view{};
}

bool IsValBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Reads a decimal number from the start of text the way the classic Val
// function does: blanks anywhere are skipped, then an optional sign, digits,
// an optional point and more digits; reading stops at the first character that
// cannot continue the number. 0 when there is no number.
double ReadLeadingNumber(std::string_view text) {
    double value = 0.0;
    double scale = 1.0;
    bool negative = false;
    bool seenSign = false;
    bool seenDigitOrPoint = false;
    bool afterPoint = false;
    for (const char c : text) {
        if (IsValBlank(c)) continue;
        if ((c == '+' || c == '-') && !seenSign && !seenDigitOrPoint) {
            seenSign = true;
            negative = c == '-';
        } else if (c >= '0' && c <= '9') {
            seenDigitOrPoint = true;
            if (afterPoint) {
                scale /= 10.0;
                value += (c - '0') * scale;
            } else {
                value = value * 10.0 + (c - '0');
            }
        } else if (c == '.' && !afterPoint) {
            seenDigitOrPoint = true;
            afterPoint = true;
        } else {
            break;
        }
    }
    return negative ? -value : value;
}

}  // namespace

std::string ComName(std::int32_t portNumber) {
    if (const std::optional<NetworkEndpoint> endpoint = NetworkPort(portNumber))
        return NetworkAddress(*endpoint);
    return "COM" + std::to_string(portNumber);
}

std::string WindowsDeviceName(std::int32_t portNumber) {
    return (portNumber <= 9 ? "COM" : "\\\\.\\COM") + std::to_string(portNumber);
}

std::int16_t PortNumberFromText(std::string_view text) {
    if (const std::int32_t network = NetworkPortNumber(text); network != 0)
        return static_cast<std::int16_t>(network);
    const double number = ReadLeadingNumber(Characters(text, 4, 2));
    // nearbyint rounds half to even in the default rounding mode.
    const double rounded = std::nearbyint(number);
    constexpr double kMin = std::numeric_limits<std::int16_t>::min();
    constexpr double kMax = std::numeric_limits<std::int16_t>::max();
    if (rounded < kMin) return std::numeric_limits<std::int16_t>::min();
    if (rounded > kMax) return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(rounded);
}

std::string DescribePort(const std::string& comName, const PortDetails& details) {
    if (details.friendlyName.empty())
        return details.kernelDevice.empty() ? comName : comName + " → " + details.kernelDevice;
    std::string text = comName + " → " + details.friendlyName;
    std::string extra;
    for (const std::string* part : {&details.busDescription, &details.manufacturer}) {
        // A part the friendly name already says adds nothing.
        if (part->empty() || details.friendlyName.find(*part) != std::string::npos) continue;
        if (!extra.empty()) extra += ", ";
        extra += *part;
    }
    return extra.empty() ? text : text + " (" + extra + ")";
}

}  // namespace SerialPort
