/*
 * Turns traffic records into text for people and for export: causes, tool tips, times, hex bytes,
 * and whole histories as CSV or plain text. The source texts are Chinese and go through Tr, while
 * the stable outcome names in the CSV stay untranslated. Exports by index first resolve the
 * indices to record pointers and then share the code that takes pointers. The small formatters
 * keep no state; both exports build on them so that a value reads alike in each.
 */
#include "modbus/TrafficTexts.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "toolkit/Text.h"

namespace Modbus {
namespace {

std::string Tr(std::string_view source) { return Toolkit::TranslatedText(source); }
using Toolkit::Format;

std::string Number(std::uint64_t value) { return std::to_string(value); }

// One decimal place: 12340 microseconds give "12.3".
std::string Milliseconds(std::chrono::microseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

// Two hexadecimal digits, so function 16 shows as "10".
std::string FunctionText(std::uint8_t function) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(function));
    return text;
}

// Pads to a width in characters, counting each UTF-8 sequence as one and each
// CJK character as two columns, as a fixed-width console shows them.
std::string Pad(std::string_view text, std::size_t width) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of the UTF-8 sequence. Three bytes or more count as two
        // columns: "轮询" is 6 bytes but 4 columns, so a width of 18 adds 14 blanks.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        columns += length >= 3 ? 2 : 1;
        i += length;
    }
    std::string padded(text);
    // Text already at or over the width is left whole, not cut.
    if (columns < width) padded.append(width - columns, ' ');
    return padded;
}

}  // namespace

std::string CauseText(const TrafficEntry& record) {
    switch (record.cause) {
        case Outcome::ShortAnswer:
            // With no known length there is no total to show, so only the bytes received are
            // named.
            if (record.expectedLength == 0)
                return Format(Tr("应答不完整：收到 %1 字节"), {Number(record.response.size())});
            return Format(Tr("应答不完整：收到 %1 / %2 字节"),
                          {Number(record.response.size()), Number(record.expectedLength)});
        case Outcome::OtherSlave:
            // Without a first byte there is no address to name, and the general name below serves.
            if (record.response.empty()) break;
            return Format(Tr("其他从站应答（地址 %1）"), {Number(record.response[0])});
        case Outcome::Exception:
            // %2 the name in the operator's language, %3 the standard's own.
            return Format(Tr("Modbus 异常 %1：%2 (%3)"),
                          {Number(record.exceptionCode), Tr(ExceptionNameZh(record.exceptionCode)),
                           ExceptionName(record.exceptionCode)});
        default:
            break;
    }
    return CauseName(record.cause);
}

std::string CauseName(Outcome cause) {
    const OutcomeWords* words = WordsOf(cause);
    // A cause outside the enumeration has no row and gets the text for an unknown result.
    return Tr(words ? words->source : "未知结果");
}

std::string OriginText(std::string_view origin) {
    return origin.empty() ? std::string() : Tr(origin);
}

// The baud rate and parity shown are the caller's arguments, not the settings held in the record.
std::string LampToolTip(const TrafficEntry& record, std::string_view baud,
                        std::string_view parity) {
    return Format(Tr("%1：地址 %2，%3，%4"),
                  {CauseText(record), Number(record.slave), baud, parity});
}

std::string ReadingToolTip(std::optional<std::chrono::system_clock::time_point> lastGood) {
    if (!lastGood) return Tr("尚未成功读取");
    return Format(Tr("最后一次成功读取：%1"), {LocalTimeText(*lastGood)});
}

std::string LocalTimeText(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = time.time_since_epoch();
    // Rounding down, not toward zero, keeps the milliseconds within 0 to 999 for times before 1970
    // too: -1.5 s becomes -2 s and 500 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &whole);
#else
    localtime_r(&whole, &local);
#endif
    char text[40];
    // tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms.count()));
    return text;
}

std::string IsoLocalTimeText(std::chrono::system_clock::time_point time, bool milliseconds) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto millis = duration_cast<std::chrono::milliseconds>(time - seconds).count();
    const std::time_t whole = system_clock::to_time_t(seconds);
    std::tm local{};
    long offset = 0;  // seconds east of UTC
#ifdef _WIN32
    localtime_s(&local, &whole);
    // _mkgmtime may adjust the structure it is given, so it works on a copy. Reading the local
    // fields as UTC and subtracting the true time leaves the offset: 28800 seconds at UTC+8.
    std::tm copy = local;
    offset = static_cast<long>(_mkgmtime(&copy) - whole);
