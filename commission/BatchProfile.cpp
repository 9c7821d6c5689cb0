/*
 * Checks a batch profile, derives each device's address and tag from it, and converts it to and
 * from JSON. Parsing works in two stages that share one problem list: Reader collects missing,
 * mistyped and unknown fields, and only when there are none does CheckProfile judge the values. A
 * profile therefore comes back only when both stages found nothing. CheckedTag serves both the
 * check and the real tags, so a pattern that passes the check also yields a tag for each device.
 */
#include "commission/BatchProfile.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "modbus/TrafficLog.h"
#include "toolkit/Text.h"
#include "transmitter/Registers.h"

namespace Commission {
namespace {

using Json = nlohmann::ordered_json;
using Kind = ProfileProblem::Kind;

// Written by ProfileJson and compared by ParseProfileJson, which reports a different number as a
// problem.
constexpr int kSchema = 1;
// The limits of a signed 16-bit register, -32768 to 32767, held as int so that a value outside
// them can still be compared.
constexpr int kRegisterLow = std::numeric_limits<std::int16_t>::min();
constexpr int kRegisterHigh = std::numeric_limits<std::int16_t>::max();

// Both bounds are allowed values. Nothing is thrown or returned: the problem is appended, so the
// caller goes on and collects further ones.
void CheckRange(std::vector<ProfileProblem>& problems, std::string_view field, long long value,
                long long low, long long high) {
    if (value < low || value > high)
        problems.push_back(
            {Kind::OutOfRange, std::string(field), low, high, std::to_string(value)});
}

// The placeholder at pattern[at] ("{n}" or "{n:0W}", W 1..9): its width (0 for
// none) and its length; nullopt when it is no such placeholder.
struct Placeholder {
    // Zero means the digits are inserted without padding.
    int width = 0;
    std::size_t length = 0;
};
std::optional<Placeholder> PlaceholderAt(std::string_view pattern, std::size_t at) {
    const std::string_view rest = pattern.substr(at);
    if (rest.starts_with("{n}")) return Placeholder{0, 3};
    // The size test comes first because rest[4] and rest[5] are read after it. "{n:03}" has '3' at
    // index 4, giving width 3 and length 6, while "{n:00}" and "{n:12}" are refused.
    if (rest.size() >= 6 && rest.starts_with("{n:0") && rest[4] >= '1' && rest[4] <= '9' &&
        rest[5] == '}')
        return Placeholder{rest[4] - '0', 6};
    return std::nullopt;
}

// A character a file name cannot hold on Linux or Windows.
bool UnfitForFileName(unsigned char c) {
    // The parameter is unsigned so that bytes from 0x80 up do not count as control characters. The
    // bytes of UTF-8 text such as Chinese therefore pass.
    return c < 0x20 || c == 0x7f ||
           std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// Builds the tag in one pass and stops at the first thing it cannot accept. The offending text
// goes to why, which may be null when the caller only needs the tag.
std::optional<std::string> CheckedTag(std::string_view pattern, int sequence, std::string* why) {
    std::string tag;
    bool numbered = false;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] == '{') {
            const auto placeholder = PlaceholderAt(pattern, i);
            if (!placeholder) {
                // From the brace to the end of the pattern, since an unknown placeholder has no
                // known length.
                if (why) *why = std::string(pattern.substr(i));
                return std::nullopt;
            }
            std::string digits = std::to_string(sequence);
            // The width is a minimum: with width 3, 7 gets two zeros and becomes "007", while 1234
            // stays as it is. The comparison also keeps the subtraction below from wrapping
            // around.
            if (static_cast<int>(digits.size()) < placeholder->width)
                digits.insert(0, static_cast<std::size_t>(placeholder->width) - digits.size(), '0');
            tag += digits;
            numbered = true;
            // Steps over the whole placeholder, closing brace included. A '}' met by the test
            // below is therefore a stray one.
            i += placeholder->length;
            continue;
        }
        if (pattern[i] == '}' || UnfitForFileName(static_cast<unsigned char>(pattern[i]))) {
            if (why) *why = std::string(1, pattern[i]);
            return std::nullopt;
        }
        tag += pattern[i];
        ++i;
    }
    // Without the number every record of the batch would get the same name; a
    // name of dots alone or ending in a dot or blank is no file name on Windows.
    if (!numbered || tag.empty() || tag.back() == '.' || tag.back() == ' ') {
        if (why) *why = std::string(pattern);
        return std::nullopt;
    }
    return tag;
}

// Compares with ParityName, which ProfileJson also writes with, so both directions use the same
// words. The match is exact, including case.
std::optional<Parity> ParityFromName(std::string_view text) {
    for (const Parity parity : kParities)
        if (ParityName(parity) == text) return parity;
    return std::nullopt;
}

