/*
 * Runs transmitter-sim as a child process and looks after it to the end. Start makes a temporary
 * directory, forks and execs the program with its stdout on a pipe and its stderr in a file, and
 * waits for a first line that names the port; after that it points RS485_PORT_DIR at the
 * directory. Alive reaps the child once it has ended, and Stop relies on that to avoid signalling
 * a pid that is no longer its own. Release undoes all this and frees the Child, so the pointer is
 * dead afterwards.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/SimLaunch.h"

#ifndef RS485_SIM_PATH
#define RS485_SIM_PATH ""
#endif

namespace TestSupport::SimLaunch {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = 10s;  // the first line comes in well under a second
constexpr auto kStopGrace = 5s;
constexpr const char* kPortDirVariable = "RS485_PORT_DIR";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
        content.pop_back();
    return content;
}

std::string Describe(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

}  // namespace

struct Child {
    pid_t pid = -1;
    // Set once waitpid has collected the child. The system may then give pid to another process,
    // so nothing may signal it any more.
    bool reaped = false;
    int status = 0;
    std::string dir;
    bool envSet = false;
    bool hadEnv = false;
    std::string oldEnv;
};

bool Alive(Child* child) {
    if (child == nullptr || child->reaped) return false;
    // WNOHANG makes waitpid return 0 while the child runs, so this does not block. The exit status
    // is kept for Describe.
    if (::waitpid(child->pid, &child->status, WNOHANG) == child->pid) child->reaped = true;
    return !child->reaped;
}

void Stop(Child* child) {
    if (child == nullptr || child->pid <= 0 || !Alive(child)) return;
    ::kill(child->pid, SIGTERM);
    const auto deadline = Clock::now() + kStopGrace;
    while (Alive(child) && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
    if (!child->reaped) {
        ::kill(child->pid, SIGKILL);
        if (::waitpid(child->pid, &child->status, 0) == child->pid) child->reaped = true;
    }
}

void Release(Child* child) {
    if (child == nullptr) return;
    Stop(child);
    if (child->envSet) {
        const char* now = std::getenv(kPortDirVariable);
        // Touches the variable only while it still holds this child's directory: if later code,
        // such as a second Start, has set another, that value stays.
        if (now != nullptr && child->dir == now) {
            if (child->hadEnv) {
                ::setenv(kPortDirVariable, child->oldEnv.c_str(), 1);
            } else {
                ::unsetenv(kPortDirVariable);
            }
        }
    }
    std::error_code ec;
    if (!child->dir.empty()) std::filesystem::remove_all(child->dir, ec);
    delete child;
}

Started Start(const SimOptions& options) {
    Started started;
    const std::string program = RS485_SIM_PATH;
    if (program.empty()) {
        started.error = "transmitter-sim was not built (RS485_BUILD_TOOLS=OFF?)";
        return started;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/rs485-sim.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        started.error = "mkdtemp " + pattern + ": " + std::strerror(errno);
        return started;
    }
    auto* child = new Child;
    child->dir = pattern;
    // Error returns from here on go through fail, which deletes child and its directory. Whatever
    // a message needs from them, such as the stderr file, has to be read before the call.
    const auto fail = [&](const std::string& why) {
        started.error = why;
        Release(child);
        started.child = nullptr;
        return started;
    };

    const std::string com = "COM" + std::to_string(options.comNumber);
    std::vector<std::string> args = {program,
                                     "--port-dir",
                                     child->dir,
                                     "--com",
                                     std::to_string(options.comNumber),
                                     "--slave",
                                     std::to_string(options.slave),
                                     "--log",
                                     child->dir + "/sim-" + com + ".log"};
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    // argv points into the strings of args, so args must not change from here to execv. Both are
    // built before the fork because the child may not allocate memory.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const std::string errorFile = child->dir + "/transmitter-sim.stderr";
    const int errorFd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the new program; the copies dup2 makes
    // lose the flag, so its stdout and stderr stay open.
    if (errorFd < 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        if (errorFd >= 0) ::close(errorFd);
        return fail(std::string("preparing transmitter-sim: ") + std::strerror(errno));
    }

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec: the test may have threads.
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(errorFd, STDERR_FILENO);
#if defined(__linux__)
        // A test that dies must not leave its simulator behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // prctl works only from its call on. Had the parent died before that, no signal would
        // come, so a changed parent pid ends the child here.
        if (::getppid() != parent) ::_exit(127);
#endif
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(errorFd);
    if (pid < 0) {
        ::close(out[0]);
        return fail(std::string("fork: ") + std::strerror(errno));
    }
    child->pid = pid;

    // The first line, "COM<n> <device>", says it is serving.
    std::string line;
    const auto deadline = Clock::now() + kStartTimeout;
    bool complete = false;
    while (!complete) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) break;
        pollfd fd{out[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char c = 0;
        const ssize_t n = ::read(out[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of file: the program ended or closed its stdout before the line was complete, so
        // more waiting would bring nothing.
        if (n <= 0) break;
        if (c == '\n') {
            complete = true;
        } else {
            line += c;
        }
    }
    ::close(out[0]);
    if (!complete) {
        Stop(child);
        // Read after Stop, when the program writes no more, and before fail removes the directory
        // that holds the file.
        const std::string said = ReadFile(errorFile);
        const std::string how = child->reaped ? Describe(child->status) : "did not start in time";
        return fail("transmitter-sim " + how + (said.empty() ? "" : ": " + said));
    }
    const auto space = line.find(' ');
    // For port 7, "COM7 /dev/pts/3" splits at the first space: COM7 must match the port asked for,
    // and /dev/pts/3 becomes devicePath.
    if (space == std::string::npos || line.substr(0, space) != com) {
        Stop(child);
        return fail("transmitter-sim said \"" + line + "\", expected \"" + com + " <device>\"");
    }

    const char* old = std::getenv(kPortDirVariable);
    // Keeps a variable that was set but empty apart from one that was not set, so Release knows
    // whether to set or unset it.
    child->hadEnv = old != nullptr;
    if (old != nullptr) child->oldEnv = old;
    ::setenv(kPortDirVariable, child->dir.c_str(), 1);
    child->envSet = true;

    started.child = child;
    started.portDir = child->dir;
    started.devicePath = line.substr(space + 1);
    return started;
}

}  // namespace TestSupport::SimLaunch
