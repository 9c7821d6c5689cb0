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

// Empty text gives a LineSettings with no field set (keep everything).
// nullopt when the text is not a valid settings string.
std::optional<LineSettings> ParseSettings(std::string_view text);

}  // namespace SerialPort
