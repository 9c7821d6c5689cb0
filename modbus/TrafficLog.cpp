#include "modbus/TrafficLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "toolkit/Toolkit.h"

namespace Modbus {
namespace {

std::string Tr(std::string_view source) { return TranslatedText(source); }

}  // namespace

std::string TranslatedText(std::string_view source) { return Toolkit::Current().Translate(source); }

std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string text;
    text.reserve(format.size() + 16);
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] >= '1' &&
            format[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(format[i + 1] - '1');
            if (n < args.size()) {
                text += *(args.begin() + static_cast<std::ptrdiff_t>(n));
                ++i;
                continue;
            }
        }
        text += format[i];
    }
    return text;
}

constexpr std::size_t kCauseCount = 10;
static_assert(static_cast<std::size_t>(Outcome::PortClosed) + 1 == kCauseCount);

namespace {

std::string Number(std::uint64_t value) { return std::to_string(value); }

std::string Milliseconds(std::chrono::microseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

std::string FunctionText(std::uint8_t function) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(function));
    return text;
}

std::string& Origin() {
    static std::string origin;
    return origin;
}

// Pads to a width in characters, counting each UTF-8 sequence as one and each
// CJK character as two columns, as a fixed-width console shows them.
std::string Pad(std::string_view text, std::size_t width) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        columns += length >= 3 ? 2 : 1;
        i += length;
    }
    std::string padded(text);
    if (columns < width) padded.append(width - columns, ' ');
    return padded;
}

}  // namespace

ExchangeRecord RecordOf(std::span<const std::uint8_t> request, const ExchangeReport& report,
                        std::chrono::system_clock::time_point time,
                        std::chrono::microseconds duration, std::string_view origin) {
    ExchangeRecord record;
    record.time = time;
    record.origin = origin;
    record.slave = request.empty() ? 0 : request[0];
    record.function = request.size() < 2 ? 0 : request[1];
    record.request.assign(request.begin(), request.end());
    record.response = report.answer;
    record.duration = duration;
    record.cause = report.outcome;
    record.exceptionCode = report.outcome == Outcome::Exception ? report.exceptionCode : 0;
    record.expectedLength = report.expectedLength;
    return record;
}

ExchangeRecord ExchangeClock::Record(std::span<const std::uint8_t> request,
                                     const ExchangeReport& report, std::string_view origin) const {
    const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start_);
    return RecordOf(request, report, time_, duration, origin);
}

std::string_view ExceptionNameZh(std::uint8_t code) {
    switch (code) {
        case 1:
            return "非法功能";
        case 2:
            return "非法数据地址";
        case 3:
            return "非法数据值";
        case 4:
            return "从站设备故障";
        case 5:
            return "确认";
        case 6:
            return "从站设备忙";
        case 8:
            return "存储奇偶性差错";
        case 10:
            return "网关路径不可用";
        case 11:
            return "网关目标设备无响应";
        default:
            return "未知异常";
    }
}

std::string CauseText(const ExchangeRecord& record) {
    switch (record.cause) {
        case Outcome::Answered:
            return Tr("正常应答");
        case Outcome::Sent:
            return Tr("已发送（广播，无应答）");
        case Outcome::NoAnswer:
            return Tr("无应答");
        case Outcome::ShortAnswer:
            if (record.expectedLength == 0)
                return Format(Tr("应答不完整：收到 %1 字节"), {Number(record.response.size())});
            return Format(Tr("应答不完整：收到 %1 / %2 字节"),
                          {Number(record.response.size()), Number(record.expectedLength)});
        case Outcome::BadCrc:
            return Tr("CRC 校验错误");
        case Outcome::OtherSlave:
            return record.response.empty()
                       ? Tr("其他从站应答")
                       : Format(Tr("其他从站应答（地址 %1）"), {Number(record.response[0])});
        case Outcome::WrongFunction:
            return Tr("功能码或回显不符");
        case Outcome::Exception:
            // %2 the name in the operator's language, %3 the standard's own.
            return Format(Tr("Modbus 异常 %1：%2 (%3)"),
                          {Number(record.exceptionCode), Tr(ExceptionNameZh(record.exceptionCode)),
                           ExceptionName(record.exceptionCode)});
        case Outcome::SendFailed:
            return Tr("发送失败");
        case Outcome::PortClosed:
            return Tr("串口已关闭或设备已断开");
    }
    return Tr("未知结果");
}

std::string CauseName(Outcome cause) {
    switch (cause) {
        case Outcome::ShortAnswer:
            return Tr("应答不完整");
        case Outcome::OtherSlave:
            return Tr("其他从站应答");
        case Outcome::Exception:
            return Tr("Modbus 异常");
        default: {
            ExchangeRecord sample;
            sample.cause = cause;
            return CauseText(sample);
        }
    }
}

std::string OriginText(std::string_view origin) {
    return origin.empty() ? std::string() : Tr(origin);
}

std::string LampToolTip(const ExchangeRecord& record, std::string_view baud,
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
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms.count()));
    return text;
}

std::string HexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

TrafficLog::TrafficLog(std::size_t capacity) : ring_(capacity == 0 ? 1 : capacity) {}

