// The profile of a batch commissioning job: what every transmitter of the
// batch is given (address, baud rate, range, decimal places, unit, a zero),
// where a new one is expected when it is delivered, and the tag its record is
// named by. Saved and loaded as JSON only when the operator asks. Plain C++,
// no toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commission/SearchLine.h"

namespace Commission {

struct BatchProfile {
    // The address each transmitter gets: one for all (a device commissioned
    // alone, then moved), or first, first + step, first + 2 * step ...
    enum class AddressMode : std::uint8_t { Fixed, Sequence };
    AddressMode addressMode = AddressMode::Sequence;
    int firstAddress = 1;
    int addressStep = 1;

    int baudIndex = 3;  // index into Transmitter::kDeviceBauds (9600)
    int rangeLow = 0;   // range limits as the registers hold them
    int rangeHigh = 10000;
    int decimals = 2;  // 0..4
    int unit = 5;      // index into Transmitter::kUnits (KPA)
    bool zero = false;

    // Where a new transmitter answers when it is delivered, or "find it" with
    // the device search.
    bool findDelivered = false;
    int deliveredAddress = 1;
    LineSetting delivered;  // a connection rate (115200 included) and parity

    // The record's tag: "{n}" is the device's sequence number in the batch,
    // "{n:03}" the same padded with zeros to three digits.
    std::string tagPattern = "PT-{n:03}";

    bool operator==(const BatchProfile&) const = default;
};

// A field of a profile that cannot be used, in the JSON's words.
struct ProfileProblem {
    enum class Kind : std::uint8_t {
        OutOfRange,     // a number outside [low, high]
        UnknownValue,   // a text or rate that is none of the list's
        BadTagPattern,  // no "{n}", an unknown placeholder, or a character no file name takes
        WrongType,      // JSON: a field of the wrong type
        Missing,        // JSON: a field the profile needs
        NotJson         // JSON: the text does not parse
    };
    Kind kind = Kind::OutOfRange;
    std::string field;  // "range.low", "tag", ... (empty for NotJson)
    long long low = 0;  // OutOfRange: the bounds allowed
    long long high = 0;
    std::string detail;  // the offending text, or the parser's words

    bool operator==(const ProfileProblem&) const = default;
};

// Addresses a transmitter may be given as its own: 0 is the broadcast and
// 248..255 are reserved.
inline constexpr int kLowestDeviceAddress = 1;
inline constexpr int kHighestDeviceAddress = 247;

// Every problem of the profile, in the order of its fields; empty when the
// profile can be used. The checks are the window's: every value must fit its
// register or be one of its list (an inverted range, for a reverse-acting
// output, is allowed, as the window allows it).
std::vector<ProfileProblem> CheckProfile(const BatchProfile& profile);

// The address the device with this sequence number (1, 2, ...) gets; nullopt
// once a sequence has passed kHighestDeviceAddress.
std::optional<int> AddressFor(const BatchProfile& profile, int sequence);

// The tag of the device with this sequence number; nullopt for a pattern
// CheckProfile refuses.
std::optional<std::string> TagFor(std::string_view pattern, int sequence);

// The profile as JSON (UTF-8, indented, schema 1): language-independent
// values, the unit by its text ("KPA"), rates as numbers, parity as
// "none" / "odd" / "even".
std::string ProfileJson(const BatchProfile& profile);

struct ProfileParse {
    std::optional<BatchProfile> profile;  // set when problems is empty
    std::vector<ProfileProblem> problems;
};

// The largest profile file read (a profile is a few hundred bytes).
inline constexpr std::uintmax_t kProfileMaxBytes = 1 << 20;

// A profile from its JSON: every field ProfileJson writes must be there with
// its type, and the result must pass CheckProfile; otherwise the problems say
// which fields are wrong and no profile comes back.
ProfileParse ParseProfileJson(std::string_view text);

// A problem as the operator reads it, in the operator's language (through the
// toolkit's translation; written in Chinese): "量程下限 (range.low) 须在 -32768 到
// 32767 之间".
std::string DescribeProblem(const ProfileProblem& problem);

}  // namespace Commission
