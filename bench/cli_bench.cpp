// rs485ctl beside libmodbus: one read exchange (3 registers from register 2,
// as `rs485ctl read` makes it) on the same simulator line at 9600 and 115200
// baud, each client timed around its call; then process start to the first
// request byte on the line, for rs485ctl and for the libmodbus client; then,
// with 3,000 idle processes added to the machine, a one-shot `rs485ctl read`
// beside a one-shot libmodbus client, each timed from spawn to exit, and the
// reopen of the port the device search makes per setting (`rs485-bench-cli
// open` runs only this last part).
//
// The line is a pseudo-terminal, which delivers a request at once; the
// simulator paces both directions (--pace-requests): it takes the request as
// in only when its bytes would be on a real line at the rate set, waits for
// the frame end (3.5 characters, 2 to 20 ms) and paces its answer at the wire
// speed. Both clients pay the same line, so the ratio between them is the
// tool's own figure; beside it the wire time of request and answer (10 bits
// a byte), which the line now really takes.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "cli/Context.h"
#include "modbus/Codec.h"
#include "serial/SerialPort.h"
#include "tests/support/Pty.h"
#include "tests/support/SimProcess.h"

extern char** environ;

namespace {

constexpr int kRounds = 5;     // rs485ctl and libmodbus take turns, so that a
constexpr int kPerRound = 10;  // busy spell of the machine hits both alike
constexpr int kStarts = 10;

// The exchange of `rs485ctl read` (Link::Read: build, exchange, decode), timed
// around the call, and how long after the answer's last byte it returned.
void TimeRs485ctl(const TestSupport::SimProcess& sim, std::uint32_t baud,
                  std::vector<double>& times, std::vector<double>& afterLastByte) {
    Cli::LineOptions options;
    options.port = "COM" + std::to_string(sim.comNumber());
    options.baud = baud;
    std::ostringstream trace;
    Cli::Link link(options, trace);
    if (auto failed = link.Open()) {
        std::fprintf(stderr, "rs485ctl: %s\n", failed->error.c_str());
        return;
    }
    for (int i = 0; i < kPerRound + 2; ++i) {
        const auto start = Bench::Clock::now();
        std::vector<std::uint8_t> request(Modbus::kReadBufferSize);
        request.resize(static_cast<std::size_t>(Modbus::BuildReadRequest(request, 1, 2, 3)));
        const Modbus::ExchangeReport report = link.Exchange(request);
        std::int16_t values[3] = {};
        const bool ok = report.ok() && Modbus::DecodeReadResponse(report.answer, 3, values);
        const double ms = Bench::MsSince(start);
        if (i < 2 || !ok) continue;  // the first two warm up
        times.push_back(ms);
        afterLastByte.push_back(ms - static_cast<double>(report.lastByte.count()) / 1000.0);
    }
}

void TimeLibmodbus(const TestSupport::SimProcess& sim, std::uint32_t baud,
                   std::vector<double>& times) {
    const std::string command = std::string(RS485_BENCH_LIBMODBUS) + " " + sim.devicePath() + " " +
                                std::to_string(baud) + " " + std::to_string(kPerRound + 2);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return;
    char line[64];
    int index = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (index++ >= 2 && std::string(line) != "fail\n") times.push_back(std::atof(line));
    }
    ::pclose(pipe);
}

// Milliseconds from spawning the program to the first byte it puts on the line.
double StartToFirstByte(TestSupport::PtyPair& pty, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Nothing of an earlier run may count.
    (void)pty.Receive(4096, 0);
    const auto start = Bench::Clock::now();
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    pollfd fd{pty.master(), POLLIN, 0};
    double ms = -1;
    if (::poll(&fd, 1, 5000) > 0) ms = Bench::MsSince(start);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ms;
}

// Milliseconds from spawning the program to its exit; -1 when it failed.
double WholeProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Bench::Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = Bench::MsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Close and open again at the same setting, as the search does per setting.
std::vector<double> Reopens(int com, int count) {
    std::vector<double> times;
    const std::string settings = "9600,n,8,1";
    if (SerialPort::OpenPort(com, settings, 1024, 512) != SerialPort::kDone) return times;
    for (int i = 0; i < count; ++i) {
        const auto start = Bench::Clock::now();
        (void)SerialPort::ClosePort();
        const bool opened = SerialPort::OpenPort(com, settings, 1024, 512) == SerialPort::kDone;
        const double ms = Bench::MsSince(start);
        if (!opened) break;
        times.push_back(ms);
    }
    (void)SerialPort::ClosePort();
    return times;
}