// Tests a rate for the connection to a delivered device. This list is separate from the rates that
// can be set in a device, which DeviceBaudIndex searches.
bool ConnectionRate(std::uint32_t rate) {
    return std::find(std::begin(kBaudRates), std::end(kBaudRates), rate) != std::end(kBaudRates);
}

// Relies on kConnectionRates and kDeviceBauds having the same order, since the position found in
// one is used in the other. The loop ends with kDeviceBauds, so a connection rate beyond that list
// has no index.
std::optional<int> DeviceBaudIndex(std::uint32_t rate) {
    for (std::size_t i = 0; i < Transmitter::kDeviceBauds.size(); ++i)
        if (Transmitter::kConnectionRates[i] == rate) return static_cast<int>(i);
    return std::nullopt;
}

// The code of a unit is its position in kUnits, so reordering that list would change the meaning
// of stored codes.
std::optional<int> UnitCode(std::string_view text) {
    for (std::size_t i = 0; i < Transmitter::kUnits.size(); ++i)
        if (Transmitter::kUnits[i] == text) return static_cast<int>(i);
    return std::nullopt;
}

// Reads the JSON's fields one by one, noting what is missing or mistyped.
class Reader {
  public:
    // Keeps a reference, so the problem list must outlive the reader.
    explicit Reader(std::vector<ProfileProblem>& problems) : problems_(problems) {}

    // key is looked up in the object given, while path is the full name for the report, such as
    // "low" and "range.low". The pointer returned goes into the parsed document and is valid only
    // while that lives.
    const Json* Field(const Json& object, std::string_view key, std::string_view path) {
        const auto it = object.find(key);
        if (it == object.end()) {
            problems_.push_back({Kind::Missing, std::string(path), 0, 0, {}});
            return nullptr;
        }
        return &*it;
    }
    std::optional<long long> Integer(const Json& object, std::string_view key,
                                     std::string_view path) {
        const Json* value = Field(object, key, path);
        if (value == nullptr) return std::nullopt;
        // A number written with a fraction or exponent, such as 2.0, is a float to the JSON
        // library and is refused here.
        if (!value->is_number_integer()) {
            problems_.push_back({Kind::WrongType, std::string(path), 0, 0, value->dump()});
            return std::nullopt;
        }
        return value->get<long long>();
    }
    std::optional<std::string> Text(const Json& object, std::string_view key,
                                    std::string_view path) {
        const Json* value = Field(object, key, path);
        if (value == nullptr) return std::nullopt;
        if (!value->is_string()) {
            problems_.push_back({Kind::WrongType, std::string(path), 0, 0, value->dump()});
            return std::nullopt;
        }
        return value->get<std::string>();
    }
    std::optional<bool> Flag(const Json& object, std::string_view key, std::string_view path) {
        const Json* value = Field(object, key, path);
        if (value == nullptr) return std::nullopt;
        if (!value->is_boolean()) {
            problems_.push_back({Kind::WrongType, std::string(path), 0, 0, value->dump()});
            return std::nullopt;
        }
        return value->get<bool>();
    }
    // A missing or mistyped group gives one problem and null. The caller then skips its members,
    // so they are not reported one by one as well.
    const Json* Object(const Json& object, std::string_view key, std::string_view path) {
        const Json* value = Field(object, key, path);
        if (value == nullptr) return nullptr;
        if (!value->is_object()) {
            problems_.push_back({Kind::WrongType, std::string(path), 0, 0, value->dump()});
            return nullptr;
        }
        return value;
    }
    void Unknown(std::string_view path, std::string detail) {
        problems_.push_back({Kind::UnknownValue, std::string(path), 0, 0, std::move(detail)});
    }
    // An integer that must fit an int before CheckProfile looks at its range.
    static int Clamp(long long value) {
        // A plain cast could turn 4294967297 into 1, which would pass as an address. Clamped, it
        // becomes 2147483647 and stays outside the range CheckProfile allows.
        return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
    }

  private:
    std::vector<ProfileProblem>& problems_;
};

}  // namespace

