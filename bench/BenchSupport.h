// Small helpers shared by the benchmark programs: figures of a sample, and the
// processor time and resident memory of this process from /proc.
#pragma once

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// The value at fraction q (0..1) of the sorted sample, nearest rank.
inline double Percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double rank = q * static_cast<double>(values.size());
    std::size_t index = static_cast<std::size_t>(rank);
    if (static_cast<double>(index) < rank) ++index;  // ceil
    if (index > 0) --index;
    return values[std::min(index, values.size() - 1)];
}

inline double Min(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}
inline double Max(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

// utime + stime of a process in seconds (fields 14 and 15 of /proc/<pid>/stat).
inline double CpuSeconds(const std::string& pid = "self") {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = content.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream rest(content.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Context switches of this process, all its threads together, those that
// ended included. A voluntary switch is a thread going to sleep, so each one
// ends in a wake-up; involuntary ones are preemptions by other work.
struct Switches {
    long long voluntary = 0;
    long long involuntary = 0;
};

inline Switches SelfSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

inline Switches operator-(Switches a, Switches b) {
    return {a.voluntary - b.voluntary, a.involuntary - b.involuntary};
}

// utime + stime of this process in seconds, all its threads, to the
// microsecond (the /proc figures above count in clock ticks of 10 ms, too
// coarse for a process that sleeps nearly all the time).
inline double SelfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// VmRSS of a process in KiB.
inline long RssKiB(const std::string& pid = "self") {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Idle processes that make the machine look busier to whatever walks the
// process list: each sleeps on a pipe with only that pipe and the standard
// descriptors open. They end when the pipe's write end closes: with this
// object, or with this process however it ends (and by SIGKILL should this
// process die first). At most kMaxIdle; fewer when the system refuses a fork.
class IdleProcesses {
  public:
    static constexpr int kMaxIdle = 3000;

    explicit IdleProcesses(int count) {
        if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
        for (int i = 0; i < std::min(count, kMaxIdle); ++i) {
            const pid_t pid = ::fork();
            if (pid < 0) break;
            if (pid == 0) {
                (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
                const int in = pipe_[0];
                if (in > 3) ::close_range(3, static_cast<unsigned>(in) - 1, 0);
                ::close_range(static_cast<unsigned>(in) + 1, ~0U, 0);
                char byte;
                while (::read(in, &byte, 1) < 0 && errno == EINTR) {
                }
                ::_exit(0);
            }
            pids_.push_back(pid);
        }
    }
    ~IdleProcesses() {
        if (pipe_[1] >= 0) ::close(pipe_[1]);
        if (pipe_[0] >= 0) ::close(pipe_[0]);
        for (const pid_t pid : pids_) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    IdleProcesses(const IdleProcesses&) = delete;
    IdleProcesses& operator=(const IdleProcesses&) = delete;

    int count() const { return static_cast<int>(pids_.size()); }

  private:
    int pipe_[2] = {-1, -1};
    std::vector<pid_t> pids_;
};

inline const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace Bench