// Opening a port on a machine with many processes: the one-shot read of each
// client and the reopen, first as the machine is, then with the idle
// processes added.
void OpenOnABusyMachine() {
    constexpr int kOneShots = 25;
    constexpr int kReopens = 48;
    TestSupport::SimProcess sim(TestSupport::SimOptions{7, 1, {"--value", "12345"}});
    if (!sim.ok()) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return;
    }
    const std::string com = "COM" + std::to_string(sim.comNumber());
    auto measure = [&](const char* machine) {
        std::vector<double> ours, theirs;
        for (int i = 0; i < kOneShots + 1; ++i) {
            const double a = WholeProcess({RS485CTL_PATH, "--port", com, "read"});
            const double b = WholeProcess({RS485_BENCH_LIBMODBUS, sim.devicePath(), "9600", "1"});
            if (i == 0) continue;  // cold caches
            if (a >= 0) ours.push_back(a);
            if (b >= 0) theirs.push_back(b);
        }
        const std::vector<double> reopens = Reopens(sim.comNumber(), kReopens);
        const double a = Bench::Median(ours);
        const double b = Bench::Median(theirs);
        std::printf(
            "%s: one-shot read at 9600 baud, spawn to exit, median of %zu/%zu: rs485ctl %.2f ms "
            "(max %.2f), libmodbus client %.2f ms, ratio %.3f (goal <= 1.15: %s)\n",
            machine, ours.size(), theirs.size(), a, Bench::Max(ours), b, a / b,
            Bench::Verdict(!ours.empty() && !theirs.empty() && a / b <= 1.15));
        std::printf(
            "    reopen (close and open at the same setting), median of %zu: %.3f ms (max %.3f; "
            "goal <= 2 ms: %s)\n",
            reopens.size(), Bench::Median(reopens), Bench::Max(reopens),
            Bench::Verdict(reopens.size() == kReopens && Bench::Median(reopens) <= 2.0));
    };
    const auto processes = [] {
        int n = 0;
        if (DIR* proc = ::opendir("/proc")) {
            while (const dirent* entry = ::readdir(proc))
                if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') ++n;
            ::closedir(proc);
        }
        return n;
    };
    const std::string before =
        "the machine as it is (" + std::to_string(processes()) + " processes)";
    measure(before.c_str());
    Bench::IdleProcesses idle(Bench::IdleProcesses::kMaxIdle);
    const std::string after = "with " + std::to_string(idle.count()) + " idle processes added (" +
                              std::to_string(processes()) + " processes)";
    measure(after.c_str());
}

void StartUp() {
    TestSupport::PtyPair pty;
    TestSupport::PortDir ports;
    if (!pty.ok()) {
        std::printf("start-up: no pseudo-terminal: %s\n", pty.error().c_str());
        return;
    }
    ports.Link(7, pty.slavePath());
    std::vector<double> ours, theirs;
    for (int i = 0; i < kStarts + 1; ++i) {
        const double a =
            StartToFirstByte(pty, {RS485CTL_PATH, "--port", "COM7", "--timeout", "20", "read"});
        const double b =
            StartToFirstByte(pty, {RS485_BENCH_LIBMODBUS, pty.slavePath(), "9600", "1"});
        if (i == 0) continue;  // cold caches
        if (a >= 0) ours.push_back(a);
        if (b >= 0) theirs.push_back(b);
    }
    std::printf(
        "process start to first request byte, median of %d: rs485ctl %.2f ms (min %.2f, max %.2f); "
        "libmodbus client %.2f ms\n",
        kStarts, Bench::Median(ours), Bench::Min(ours), Bench::Max(ours), Bench::Median(theirs));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "open") {
        OpenOnABusyMachine();
        return 0;
    }
    for (const std::uint32_t baud : {9600U, 115200U}) {
        TestSupport::SimProcess sim(TestSupport::SimOptions{
            7, 1, {"--value", "12345", "--any-line-settings", "--pace-requests"}});
        if (!sim.ok()) {
            std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
            return 1;
        }
        std::vector<double> ours, theirs, afterLast;
        for (int round = 0; round < kRounds; ++round) {
            TimeRs485ctl(sim, baud, ours, afterLast);
            TimeLibmodbus(sim, baud, theirs);
        }
        const double wire = (8 + 11) * 10.0 * 1000.0 / baud;
        const double frameEnd = std::clamp(3.5 * 10.0 * 1000.0 / baud, 2.0, 20.0);
        const double a = Bench::Median(ours);
        const double b = Bench::Median(theirs);
        std::printf(
            "read exchange at %u baud, median of %zu/%zu: rs485ctl %.3f ms, libmodbus %.3f ms, "
            "ratio %.3f (goal <= 1.1: %s)\n",
            baud, ours.size(), theirs.size(), a, b, a / b, Bench::Verdict(a / b <= 1.1));
        // Request and answer both at the wire speed; the slave must see the
        // request's frame end before it answers: the simulator waits 3.5
        // characters, at least 2 ms (the Modbus line's own silence is 1.75 ms
        // above 19200 baud).
        const double line = wire + frameEnd;
        std::printf(
            "    wire time of request and answer %.3f ms, both paced on the line: rs485ctl / wire "
            "%.3f (goal <= 1.1 and 1 ms: %s)\n",
            wire, a / wire, Bench::Verdict(a <= 1.1 * wire + 1.0));
        std::printf(
            "    with the simulator's frame-end wait of %.3f ms, the line takes %.3f ms: "
            "rs485ctl / line %.3f (goal <= 1.1 and 1 ms: %s); libmodbus / line %.3f\n",
            frameEnd, line, a / line, Bench::Verdict(a <= 1.1 * line + 1.0), b / line);
        std::printf(
            "    rs485ctl's own share: it returned %.3f ms after the answer's last byte (median; "
            "max %.3f ms); the rest is the line\n",
            Bench::Median(afterLast), Bench::Max(afterLast));
    }
    StartUp();
    OpenOnABusyMachine();
    return 0;
}
