// Fuzzes the zero-command setting: decimal or 0x-hex, 0..65535, refused
// (never wrapped) beyond; every value taken reads back from its own forms.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "transmitter/Presentation.h"

namespace {

// The value of a plain form: decimal digits without a leading zero (or "0"),
// or "0x" and hex digits without a leading zero; nullopt for other texts and
// for values past 2^32 (too long to matter).
std::optional<std::uint64_t> PlainValue(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 8 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        int digit = -1;
        if (std::isdigit(u))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(u))
            digit = std::tolower(u) - 'a' + 10;
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = FuzzSupport::AsText(data, size);
    const auto parsed = Transmitter::ParseZeroCommand(text);

    if (const auto want = PlainValue(text)) {
        if (*want <= 0xFFFF) {
            FUZZ_CHECK(parsed && *parsed == *want, "plain setting refused or misread (want %llu)",
                       static_cast<unsigned long long>(*want));
        } else {
            FUZZ_CHECK(!parsed, "setting %llu above 65535 taken as %u",
                       static_cast<unsigned long long>(*want), parsed ? *parsed : 0u);
        }
    }
    if (parsed) {
        const std::string decimal = std::to_string(*parsed);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", *parsed);
        const auto fromDecimal = Transmitter::ParseZeroCommand(decimal);
        const auto fromHex = Transmitter::ParseZeroCommand(hex);
        FUZZ_CHECK(fromDecimal && *fromDecimal == *parsed, "\"%s\" does not read back",
                   decimal.c_str());
        FUZZ_CHECK(fromHex && *fromHex == *parsed, "\"%s\" does not read back", hex);
    }
    return 0;
}
