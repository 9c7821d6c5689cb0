/*
 * Builds the record of a commissioning session out of Modbus exchanges, turns it into JSON or
 * document lines, and supplies file helpers that write and read whole files. Exchanges must reach
 * SessionRecord::Feed in the order they happened, since a register keeps its latest value and the
 * readings around a zero depend on what came before it. RecordJson and RecordLines then read the
 * same record and ExportContext without changing either, one giving fixed values for programs, the
 * other translated text for people. WriteFileAtomically and ReadRegularFile know nothing of the
 * record and report failure as text.
 */
#include "commission/CommissioningRecord.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>

#include "commission/TrendSeries.h"
#include "modbus/Codec.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "toolkit/Text.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace Commission {
namespace {

using Json = nlohmann::ordered_json;
namespace Reg = Transmitter::Reg;

// Joins two bytes, high byte first, into a signed register value: FF 9C is 0xFF9C, which is -100.
// There is no bounds check here, so callers must first make sure that at + 1 lies inside the
// bytes.
std::int16_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return Modbus::ToSigned16(bytes[at] << 8 | bytes[at + 1]);
}

// A missing reading becomes the plain string kNotRead instead of an object, so a consumer has to
// test the type first. "value" is null when Scaled yields no number, while "raw" still holds what
// the device sent.
Json ReadingJson(const std::optional<Reading>& reading) {
    if (!reading) return std::string(kNotRead);
    Json json;
    json["text"] = Transmitter::FormatReading(reading->raw, reading->decimals, reading->unit);
    const auto value = Scaled(reading->raw, reading->decimals);
    json["value"] = value ? Json(*value) : Json(nullptr);
    json["unit"] = reading->unit;
    json["raw"] = reading->raw;
    json["time"] = Modbus::LocalTimeText(reading->time);
    return json;
}

}  // namespace

// Counting comes first and takes in failures too; the registers change only further down, once the
// exchange proves to be an answered one or a broadcast that went out. The lengths are checked
// before any byte is used, so a short frame is counted but stores nothing.
void SessionRecord::Feed(const Modbus::TrafficEntry& record) {
    // The search reads devices at many addresses: none of them is the
    // transmitter being commissioned.
    if (record.origin == Modbus::kSearchOrigin) return;
    ++counts_.total;
    const auto cause = static_cast<std::size_t>(record.cause);
    if (cause < counts_.byCause.size()) ++counts_.byCause[cause];

    const auto& request = record.request;
    // Outcome::Sent alone is not enough: the request must also be addressed to 0. Nobody answers a
    // broadcast, so the values it wrote are taken from the request.
    const bool broadcast =
        record.cause == Modbus::Outcome::Sent && !request.empty() && request[0] == 0;
    // Six bytes cover address, function, start register and the first data word, which is what the
    // code below reads from the request without checking again.
    if ((record.cause != Modbus::Outcome::Answered && !broadcast) || request.size() < 6) return;
    const int start = request[2] << 8 | request[3];
    // Registers outside 0 to kRegisters - 1 are dropped silently, so a longer read or write may
    // run past the table without harm. A later exchange replaces the value, its time and its
    // source together.
    const auto set = [&](int reg, std::int16_t value, bool written) {
        if (reg >= 0 && reg < kRegisters)
            registers_[static_cast<std::size_t>(reg)] =
                RegisterValue{value, record.time, written, written && broadcast};
    };
    switch (record.function) {
        case Modbus::kReadHoldingRegisters: {
            const auto& answer = record.response;
            if (answer.size() < 5) return;
            // The third byte of the answer counts data bytes, two to a register. Three registers
            // give 6, and the frame must then hold at least 5 + 6 = 11 bytes: three of header, six
            // of data and two of checksum.
            const int count = answer[2] / 2;
            if (answer.size() < static_cast<std::size_t>(5 + 2 * count)) return;
            for (int i = 0; i < count; ++i)
                set(start + i, Word(answer, 3 + 2 * static_cast<std::size_t>(i)), false);
            // A reading needs unit, places and value from the same answer.
            if (start <= Reg::kUnit && start + count > Reg::kValue) {
                // Finds a register's word by its distance from the first one read. It is valid
                // only under the condition above: a read of registers 2 to 4 has start 2 and count
                // 3, so it covers the unit at 2 and the value at 4, while a read of register 4
                // alone leaves lastReading_ as it was.
                const auto at = [&](int reg) {
                    return Word(answer, 3 + 2 * static_cast<std::size_t>(reg - start));
                };
                lastReading_ = Reading{at(Reg::kValue), at(Reg::kDecimals),
                                       Transmitter::UnitText(at(Reg::kUnit)), record.time};
                // Only the first full reading after a zero is kept; later polls move lastReading_
                // on but leave afterZero_ alone.
                if (zeroTime_ && !afterZero_) afterZero_ = lastReading_;
            }
            break;
        }
        case Modbus::kWriteSingleRegister:
            // beforeZero_ takes the last reading known at this moment, which may be none.
            // Resetting afterZero_ lets a repeated zero wait for its own reading instead of
            // keeping the one that followed the previous zero.
            if (start == Reg::kCommand) {
                zeroTime_ = record.time;
                beforeZero_ = lastReading_;
                afterZero_.reset();
            }
            set(start, Word(request, 4), true);
            break;
        case Modbus::kWriteMultipleRegisters: {
            // Here the data starts after a seventh byte, the byte count, so the length is checked
            // afresh: two registers need 7 + 4 = 11 bytes. The request is the source because the
            // answer to this function does not repeat the values.
            if (request.size() < 7) return;
            const int count = request[4] << 8 | request[5];
            if (request.size() < static_cast<std::size_t>(7 + 2 * count)) return;
            for (int i = 0; i < count; ++i)
                set(start + i, Word(request, 7 + 2 * static_cast<std::size_t>(i)), true);
            break;
        }
        default:
            break;
    }
}

