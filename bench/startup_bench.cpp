// Start-up time: from the process start (just before fork) to the main window
// being mapped on the X display, with the port probe of COM1..COM30 (the
// caller points RS485_PORT_DIR at a directory with a simulated transmitter on
// one COM). Run under Xvfb; the window is closed after each run through
// WM_DELETE_WINDOW, as a window manager would.
//
//   rs485-bench-startup PROGRAM [RUNS [REFERENCE]]
//
// The program is started with "--lang zh", so its caption is the Chinese one
// whatever the system's language. With REFERENCE (the minimal Qt window,
// rs485-bench-reference), the two are started in turn, so both meet the same
// machine and load; for each the median, 95th percentile and maximum of the
// warm runs are printed, and the program's median and 95th percentile as
// multiples of the minimal window's, beside their goal. The
// slowest runs are split at the first window the process creates, which is
// Qt's own as soon as it has connected to the display: before it lie the
// process start and Qt's platform set-up; after it, the program's own start
// (instance lock, the window's construction, the port probe) and the round
// trips of showing the window. With them go the process's own processor time,
// waits and page faults, which tell time spent computing from time spent
// waiting.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

constexpr double kGoalMs = 300.0;
// The program's start-up as a multiple of the minimal window's (median and
// 95th percentile).
constexpr double kGoalRatio = 1.25;
constexpr char kCaption[] = "485调试软件";

std::string WindowTitle(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Waits for a top-level window to be mapped; None on time-out or child exit.
// createdMs: when the run's first window was created (Qt creates one of its
// own as soon as it has connected to the display).
Window WaitForMap(Display* display, pid_t child, int timeoutMs, Bench::Clock::time_point start,
                  double& createdMs) {
    createdMs = -1;
    while (Bench::MsSince(start) < timeoutMs) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && createdMs < 0) createdMs = Bench::MsSince(start);
            if (event.type == MapNotify && !event.xmap.override_redirect) return event.xmap.window;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return None;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 5);
    }
    return None;
}

// Closes the window and reaps the child; its resource use lands in usage.
void CloseAndReap(Display* display, Window window, pid_t child, rusage& usage) {
    if (window != None) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        message.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &message);
        XFlush(display);
    }
    const auto start = Bench::Clock::now();
    int status = 0;
    usage = {};
    while (wait4(child, &status, WNOHANG, &usage) != child) {
        if (Bench::MsSince(start) > 5000) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            std::fprintf(stderr, "startup bench: the window did not close; killed\n");
            return;
        }
        usleep(5000);
    }
}

struct Run {
    double ms = 0;         // fork to mapped
    double createdMs = 0;  // fork to the process's first window (Qt connected)
    double cpuMs = 0;      // the process's utime + stime over its whole life
    long voluntary = 0, involuntary = 0, majorFaults = 0, blocksIn = 0;
};

double Ms(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

// Starts program once and times it to its window mapped; false on a failure
// (printed).
bool StartOnce(Display* display, const char* program, std::vector<const char*> arguments,
               const std::string& caption, Run& run) {
    arguments.insert(arguments.begin(), program);
    arguments.push_back(nullptr);
    XSync(display, True);  // drop events of the run before
    const auto start = Bench::Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execv(program, const_cast<char* const*>(arguments.data()));
        _exit(127);
    }
    const Window window = WaitForMap(display, child, 10000, start, run.createdMs);
    run.ms = Bench::MsSince(start);
    const std::string title = window != None ? WindowTitle(display, window) : "";
    rusage usage{};
    CloseAndReap(display, window, child, usage);
    run.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    run.voluntary = usage.ru_nvcsw;
    run.involuntary = usage.ru_nivcsw;
    run.majorFaults = usage.ru_majflt;
    run.blocksIn = usage.ru_inblock;
    if (window == None) {
        std::fprintf(stderr, "startup bench: %s: no window within 10 s\n", program);
        return false;
    }
    if (title != caption) {
        std::fprintf(stderr, "startup bench: %s: first window shown was \"%s\", not \"%s\"\n",
                     program, title.c_str(), caption.c_str());
        return false;
    }
    return true;
}

void PrintFigures(const char* what, const std::vector<Run>& runs, const Run& cold, bool withGoal) {
    std::vector<double> ms;
    for (const Run& run : runs) ms.push_back(run.ms);
    const double median = Bench::Median(ms), p95 = Bench::Percentile(ms, 0.95),
                 max = Bench::Max(ms);
    std::printf(
        "%s: median %.1f ms, 95th percentile %.1f ms, max %.1f ms of %zu warm runs (min %.1f; "
        "first, cold"
        " run %.1f ms)",
        what, median, p95, max, ms.size(), Bench::Min(ms), cold.ms);
    if (withGoal)
        std::printf("; goal <= %.0f ms (median, 95th percentile and max): %s", kGoalMs,
                    Bench::Verdict(median <= kGoalMs && p95 <= kGoalMs && max <= kGoalMs));
    std::printf("\n");
    // The slowest runs, with where their time went.
    std::vector<Run> sorted = runs;
    std::sort(sorted.begin(), sorted.end(), [](const Run& a, const Run& b) { return a.ms > b.ms; });
    const std::size_t shown = std::min<std::size_t>(3, sorted.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const Run& r = sorted[i];
        std::printf(
            "    slow run: %.1f ms = %.1f to Qt's display connection + %.1f from there to mapped; "
            "own CPU"
            " %.1f ms, %ld waits, %ld preemptions, %ld major page faults, %ld blocks read\n",
            r.ms, r.createdMs, r.ms - r.createdMs, r.cpuMs, r.voluntary, r.involuntary,
            r.majorFaults, r.blocksIn);
    }
    std::vector<double> cpu;
    for (const Run& run : runs) cpu.push_back(run.cpuMs);
    std::printf("    own CPU per run: median %.1f ms, max %.1f ms\n", Bench::Median(cpu),
                Bench::Max(cpu));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [RUNS [REFERENCE]]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::max(2, std::atoi(argv[2])) : 11;
    const char* reference = argc > 3 ? argv[3] : nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "startup bench: no X display (run under Xvfb)\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    std::vector<Run> program, minimal;
    Run programCold, minimalCold;
    for (int i = 0; i < runs; ++i) {
        Run run;
        if (!StartOnce(display, argv[1], {"--lang", "zh"}, kCaption, run)) return 1;
        if (i == 0)
            programCold = run;
        else
            program.push_back(run);
        usleep(200 * 1000);  // let the previous instance's lock go
        if (reference == nullptr) continue;
        if (!StartOnce(display, reference, {"show"}, "reference", run)) return 1;
        if (i == 0)
            minimalCold = run;
        else
            minimal.push_back(run);
        usleep(200 * 1000);
    }
    PrintFigures("start-up to window shown (30-port probe)", program, programCold, true);
    if (reference != nullptr) {
        PrintFigures("minimal Qt window, same run, started in turn", minimal, minimalCold, false);
        std::vector<double> a, b;
        for (const Run& run : program) a.push_back(run.ms);
        for (const Run& run : minimal) b.push_back(run.ms);
        const double median = Bench::Median(a) / Bench::Median(b);
        const double p95 = Bench::Percentile(a, 0.95) / Bench::Percentile(b, 0.95);
        std::printf(
            "start-up as a multiple of the minimal window's: median %.2f, 95th percentile %.2f; "
            "goal <= %.2f (both): %s\n",
            median, p95, kGoalRatio, Bench::Verdict(median <= kGoalRatio && p95 <= kGoalRatio));
    }
    XCloseDisplay(display);
    return 0;
}
