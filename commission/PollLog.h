// Every poll of a monitoring run written to disk as one CSV row, for hours or
// days: the bus monitor, the form's own monitoring and rs485ctl monitor write
// the one format below.
//
//     time,address,raw,value,unit,outcome,cause
//     2026-12-25T10:16:07.123+08:00,3,5012,50.12,kpa,answered,answered
//     2026-12-25T10:16:08.125+08:00,4,,,,no-answer,no answer
//     2026-12-25T10:16:09.001+08:00,,,,,line-lost,the port went away
//
// time is ISO 8601 local time to the millisecond with its offset; raw the value
// register as read; value the reading scaled by its decimal places (with that
// many places; empty where the places give no finite scale); unit its text;
// outcome Modbus::OutcomeName of the exchange, or line-lost / line-back for the
// rows that mark a gap of the whole line (a pulled adapter); cause the outcome
// for a person (Modbus::Describe, English, as scripts read it). UTF-8, no
// byte-order mark, "\n" line ends, a field with a comma or quote is quoted.
//
// Each row goes to the file in one write(2) (an append), so a reader sees
// whole rows while the file grows, and a killed process loses nothing already
// written. With `sync` (the default) each row is also forced to the disk
// (fdatasync; _commit on Windows) before the next row is written: a power cut
// loses at most the newest row. The force runs on a thread of the log's own
// while the caller goes on (the next exchange is on the wire meanwhile), as
// it costs milliseconds on many disks (rs485-bench-bus prints the figure).
//
// Rotation: by day (a file per local date, NAME-YYYYMMDD.csv) and/or by size
// (the next file NAME.1.csv, NAME.2.csv, ... once a row would take the file
// past maxBytes). A row goes whole into exactly one file, each file starts
// with the header, no file is renamed or rewritten: a file a reader holds
// stays as it is. A run that starts where an earlier one left off appends to
// the newest file of the name (a header only if that file is empty).
//
// Only regular files are written: a symbolic link is followed; a folder, a
// device, a pipe or a socket is refused, as CommissioningRecord's
// WriteFileAtomically refuses them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "modbus/MasterExchange.h"

namespace Commission {

enum class PollRowKind : std::uint8_t {
    Poll,      // one exchange with a device
    LineLost,  // the port went away: polls stop until it is back
    LineBack,  // it was opened again: polls go on
};

struct PollRow {
    std::chrono::system_clock::time_point time{};
    PollRowKind kind = PollRowKind::Poll;
    int address = 0;
    Modbus::Outcome outcome = Modbus::Outcome::Answered;
    std::string cause;  // Modbus::Describe of the exchange, or why the line went
    // Of an answered poll: the value register, its decimal places, the unit's text.
    std::optional<std::int16_t> raw;
    std::int16_t decimals = 0;
    std::string unit;
};

// A row that marks the whole line's loss or return (no address, no reading).
PollRow LineRow(PollRowKind kind, std::chrono::system_clock::time_point time, std::string cause);

inline constexpr std::string_view kPollLogHeader = "time,address,raw,value,unit,outcome,cause\n";

// "2026-12-25T10:16:07.123+08:00": local time, milliseconds, the offset.
std::string IsoLocalTime(std::chrono::system_clock::time_point time);
// The same to the second: "2026-12-25T10:16:07+08:00".
std::string IsoLocalSeconds(std::chrono::system_clock::time_point time);
// One row of the format above, its "\n" included.
std::string PollCsvRow(const PollRow& row);

struct PollLogOptions {
    std::filesystem::path path;  // NAME.csv (the extension is kept for the rotated names)
    bool daily = false;          // a file per local date
    std::uint64_t maxBytes = 0;  // rotate before a file would grow past this; 0: never
    bool sync = true;            // each row on the disk before Write returns
};

class PollLog {
  public:
    explicit PollLog(PollLogOptions options);
    ~PollLog();
    PollLog(const PollLog&) = delete;
    PollLog& operator=(const PollLog&) = delete;

    // Writes the row to the file it belongs to, rotating first when it must;
    // the file is opened on the first row. Empty when written, else why not
    // (in the operator's language); a row that failed is not counted, and the
    // next row tries again. Waits first for the force of the row before, and
    // tells its failure (this row is written all the same).
    std::string Write(const PollRow& row);
    // Opens the file a row at `time` would go to now (its header written if
    // it is new), so that a path that cannot be written is told before the
    // first row; Write opens it itself otherwise. Empty when open, else why not.
    std::string Open(std::chrono::system_clock::time_point time);
    // Waits until every row written is on the disk (with sync); the failure of
    // a force, else empty.
    std::string Flush();
    void Close();

    const std::filesystem::path& CurrentPath() const { return current_; }
    std::uint64_t FileBytes() const { return fileBytes_; }  // of the current file
    std::uint64_t Rows() const { return rows_; }            // written by this log, all files
    std::uint64_t Files() const { return files_; }          // opened by this log

    // The name of the file for a local date (yyyymmdd, 0 when not daily) and a
    // rotation index (0: the first).
    std::filesystem::path NameFor(int yyyymmdd, int index) const;

  private:
    std::string OpenFile(const std::filesystem::path& path);
    void Syncer();

    // The force thread: takes the descriptor in pending_, forces it, and
    // clears it; a failure's errno stays in syncError_ for the next caller.
    std::thread syncer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int pending_ = -1;
    int syncError_ = 0;
    bool stop_ = false;

    PollLogOptions options_;
    std::filesystem::path current_;
    int fd_ = -1;
    int day_ = 0;
    int index_ = 0;
    std::uint64_t fileBytes_ = 0;
    std::uint64_t rows_ = 0;
    std::uint64_t files_ = 0;
};

// The local date of a time as yyyymmdd (20261225).
int LocalDate(std::chrono::system_clock::time_point time);

}  // namespace Commission