// Assigning a fresh object resets the registers, readings, zero and counters at once, and a member
// added later is covered too.
void SessionRecord::Clear() { *this = SessionRecord(); }

// A number outside the table and a register the session never saw both give nothing; callers
// cannot tell them apart.
std::optional<RegisterValue> SessionRecord::Register(int reg) const {
    if (reg < 0 || reg >= kRegisters) return std::nullopt;
    return registers_[static_cast<std::size_t>(reg)];
}

std::string RecordJson(const SessionRecord& record, const ExportContext& context) {
    // One setting: its shown value, the raw register and where it came from.
    const auto setting = [&](int reg, auto shown) -> Json {
        // The argument shown turns the raw word into its displayed form and may give null for a
        // code it does not know; "raw" is written beside it, so the code itself is not lost.
        const auto value = record.Register(reg);
        if (!value) return std::string(kNotRead);
        Json json;
        json["value"] = shown(value->value);
        json["raw"] = value->value;
        // Broadcast is tested before written because a broadcast value has both flags set.
        json["source"] = value->broadcast ? "broadcast" : value->written ? "written" : "read";
        json["time"] = Modbus::LocalTimeText(value->time);
        return json;
    };
    const auto plain = [](std::int16_t v) { return Json(v); };
    // A baud rate is a number, in the connection and the transmitter alike.
    const auto baudNumber = [](std::string_view text) {
        // The whole text must be a number: "9600" gives 9600, while an empty text or one with
        // anything after the digits gives null.
        std::uint32_t baud = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), baud);
        return error == std::errc{} && end == text.data() + text.size() && !text.empty()
                   ? Json(baud)
                   : Json(nullptr);
    };
    // The register holds an index into kDeviceBauds, not a rate. The sign is tested before the
    // cast, since a negative value would turn into a huge index.
    const auto baudOf = [&](std::int16_t v) {
        return v >= 0 && static_cast<std::size_t>(v) < Transmitter::kDeviceBauds.size()
                   ? baudNumber(Transmitter::kDeviceBauds[static_cast<std::size_t>(v)])
                   : Json(nullptr);
    };
    // The returned function keeps a reference to the list, so the list must outlive it; a
    // temporary must not be passed here.
    const auto fromList = [](const auto& list) {
        return [&list](std::int16_t v) {
            return v >= 0 && static_cast<std::size_t>(v) < list.size()
                       ? Json(std::string(list[static_cast<std::size_t>(v)]))
                       : Json(nullptr);
        };
    };

    // Json is the ordered variant, so the keys appear in the output in the order they are set
    // below.
    Json json;
    json["record"] = "485调试软件 调试记录";
    json["schema"] = kRecordSchema;
    json["time"] = Modbus::LocalTimeText(context.time);
    json["program"] = {{"name", "485调试软件"}, {"version", context.programVersion}};
    json["connection"] = {
        {"port", context.port}, {"baud", baudNumber(context.baud)}, {"parity", context.parity}};
    json["transmitter"] = {
        {"address", setting(Reg::kAddress, plain)},
        {"baud", setting(Reg::kBaudIndex, baudOf)},
        {"range_low", setting(Reg::kRangeLow, plain)},
        {"range_high", setting(Reg::kRangeHigh, plain)},
        {"decimals", setting(Reg::kDecimals, plain)},
        {"unit", setting(Reg::kUnit, fromList(Transmitter::kUnits))},
    };
    json["last_reading"] = ReadingJson(record.LastReading());
    // "zero" is an object after a zero and a plain string otherwise. Within the object, "before"
    // and "after" may each still be the kNotRead string, for instance when the export comes before
    // the next full reading.
    if (const auto zero = record.ZeroTime()) {
        json["zero"] = {{"time", Modbus::LocalTimeText(*zero)},
                        {"before", ReadingJson(record.BeforeZero())},
                        {"after", ReadingJson(record.AfterZero())}};
    } else {
        json["zero"] = "未调零";
    }
    const ExchangeCounts& counts = record.Counts();
    Json causes = Json::object();
    // Causes that never occurred are written as well, with 0, so the set of keys does not depend
    // on the session.
    for (std::size_t i = 0; i < ExchangeCounts::kCauses; ++i) {
        const auto cause = static_cast<Modbus::Outcome>(i);
        causes[std::string(Modbus::OutcomeName(cause))] = counts.Count(cause);
    }
    // With 10 exchanges in total, 7 answered and 1 broadcast sent, "failures" is 10 - 7 - 1 = 2.
    json["traffic"] = {
        {"total", counts.total}, {"failures", counts.Failures()}, {"by_cause", causes}};
    json["note"] = context.note;
    // dump throws when a string is not valid UTF-8, so the texts in the context, the operator's
    // note included, must be UTF-8 by the time they get here.
    return json.dump(2) + "\n";
}

