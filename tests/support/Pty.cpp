/*
 * Plays a serial device over a pseudo-terminal and publishes it under a COM name. PtyPair opens
 * both sides and records a failed step in error_, so ok() has to hold before the other calls mean
 * anything. Send and Receive loop over a non-blocking master with poll and one deadline for the
 * whole call. PortDir points RS485_PORT_DIR at a fresh directory, where Link places a symbolic
 * link such as COM7 to a target such as slavePath().
 */
#include "tests/support/Pty.h"

// Pseudo-terminals exist on POSIX only; the Windows build compiles this file empty.
#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace TestSupport {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    // Rounded up: 0.4 ms left gives 1, not 0, so poll sleeps instead of returning at once and
    // spinning up to the deadline. A passed deadline gives 0, as a negative timeout would make
    // poll wait without end.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

}  // namespace

PtyPair::PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        error_ = std::string("posix_openpt: ") + std::strerror(errno);
        return;
    }
    char name[128] = {};
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        error_ = std::string("pty setup: ") + std::strerror(errno);
        return;
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error_ = std::string("open slave: ") + std::strerror(errno);
        return;
    }
    // Non-blocking, so that a full or empty line gives EAGAIN in Send and Receive and they can
    // keep to their deadline; a blocking call could hang the test.
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error_ = std::string("fcntl: ") + std::strerror(errno);
    }
}

PtyPair::~PtyPair() {
    if (slave_ >= 0) ::close(slave_);
    CloseMaster();
}

bool PtyPair::Send(std::span<const std::uint8_t> bytes) {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // EAGAIN and EINTR mean try again; another errno ends the call, as after CloseMaster, when
        // the descriptor is -1.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
        pollfd p{master_, POLLOUT, 0};
        (void)::poll(&p, 1, RemainingMs(deadline));
    }
    return true;
}

std::vector<std::uint8_t> PtyPair::Receive(std::size_t count, int timeoutMs) {
    std::vector<std::uint8_t> bytes;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t chunk[4096];
    while (bytes.size() < count) {
        // Asks for no more than is still missing, so bytes beyond count stay queued for the next
        // Receive.
        const std::size_t want = std::min(sizeof chunk, count - bytes.size());
        const ssize_t n = ::read(master_, chunk, want);
        if (n > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (Clock::now() >= deadline) break;
        pollfd p{master_, POLLIN, 0};
        (void)::poll(&p, 1, RemainingMs(deadline));
    }
    return bytes;
}

std::size_t PtyPair::QueuedForDriver() const {
    int queued = 0;
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
}

bool PtyPair::WaitQueuedForDriver(std::size_t count, int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (QueuedForDriver() < count) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void PtyPair::CloseMaster() {
    if (master_ >= 0) ::close(master_);
    // With -1 the destructor does not close the same number again, which may by then belong to
    // another open file.
    master_ = -1;
}

PortDir::PortDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rs485-ports-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    if (const char* value = std::getenv("RS485_PORT_DIR")) {
        hadPrevious_ = true;
        previous_ = value;
    }
    ::setenv("RS485_PORT_DIR", path_.c_str(), 1);
}

PortDir::~PortDir() {
    if (hadPrevious_) {
        ::setenv("RS485_PORT_DIR", previous_.c_str(), 1);
    } else {
        ::unsetenv("RS485_PORT_DIR");
    }
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
}

void PortDir::Link(int number, const std::string& target) {
    // create_symlink fails on a name that exists, so an old link goes first; a test can thus point
    // the same COM number at a new target.
    Remove(number);
    std::error_code error;
    std::filesystem::create_symlink(
        target, std::filesystem::path(path_) / ("COM" + std::to_string(number)), error);
}

void PortDir::Remove(int number) {
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(path_) / ("COM" + std::to_string(number)), error);
}

}  // namespace TestSupport

#endif  // !_WIN32
