#include "serial/PortLockPosix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace SerialPort::Detail {
namespace {

// A lock file without a PID is taken as its owner's file being written for
// this long.
constexpr std::chrono::nanoseconds kYoungLock = std::chrono::seconds(5);

bool ProcessAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// "/proc/<pid>/<leaf>" into text, without allocating.
void ProcPath(char (&text)[64], pid_t pid, const char* leaf) {
    std::snprintf(text, sizeof text, "/proc/%ld/%s", static_cast<long>(pid), leaf);
}

// The PID a lock file holds: ASCII decimal (the usual "%10d\n"), or the old
// binary form of four bytes. Only calls that are safe in a signal handler.
std::optional<pid_t> ReadLockPid(const char* lockPath) {
    const int fd = ::open(lockPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    long value = 0;
    bool digits = false;
    for (ssize_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            value = value * 10 + (c - '0');
            if (value > 0x7FFFFFFF) return std::nullopt;
        } else if (c == ' ' || c == '\n' || c == '\t') {
            if (digits && c == '\n') break;
        } else {
            digits = false;
            break;
        }
    }
    if (digits && value > 0) return static_cast<pid_t>(value);
    if (n == 4) {
        std::int32_t binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        if (binary > 0) return static_cast<pid_t>(binary);
    }
    return std::nullopt;
}

// Whether a file was written less than `age` ago (to the nanosecond the file
// system keeps; a time ahead of the clock counts as now).
bool Young(const std::string& path, std::chrono::nanoseconds age) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    const auto since = std::chrono::seconds(now.tv_sec - info.st_mtim.tv_sec) +
                       std::chrono::nanoseconds(now.tv_nsec - info.st_mtim.tv_nsec);
    return since < age;
}

// Whether a process has ended and waits to be reaped: field 3 of its stat.
bool Zombie(pid_t pid) {
    char path[64];
    ProcPath(path, pid, "stat");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    const char* end = std::strrchr(text, ')');  // the name may hold anything but ends there
    return end != nullptr && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X');
}

enum class Holds { Yes, No, Unknown };

// Whether one process has the device open, from its own descriptors: one
// process's list, not the machine's.
Holds ProcessHolds(pid_t pid, dev_t device) {
    char path[64];
    ProcPath(path, pid, "fd");
    DIR* fds = ::opendir(path);
    if (fds == nullptr) {
        // Gone meanwhile, unless there is no /proc to look in at all.
        const bool gone = errno == ENOENT && ::access("/proc/self/fd", F_OK) == 0;
        return gone ? Holds::No : Holds::Unknown;
    }
    const int directory = ::dirfd(fds);
    Holds holds = Holds::No;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        struct stat info {};
        if (::fstatat(directory, entry->d_name, &info, 0) == 0 && S_ISCHR(info.st_mode) &&
            info.st_rdev == device) {
            holds = Holds::Yes;
            break;
        }
    }
    ::closedir(fds);
    return holds;
}

// Whether a lock file that exists is held: by a live process other than this
// one that has the device open. A file whose owner has not opened the device
// yet (it writes the file first) counts as stale too: the moment is short, and
// the flock() and exclusive mode that follow still keep the two apart, while
// files left behind by killed programs name PIDs that other programs may get
// at any moment.
bool HeldByOther(const std::string& lockPath, dev_t device) {
    const std::optional<pid_t> pid = ReadLockPid(lockPath.c_str());
    if (!pid) return Young(lockPath, kYoungLock);
    if (*pid == ::getpid() || !ProcessAlive(*pid) || Zombie(*pid)) return false;
    // Descriptors that are not ours to look at leave the file's word standing.
    return ProcessHolds(*pid, device) != Holds::No;
}

#if defined(__linux__)
constexpr unsigned int kPtmxMajor = 5;
constexpr unsigned int kPtmxMinor = 2;

// The index of a Unix98 pseudo-terminal slave (majors 136..143), else -1.
long PtyIndex(dev_t device) {
    const unsigned int deviceMajor = major(device);
    if (deviceMajor < 136 || deviceMajor > 143) return -1;
    return static_cast<long>(deviceMajor - 136) * 256 + static_cast<long>(minor(device));
}

// The "tty-index:" of a pseudo-terminal master descriptor, from its fdinfo.
long MasterIndex(const std::string& fdinfoPath) {
    std::FILE* file = std::fopen(fdinfoPath.c_str(), "re");
    if (file == nullptr) return -1;
    long index = -1;
    char line[128];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "tty-index:", 10) == 0) {
            index = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return index;
}