namespace {

std::string Tr(std::string_view source) { return Toolkit::TranslatedText(source); }

// A document's times are to the second.
std::string SecondsText(std::chrono::system_clock::time_point time) {
    // Nineteen characters are ten for the date, one separator and eight for the time; whatever
    // follows is cut off.
    return Modbus::LocalTimeText(time).substr(0, 19);
}

// The parity as the window's list names it; a name not of the list as it is.
std::string ParityText(std::string_view name) {
    if (name == "none") return Tr("无校验");
    if (name == "odd") return Tr("奇校验");
    if (name == "even") return Tr("偶校验");
    return std::string(name);
}

// A code's name from its list, or the code itself when the list has none.
std::string ListText(std::span<const std::string_view> list, std::int16_t code) {
    // A negative code has to be ruled out before the cast to an unsigned index. A code of 12 in a
    // list of 10 falls through to the text below, with 12 in it.
    if (code >= 0 && static_cast<std::size_t>(code) < list.size())
        return std::string(list[static_cast<std::size_t>(code)]);
    return Toolkit::Format(Tr("未知代码 %1"), {std::to_string(code)});
}

}  // namespace

std::vector<RecordLine> RecordLines(const SessionRecord& record, const ExportContext& context) {
    using Kind = RecordLine::Kind;
    const std::string notRead = Tr(kNotRead);
    std::vector<RecordLine> lines;
    const auto heading = [&](std::string_view text) {
        lines.push_back({Kind::Heading, Tr(text), {}, {}});
    };
    // The label is translated here but the value is not: a caller whose value is a fixed phrase
    // passes it through Tr first, and data such as a port name goes in as it is.
    const auto field = [&](std::string_view label, std::string value, std::string detail = {}) {
        lines.push_back({Kind::Field, Tr(label), std::move(value), std::move(detail)});
    };
    // A setting: its shown value, and the raw register with where it came from.
    const auto setting = [&](std::string_view label, int reg, auto shown) {
        const auto value = record.Register(reg);
        if (!value) return field(label, notRead);
        // The three texts take the same arguments in the same order: register number, raw value,
        // time. Broadcast comes first because such a value also counts as written.
        const char* detail = value->broadcast ? "寄存器 %1 = %2，广播写入于 %3"
                             : value->written ? "寄存器 %1 = %2，写入于 %3"
                                              : "寄存器 %1 = %2，读取于 %3";
        field(label, shown(value->value),
              Toolkit::Format(Tr(detail), {std::to_string(reg), std::to_string(value->value),
                                           SecondsText(value->time)}));
    };
    const auto plain = [](std::int16_t v) { return std::to_string(v); };
    const auto reading = [&](std::string_view label, const std::optional<Reading>& r) {
        if (!r) return field(label, notRead);
        Transmitter::ScaledReading scaled = Transmitter::ScaleReading(r->raw, r->decimals, r->unit);
        // Only the overflow text goes through translation; an ordinary reading is shown as
        // ScaleReading formed it.
        field(label, scaled.overflow ? Tr(scaled.text) : std::move(scaled.text),
              Toolkit::Format(Tr("原始值 %1，%2"), {std::to_string(r->raw), SecondsText(r->time)}));
    };

    lines.push_back({Kind::Title, Tr("485调试软件 调试记录"), {}, {}});
    field("日期时间", SecondsText(context.time));
    field("程序版本", Toolkit::Format(Tr("485调试软件 %1"), {context.programVersion}));

    heading("串口设置");
    field("串口", context.port);
    field("波特率", context.baud);
    field("奇偶校验", ParityText(context.parity));

    heading("变送器设置");
    setting("地址", Reg::kAddress, plain);
    setting("波特率", Reg::kBaudIndex,
            [](std::int16_t v) { return ListText(Transmitter::kDeviceBauds, v); });
    setting("量程下限", Reg::kRangeLow, plain);
    setting("量程上限", Reg::kRangeHigh, plain);
    setting("小数点", Reg::kDecimals, plain);
    setting("单位", Reg::kUnit, [](std::int16_t v) { return ListText(Transmitter::kUnits, v); });

    heading("读数");
    reading("最后读数", record.LastReading());
    // The before and after lines exist only once a zero was made, so the number of lines varies
    // between records.
    if (const auto zero = record.ZeroTime()) {
        field("调零时间", SecondsText(*zero));
        reading("调零前读数", record.BeforeZero());
        reading("调零后读数", record.AfterZero());
    } else {
        field("调零时间", Tr("未调零"));
    }

    heading("通讯统计");
    const ExchangeCounts& counts = record.Counts();
    field("总次数", std::to_string(counts.total));
    field("失败次数", std::to_string(counts.Failures()));
    for (std::size_t i = 0; i < ExchangeCounts::kCauses; ++i) {
        const auto cause = static_cast<Modbus::Outcome>(i);
        // Pushed directly instead of through field, which would run the cause's name through Tr.
        lines.push_back(
            {Kind::Field, Modbus::CauseName(cause), std::to_string(counts.Count(cause)), {}});
    }

    heading("备注");
    // An empty note gets a placeholder so that the section is not blank; the operator's own words
    // are never translated.
    lines.push_back({Kind::Text, context.note.empty() ? Tr("（无）") : context.note, {}, {}});
    return lines;
}

