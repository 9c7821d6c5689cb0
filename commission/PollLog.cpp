#include "commission/PollLog.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "commission/TrendSeries.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "toolkit/Text.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace Commission {
namespace {

std::string Utf8Name(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

std::string Failure(const std::filesystem::path& path, const std::string& reason) {
    return Toolkit::Format(Toolkit::TranslatedText("无法写入 %1：%2"), {Utf8Name(path), reason});
}

// Local calendar time of t and its offset from UTC in seconds.
std::tm LocalTime(std::time_t t, long& offset) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
    std::tm copy = local;
    offset = static_cast<long>(_mkgmtime(&copy) - t);
#else
    localtime_r(&t, &local);
    offset = local.tm_gmtoff;
#endif
    return local;
}

std::string_view KindName(const PollRow& row) {
    switch (row.kind) {
        case PollRowKind::LineLost:
            return "line-lost";
        case PollRowKind::LineBack:
            return "line-back";
        case PollRowKind::Poll:
            break;
    }
    return Modbus::OutcomeName(row.outcome);
}

#ifdef _WIN32
int OpenAppend(const std::filesystem::path& path) {
    return _wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}
bool IsRegular(int fd, std::uint64_t& size) {
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return (info.st_mode & _S_IFMT) == _S_IFREG;
}
long long WriteSome(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(size));
}
bool Sync(int fd) { return _commit(fd) == 0; }
void Truncate(int fd, std::uint64_t size) { (void)_chsize_s(fd, static_cast<long long>(size)); }
void CloseFd(int fd) { (void)_close(fd); }
#else
int OpenAppend(const std::filesystem::path& path) {
    // Non-blocking so that a pipe put in place after the check cannot hold the open.
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
}
bool IsRegular(int fd, std::uint64_t& size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return S_ISREG(info.st_mode);
}
long long WriteSome(int fd, const char* data, std::size_t size) {
    ssize_t n;
    do n = ::write(fd, data, size);
    while (n < 0 && errno == EINTR);
    return n;
}
bool Sync(int fd) {
#ifdef __APPLE__
    return ::fsync(fd) == 0;
#else
    // The data and the size it needs; the file's times may lag.
    return ::fdatasync(fd) == 0;
#endif
}
void Truncate(int fd, std::uint64_t size) { (void)!::ftruncate(fd, static_cast<off_t>(size)); }
void CloseFd(int fd) { (void)::close(fd); }
#endif

// A file just made is on the disk only once its folder's entry is: the folder
// is forced too (POSIX; NTFS keeps its own journal of names).
void SyncFolder(const std::filesystem::path& file) {
#ifndef _WIN32
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
#else
    (void)file;
#endif
}

}  // namespace

// One ISO 8601 local time for every export (the traffic history's CSV too).
std::string IsoLocalTime(std::chrono::system_clock::time_point time) {
    return Modbus::IsoLocalTimeText(time, true);
}

std::string IsoLocalSeconds(std::chrono::system_clock::time_point time) {
    return Modbus::IsoLocalTimeText(time, false);
}

int LocalDate(std::chrono::system_clock::time_point time) {
    long offset = 0;
    const std::tm local = LocalTime(std::chrono::system_clock::to_time_t(time), offset);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

PollRow LineRow(PollRowKind kind, std::chrono::system_clock::time_point time, std::string cause) {
    PollRow row;
    row.time = time;
    row.kind = kind;
    row.outcome = Modbus::Outcome::PortClosed;
    row.cause = std::move(cause);
    return row;
}

std::string PollCsvRow(const PollRow& row) {
    std::string text = IsoLocalTime(row.time);
    text += ',';
    if (row.kind == PollRowKind::Poll) text += std::to_string(row.address);
    text += ',';
    if (row.raw) {
        text += std::to_string(*row.raw);
        text += ',';
        // With its own places, independent of the locale.
        if (const auto value = Scaled(*row.raw, row.decimals)) {
            char number[64];
            const int places = std::clamp<int>(row.decimals, 0, 20);
            const auto [end, error] = std::to_chars(number, number + sizeof number, *value,
                                                    std::chars_format::fixed, places);
            if (error == std::errc()) text.append(number, end);
        }
    } else {
        text += ',';
    }
    text += ',';
    text += Modbus::CsvField(row.unit);
    text += ',';
    text += KindName(row);
    text += ',';
    text += Modbus::CsvField(row.cause);
    text += '\n';
    return text;
}

PollLog::PollLog(PollLogOptions options) : options_(std::move(options)) {}

PollLog::~PollLog() {
    Close();
    if (syncer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        syncer_.join();
    }
}

void PollLog::Syncer() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || pending_ >= 0; });
        if (pending_ < 0) return;  // stopped with nothing left to force
        const int fd = pending_;
        lock.unlock();
        const bool done = Sync(fd);
        const int code = errno;
        lock.lock();
        if (!done) syncError_ = code;
        pending_ = -1;
        changed_.notify_all();
    }
}