#else
    localtime_r(&whole, &local);
    offset = local.tm_gmtoff;
#endif
    // The sign is written apart from the hours because an offset of -1800 seconds has 0 hours and
    // would lose it; it comes out as "-00:30".
    const char sign = offset < 0 ? '-' : '+';
    const long magnitude = std::labs(offset) / 60;
    // Stays empty when no milliseconds are wanted, so the format below prints nothing in its
    // place.
    char fraction[8] = "";
    if (milliseconds) std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%s%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, fraction, sign, magnitude / 60, magnitude % 60);
    return text;
}

std::string LineText(const TrafficEntry& record) {
    // A rate of 0 means the line is unknown, so no parity is shown either.
    if (record.baud == 0) return {};
    std::string_view parity = "无校验";
    if (record.parity == SerialPort::Parity::Odd) parity = "奇校验";
    if (record.parity == SerialPort::Parity::Even) parity = "偶校验";
    return Number(record.baud) + " " + Tr(parity);
}

std::string HexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        // The blank goes before each byte but the first, so none trails: 01 3A gives "01 3A".
        if (!text.empty()) text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string CsvField(std::string_view text) {
    // Only a comma, a quote or a line break calls for quoting; other text passes unchanged.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside the field is doubled, so a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

namespace {
// The pointers lead into the log's ring, so use them before the log is appended to. An index not
// held makes At throw std::out_of_range.
std::vector<const TrafficEntry*> Records(const TrafficLog& log,
                                         std::span<const std::size_t> indices) {
    std::vector<const TrafficEntry*> records;
    records.reserve(indices.size());
    for (const std::size_t index : indices) records.push_back(&log.At(index));
    return records;
}
}  // namespace

std::string ToCsv(const TrafficLog& log, std::span<const std::size_t> indices) {
    // The temporary vector lives until the call returns, long enough for the span made from it.
    return ToCsv(Records(log, indices));
}

std::string ToText(const TrafficLog& log, std::span<const std::size_t> indices) {
    return ToText(Records(log, indices));
}

std::string ToCsv(std::span<const TrafficEntry* const> records) {
    // The UTF-8 byte order mark, by which a spreadsheet can recognise the encoding of the Chinese
    // text.
    std::string csv = "\xEF\xBB\xBF";
    // The heading is translated as one string and is not quoted, so a translation must keep the
    // twelve names, their order and the commas, matching the fields below.
    csv += Tr("序号,时间,来源,线路,地址,功能码,请求,应答,耗时(ms),结果,结果代码,异常码");
    csv += "\r\n";
    for (const TrafficEntry* record : records) {
        const TrafficEntry& r = *record;
        const std::string fields[] = {Number(r.sequence),
                                      IsoLocalTimeText(r.time),
                                      OriginText(r.origin),
                                      LineText(r),
                                      Number(r.slave),
                                      FunctionText(r.function),
                                      HexText(r.request),
                                      HexText(r.response),
                                      Milliseconds(r.duration),
                                      CauseText(r),
                                      std::string(OutcomeName(r.cause)),
                                      r.cause == Outcome::Exception ? Number(r.exceptionCode) : ""};
        bool first = true;
        for (const std::string& field : fields) {
            if (!first) csv += ',';
            first = false;
            // Quoting comes last, since translated texts and origins may contain commas.
            csv += CsvField(field);
        }
        csv += "\r\n";
    }
    return csv;
}

std::string ToText(std::span<const TrafficEntry* const> records) {
    // The templates are translated once, before the loop; their numbered places take the values in
    // the order given below.
    const std::string line = Tr("%1  %2  地址 %3  功能 %4  %5  %6");
    const std::string sent = Tr("发送: %1");
    const std::string received = Tr("接收: %1");
    std::string text;
    for (const TrafficEntry* record : records) {
        const TrafficEntry& r = *record;
        text += Format(line, {LocalTimeText(r.time), Pad(OriginText(r.origin), 18),
                              Pad(Number(r.slave), 3), FunctionText(r.function),
                              Pad(Milliseconds(r.duration) + " ms", 10), CauseText(r)}) +
                "\n";
        text += "    " + Format(sent, {HexText(r.request)}) + "\n";
        // A dash marks an exchange without any answer bytes, so the line is not left blank.
        text += "    " +
                Format(received, {r.response.empty() ? std::string("-") : HexText(r.response)}) +
                "\n";
    }
    return text;
}

}  // namespace Modbus