namespace {

std::string Utf8Name(const std::filesystem::path& path) {
    // UTF-8 on every system (a narrow path on Windows is in the ANSI code page).
    const std::u8string name = path.u8string();
    // u8string yields char8_t characters, which do not convert to std::string, so the bytes are
    // copied one by one.
    return std::string(name.begin(), name.end());
}

// Where a write to path lands: path itself, or the end of the chain of
// symbolic links it starts (a relative link is relative to its own folder),
// with that name's status; not found is no error.
std::filesystem::path Destination(const std::filesystem::path& path,
                                  std::filesystem::file_status& status, std::error_code& error) {
    constexpr int kMostLinks = 40;  // as many as the system follows
    std::filesystem::path target = path;
    for (int links = 0;; ++links) {
        // symlink_status looks at the name itself, not at what it points to, which lets the loop
        // walk the chain one link at a time.
        status = std::filesystem::symlink_status(target, error);
        // A missing name may come with an error code set. Clearing it allows a new file, and also
        // a link whose target does not exist yet.
        if (status.type() == std::filesystem::file_type::not_found) error.clear();
        if (error || status.type() != std::filesystem::file_type::symlink) return target;
        // Forty links are followed and a forty-first is an error, which also ends a chain that
        // loops back on itself.
        if (links == kMostLinks) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return target;
        }
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) return target;
        // A link /a/link that holds b/file leads to /a/b/file, wherever the process's current
        // folder is.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

#ifdef _WIN32
using Descriptor = int;
// Exclusive creation fails if the name is already taken, and the caller relies on that to pick
// another. Binary mode keeps newlines from being written as CR LF.
Descriptor CreateNew(const std::filesystem::path& path) {
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
bool WriteAll(Descriptor fd, std::string_view content) {
    // _write takes an unsigned size and returns an int, so large content goes out in pieces of at
    // most 1 MiB: 2.5 MiB takes at least three calls.
    constexpr std::size_t kChunk = 1 << 20;
    while (!content.empty()) {
        const auto size = static_cast<unsigned>(std::min(content.size(), kChunk));
        const int n = _write(fd, content.data(), size);
        if (n < 0) return false;
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return _commit(fd) == 0;
}
int CloseFile(Descriptor fd) { return _close(fd); }
#else
using Descriptor = int;
// With O_EXCL the call fails with EEXIST for any existing name, a symbolic link included. The mode
// 0666 is narrowed by the process's umask.
Descriptor CreateNew(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
bool WriteAll(Descriptor fd, std::string_view content) {
    while (!content.empty()) {
        // write may accept fewer bytes than asked, so the loop drops what was taken and goes on
        // with the rest; an interrupted call is simply repeated.
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    // On the disk before the rename, so that the name never stands for an
    // empty file after a power loss.
    return ::fsync(fd) == 0;
}
int CloseFile(Descriptor fd) { return ::close(fd); }
#endif

}  // namespace

// The order matters: find the real target, create the part file beside it, give it the old mode,
// write, flush, close, and only then rename. Until the rename the target still has its old
// content, so each earlier failure needs no more than the part file's removal.
std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view content) {
    const auto failure = [&](const std::string& reason) {
        return Toolkit::Format(Toolkit::TranslatedText("无法写入 %1：%2"),
                               {Utf8Name(path), reason});
    };
    // A symbolic link is followed: the file it names is written, the link stays.
    std::error_code error;
    std::filesystem::file_status status;
    // From here on target is the name to replace and status describes it; path serves only for
    // messages. Renaming over path itself would replace the link.
    const std::filesystem::path target = Destination(path, status, error);
    if (error) return failure(error.message());
    // Only a file is replaced: a device, a pipe or a socket would lose what it
    // stands for (and a rename cannot write through it).
    switch (status.type()) {
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::regular:
            break;
        case std::filesystem::file_type::directory:
            return failure(std::strerror(EISDIR));
        default:
            return failure(Toolkit::TranslatedText("不是普通文件（设备、管道或套接字）"));
    }

    // The part file beside the target, a name of its own: never one that is
    // already there (nor a link someone left under that name).
    constexpr int kTries = 100;
    std::filesystem::path temporary;
    Descriptor fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // The name is rebuilt from target on each try, as the suffix is appended in place: .part,
        // then .part1, up to .part99.
        temporary = target;
        temporary += attempt == 0 ? std::string(".part") : ".part" + std::to_string(attempt);
        fd = CreateNew(temporary);
        // Only a name already taken is worth another try; a missing folder or a refused permission
        // would fail the same way each time, so it is reported at once.
        if (fd < 0 && (errno != EEXIST || attempt + 1 == kTries))
            return failure(std::strerror(errno));
    }
    // The error code is passed in because removing the file may change errno. Callers close the
    // descriptor first; Windows does not delete a file that is still open this way.
    const auto discard = [&](int code) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return failure(std::strerror(code));
    };
#ifndef _WIN32
    // A file replaced keeps its owner (where this process may give it) and its
    // mode. Windows: the new file takes its folder's permissions.
    if (status.type() == std::filesystem::file_type::regular) {
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0) {
            // Ownership is changed before the mode, since a change of owner can clear the set-user
            // and set-group bits that fchmod then restores.
            if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
                ::fchown(fd, old.st_uid, old.st_gid) != 0) {
                // Not ours to give away: the file becomes this user's.
            }
            // The mask drops the file type bits from st_mode: 0100644 becomes 0644. The descriptor
            // is used rather than the name, so the change lands on the file just created.
            if (::fchmod(fd, old.st_mode & 07777) != 0) {
                const int code = errno;
                CloseFile(fd);
                return discard(code);
            }
        }
    }