bool IsNumber(const char* name) {
    if (*name == '\0') return false;
    for (const char* c = name; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// What one process has open: the device, and the master of its pseudo-terminal.
struct Holding {
    bool device = false;
    bool master = false;
};

// The name a descriptor link of /proc shows, empty when it cannot be read.
std::string LinkText(int directory, const char* name) {
    char text[256];
    const ssize_t n = ::readlinkat(directory, name, text, sizeof text - 1);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

bool IsPtmx(const std::string& name) { return name == "/dev/ptmx" || name == "/dev/pts/ptmx"; }

// The links are compared by name first (cheap), and only a name that matches
// is confirmed by the device number: a scan runs over every descriptor of every
// process.
Holding LookAt(const std::string& processDir, const std::string& deviceName, dev_t device,
               long ptyIndex) {
    Holding holding;
    const std::string fdDir = processDir + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (fds == nullptr) return holding;  // gone meanwhile, or not ours to look at
    const int directory = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
        if (!IsNumber(entry->d_name)) continue;
        const std::string name = LinkText(directory, entry->d_name);
        const bool maybeDevice = name == deviceName;
        const bool maybeMaster = ptyIndex >= 0 && IsPtmx(name);
        if (!maybeDevice && !maybeMaster) continue;
        struct stat info {};
        if (::fstatat(directory, entry->d_name, &info, 0) != 0 || !S_ISCHR(info.st_mode)) continue;
        if (maybeDevice && info.st_rdev == device) {
            holding.device = true;
        } else if (maybeMaster && major(info.st_rdev) == kPtmxMajor &&
                   minor(info.st_rdev) == kPtmxMinor &&
                   MasterIndex(processDir + "/fdinfo/" + entry->d_name) == ptyIndex) {
            holding.master = true;
        }
    }
    ::closedir(fds);
    return holding;
}
#endif

}  // namespace

std::string LockDirectory() {
    const char* value = std::getenv("RS485_LOCK_DIR");
    if (value != nullptr && *value != '\0') return value;
    return "/var/lock";
}

std::string LockFilePath(const std::string& devicePath) {
    std::string device = devicePath;
    if (char* resolved = ::realpath(devicePath.c_str(), nullptr)) {
        device = resolved;
        std::free(resolved);
    }
    const std::string dev = "/dev/";
    std::string name;
    if (device.compare(0, dev.size(), dev) == 0) {
        name = device.substr(dev.size());
    } else {
        const std::size_t slash = device.rfind('/');
        name = slash == std::string::npos ? device : device.substr(slash + 1);
    }
    for (char& c : name)
        if (c == '/') c = '_';
    return LockDirectory() + "/LCK.." + name;
}

LockFile TakeLockFile(const std::string& lockPath, dev_t device) {
    // Two rounds: a stale file is removed in the first and the file made in
    // the second. A file another program makes in between wins.
    for (int round = 0; round < 2; ++round) {
        const int fd =
            ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            char text[16];
            const int length =
                std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
            const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
            ::close(fd);
            if (written) return LockFile::Taken;
            ::unlink(lockPath.c_str());
            return LockFile::Unavailable;
        }
        if (errno != EEXIST) {
            // No file can be made here; one that is there all the same still
            // counts.
            struct stat info {};
            if (::lstat(lockPath.c_str(), &info) == 0 && HeldByOther(lockPath, device))
                return LockFile::Busy;
            return LockFile::Unavailable;
        }
        if (HeldByOther(lockPath, device)) return LockFile::Busy;
        if (::unlink(lockPath.c_str()) != 0 && errno != ENOENT) return LockFile::Busy;
    }
    return LockFile::Busy;
}

void ReleaseLockFile(const char* lockPath) {
    if (lockPath == nullptr || *lockPath == '\0') return;
    const std::optional<pid_t> pid = ReadLockPid(lockPath);
    if (pid && *pid == ::getpid()) ::unlink(lockPath);
}

bool OpenedByAnotherProcess(int fd) {
#if defined(__linux__)
    struct stat own {};
    if (::fstat(fd, &own) != 0 || !S_ISCHR(own.st_mode)) return false;
    const long ptyIndex = PtyIndex(own.st_rdev);
    // The device as the links of /proc name it: as this process's own link does.
    const std::string deviceName =
        LinkText(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str());
    if (deviceName.empty()) return false;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    const pid_t self = ::getpid();
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (!IsNumber(entry->d_name)) continue;
        if (std::strtol(entry->d_name, nullptr, 10) == self) continue;
        const Holding holding =
            LookAt(std::string("/proc/") + entry->d_name, deviceName, own.st_rdev, ptyIndex);
        if (holding.device && !holding.master) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
#else
    (void)fd;
    return false;
#endif
}

std::string HolderName(const std::string& devicePath) {
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return {};
    const auto nameOf = [](pid_t pid) {
        char path[64];
        ProcPath(path, pid, "comm");
        std::string name;
        if (FILE* file = std::fopen(path, "re")) {
            char text[64] = {};
            if (std::fgets(text, sizeof text, file) != nullptr) name = text;
            std::fclose(file);
        }
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        return name;
    };
    const std::string lockPath = LockFilePath(devicePath);
    if (const std::optional<pid_t> pid = ReadLockPid(lockPath.c_str());
        pid && *pid != ::getpid() && ProcessAlive(*pid) && !Zombie(*pid) &&
        ProcessHolds(*pid, device.st_rdev) != Holds::No)
        return nameOf(*pid);
#if defined(__linux__)
    std::string deviceName = devicePath;
    if (char* resolved = ::realpath(devicePath.c_str(), nullptr)) {
        deviceName = resolved;
        std::free(resolved);
    }
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return {};
    const pid_t self = ::getpid();
    const long ptyIndex = PtyIndex(device.st_rdev);
    std::string found;
    while (const dirent* entry = ::readdir(proc)) {
        if (!IsNumber(entry->d_name)) continue;
        const auto pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid == self) continue;
        const Holding holding =
            LookAt(std::string("/proc/") + entry->d_name, deviceName, device.st_rdev, ptyIndex);
        if (holding.device && !holding.master) {
            found = nameOf(pid);
            break;
        }
    }
    ::closedir(proc);
    return found;
#else
    return {};
#endif
}

}  // namespace SerialPort::Detail
