// The simulator as a test peer, through plain files only (they work across
// Wine too): the test writes key=value lines into <dir>/sim-COM<n>.control.<id>
// and waits for the acknowledgement in <dir>/sim-COM<n>.state, which the simulator
// rewrites atomically after every request and every change. (Never
// "COM7.state": Windows opens the port COM7 for any name COM7.<extension>.)
#include "tests/support/SimProcess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tests/support/SimLaunch.h"

namespace TestSupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kAckTimeout = 10s;     // generous: a loaded CI machine, Wine
constexpr auto kAttachTimeout = 10s;  // the script's simulator publishes its state at start
constexpr auto kPollInterval = 2ms;

std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Several test processes may write orders into one control directory, each counting seq from 1;
// the token keeps their ids apart. The clock is mixed in because random_device may give the same
// values on each run on some platforms.
std::string NewToken() {
    std::random_device device;
    std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                           static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
    std::ostringstream text;
    text << std::hex << random();
    return text.str();
}

using State = std::map<std::string, std::string, std::less<>>;

}  // namespace

// The state behind SimProcess in both modes. For a started simulator child is set and controlDir
// equals portDir; for an attached one child stays null and the directories come from the
// environment. Set and Require throw unless running is true.
struct SimProcess::Impl {
    bool attached = false;
    bool running = false;
    std::string error;
    int com = 0;
    std::string device;
    std::string portDir;
    fs::path controlDir;
    SimLaunch::Child* child = nullptr;
    std::string token = NewToken();
    unsigned long long seq = 0;

    fs::path File(const std::string& suffix) const {
        return controlDir / ("sim-COM" + std::to_string(com) + suffix);
    }

    // A missing file gives an empty map: Attach and Set then poll again, while Require throws. The
    // split is at the first '=', so "a=b=c" gives key a with value b=c, and of a repeated key the
    // last line counts.
    State ReadState() const {
        State state;
        std::ifstream in(File(".state"));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto eq = line.find('=');
            if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return state;
    }

    std::string Require(std::string_view key) const {
        if (!running) throw std::runtime_error("transmitter-sim is not serving: " + error);
        const State state = ReadState();
        const auto it = state.find(key);
        if (it == state.end())
            throw std::runtime_error("transmitter-sim state " + File(".state").string() +
                                     " has no " + std::string(key));
        return it->second;
    }

    void Attach();
};