std::vector<ProfileProblem> CheckProfile(const BatchProfile& profile) {
    std::vector<ProfileProblem> problems;
    CheckRange(problems, "address.first", profile.firstAddress, kLowestDeviceAddress,
               kHighestDeviceAddress);
    // In Fixed mode AddressFor does not use the step, so its value does not matter. In Sequence
    // mode it is 1 to 246, as a larger step would leave no room for a second address.
    if (profile.addressMode == BatchProfile::AddressMode::Sequence)
        CheckRange(problems, "address.step", profile.addressStep, 1,
                   kHighestDeviceAddress - kLowestDeviceAddress);
    // The size is cast to a signed type before 1 is taken off, as the bounds are signed.
    CheckRange(problems, "baud", profile.baudIndex, 0,
               static_cast<long long>(Transmitter::kDeviceBauds.size()) - 1);
    CheckRange(problems, "range.low", profile.rangeLow, kRegisterLow, kRegisterHigh);
    CheckRange(problems, "range.high", profile.rangeHigh, kRegisterLow, kRegisterHigh);
    CheckRange(problems, "decimals", profile.decimals, 0,
               static_cast<long long>(Transmitter::kDecimals.size()) - 1);
    CheckRange(problems, "unit", profile.unit, 0,
               static_cast<long long>(Transmitter::kUnits.size()) - 1);
    // With the search turned on, the delivered address and rate are not checked at all.
    if (!profile.findDelivered) {
        CheckRange(problems, "delivered.address", profile.deliveredAddress, kLowestDeviceAddress,
                   kHighestDeviceAddress);
        if (!ConnectionRate(profile.delivered.baud))
            problems.push_back({Kind::UnknownValue, "delivered.baud", 0, 0,
                                std::to_string(profile.delivered.baud)});
    }
    std::string why;
    // Any sequence number would do here: whether a pattern is accepted depends on its text, not on
    // the digits inserted.
    if (!CheckedTag(profile.tagPattern, 1, &why))
        problems.push_back({Kind::BadTagPattern, "tag", 0, 0, why});
    return problems;
}

// Checks the result rather than the profile, so it also holds for a profile that was not checked.
// With first 10 and step 100, devices 1 to 3 get 10, 110 and 210, and the fourth would need 310
// and gets nullopt.
std::optional<int> AddressFor(const BatchProfile& profile, int sequence) {
    if (sequence < 1) return std::nullopt;
    const long long address =
        profile.addressMode == BatchProfile::AddressMode::Fixed
            ? profile.firstAddress
            : profile.firstAddress + static_cast<long long>(sequence - 1) * profile.addressStep;
    if (address < kLowestDeviceAddress || address > kHighestDeviceAddress) return std::nullopt;
    return static_cast<int>(address);
}

std::optional<std::string> TagFor(std::string_view pattern, int sequence) {
    return CheckedTag(pattern, sequence, nullptr);
}

// Does not check the profile first. The ordered JSON type keeps the fields in the order they are
// set here.
std::string ProfileJson(const BatchProfile& profile) {
    Json json;
    json["schema"] = kSchema;
    Json address;
    address["mode"] =
        profile.addressMode == BatchProfile::AddressMode::Fixed ? "fixed" : "sequence";
    address["first"] = profile.firstAddress;
    // Written in Fixed mode too, because ParseProfileJson requires the field in either mode.
    address["step"] = profile.addressStep;
    json["address"] = address;
    // A negative index becomes a very large unsigned number, so the one comparison below catches
    // both ends. The rate is then written as 0, which parsing refuses.
    const auto baud = static_cast<std::size_t>(profile.baudIndex);
    json["baud"] = baud < Transmitter::kDeviceBauds.size()
                       ? static_cast<unsigned long>(Transmitter::kConnectionRates[baud])
                       : 0UL;
    // The library turns a list of pairs that each begin with a string into an object, not an
    // array.
    json["range"] = {{"low", profile.rangeLow}, {"high", profile.rangeHigh}};
    json["decimals"] = profile.decimals;
    const auto unit = static_cast<std::size_t>(profile.unit);
    json["unit"] = unit < Transmitter::kUnits.size() ? std::string(Transmitter::kUnits[unit]) : "";
    json["zero"] = profile.zero;
    Json delivered;
    delivered["find"] = profile.findDelivered;
    delivered["address"] = profile.deliveredAddress;
    delivered["baud"] = profile.delivered.baud;
    delivered["parity"] = ParityName(profile.delivered.parity);
    json["delivered"] = delivered;
    json["tag"] = profile.tagPattern;
    return json.dump(2) + "\n";
}

