/*
 * Turns traffic records and port events into rows for log_, and its state into a status line. Feed
 * passes a poll through PollRowOf, which rebuilds enough of an exchange report for
 * Modbus::Describe to word the cause, and hands back log_.Write's result unchanged. LineLost and
 * LineBack share lost_, so gap rows alternate, starting with a loss.
 */
#include "commission/FormPollLog.h"

#include <cstdio>

#include "modbus/MasterExchange.h"
#include "toolkit/Text.h"
#include "transmitter/Presentation.h"

namespace Commission {
namespace {

// The answer to the poll of registers 2..4: address, 03, 6, then three words.
constexpr std::size_t kPollAnswerLength = 3 + 6 + 2;

// High byte first, read as signed: 0x13 0x94 gives 5012, 0xFF 0xFE gives -2. The caller must make
// sure that at + 1 lies inside the frame.
std::int16_t Word(const std::vector<std::uint8_t>& frame, std::size_t at) {
    return static_cast<std::int16_t>((frame[at] << 8) | frame[at + 1]);
}

}  // namespace

PollRow PollRowOf(const Modbus::TrafficEntry& record) {
    PollRow row;
    row.time = record.time;
    row.address = record.slave;
    row.outcome = record.cause;
    Modbus::ExchangeReport report;
    report.outcome = record.cause;
    report.answer = record.response;
    report.expectedLength = record.expectedLength;
    report.exceptionCode = record.exceptionCode;
    row.cause = Modbus::Describe(report);
    // The length check keeps the reads at offsets 3 to 8 inside the answer. Otherwise raw stays
    // unset, and the CSV row has empty raw and value fields.
    if (record.cause == Modbus::Outcome::Answered && record.response.size() >= kPollAnswerLength) {
        const int unit = Word(record.response, 3);
        row.decimals = Word(record.response, 5);
        row.raw = Word(record.response, 7);
        row.unit = Transmitter::UnitText(unit);
    }
    return row;
}

FormPollLog::FormPollLog(PollLogOptions options) : log_(std::move(options)) {}

std::string FormPollLog::Open(Clock::time_point now) { return log_.Open(now); }

std::string FormPollLog::Feed(const Modbus::TrafficEntry& record) {
    if (record.origin != Modbus::kPollOrigin) return {};
    return log_.Write(PollRowOf(record));
}

std::string FormPollLog::LineLost(Clock::time_point now) {
    if (lost_) return {};
    // Set before the write, so a failed write is not repeated by the next call, and LineBack still
    // ends the gap.
    lost_ = true;
    return log_.Write(Commission::LineRow(PollRowKind::LineLost, now, "the port went away"));
}

std::string FormPollLog::LineBack(Clock::time_point now) {
    if (!lost_) return {};
    lost_ = false;
    return log_.Write(Commission::LineRow(PollRowKind::LineBack, now, "the port opened again"));
}

std::string FormPollLog::StatusText() const {
    const std::u8string name = log_.CurrentPath().filename().u8string();
    return Toolkit::Format(Toolkit::TranslatedText("记录：%1，%2，%3 行"),
                           {std::string(name.begin(), name.end()), SizeText(log_.FileBytes()),
                            std::to_string(log_.Rows())});
}

std::string SizeText(std::uint64_t bytes) {
    char text[32];
    // Steps are of 1024: 1023 gives "1023 B", 1536 gives "1.5 KB".
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

}  // namespace Commission
