// Helpers shared by the fuzz targets: a reference CRC-16/MODBUS written
// independently of the codec, and a check macro that aborts (so libFuzzer
// keeps the input as a crash reproducer) with a readable reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#define FUZZ_CHECK(condition, ...)                                                     \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, \
                         #condition);                                                  \
            std::fprintf(stderr, "  " __VA_ARGS__);                                    \
            std::fprintf(stderr, "\n");                                                \
            std::abort();                                                              \
        }                                                                              \
    } while (false)

namespace FuzzSupport {

// CRC-16/MODBUS (reflected 0xA001, init 0xFFFF, no final XOR) over all of bytes.
inline std::uint16_t ReferenceCrc(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ b);
        for (int bit = 0; bit < 8; ++bit) {
            const bool low = (crc & 1U) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (low) crc = static_cast<std::uint16_t>(crc ^ 0xA001U);
        }
    }
    return crc;
}

// True when the frame ends in the right CRC of the bytes before it (low byte first).
inline bool FrameCrcIsRight(std::span<const std::uint8_t> frame) {
    if (frame.size() < 2) return false;
    const std::uint16_t crc = ReferenceCrc(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Reads fuzzer bytes one at a time; 0 once they run out.
class ByteReader {
  public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::int16_t NextInt16() {
        const auto hi = Next();
        const auto lo = Next();
        return static_cast<std::int16_t>(static_cast<std::uint16_t>((hi << 8) | lo));
    }
    std::span<const std::uint8_t> Rest() const {
        return pos_ < size_ ? std::span<const std::uint8_t>(data_ + pos_, size_ - pos_)
                            : std::span<const std::uint8_t>();
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace FuzzSupport