#endif
    const bool written = WriteAll(fd, content);
    // Saved at once because CloseFile may overwrite errno.
    const int writeError = errno;
    // CloseFile stands first in the condition so that the descriptor is closed even after a failed
    // write. A failed close counts as a failure too, as some systems report a write error only
    // then; in that case errno is the close's own.
    if (CloseFile(fd) != 0 || !written) return discard(written ? errno : writeError);
    // Both names are in the same folder, so the rename needs no copying between file systems and
    // replaces the target in one step.
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return failure(error.message());
    }
    return {};
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                           std::uintmax_t maxBytes, std::string& reason) {
    std::error_code error;
    // The type is checked before opening, because merely opening a device or a pipe can have
    // effects or block.
    const auto status = std::filesystem::status(path, error);  // follows links
    if (error) {
        reason = error.message();
        return std::nullopt;
    }
    switch (status.type()) {
        case std::filesystem::file_type::regular:
            break;
        case std::filesystem::file_type::directory:
            reason = std::strerror(EISDIR);
            return std::nullopt;
        default:
            reason = Toolkit::TranslatedText("不是普通文件（设备、管道或套接字）");
            return std::nullopt;
    }
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    // Without waiting, should the name have become a pipe since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
    if (fd < 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    std::string content;
    bool refused = false;
#ifndef _WIN32
    // Checks what was actually opened, since the name may have come to stand for something else
    // after the check above. When this refuses, the read loop is skipped but the descriptor is
    // still closed below.
    struct stat opened {};
    refused = ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode);
    if (refused) reason = Toolkit::TranslatedText("不是普通文件（设备、管道或套接字）");
#endif
    char chunk[1 << 16];
    while (!refused) {
#ifdef _WIN32
        const int n = _read(fd, chunk, sizeof chunk);
#else
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n < 0) {
            reason = std::strerror(errno);
            refused = true;
        } else if (n == 0) {
            break;
        } else if (content.size() + static_cast<std::size_t>(n) > maxBytes) {
            // The size is judged as the bytes arrive, before they are appended, so content never
            // exceeds maxBytes even if the file grows meanwhile. With a limit of 100000, chunks of
            // 65536 and 34464 bytes just fit; one byte more refuses the file.
            reason = Toolkit::Format(Toolkit::TranslatedText("文件过大（超过 %1 字节）"),
                                     {std::to_string(maxBytes)});
            refused = true;
        } else {
            content.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Reached on success and refusal alike, so there is one place that closes. The reason was
    // already stored as text, so a change of errno here does no harm.
    CloseFile(fd);
    // Content read before an error or the limit is thrown away: the caller gets the whole file or
    // nothing. An empty file is a success with an empty string.
    if (refused) return std::nullopt;
    return content;
}

}  // namespace Commission
