/*
 * Turns register values into what people and scripts read, and fetches those values over the link.
 * ReadReading and ReadSettings fill plain structs from Link::Read, and on failure return nullopt
 * with *failure already set by the link. PutReading, SettingsJson and SettingsText then format the
 * structs without touching the line. An unknown unit or baud code does not fail: it becomes null
 * in JSON or "unknown" in the settings text, with the raw code beside it.
 */
#include "cli/Common.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "serial/PortNames.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"

namespace Cli {

using Json = nlohmann::ordered_json;
using Transmitter::UnitText;

std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    // from_chars skips no blanks and takes no plus sign, and it reports overflow as an error. The
    // end test refuses trailing text: "12x" stops after the 2 and gives nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string OwnAddressRange() {
    return std::to_string(kFirstOwnAddress) + ".." + std::to_string(kLastOwnAddress);
}

bool IsOwnAddress(int address) { return address >= kFirstOwnAddress && address <= kLastOwnAddress; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 127 can have;
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

Json UnitJson(int code) {
    const std::string text = UnitText(code);
    return text.empty() ? Json(nullptr) : Json(text);
}

std::optional<std::uint32_t> DeviceBaud(int index) {
    // Tested while still signed, because a negative index cast to size_t would become a huge one.
    if (index < 0 || index >= static_cast<int>(Transmitter::kDeviceBauds.size()))
        return std::nullopt;
    const auto text = Transmitter::kDeviceBauds[static_cast<std::size_t>(index)];
    // The dereference relies on each entry of kDeviceBauds being plain digits.
    return static_cast<std::uint32_t>(*ParseInt(text));
}

std::string Where(const Link& link) {
    return "address " + std::to_string(link.address()) + " on " +
           SerialPort::ComName(link.port().number);
}

std::optional<Reading> ReadReading(Link& link, Result* failure) {
    constexpr auto& op = Transmitter::kMonitoringPoll;
    const auto block = link.Read(op.start, op.count, failure);
    if (!block) return std::nullopt;
    // The block holds unit, decimals and raw value in this order, so the poll must cover at least
    // three registers.
    Reading reading{(*block)[0], (*block)[1], (*block)[2], {}};
    reading.text =
        Transmitter::FormatReading(reading.raw, reading.decimals, UnitText(reading.unit));
    return reading;
}

void PutReading(Json& data, const Reading& reading) {
    data["text"] = reading.text;
    // The value itself, unrounded: raw / 10^decimals; null where the text says
    // it cannot be shown.
    constexpr std::string_view kOverflow = "溢出";
    // Raw 1234 with 2 decimals gives 12.34. The decimals come unchecked from the device: at -400
    // the power is 0 and the quotient infinite or NaN, which JSON has no number for, so null is
    // written.
    const double value = reading.raw / std::pow(10.0, reading.decimals);
    data["value"] =
        reading.text == kOverflow || !std::isfinite(value) ? Json(nullptr) : Json(value);
    data["unit"] = UnitJson(reading.unit);
    data["unit_code"] = reading.unit;
    data["decimals"] = reading.decimals;
    data["raw"] = reading.raw;
}

std::optional<Settings> ReadSettings(Link& link, Result* failure) {
    const auto comm = link.Read(Transmitter::kReadCommSettings.start,
                                Transmitter::kReadCommSettings.count, failure);
    if (!comm) return std::nullopt;
    // Two exchanges, so the settings are not one snapshot; if either fails, nothing is returned.
    const auto info = link.Read(Transmitter::kReadInstrumentInfo.start,
                                Transmitter::kReadInstrumentInfo.count, failure);
    if (!info) return std::nullopt;
    // Element 2 of the second block is skipped; the range limits are elements 3 and 4.
    return Settings{(*comm)[0], (*comm)[1], (*info)[0], (*info)[1], (*info)[3], (*info)[4]};
}

Json SettingsJson(const Settings& s) {
    const auto baud = DeviceBaud(s.baudIndex);
    return Json{{"address", s.address},      {"baud", baud ? Json(*baud) : Json(nullptr)},
                {"baud_index", s.baudIndex}, {"range_low", s.rangeLow},
                {"range_high", s.rangeHigh}, {"decimals", s.decimals},
                {"unit", UnitJson(s.unit)},  {"unit_code", s.unit}};
}

std::string SettingsText(const Settings& s) {
    const auto baud = DeviceBaud(s.baudIndex);
    const std::string unit = UnitText(s.unit);
    return "address   " + std::to_string(s.address) + "\n" +  //
           "baud      " + (baud ? std::to_string(*baud) : "unknown") + " (index " +
           std::to_string(s.baudIndex) + ")\n" +  //
           "range     " + Transmitter::RegisterToRangeText(s.rangeLow) + " .. " +
           Transmitter::RegisterToRangeText(s.rangeHigh) + "\n" +  //
           "decimals  " + std::to_string(s.decimals) + "\n" +      //
           "unit      " + (unit.empty() ? "unknown" : unit) + " (code " + std::to_string(s.unit) +
           ")\n";
}

}  // namespace Cli
