// Port numbers on POSIX. Windows numbers its ports itself; here a number is
// either an entry COM<n> of a port directory (RS485_PORT_DIR, laid out like the
// device folder of a Windows-on-Linux prefix: symbolic links to device nodes),
// or the n-th serial device found on the machine.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "serial/PortNames.h"

#if defined(__linux__)
#include <linux/serial.h>
#endif

namespace SerialPort {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPortDirVariable = "RS485_PORT_DIR";

// Device name prefixes in the order their ports get numbers: USB adapters first
// (what a technician plugs in), then the machine's own ports. A device name is
// the prefix followed by digits only, so "ttyS" does not take "ttySAC0".
#if defined(__APPLE__)
constexpr std::array kUsbPrefixes = {"cu.usbserial", "cu.usbmodem"};
constexpr std::array<const char*, 0> kOnBoardPrefixes = {};
#else
constexpr std::array kUsbPrefixes = {"ttyUSB", "ttyACM"};
constexpr std::array kOnBoardPrefixes = {"ttyS",   "ttyAMA", "ttymxc", "ttyO",
                                         "ttySAC", "ttyTHS", "ttyPS"};
#endif

bool InPortRange(std::int32_t portNumber) {
    return portNumber >= kFirstPort && portNumber <= kLastPort;
}

// Natural order: runs of digits compare by value, so ttyUSB2 < ttyUSB10.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i] >= '0' && a[i] <= '9';
        const bool digitB = b[j] >= '0' && b[j] <= '9';
        if (digitA && digitB) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && a[endA] >= '0' && a[endA] <= '9') ++endA;
            while (endB < b.size() && b[endB] >= '0' && b[endB] <= '9') ++endB;
            std::size_t startA = i;
            std::size_t startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            const std::string_view runA(a.data() + startA, endA - startA);
            const std::string_view runB(b.data() + startB, endB - startB);
            if (runA.size() != runB.size()) return runA.size() < runB.size();
            if (runA != runB) return runA < runB;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

[[maybe_unused]] std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

[[maybe_unused]] bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

#if defined(__linux__)
const fs::path kSysTty = "/sys/class/tty";

// A legacy 8250 placeholder (ttyS4..ttyS31 on most PCs) has no UART behind it:
// serial_core reports its type as PORT_UNKNOWN. Read that from sysfs; only when
// the attribute is missing ask the device itself.
bool HasUartHardware(const std::string& name) {
    const std::string type = ReadFirstLine(kSysTty / name / "type");
    if (!type.empty()) return type != "0";
    const std::string device = "/dev/" + name;
    int fd;
    do {
        fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    serial_struct info{};
    const bool known = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return known;
}

// Whether /dev/<name> is a port to offer. Without sysfs (a container without
// /sys) every node is offered. With sysfs the node must have a device behind it,
// ttyS ports must have a UART, and the kernel's console is never offered: the
// port probe would reconfigure it and cut off whoever watches the console.
bool IsUsablePort(const std::string& name, bool needsUartCheck) {
    if (!Exists(kSysTty)) return true;
    if (!Exists(kSysTty / name / "device")) return false;
    if (ReadFirstLine(kSysTty / name / "console") == "Y") return false;
    return !needsUartCheck || HasUartHardware(name);
}
#else
bool IsUsablePort(const std::string&, bool) { return true; }
#endif

// The serial devices of the machine, in numbering order.
std::vector<std::string> EnumerateDevices() {
    struct Found {
        std::size_t rank;
        std::string name;
    };
    std::vector<Found> found;
    std::vector<const char*> prefixes(kUsbPrefixes.begin(), kUsbPrefixes.end());
    prefixes.insert(prefixes.end(), kOnBoardPrefixes.begin(), kOnBoardPrefixes.end());

    std::error_code error;
    for (fs::directory_iterator it("/dev", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        for (std::size_t rank = 0; rank < prefixes.size(); ++rank) {
            const std::string_view prefix = prefixes[rank];
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
#if !defined(__APPLE__)
            if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                             [](char c) { return c >= '0' && c <= '9'; }))
                continue;
#endif
            if (IsUsablePort(name, prefix == std::string_view("ttyS")))
                found.push_back({rank, name});
            break;
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return NaturalLess(a.name, b.name);
    });
    std::vector<std::string> devices;
    devices.reserve(found.size());
    for (const Found& f : found) devices.push_back("/dev/" + f.name);
    return devices;
}

// The port directory named by the environment, read anew on every call.
// Empty when the variable is unset or empty.
std::string PortDirectory() {
    const char* value = std::getenv(kPortDirVariable);
    return value != nullptr ? std::string(value) : std::string();
}

// The USB product name of a tty device, when sysfs has one close above it
// (ttyUSB: two levels up, ttyACM: one level up).
std::string UsbProductName(const std::string& devicePath) {
#if defined(__linux__)
    const std::string name = fs::path(devicePath).filename().string();
    if (name.empty()) return {};
    std::error_code error;
    fs::path dir = fs::canonical(kSysTty / name / "device", error);
    if (error) return {};
    for (int level = 0; level < 4 && !dir.empty() && dir != dir.root_path(); ++level) {
        const std::string product = ReadFirstLine(dir / "product");
        if (!product.empty()) return product;
        dir = dir.parent_path();
    }
#else
    (void)devicePath;
#endif
    return {};
}

}  // namespace

std::string DevicePath(std::int32_t portNumber) {
    if (!InPortRange(portNumber)) return {};
    const std::string directory = PortDirectory();
    if (!directory.empty()) {
        // The variable was set on purpose: a port directory that is missing
        // holds no ports, rather than quietly numbering the machine's devices.
        std::error_code error;
        if (!fs::is_directory(directory, error)) return {};
        const fs::path entry = fs::path(directory) / ComName(portNumber);
        struct stat info {};
        if (::lstat(entry.c_str(), &info) != 0) return {};
        return entry.string();
    }
    const std::vector<std::string> devices = EnumerateDevices();
    const auto index = static_cast<std::size_t>(portNumber - kFirstPort);
    return index < devices.size() ? devices[index] : std::string();
}

std::int32_t PortNumberOf(const std::string& device) {
    // stat() follows the links. Two nodes of one character device (a
    // /dev/serial/by-id link, a port directory entry) share st_rdev; anything
    // else is the same file when it has the same inode.
    struct stat wanted {};
    if (device.empty() || ::stat(device.c_str(), &wanted) != 0) return 0;
    for (std::int32_t n = kFirstPort; n <= kLastPort; ++n) {
        const std::string path = DevicePath(n);
        struct stat info {};
        if (path.empty() || ::stat(path.c_str(), &info) != 0) continue;
        const bool same = S_ISCHR(wanted.st_mode) && S_ISCHR(info.st_mode)
                              ? wanted.st_rdev == info.st_rdev
                              : wanted.st_dev == info.st_dev && wanted.st_ino == info.st_ino;
        if (same) return n;
    }
    return 0;
}

bool DevicePresent(std::int32_t portNumber) {
    const std::string path = DevicePath(portNumber);
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string DeviceDescription(std::int32_t portNumber) {
    const std::string path = DevicePath(portNumber);
    if (path.empty()) return {};
    std::error_code error;
    fs::path device = fs::canonical(path, error);
    if (error) device = fs::read_symlink(path, error);
    if (error) device = path;
    std::string text = ComName(portNumber) + " → " + device.string();
    const std::string product = UsbProductName(device.string());
    if (!product.empty()) text += " (" + product + ")";
    return text;
}

}  // namespace SerialPort
