// What the search window lists of each transmitter found: where it answered
// and, read once right after, its unit, decimal places and value (registers
// 2..4, as the form's monitoring poll reads them), with the texts the form
// would show for them. Plain C++, no toolkit.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commission/Search.h"
#include "transmitter/Presentation.h"

namespace Commission {

struct FoundDevice {
    Found found;
    // Unit, decimal places and value as read right after it answered; none
    // when that read failed or was not made (a device that answers only with
    // exceptions).
    std::optional<std::array<std::int16_t, 3>> poll;
    Modbus::Outcome pollOutcome = Modbus::Outcome::NoAnswer;
};

// The request that reads unit, decimal places and value of a device found.
std::vector<std::uint8_t> PollRequest(int address);

// Reads unit, decimal places and value of a device found, on the line as the
// search left it (at the setting the device answered at), and returns its row.
// A device that answered with an exception is not read, nor one found as the
// search was cancelled (the line's cancel flag is set); a read spoiled on the
// line is tried once more.
FoundDevice ReadFound(SearchLine& line, const Found& found, std::chrono::milliseconds margin);

// The reading as the form shows it (Transmitter::FormatReading with the unit's
// text, "溢出" when the scale cannot be shown); empty when not read.
std::string ReadingText(const FoundDevice& device);
// The same with whether it overflowed; an empty text when not read.
Transmitter::ScaledReading ScaledReadingOf(const FoundDevice& device);

}  // namespace Commission
