// Fuzzes the port number taken from the port box's text. The text is the
// fuzzer's own buffer of exactly `size` bytes, so a read past its end is caught
// by AddressSanitizer.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "serial/PortNames.h"

namespace {

// Splits well-formed UTF-8 into code points; nullopt for anything else.
std::optional<std::vector<char32_t>> CodePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = b < 0x80         ? 1
                        : (b >> 5) == 6  ? 2
                        : (b >> 4) == 14 ? 3
                        : (b >> 3) == 30 ? 4
                                         : 0;
        if (n == 0 || i + n > text.size()) return std::nullopt;
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c >> 6) != 2) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        out.push_back(cp);
        i += n;
    }
    return out;
}

// The number in the piece when every character of it is one whose meaning is
// beyond doubt (digits, blanks, sign, point, letters that cannot go on a
// number, any non-ASCII character); nullopt otherwise.
std::optional<int> ReferenceNumber(const std::vector<char32_t>& piece) {
    std::string kept;
    for (char32_t c : piece) {
        if (c == ' ') continue;  // blanks are ignored
        const bool plain = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'C' ||
                           c == 'O' || c == 'M' || c == 'X' || c == 'x' || c == ',' || c == '#' ||
                           c == ':' || c >= 0x80;
        if (!plain) return std::nullopt;
        kept.push_back(c >= 0x80 ? '?' : static_cast<char>(c));
    }
    std::size_t i = 0;
    double sign = 1;
    if (i < kept.size() && (kept[i] == '+' || kept[i] == '-')) sign = kept[i++] == '-' ? -1 : 1;
    double number = 0;
    for (; i < kept.size() && kept[i] >= '0' && kept[i] <= '9'; ++i)
        number = number * 10 + (kept[i] - '0');
    if (i < kept.size() && kept[i] == '.') {
        double scale = 0.1;
        for (++i; i < kept.size() && kept[i] >= '0' && kept[i] <= '9'; ++i, scale /= 10)
            number += (kept[i] - '0') * scale;
    }
    return static_cast<int>(std::nearbyint(sign * number));  // half to even
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = FuzzSupport::AsText(data, size);
    const std::int16_t number = SerialPort::PortNumberFromText(text);
    // At most two characters count: -9 ("-9") to 99.
    FUZZ_CHECK(number >= -9 && number <= 99, "port number %d", number);

    const auto points = CodePoints(text);
    if (!points) return 0;
    const std::size_t count = points->size();
    std::vector<char32_t> piece;
    if (count > 4)
        piece = {(*points)[3], (*points)[4]};
    else if (count == 4)
        piece = {(*points)[3]};
    if (const auto want = ReferenceNumber(piece)) {
        FUZZ_CHECK(number == *want, "port number %d, want %d", number, *want);
    }

    // The prefix is never compared: three other characters (of the basic
    // multilingual plane) in front of the same rest give the same number.
    if (count >= 3 && (*points)[0] < 0x10000 && (*points)[1] < 0x10000 && (*points)[2] < 0x10000) {
        std::size_t prefixBytes = 0;
        for (int k = 0; k < 3; ++k) {
            const auto b = static_cast<unsigned char>(text[prefixBytes]);
            prefixBytes += b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : 3;
        }
        const std::string swapped = "COM" + std::string(text.substr(prefixBytes));
        FUZZ_CHECK(SerialPort::PortNumberFromText(swapped) == number,
                   "prefix changes the number: %d vs %d", SerialPort::PortNumberFromText(swapped),
                   number);
    }
    return 0;
}
