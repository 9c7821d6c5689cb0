/*
 * Creates a pseudo-terminal pair, holds both ends open and offers the slave end to the tool as a
 * symlink named COM plus a number in a port directory. Open works in a fixed order: get the
 * master, open the slave, set it raw with the start rate and parity, then publish the link. A step
 * that fails after the master exists calls Close, which undoes whatever was done so far. Later the
 * settings are read back through the held slave descriptor and compared with what a device
 * expects.
 */
#include "Pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Sim {
namespace {

// A rate outside this list quietly becomes 9600 instead of failing.
speed_t SpeedOfRate(int rate) {
    switch (rate) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B9600;
    }
}

// Reads errno, so call it before Close(), whose system calls may overwrite it.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// readlink writes no terminating zero, so the string is built from the returned length. A failure
// gives an empty string.
std::string ReadLink(const std::string& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

}  // namespace

bool LineSettings::Matches(int baudRate, char expectedParity) const {
    if (!known || baudRate <= 0 || baud != static_cast<unsigned>(baudRate) || dataBits != 8)
        return false;
    // Without kept parity, a reading of 'n' may hide even parity: it matches an expected 'n' or
    // 'e' but not 'o'.
    if (parityKept || parity == 'o') return parity == expectedParity;
    return expectedParity == 'n' || expectedParity == 'e';  // read as none: none or even
}

std::string LineSettings::ToString() const {
    if (!known) return "unknown";
    const std::string shown =
        !parityKept && parity == 'n' ? std::string("n/e") : std::string(1, parity);
    return std::to_string(baud) + " " + shown + " " + std::to_string(dataBits);
}

// Terminal settings belong to the device, not to a descriptor, so our own slave end shows what the
// tool has set.
LineSettings VirtualPort::CurrentLineSettings() const {
    LineSettings settings = ReadLineSettings(slave_);
    settings.parityKept = parityKept_;
    return settings;
}

void VirtualPort::DiscardInput() const {
    // The slave's input queue holds bytes written to the master that the tool has not read yet;
    // those are dropped.
    if (slave_ >= 0) (void)::tcflush(slave_, TCIFLUSH);
}

VirtualPort::~VirtualPort() { Close(); }

bool VirtualPort::Open(const Config& config, std::string& error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        error = SystemError("posix_openpt");
        return false;
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    char name[256];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        error = SystemError("preparing the pseudo-terminal");
        Close();
        return false;
    }
    device_ = name;

    // Keeping this end open means the master does not see a hangup when the tool closes the port.
    slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        error = SystemError("opening " + device_);
        Close();
        return false;
    }
    // Raw at once: the line discipline must never echo or translate a byte,
    // even before the tool configures the port.
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        error = SystemError("tcgetattr " + device_);
        Close();
        return false;
    }
    ::cfmakeraw(&tio);
    // Does this terminal keep a parity setting? (Linux pseudo-terminals do not.)
    tio.c_cflag |= PARENB;
    termios probe{};
    // tcsetattr reports success if any one change was made, so only reading the flag back shows
    // whether parity was kept.
    parityKept_ = ::tcsetattr(slave_, TCSANOW, &tio) == 0 && ::tcgetattr(slave_, &probe) == 0 &&
                  (probe.c_cflag & PARENB) != 0;
    tio.c_cflag |= CLOCAL | CREAD;
    // Also clears the PARENB set for the probe. Odd parity then needs both flags, even parity
    // PARENB alone.
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CSTOPB);
    if (config.parity != 'n') tio.c_cflag |= PARENB;
    if (config.parity == 'o') tio.c_cflag |= PARODD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = SpeedOfRate(LineRateOfIndex(config.baudIndex));
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        error = SystemError("tcsetattr " + device_);
        Close();
        return false;
    }

    // Published last, so the tool cannot find the name before the port is raw and configured.
    if (!Publish(config.portDir, "COM" + std::to_string(config.comNumber), error)) {
        Close();
        return false;
    }
    return true;
}

bool VirtualPort::Publish(const std::string& dir, const std::string& name, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) {
        error = "port directory " + dir + " is not a directory and cannot be made";
        return false;
    }
    const std::string path = (std::filesystem::path(dir) / name).string();
    struct stat info {};
    // lstat looks at the link itself, while the stat below follows it: a link whose target is gone
    // passes the first and fails the second.
    if (::lstat(path.c_str(), &info) == 0) {
        struct stat target {};
        if (!S_ISLNK(info.st_mode)) {
            error = path + " exists and is no link; refusing to replace it";
            return false;
        }
        if (::stat(path.c_str(), &target) == 0) {
            error = path + " points to " + ReadLink(path) +
                    ", a live device (another simulator?); stop it or pick another --com";
            return false;
        }
        // A stale link of a simulator that died: replace it in one step.
        const std::string temp = path + ".new." + std::to_string(::getpid());
        ::unlink(temp.c_str());
        // The temporary link sits in the same directory, so the rename stays within one file
        // system.
        if (::symlink(device_.c_str(), temp.c_str()) != 0) {
            error = SystemError("symlink " + temp);
            return false;
        }
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            error = SystemError("replacing the stale link " + path);
            ::unlink(temp.c_str());
            return false;
        }
    } else if (::symlink(device_.c_str(), path.c_str()) != 0) {
        error = SystemError("symlink " + path);
        return false;
    }
    // Set only after success, so Close has no link to remove when Publish refused the path.
    link_ = path;
    return true;
}

void VirtualPort::Close() {
    // The link goes only if it still points to our device; one that has since been replaced stays.
    if (!link_.empty() && ReadLink(link_) == device_) ::unlink(link_.c_str());
    link_.clear();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    // With -1 in both, a second Close, such as the destructor's after a failed Open, closes no
    // descriptor twice.
    slave_ = master_ = -1;
}

}  // namespace Sim
