// The search's lists: settings, their order, wire times, and the list syntax.
#include <algorithm>
#include <charconv>

#include "commission/Search.h"
#include "transmitter/Registers.h"

namespace Commission {
namespace {

// How common a rate is on transmitters in the field, most common first.
constexpr std::uint32_t kLikelyBauds[] = {9600, 19200, 38400, 115200, 57600, 4800, 2400, 1200};
// Order of trial within one rate, apart from kParities, which orders the parsed lists. A parity
// missing here would be tried only as the form's current setting.
constexpr Parity kLikelyParities[] = {Parity::None, Parity::Even, Parity::Odd};

// Takes an item only when the whole of it is a decimal number: from_chars stops at the first
// character that does not fit, so "12x" leaves end short of the text's end and is refused. An
// empty item and a value too large for long fail too. A minus sign is accepted, so the callers
// check the range.
std::optional<long> Number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at commas; empty items are an error.
std::vector<std::string_view> Items(std::string_view text) {
    std::vector<std::string_view> items;
    for (;;) {
        const auto comma = text.find(',');
        // Without a comma left, substr takes the whole rest. "1,,2" and a trailing comma give an
        // empty item, which each parser refuses. The items are views into the caller's text and
        // must not outlive it.
        items.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

}  // namespace

std::string_view ParityName(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return "odd";
        case Parity::Even:
            return "even";
        case Parity::Mark:
            return "mark";
        case Parity::Space:
            return "space";
        // Leaves the switch for the shared return, so a value outside the enumeration also reads
        // as "none".
        case Parity::None:
            break;
    }
    return "none";
}

char ParityLetter(Parity parity) { return ParityName(parity)[0]; }

// Rounds up to a whole microsecond so that a wait is not cut short: 17 bytes at 9600 without
// parity are 170 bits, 17709 us. The rate divides, so it must not be 0.
std::chrono::microseconds WireTime(std::size_t bytes, const LineSetting& setting) {
    const std::uint64_t bits = (setting.parity == Parity::None ? 10U : 11U) * bytes;
    return std::chrono::microseconds((bits * 1'000'000 + setting.baud - 1) / setting.baud);
}

void DrainSpoiled(SearchLine& line, const LineSetting& setting, std::chrono::milliseconds margin) {
    using std::chrono::milliseconds;
    const auto ceilMs = [](std::chrono::microseconds time) {
        return std::chrono::ceil<milliseconds>(time);
    };
    // Four characters at 9600 without parity take 4167 us, rounded up to 5 ms; at 115200 they take
    // 348 us, and the 2 ms floor applies.
    line.Drain(std::max(milliseconds(2), ceilMs(WireTime(4, setting))),
               ceilMs(WireTime(Modbus::kMaxFrameLength, setting)) + margin);
}

std::chrono::microseconds FrameEndSilence(const LineSetting& setting) {
    if (setting.baud > 19200) return std::chrono::microseconds(1750);
    // Seven half characters, halved again below, keep 3.5 in whole numbers: 70 bits at 9600 give
    // 3646 us.
    const std::uint64_t bits = (setting.parity == Parity::None ? 10U : 11U) * 7;  // 3.5 x 2
    return std::chrono::microseconds((bits * 1'000'000 / 2 + setting.baud - 1) / setting.baud);
}

std::chrono::microseconds ProbeWait(const LineSetting& setting, int quantity,
                                    std::chrono::milliseconds margin) {
    constexpr std::size_t kRequest = 8;
    // Address, function, byte count and two CRC bytes, then two bytes per register. For 2
    // registers at 9600 without parity and a 20 ms margin the wait is 17709 + 3646 + 20000 = 41355
    // us.
    const std::size_t answer = 5 + 2 * static_cast<std::size_t>(quantity);
    return WireTime(kRequest + answer, setting) + FrameEndSilence(setting) + margin;
}

std::vector<LineSetting> SettingOrder(const SearchOptions& options) {
    const auto wantedBaud = [&](std::uint32_t baud) {
        return options.bauds.empty() ||
               std::find(options.bauds.begin(), options.bauds.end(), baud) != options.bauds.end();
    };
    const auto wantedParity = [&](Parity parity) {
        return options.parities.empty() ||
               std::find(options.parities.begin(), options.parities.end(), parity) !=
                   options.parities.end();
    };
    std::vector<LineSetting> order;
    const auto add = [&](const LineSetting& setting) {
        // The first place a setting gets is the one it keeps. The current setting passes the same
        // filters, so it is left out when its rate or parity was not asked for.
        if (wantedBaud(setting.baud) && wantedParity(setting.parity) &&
            std::find(order.begin(), order.end(), setting) == order.end())
            order.push_back(setting);
    };
    if (options.current) add(*options.current);
    add({9600, Parity::None});
    // With 19200 even as the current setting and no filters, the order is 19200 even, 9600 none,
    // 9600 even, 9600 odd, 19200 none, 19200 odd and so on.
    for (const std::uint32_t baud : kLikelyBauds) {
        for (const Parity parity : kLikelyParities) add({baud, parity});
    }
    return order;
}

std::optional<std::vector<int>> ParseAddresses(std::string_view text, std::string& error) {
    std::vector<int> addresses;
    for (const std::string_view item : Items(text)) {
        const auto dash = item.find('-');
        const auto low = Number(item.substr(0, dash));
        // A single address is a range of one. A leading dash leaves the low end empty, which
        // Number refuses.
        const auto high = dash == std::string_view::npos ? low : Number(item.substr(dash + 1));
        if (!low || !high || *low < 1 || *high > 255 || *low > *high) {
            error = "address list \"" + std::string(text) + "\": \"" + std::string(item) +
                    "\" is no address or range of 1..255 (e.g. 1-10,17)";
            return std::nullopt;
        }
        for (long a = *low; a <= *high; ++a) addresses.push_back(static_cast<int>(a));
    }
    // Overlapping ranges are merged here; unique drops only adjacent repeats, so the sort comes
    // first: "3-5,4" ends as 3, 4, 5.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

std::optional<std::vector<std::uint32_t>> ParseBauds(std::string_view text, std::string& error) {
    std::vector<std::uint32_t> bauds;
    for (const std::string_view item : Items(text)) {
        const auto rate = Number(item);
        const auto known = std::find(std::begin(kBaudRates), std::end(kBaudRates),
                                     rate ? static_cast<std::uint32_t>(*rate) : 0U);
        if (!rate || known == std::end(kBaudRates)) {
            error = "baud rate list \"" + std::string(text) + "\": \"" + std::string(item) +
                    "\" is none of " + Transmitter::RateList(Transmitter::kConnectionBauds, ", ");
            return std::nullopt;
        }
        bauds.push_back(*known);
    }
    // Walking the table rather than the typed items gives list order and drops repeats.
    // SettingOrder uses the result only as a filter, so the typed order does not change the
    // search.
    std::vector<std::uint32_t> ordered;
    for (const std::uint32_t baud : kBaudRates) {
        if (std::find(bauds.begin(), bauds.end(), baud) != bauds.end()) ordered.push_back(baud);
    }
    return ordered;
}

std::optional<Parity> ParseParity(std::string_view text) {
    // Only the parities in kParities are matched, so "mark" and "space" give nullopt although
    // ParityName knows them. The comparison is exact, case included.
    for (const Parity parity : kParities) {
        if (text == ParityName(parity) || (text.size() == 1 && text[0] == ParityLetter(parity)))
            return parity;
    }
    return std::nullopt;
}

std::optional<std::vector<Parity>> ParseParities(std::string_view text, std::string& error) {
    std::vector<Parity> parities;
    for (const std::string_view item : Items(text)) {
        const auto parity = ParseParity(item);
        if (!parity) {
            error = "parity list \"" + std::string(text) + "\": \"" + std::string(item) +
                    "\" is none of none, odd, even";
            return std::nullopt;
        }
        parities.push_back(*parity);
    }
    std::vector<Parity> ordered;
    for (const Parity parity : kParities) {
        if (std::find(parities.begin(), parities.end(), parity) != parities.end())
            ordered.push_back(parity);
    }
    return ordered;
}

}  // namespace Commission
