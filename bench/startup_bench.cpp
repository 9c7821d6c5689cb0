// Start-up time: from the process start (just before fork) to the main window
// being mapped on the X display, with the port probe of COM1..COM30 (the
// caller points RS485_PORT_DIR at a directory with a simulated transmitter on
// one COM). Run under Xvfb; the window is closed after each run through
// WM_DELETE_WINDOW, as a window manager would.
//
//   rs485-bench-startup PROGRAM [RUNS]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

constexpr double kGoalMs = 300.0;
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
                           &after, &data) == Success && data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Waits for a top-level window to be mapped; None on time-out or child exit.
Window WaitForMap(Display* display, pid_t child, int timeoutMs) {
    const auto start = Bench::Clock::now();
    while (Bench::MsSince(start) < timeoutMs) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) return event.xmap.window;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return None;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 5);
    }
    return None;
}

void CloseAndReap(Display* display, Window window, pid_t child) {
    if (window != None) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        message.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &message);
        XFlush(display);
    }
    const auto start = Bench::Clock::now();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) != child) {
        if (Bench::MsSince(start) > 5000) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            std::fprintf(stderr, "startup bench: the window did not close; killed\n");
            return;
        }
        usleep(5000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 11;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "startup bench: no X display (run under Xvfb)\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    std::vector<double> times;
    double first = -1;
    for (int run = 0; run < runs; ++run) {
        XSync(display, True);  // drop events of the run before
        const auto start = Bench::Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execl(argv[1], argv[1], static_cast<char*>(nullptr));
            _exit(127);
        }
        const Window window = WaitForMap(display, child, 10000);
        const double ms = Bench::MsSince(start);
        const std::string title = window != None ? WindowTitle(display, window) : "";
        CloseAndReap(display, window, child);
        if (window == None) {
            std::fprintf(stderr, "startup bench: run %d: no window within 10 s\n", run + 1);
            return 1;
        }
        if (title != kCaption) {
            std::fprintf(stderr, "startup bench: run %d: first window shown was \"%s\", not the main window\n",
                         run + 1, title.c_str());
            return 1;
        }
        if (run == 0) first = ms;
        else times.push_back(ms);
        usleep(200 * 1000);  // let the previous instance's lock go
    }
    const double median = runs > 1 ? Bench::Median(times) : first;
    std::printf("start-up to window shown (30-port probe): median %.1f ms of %zu warm runs (min %.1f,"
                " max %.1f; first, cold run %.1f ms); goal <= %.0f ms: %s\n",
                median, times.size(), Bench::Min(times), Bench::Max(times), first, kGoalMs,
                Bench::Verdict(median <= kGoalMs));
    XCloseDisplay(display);
    return 0;
}
