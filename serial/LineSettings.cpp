/*
 * Turns a port's settings string into a LineSettings and echo mode names into EchoMode values and
 * back. ParseSettings cuts the text at its commas, trims each piece and gives it to the parser for
 * its position: baud, parity, data bits, stop bits. Those helpers return nullopt for a bad field,
 * and one bad field rejects the whole string, so a caller never gets half-parsed settings. Nothing
 * here keeps state between calls.
 */
#include "serial/LineSettings.h"

#include <array>

namespace SerialPort {
namespace {

// Highest rate a settings string may name; anything above is a typing error,
// not a rate any RS-485 adapter runs.
constexpr std::uint32_t kMaxBaud = 4'000'000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view field) {
    while (!field.empty() && IsBlank(field.front())) field.remove_prefix(1);
    while (!field.empty() && IsBlank(field.back())) field.remove_suffix(1);
    return field;
}

// Takes decimal digits only, so a sign or an inner blank fails; leading zeros are harmless. The
// limit is tested after each digit, so value is at most 4,000,000 before the next step and at most
// 40,000,009 after it, well within 32 bits.
std::optional<std::uint32_t> ParseBaud(std::string_view field) {
    if (field.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > kMaxBaud) return std::nullopt;  // also keeps the sum from overflowing
    }
    if (value == 0) return std::nullopt;
    return value;
}

std::optional<Parity> ParseParity(std::string_view field) {
    if (field.size() != 1) return std::nullopt;
    switch (field.front()) {
        case 'n':
        case 'N':
            return Parity::None;
        case 'o':
        case 'O':
            return Parity::Odd;
        case 'e':
        case 'E':
            return Parity::Even;
        case 'm':
        case 'M':
            return Parity::Mark;
        case 's':
        case 'S':
            return Parity::Space;
        default:
            return std::nullopt;
    }
}

std::optional<std::uint8_t> ParseDataBits(std::string_view field) {
    if (field.size() != 1 || field.front() < '5' || field.front() > '8') return std::nullopt;
    return static_cast<std::uint8_t>(field.front() - '0');
}

std::optional<StopBits> ParseStopBits(std::string_view field) {
    if (field == "1") return StopBits::One;
    if (field == "1.5") return StopBits::OnePointFive;
    if (field == "2") return StopBits::Two;
    return std::nullopt;
}

}  // namespace

std::optional<LineSettings> ParseSettings(std::string_view text) {
    LineSettings settings;
    // Blank text has to be caught here: the split below would make one empty field of it, which
    // ParseBaud rejects.
    if (Trim(text).empty()) return settings;

    // Split into at most four comma-separated fields; fields may be left out
    // from the right, but a field that is there must not be empty.
    std::array<std::string_view, 4> fields{};
    std::size_t count = 0;
    while (true) {
        // Reached only after another comma, so "9600,n,8,1," fails here although nothing follows
        // its last comma, while "9600,n," fails later on its empty third field.
        if (count == fields.size()) return std::nullopt;  // a fifth field
        const std::size_t comma = text.find(',');
        fields[count++] = Trim(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }

    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view field = fields[i];
        switch (i) {
            case 0:
                // The condition tests whether the optional holds a value, not the value itself, so
                // Parity::None, which is 0, still passes in the next case.
                if (!(settings.baud = ParseBaud(field))) return std::nullopt;
                break;
            case 1:
                if (!(settings.parity = ParseParity(field))) return std::nullopt;
                break;
            case 2:
                if (!(settings.dataBits = ParseDataBits(field))) return std::nullopt;
                break;
            default:
                if (!(settings.stopBits = ParseStopBits(field))) return std::nullopt;
                break;
        }
    }
    return settings;
}

std::string_view EchoModeName(EchoMode mode) {
    switch (mode) {
        case EchoMode::On:
            return "on";
        case EchoMode::Auto:
            return "auto";
        case EchoMode::Off:
            break;
    }
    return "off";
}

std::optional<EchoMode> ParseEchoMode(std::string_view text) {
    // Comparing with EchoModeName keeps both directions in step; the match is exact, so "On" or "
    // on" gives nullopt.
    for (const EchoMode mode : {EchoMode::Off, EchoMode::On, EchoMode::Auto})
        if (text == EchoModeName(mode)) return mode;
    return std::nullopt;
}

}  // namespace SerialPort
