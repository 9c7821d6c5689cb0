// The settings string of a port ("9600,n,8,1"), parsed the way the platform's
// mode-command parser reads the forms this system sends. Pure, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace SerialPort {

enum class Parity : std::uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits : std::uint8_t { One = 0, OnePointFive = 1, Two = 2 };

// Each field the text names; a field it leaves out stays as the port had it.
struct LineSettings {
    std::optional<std::uint32_t> baud;
    std::optional<Parity> parity;
    std::optional<std::uint8_t> dataBits;  // 5..8
    std::optional<StopBits> stopBits;
};

// Whether the adapter's own transmission comes back before the answer, as
// on a two-wire RS-485 adapter without echo suppression. Off: no echo is read
// (a line that suppresses it); On: each request's echo is read and checked
// before the answer; Auto: an echo is recognised when the first bytes after a
// request are the request itself, and from then on expected for as long as
// the connection stays open.
enum class EchoMode : std::uint8_t { Off = 0, On = 1, Auto = 2 };

// "off", "on", "auto".
std::string_view EchoModeName(EchoMode mode);
// The mode of one of those names; nullopt for anything else.
std::optional<EchoMode> ParseEchoMode(std::string_view text);

// Empty text gives a LineSettings with no field set (keep everything).
// nullopt when the text is not a valid settings string.
std::optional<LineSettings> ParseSettings(std::string_view text);

}  // namespace SerialPort