void SimProcess::Impl::Attach() {
    attached = true;
    std::string number = Getenv("RS485_TEST_SIM_COM");
    // "COM7" and "7" both give 7. stoi throws on text that does not start with a number and on one
    // out of range, which the catch turns into error.
    if (number.rfind("COM", 0) == 0) number.erase(0, 3);
    try {
        com = std::stoi(number);
    } catch (const std::exception&) {
        error = "RS485_TEST_SIM_COM=\"" + Getenv("RS485_TEST_SIM_COM") + "\" is no port number";
        return;
    }
    controlDir = Getenv("RS485_TEST_SIM_DIR");
    if (controlDir.empty()) {
        error = "RS485_TEST_SIM_COM is set but RS485_TEST_SIM_DIR (its control directory) is not";
        return;
    }
    portDir = Getenv("RS485_PORT_DIR");
    if (portDir.empty()) portDir = controlDir.string();

    const auto deadline = Clock::now() + kAttachTimeout;
    for (;;) {
        const State state = ReadState();
        // A state file with no device, or an empty one, counts as a simulator that is not up yet,
        // and the loop reads again.
        if (const auto it = state.find("device"); it != state.end() && !it->second.empty()) {
            device = it->second;
            break;
        }
        if (Clock::now() >= deadline) {
            error = "no simulator state in " + File(".state").string();
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    running = true;
}

// A simulator that cannot be started or attached to does not throw here: the reason goes to
// error() and ok() is false, so callers check ok() first. A non-empty RS485_TEST_SIM_COM selects
// attaching, and then comNumber and extraArgs in options have no effect.
SimProcess::SimProcess(SimOptions options) : impl_(new Impl) {
    if (!Getenv("RS485_TEST_SIM_COM").empty()) {
        impl_->Attach();
        if (impl_->running) {
            // A shared simulator carries what earlier test programs left: start clean.
            try {
                Set("reset", "all");
                Set("slave", std::to_string(options.slave));
            } catch (const std::exception& e) {
                impl_->error = e.what();
                impl_->running = false;
            }
        }
        return;
    }
    SimLaunch::Started started = SimLaunch::Start(options);
    if (started.child == nullptr) {
        impl_->error = started.error;
        return;
    }
    impl_->child = started.child;
    impl_->com = options.comNumber;
    impl_->device = started.devicePath;
    impl_->portDir = started.portDir;
    impl_->controlDir = started.portDir;
    impl_->running = true;
}

SimProcess::~SimProcess() {
    SimLaunch::Release(impl_->child);
    delete impl_;
}

bool SimProcess::ok() const { return impl_->running && impl_->error.empty(); }
std::string SimProcess::error() const { return impl_->error; }
bool SimProcess::attached() const { return impl_->attached; }
int SimProcess::comNumber() const { return impl_->com; }
std::string SimProcess::devicePath() const { return impl_->device; }
std::string SimProcess::portDir() const { return impl_->portDir; }

// Returns once the simulator has acknowledged this very order with "ok". Throws when it is not
// serving, on a malformed key or value, on a refusal, when the started process ends, or after
// kAckTimeout.
void SimProcess::Set(std::string_view key, std::string_view value) {
    Impl& d = *impl_;
    if (!d.running) throw std::runtime_error("transmitter-sim is not serving: " + d.error);
    // A line break in key or value would add lines of its own to the order, such as an early
    // "end", and '=' in the key would blur where the value starts. '=' in the value is allowed.
    if (key.empty() || key.find_first_of("=\r\n") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument("bad control line " + std::string(key) + "=" +
                                    std::string(value));

    // The order is one file of its own, complete once its "end" line is in:
    // nothing is renamed, which Wine does not always manage while the
    // simulator works in the same directory.
    const std::string id = d.token + "-" + std::to_string(++d.seq);
    const fs::path order = d.File(".control." + id);
    {
        // Binary mode keeps "\n" as it stands on Windows too, and the inner scope closes the file
        // before the wait begins.
        std::ofstream out(order, std::ios::binary | std::ios::trunc);
        out << "seq=" << id << "\n" << key << "=" << value << "\nend\n";
        if (!out.flush()) throw std::runtime_error("cannot write " + order.string());
    }

    const auto deadline = Clock::now() + kAckTimeout;
    // Takes the order back, so that it is not left lying for the simulator after the caller was
    // told it failed. A failed removal is ignored, to report the first reason.
    const auto give_up = [&](const std::string& why) {
        std::error_code ec;
        fs::remove(order, ec);
        throw std::runtime_error("transmitter-sim " + std::string(key) + "=" + std::string(value) +
                                 ": " + why);
    };
    for (;;) {
        const State state = d.ReadState();
        // ack may still name an earlier order or one from another process; the loop passes over
        // those and reads the state again.
        if (const auto ack = state.find("ack"); ack != state.end() && ack->second == id) {
            const auto result = state.find("ack_result");
            if (result == state.end() || result->second != "ok")
                throw std::runtime_error("transmitter-sim refused " + std::string(key) + "=" +
                                         std::string(value) + ": " +
                                         (result == state.end() ? "?" : result->second));
            return;
        }
        // Checked after the state, so an acknowledgement written just before the process ended
        // still counts. An attached simulator has no child to ask, so its end shows up as the
        // timeout below.
        if (d.child != nullptr && !SimLaunch::Alive(d.child)) {
            d.running = false;
            d.error = "transmitter-sim ended";
            give_up(d.error);
        }
        if (Clock::now() >= deadline) give_up("no acknowledgement in time");
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::int32_t SimProcess::Register(int reg) {
    // Register 5 is the state's key "reg.5", read from the file anew on each call; a missing key
    // throws in Require.
    return std::stoi(impl_->Require("reg." + std::to_string(reg)));
}

std::int64_t SimProcess::Counter(std::string_view name) { return std::stoll(impl_->Require(name)); }

std::vector<std::string> SimProcess::RequestLog() {
    std::vector<std::string> lines;
    std::ifstream in(impl_->File(".log"), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Start of the line being cut out: "a\nb\nc" yields a and b, and c is left out until its line
    // end is written.
    std::size_t start = 0;
    // Complete lines only: the simulator may be writing the next one.
    for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

void SimProcess::Stop() {
    if (impl_->attached) return;  // shared with the other tests: a test that needs Stop skips
    // The Child and its directory stay until the destructor, so RequestLog can still read the log,
    // while Set, Register and Counter throw from now on.
    SimLaunch::Stop(impl_->child);
    impl_->running = false;
    impl_->error = "stopped";
}

}  // namespace TestSupport