const ExchangeRecord& TrafficLog::Append(ExchangeRecord record) {
    record.sequence = nextSequence_++;
    ++appends_;
    ++total_;
    ++counts_[static_cast<std::size_t>(record.cause)];
    std::size_t slot = 0;
    if (size_ < ring_.size()) {
        slot = (head_ + size_) % ring_.size();
        ++size_;
    } else {
        // Full: the oldest goes, its slot takes the newest.
        slot = head_;
        head_ = (head_ + 1) % ring_.size();
    }
    ExchangeRecord& stored = ring_[slot];
    // Assigning element by element keeps the slot's buffers, so a full ring
    // stops allocating for frames no longer than those it held.
    stored.sequence = record.sequence;
    stored.time = record.time;
    stored.origin.assign(record.origin);
    stored.slave = record.slave;
    stored.function = record.function;
    stored.request.assign(record.request.begin(), record.request.end());
    stored.response.assign(record.response.begin(), record.response.end());
    stored.duration = record.duration;
    stored.cause = record.cause;
    stored.exceptionCode = record.exceptionCode;
    stored.expectedLength = record.expectedLength;
    // A listener may remove itself: walk a copy.
    const auto listeners = listeners_;
    for (const Entry& entry : listeners)
        if (entry.append) entry.append(stored);
    return stored;
}

void TrafficLog::Clear() {
    head_ = 0;
    size_ = 0;
    total_ = 0;
    nextSequence_ = 1;
    counts_.fill(0);
    const auto listeners = listeners_;
    for (const Entry& entry : listeners)
        if (entry.clear) entry.clear();
}

const ExchangeRecord& TrafficLog::At(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("TrafficLog::At");
    return ring_[(head_ + index) % ring_.size()];
}

const ExchangeRecord* TrafficLog::Find(std::uint64_t sequence) const {
    if (size_ == 0) return nullptr;
    const std::uint64_t first = At(0).sequence;
    if (sequence < first || sequence - first >= size_) return nullptr;
    return &At(static_cast<std::size_t>(sequence - first));
}

std::uint64_t TrafficLog::Failures() const {
    return total_ - Count(Outcome::Answered) - Count(Outcome::Sent);
}

ExchangeTimes TrafficLog::Times() const {
    ExchangeTimes times;
    if (size_ == 0) return times;
    std::vector<std::chrono::microseconds> all;
    all.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) all.push_back(At(i).duration);
    const auto [low, high] = std::minmax_element(all.begin(), all.end());
    times.count = size_;
    times.min = *low;
    times.max = *high;
    const auto middle = all.begin() + static_cast<std::ptrdiff_t>((size_ - 1) / 2);
    std::nth_element(all.begin(), middle, all.end());
    times.median = *middle;
    return times;
}

std::vector<std::size_t> TrafficLog::Select(bool failuresOnly) const {
    std::vector<std::size_t> indices;
    indices.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i)
        if (!failuresOnly || !At(i).ok()) indices.push_back(i);
    return indices;
}

int TrafficLog::AddListener(Listener onAppend, std::function<void()> onClear) {
    const int id = nextListener_++;
    listeners_.push_back({id, std::move(onAppend), std::move(onClear)});
    return id;
}

void TrafficLog::RemoveListener(int id) {
    std::erase_if(listeners_, [id](const Entry& entry) { return entry.id == id; });
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

namespace {
std::vector<const ExchangeRecord*> Records(const TrafficLog& log,
                                           std::span<const std::size_t> indices) {
    std::vector<const ExchangeRecord*> records;
    records.reserve(indices.size());
    for (const std::size_t index : indices) records.push_back(&log.At(index));
    return records;
}
}  // namespace

std::string ToCsv(const TrafficLog& log, std::span<const std::size_t> indices) {
    return ToCsv(Records(log, indices));
}

std::string ToText(const TrafficLog& log, std::span<const std::size_t> indices) {
    return ToText(Records(log, indices));
}

std::string ToCsv(std::span<const ExchangeRecord* const> records) {
    std::string csv = "\xEF\xBB\xBF";
    csv += Tr("序号,时间,来源,地址,功能码,请求,应答,耗时(ms),结果,结果代码,异常码");
    csv += "\r\n";
    for (const ExchangeRecord* record : records) {
        const ExchangeRecord& r = *record;
        const std::string fields[] = {Number(r.sequence),
                                      LocalTimeText(r.time),
                                      OriginText(r.origin),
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
            csv += CsvField(field);
        }
        csv += "\r\n";
    }
    return csv;
}

std::string ToText(std::span<const ExchangeRecord* const> records) {
    const std::string line = Tr("%1  %2  地址 %3  功能 %4  %5  %6");
    const std::string sent = Tr("发送: %1");
    const std::string received = Tr("接收: %1");
    std::string text;
    for (const ExchangeRecord* record : records) {
        const ExchangeRecord& r = *record;
        text += Format(line, {LocalTimeText(r.time), Pad(OriginText(r.origin), 18),
                              Pad(Number(r.slave), 3), FunctionText(r.function),
                              Pad(Milliseconds(r.duration) + " ms", 10), CauseText(r)}) +
                "\n";
        text += "    " + Format(sent, {HexText(r.request)}) + "\n";
        text += "    " +
                Format(received, {r.response.empty() ? std::string("-") : HexText(r.response)}) +
                "\n";
    }
    return text;
}

TrafficLog& WindowTraffic() {
    static TrafficLog log;
    return log;
}

std::string_view CurrentOrigin() { return Origin(); }

OriginScope::OriginScope(std::string_view origin) : previous_(Origin()) { Origin() = origin; }

OriginScope::~OriginScope() { Origin() = std::move(previous_); }

}  // namespace Modbus
