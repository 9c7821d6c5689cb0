// What the tool knows of the transmitter: its holding registers, the code lists
// behind their values, and the register operations of the window's panels.
// A list's index is the register value: entry i of the unit list is unit code i.
#pragma once

#include <array>
#include <cstdint>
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
inline constexpr std::array<std::string_view, 7> kDeviceBauds = {"1200",  "2400",  "4800", "9600",
                                                                 "19200", "38400", "57600"};
// The connection list: the device rates at the same indices, then 115200,
// which has no device index.
inline constexpr std::array<std::string_view, 8> kConnectionBauds = {
    "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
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