ProfileParse ParseProfileJson(std::string_view text) {
    ProfileParse result;
    // The last argument turns exceptions off, so a syntax error gives a discarded value, tested
    // below.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        result.problems.push_back({Kind::NotJson, {}, 0, 0, "no JSON object"});
        return result;
    }
    Reader read(result.problems);
    // Starts with the defaults. A field that cannot be read keeps its default, but it has also
    // left a problem, so that default never reaches the caller.
    BatchProfile profile;
    // Another schema does not end the reading, so the remaining fields are still examined and
    // reported.
    if (const auto schema = read.Integer(json, "schema", "schema"); schema && *schema != kSchema)
        read.Unknown("schema", std::to_string(*schema));
    if (const Json* address = read.Object(json, "address", "address")) {
        if (const auto mode = read.Text(*address, "mode", "address.mode")) {
            if (*mode == "fixed")
                profile.addressMode = BatchProfile::AddressMode::Fixed;
            else if (*mode == "sequence")
                profile.addressMode = BatchProfile::AddressMode::Sequence;
            else
                read.Unknown("address.mode", *mode);
        }
        if (const auto first = read.Integer(*address, "first", "address.first"))
            profile.firstAddress = Reader::Clamp(*first);
        if (const auto step = read.Integer(*address, "step", "address.step"))
            profile.addressStep = Reader::Clamp(*step);
    }
    if (const auto baud = read.Integer(json, "baud", "baud")) {
        const auto index =
            *baud > 0 ? DeviceBaudIndex(static_cast<std::uint32_t>(*baud)) : std::nullopt;
        if (index)
            profile.baudIndex = *index;
        else
            read.Unknown("baud", std::to_string(*baud));
    }
    if (const Json* range = read.Object(json, "range", "range")) {
        if (const auto low = read.Integer(*range, "low", "range.low"))
            profile.rangeLow = Reader::Clamp(*low);
        if (const auto high = read.Integer(*range, "high", "range.high"))
            profile.rangeHigh = Reader::Clamp(*high);
    }
    if (const auto decimals = read.Integer(json, "decimals", "decimals"))
        profile.decimals = Reader::Clamp(*decimals);
    // The file holds the unit's text and the profile its code, so "KPA" becomes 5.
    if (const auto unit = read.Text(json, "unit", "unit")) {
        if (const auto code = UnitCode(*unit))
            profile.unit = *code;
        else
            read.Unknown("unit", *unit);
    }
    if (const auto zero = read.Flag(json, "zero", "zero")) profile.zero = *zero;
    // The members are all required even when find is true, although CheckProfile then ignores the
    // address and rate.
    if (const Json* delivered = read.Object(json, "delivered", "delivered")) {
        if (const auto find = read.Flag(*delivered, "find", "delivered.find"))
            profile.findDelivered = *find;
        if (const auto address = read.Integer(*delivered, "address", "delivered.address"))
            profile.deliveredAddress = Reader::Clamp(*address);
        if (const auto baud = read.Integer(*delivered, "baud", "delivered.baud")) {
            // The bounds make the cast exact. Whether the rate is one of the connection rates is
            // left to CheckProfile.
            if (*baud > 0 && *baud <= std::numeric_limits<std::uint32_t>::max())
                profile.delivered.baud = static_cast<std::uint32_t>(*baud);
            else
                read.Unknown("delivered.baud", std::to_string(*baud));
        }
        if (const auto parity = read.Text(*delivered, "parity", "delivered.parity")) {
            if (const auto value = ParityFromName(*parity))
                profile.delivered.parity = *value;
            else
                read.Unknown("delivered.parity", *parity);
        }
    }
    if (const auto tag = read.Text(json, "tag", "tag")) profile.tagPattern = *tag;
    // Checking a half-read profile would judge defaults in place of the fields that failed. Range
    // problems therefore appear only once the structure is right.
    if (!result.problems.empty()) return result;
    result.problems = CheckProfile(profile);
    if (result.problems.empty()) result.profile = profile;
    return result;
}

// The field keeps its JSON name in the text, so the operator can find it in the file.
std::string DescribeProblem(const ProfileProblem& problem) {
    using Toolkit::Format;
    using Toolkit::TranslatedText;
    const std::string field = problem.field;
    switch (problem.kind) {
        case Kind::OutOfRange:
            return Format(
                TranslatedText("%1 须在 %2 到 %3 之间（现为 %4）"),
                {field, std::to_string(problem.low), std::to_string(problem.high), problem.detail});
        case Kind::UnknownValue:
            return Format(TranslatedText("%1 的值不可用：%2"), {field, problem.detail});
        // The detail is the part CheckedTag stopped at: a single character, the rest from a bad
        // brace, or the whole pattern.
        case Kind::BadTagPattern:
            return Format(
                TranslatedText("标签格式 %1 不可用：须含 {n} 或 {n:03}，且不含 < > : \" / \\ | ? * "
                               "（问题在 %2）"),
                {field, problem.detail});
        case Kind::WrongType:
            return Format(TranslatedText("%1 的类型不对：%2"), {field, problem.detail});
        case Kind::Missing:
            return Format(TranslatedText("缺少 %1"), {field});
        case Kind::NotJson:
            return TranslatedText("文件不是调试配置（JSON）");
    }
    // Reached only by a kind that has no case above. A new Kind needs its own case, or its text is
    // empty.
    return {};
}

}  // namespace Commission