std::string PollLog::Flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_ < 0; });
    const int code = syncError_;
    syncError_ = 0;
    return code == 0 ? std::string() : Failure(current_, std::strerror(code));
}

void PollLog::Close() {
    if (fd_ < 0) return;
    {
        // A failure stays for the next Write or Flush to tell.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_ < 0; });
    }
    CloseFd(fd_);
    fd_ = -1;
}

std::filesystem::path PollLog::NameFor(int yyyymmdd, int index) const {
    const std::filesystem::path& path = options_.path;
    // Put together by appends: GCC 12 at -O3 takes "x" + std::string for an
    // overlapping copy (-Wrestrict).
    std::string tail;
    if (yyyymmdd != 0) {
        tail += '-';
        tail += std::to_string(yyyymmdd);
    }
    if (index > 0) {
        tail += '.';
        tail += std::to_string(index);
    }
    std::filesystem::path name = path.parent_path() / path.stem();
    name += tail;
    name += path.extension();
    return name;
}

std::string PollLog::OpenFile(const std::filesystem::path& path) {
    // A symbolic link is followed (status, then the open, follow it); only a
    // regular file, or none yet, is written.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error && status.type() != std::filesystem::file_type::not_found)
        return Failure(path, error.message());
    switch (status.type()) {
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::regular:
            break;
        case std::filesystem::file_type::directory:
            return Failure(path, std::strerror(EISDIR));
        default:
            return Failure(path, Toolkit::TranslatedText("不是普通文件（设备、管道或套接字）"));
    }
    const int fd = OpenAppend(path);
    if (fd < 0) return Failure(path, std::strerror(errno));
    std::uint64_t size = 0;
    if (!IsRegular(fd, size)) {
        CloseFd(fd);
        return Failure(path, Toolkit::TranslatedText("不是普通文件（设备、管道或套接字）"));
    }
    if (size == 0) {
        if (WriteSome(fd, kPollLogHeader.data(), kPollLogHeader.size()) !=
            static_cast<long long>(kPollLogHeader.size())) {
            const int code = errno;
            Truncate(fd, 0);
            CloseFd(fd);
            return Failure(path, std::strerror(code));
        }
        size = kPollLogHeader.size();
        if (options_.sync) SyncFolder(path);
    }
    fd_ = fd;
    current_ = path;
    fileBytes_ = size;
    ++files_;
    return {};
}

std::string PollLog::Open(std::chrono::system_clock::time_point time) {
    const int day = options_.daily ? LocalDate(time) : 0;
    if (fd_ >= 0 && day == day_) return {};
    Close();
    day_ = day;
    // Where an earlier run of this name left off: its newest file.
    index_ = 0;
    std::error_code ignored;
    while (std::filesystem::exists(NameFor(day_, index_ + 1), ignored)) ++index_;
    return OpenFile(NameFor(day_, index_));
}

std::string PollLog::Write(const PollRow& row) {
    const std::string text = PollCsvRow(row);
    // The row before on the disk first: never more than the newest row unforced.
    std::string synced = Flush();
    if (std::string why = Open(row.time); !why.empty()) return why;
    // A file holding rows takes no row that would carry it past the size.
    while (options_.maxBytes > 0 && fileBytes_ > kPollLogHeader.size() &&
           fileBytes_ + text.size() > options_.maxBytes) {
        Close();
        ++index_;
        if (std::string why = OpenFile(NameFor(day_, index_)); !why.empty()) return why;
    }
    // One write for the whole row; should the disk take only part of it, the
    // part is cut off again so that the file still ends with a whole row.
    const long long written = WriteSome(fd_, text.data(), text.size());
    if (written != static_cast<long long>(text.size())) {
        const int code = written < 0 ? errno : ENOSPC;
        Truncate(fd_, fileBytes_);
        return Failure(current_, std::strerror(code));
    }
    fileBytes_ += text.size();
    ++rows_;
    if (options_.sync) {
        {
            std::lock_guard lock(mutex_);
            pending_ = fd_;
        }
        if (!syncer_.joinable()) syncer_ = std::thread([this] { Syncer(); });
        changed_.notify_all();
    }
    return synced;
}

}  // namespace Commission
