// CRC-16/MODBUS for the hand-made frames of the fault modes (libmodbus keeps
// its own CRC private). Appended low byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sim {

inline std::uint16_t Crc16(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// Replaces the last two bytes of a frame by the CRC of the bytes before them.
inline void RewriteCrc(std::vector<std::uint8_t>& frame) {
    if (frame.size() < 2) return;
    const std::uint16_t crc = Crc16(frame.data(), frame.size() - 2);
    frame[frame.size() - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[frame.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
}

}  // namespace Sim
