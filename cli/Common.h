// What the subcommands of rs485ctl share: number parsing, the address rule,
// the units and baud rates as a script sees them, and the two reads most of
// them make (the monitoring poll and the settings).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "cli/Context.h"

namespace Cli {

// A whole decimal number, all of the text; nullopt for anything else.
std::optional<int> ParseInt(std::string_view text);

// A transmitter's own address: 0 is the broadcast, which every device obeys
// and none answers, and 248..255 are reserved by Modbus.
inline constexpr int kFirstOwnAddress = 1;
inline constexpr int kLastOwnAddress = 247;
bool IsOwnAddress(int address);
std::string OwnAddressRange();  // "1..247"

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The unit's name, or null for a code the transmitter has no unit for.
nlohmann::ordered_json UnitJson(int code);
// The baud rate a device's baud index stands for.
std::optional<std::uint32_t> DeviceBaud(int index);
// "address 3 on COM7"
std::string Where(const Link& link);

// The reading of the monitoring poll, as the window shows it.
struct Reading {
    std::int16_t unit = 0;
    std::int16_t decimals = 0;
    std::int16_t raw = 0;
    std::string text;
};

std::optional<Reading> ReadReading(Link& link, Result* failure);
// text, value, unit, unit_code, decimals, raw
void PutReading(nlohmann::ordered_json& data, const Reading& reading);

// The settings registers 0..6 (address, baud index; unit, decimal places, range).
struct Settings {
    std::int16_t address, baudIndex, unit, decimals, rangeLow, rangeHigh;
};

std::optional<Settings> ReadSettings(Link& link, Result* failure);
nlohmann::ordered_json SettingsJson(const Settings& s);
std::string SettingsText(const Settings& s);

}  // namespace Cli
