// What the tool knows of the transmitter: its holding registers, the code lists
// behind their values, and the register operations of the window's panels.
// A list's index is the register value: entry i of the unit list is unit code i.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Transmitter {

// Holding registers (zero-based addresses as carried in the frames).
namespace Reg {
inline constexpr int kAddress = 0;    // slave address, 0..255
inline constexpr int kBaudIndex = 1;  // index into kDeviceBauds
inline constexpr int kUnit = 2;       // index into kUnits
inline constexpr int kDecimals = 3;   // decimal places, 0..4
inline constexpr int kValue = 4;      // measured value, scaled by 10^decimals
inline constexpr int kRangeLow = 5;   // range lower limit, plain whole number
inline constexpr int kRangeHigh = 6;  // range upper limit, plain whole number
inline constexpr int kCommand = 13;   // command register (zero command)
}  // namespace Reg

inline constexpr std::array<std::string_view, 13> kUnits = {
    "-", "CM", "MM", "MPA", "PA", "KPA", "MA", "bar", "PSI", "mmHG", "mH2O", "%", "M"};
inline constexpr std::array<std::string_view, 5> kDecimals = {"0", "1", "2", "3", "4"};
// The line rates, the one list of them: the connection list. The device's
// rates are its first kDeviceBaudCount entries at the same indices (register 1
// holds the index); 115200 has no device index.
inline constexpr std::array<std::string_view, 8> kConnectionBauds = {
    "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
inline constexpr std::size_t kDeviceBaudCount = 7;
inline constexpr auto kDeviceBauds = [] {
    std::array<std::string_view, kDeviceBaudCount> bauds{};
    for (std::size_t i = 0; i < bauds.size(); ++i) bauds[i] = kConnectionBauds[i];
    return bauds;
}();
// The same rates as numbers, in the same order.
inline constexpr auto kConnectionRates = [] {
    std::array<std::uint32_t, kConnectionBauds.size()> rates{};
    for (std::size_t i = 0; i < rates.size(); ++i)
        for (const char c : kConnectionBauds[i])
            rates[i] = rates[i] * 10 + static_cast<std::uint32_t>(c - '0');
    return rates;
}();

// The rates of a list joined by a separator: "1200, 2400, 4800".
inline std::string RateList(std::span<const std::string_view> bauds, std::string_view separator) {
    std::string text;
    for (const std::string_view baud : bauds) {
        if (!text.empty()) text += separator;
        text += baud;
    }
    return text;
}
inline constexpr int kAddressCount = 256;  // address list "0".."255"

// One row of the operations table the panels follow.
struct RegisterOperation {
    std::uint8_t function;  // Modbus function code
    bool broadcast;         // sent to address 0 instead of the transmitter in use
    int start;              // first register
    int count;              // number of registers
};

inline constexpr RegisterOperation kMonitoringPoll{3, false, Reg::kUnit, 3};
inline constexpr RegisterOperation kReadCommSettings{3, false, Reg::kAddress, 2};
inline constexpr RegisterOperation kWriteCommSettings{16, false, Reg::kAddress, 2};
inline constexpr RegisterOperation kBroadcastAddress{16, true, Reg::kAddress, 1};
inline constexpr RegisterOperation kReadInstrumentInfo{3, false, Reg::kUnit, 5};
inline constexpr RegisterOperation kWriteInstrumentInfo{16, false, Reg::kUnit, 5};
inline constexpr RegisterOperation kReadData{3, false, Reg::kValue, 1};
inline constexpr RegisterOperation kReadDecimalPoint{3, false, Reg::kDecimals, 1};
inline constexpr RegisterOperation kReadUnit{3, false, Reg::kUnit, 1};
inline constexpr RegisterOperation kZeroInstrument{6, false, Reg::kCommand, 1};

}  // namespace Transmitter
