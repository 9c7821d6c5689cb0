// What the transmitter was set to in this session, for the record handed over
// at the end of a commissioning job: the registers as last read or written
// (with when), the last reading, the readings around a zero, and the export as
// JSON or as the lines of a document, written to a temporary file and renamed
// so that a failed write leaves no half file. Fed from the traffic history;
// plain C++, no toolkit.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "modbus/TrafficLog.h"

namespace Commission {

// What a field says when the session never read it.
inline constexpr std::string_view kNotRead = "未读取";

// The version of the JSON's layout (its "schema"): one up whenever a field
// changes its form or meaning. 2: every value is the same in any language of
// the window and from rs485ctl (parity "none", "odd", "even"), the counters
// leave the device search out, a setting's source may be "broadcast". 3: every
// key is snake_case (range_low, range_high, last_reading, by_cause), as in
// rs485ctl's own output, and a baud rate is a number (connection and transmitter).
inline constexpr int kRecordSchema = 3;

struct RegisterValue {
    std::int16_t value = 0;
    std::chrono::system_clock::time_point time{};
    bool written = false;    // set by a write, not read back
    bool broadcast = false;  // the write went to every device (address 0): nobody answered it
};

// The exchanges a record took, by cause.
struct ExchangeCounts {
    static constexpr std::size_t kCauses = Modbus::kOutcomeCount;
    std::uint64_t total = 0;
    std::array<std::uint64_t, kCauses> byCause{};

    std::uint64_t Count(Modbus::Outcome cause) const {
        return byCause[static_cast<std::size_t>(cause)];
    }
    // Neither answered nor a broadcast sent.
    std::uint64_t Failures() const {
        return total - Count(Modbus::Outcome::Answered) - Count(Modbus::Outcome::Sent);
    }
};

struct Reading {
    std::int16_t raw = 0;
    std::int16_t decimals = 0;
    std::string unit;
    std::chrono::system_clock::time_point time{};
};

class SessionRecord {
  public:
    static constexpr int kRegisters = 14;  // 0 .. the command register

    // Takes an exchange with the transmitter and counts it: an answered read
    // (function 3) sets the registers it covers, an answered write (6 or 16)
    // or a broadcast one that went out the registers it wrote (a broadcast
    // reaches the transmitter too: 修改地址 gives it its address that way); a
    // write of the command register is a zero. Others only count. The device
    // search's exchanges are neither taken nor counted: they are not the job's
    // (the history still shows them).
    void Feed(const Modbus::TrafficEntry& record);
    void Clear();

    // Every exchange taken since the record began (or its Clear).
    const ExchangeCounts& Counts() const { return counts_; }

    std::optional<RegisterValue> Register(int reg) const;
    // The value, its places and unit from one read that covered them (the
    // monitoring poll or 仪表信息); none before such a read.
    std::optional<Reading> LastReading() const { return lastReading_; }
    std::optional<std::chrono::system_clock::time_point> ZeroTime() const { return zeroTime_; }
    std::optional<Reading> BeforeZero() const { return beforeZero_; }
    std::optional<Reading> AfterZero() const { return afterZero_; }

  private:
    std::array<std::optional<RegisterValue>, kRegisters> registers_{};
    std::optional<Reading> lastReading_;
    std::optional<std::chrono::system_clock::time_point> zeroTime_;
    std::optional<Reading> beforeZero_;
    std::optional<Reading> afterZero_;
    ExchangeCounts counts_;
};

// The parts of the record the window knows.
struct ExportContext {
    std::chrono::system_clock::time_point time{};
    std::string programVersion;
    std::string port;    // "COM3"
    std::string baud;    // "9600"
    std::string parity;  // "none", "odd" or "even" (ParityName)
    std::string note;    // free text from the operator
};

// The record as JSON text (UTF-8, indented), for programs: its values are the
// same whatever the operator's language; every field the session never read
// says kNotRead; the counters are the record's.
std::string RecordJson(const SessionRecord& record, const ExportContext& context);

// One line of the record as a document lays it out: the title, a section's
// heading, a field (its name, its value and where the value came from: the
// raw register and when it was read or written), or a paragraph of text.
struct RecordLine {
    enum class Kind : std::uint8_t { Title, Heading, Field, Text };
    Kind kind = Kind::Field;
    std::string label;   // the title's, heading's or field's text; Text: the paragraph
    std::string value;   // Field only
    std::string detail;  // Field only, may be empty

    bool operator==(const RecordLine&) const = default;
};

// The record's content in the operator's language (Toolkit::TranslatedText),
// the same data as RecordJson, for a document (the PDF export): a field the
// session never read says kNotRead, the parity its name in the window's list
// (无校验), both translated.
std::vector<RecordLine> RecordLines(const SessionRecord& record, const ExportContext& context);

// Writes content to path through a temporary file beside it, renamed over
// path once complete. A symbolic link is followed: the file it names (or will
// name) is written that way in its own folder, the link stays. A file replaced
// keeps its mode (and, where the process may give it, its owner). A name that
// stands for anything else, a device node, a pipe, a socket or a folder, is
// refused and left as it is. On failure nothing is left behind and the message
// names the path and the reason; empty on success.
std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view content);

// Reads a whole file of at most maxBytes: a regular file, or one a symbolic
// link names. Anything else (a pipe, whose open or read would wait for a
// writer; a device such as /dev/zero, whose read never ends; a folder) and a
// larger file are refused without reading. Nothing when refused or unread,
// and `reason` says why (in the operator's language, without the path).
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                           std::uintmax_t maxBytes, std::string& reason);

}  // namespace Commission
