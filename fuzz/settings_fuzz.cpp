// Fuzzes the settings-string parser with raw text, and with well-formed strings
// built from fuzzed fields, which must come back field for field.
#include <array>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "serial/LineSettings.h"

using SerialPort::LineSettings;
using SerialPort::Parity;
using SerialPort::StopBits;

namespace {

bool Same(const LineSettings& a, const LineSettings& b) {
    return a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits &&
           a.stopBits == b.stopBits;
}

void CheckFields(const LineSettings& s) {
    if (s.baud) FUZZ_CHECK(*s.baud > 0, "baud %u", *s.baud);
    if (s.parity)
        FUZZ_CHECK(static_cast<unsigned>(*s.parity) <= 4, "parity %u",
                   static_cast<unsigned>(*s.parity));
    if (s.dataBits) FUZZ_CHECK(*s.dataBits >= 5 && *s.dataBits <= 8, "data bits %u", *s.dataBits);
    if (s.stopBits)
        FUZZ_CHECK(static_cast<unsigned>(*s.stopBits) <= 2, "stop bits %u",
                   static_cast<unsigned>(*s.stopBits));
}

constexpr std::array<char, 5> kParityLetters = {'n', 'o', 'e', 'm', 's'};

std::string Render(const LineSettings& s) {
    static const char* const kStop[] = {"1", "1.5", "2"};
    return std::to_string(*s.baud) + "," + kParityLetters[static_cast<std::size_t>(*s.parity)] +
           "," + std::to_string(*s.dataBits) + "," + kStop[static_cast<std::size_t>(*s.stopBits)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The text is the fuzzer's own buffer of exactly `size` bytes, so a read past
    // its end is caught by AddressSanitizer.
    const std::string_view text = FuzzSupport::AsText(data, size);
    const auto parsed = SerialPort::ParseSettings(text);
    if (text.empty()) {
        FUZZ_CHECK(
            parsed && !parsed->baud && !parsed->parity && !parsed->dataBits && !parsed->stopBits,
            "empty text must keep every field");
    }
    if (parsed) {
        CheckFields(*parsed);
        const auto again = SerialPort::ParseSettings(text);
        FUZZ_CHECK(again && Same(*again, *parsed), "parse is not repeatable");
        if (parsed->baud && parsed->parity && parsed->dataBits && parsed->stopBits) {
            const std::string rendered = Render(*parsed);
            const auto back = SerialPort::ParseSettings(rendered);
            FUZZ_CHECK(back && Same(*back, *parsed), "\"%s\" does not read back as parsed",
                       rendered.c_str());
        }
    }

    // The forms the window and the probe send: rate,n|o|e,8,1 (and 7 data bits,
    // 2 stop bits), which must parse to exactly their fields.
    if (size >= 4) {
        static constexpr std::array<std::uint32_t, 8> kRates = {1200,  2400,  4800,  9600,
                                                                19200, 38400, 57600, 115200};
        LineSettings want;
        // Any rate of three digits or more (two-digit rates are the mode command's
        // abbreviations, 96 for 9600 and so on).
        want.baud = (data[0] & 0x80) != 0
                        ? 100u + (static_cast<std::uint32_t>(data[0] & 0x7F) << 8 | data[3])
                        : kRates[data[0] % kRates.size()];
        want.parity = static_cast<Parity>(data[1] % 3);
        want.dataBits = static_cast<std::uint8_t>(7 + data[2] % 2);
        want.stopBits = (data[2] & 0x10) != 0 ? StopBits::Two : StopBits::One;
        const std::string form = Render(want);
        const auto got = SerialPort::ParseSettings(form);
        FUZZ_CHECK(got && Same(*got, want), "well-formed \"%s\" not parsed to its fields",
                   form.c_str());
    }
    return 0;
}
