#include "Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace Sim {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxBurst = 4096;
constexpr auto kControlPollWithInotify = 100ms;
constexpr auto kControlPollWithout = 20ms;
constexpr auto kStuckWrite = 2s;  // nobody reads the terminal: give the answer up

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

std::string TimeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

timespec ToTimespec(Clock::duration wait) {
    if (wait < Clock::duration::zero()) wait = Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return ts;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Bytes a device sends that the tool cannot read: at other line settings than
// the tool's, or on top of another device's answer. Fixed, so that a test sees
// the same garbage each run. It never makes a frame with a fitting CRC: the
// CRC is affine, so changing every byte of an n-byte frame alike moves its
// check by an amount that depends on n alone, and for no frame length is that
// amount nil. Nor does the first byte keep the device's address.
std::uint8_t Garbled(std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ 0xA5); }

Simulator::Simulator(Config config) : config_(std::move(config)), line_(config_.line) {
    for (const Config& one : DeviceConfigs(config_)) {
        devices_.push_back(std::make_unique<Device>(one));
        answers_.emplace_back();
        absent_.push_back(false);
        ++made_;
    }
}

Simulator::~Simulator() {
    RemoveFiles();
    for (int fd : {signalFd_, inotifyFd_, logFd_}) {
        if (fd >= 0) ::close(fd);
    }
}

bool Simulator::Start(std::string& error) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    signalFd_ = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) {
        error = std::string("signalfd: ") + std::strerror(errno);
        return false;
    }

    for (auto& device : devices_) {
        if (!device->Init(error)) return false;
    }

    std::error_code ec;
    std::filesystem::create_directories(config_.controlDir, ec);
    if (!std::filesystem::is_directory(config_.controlDir, ec)) {
        error =
            "control directory " + config_.controlDir + " is not a directory and cannot be made";
        return false;
    }
    if (!config_.logFile.empty()) {
        logFd_ = ::open(config_.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logFd_ < 0) {
            error = "log " + config_.logFile + ": " + std::strerror(errno);
            return false;
        }
    }
    if (tcp() ? !listener_.Open(config_, error) : !port_.Open(config_, error)) return false;

    // Not "COM7.state": Windows takes COM7 with any extension for the device.
    const std::string name = "sim-COM" + std::to_string(config_.comNumber);
    controlName_ = name + ".control";
    controlPath_ = (std::filesystem::path(config_.controlDir) / controlName_).string();
    statePath_ = (std::filesystem::path(config_.controlDir) / (name + ".state")).string();
    // Leftovers of an earlier run are no orders for this one.
    std::error_code listError;
    for (std::filesystem::directory_iterator it(config_.controlDir, listError), end;
         !listError && it != end; it.increment(listError)) {
        if (IsControlName(it->path().filename().string())) ::unlink(it->path().c_str());
    }

    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ >= 0 && ::inotify_add_watch(inotifyFd_, config_.controlDir.c_str(),
                                               IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(inotifyFd_);
        inotifyFd_ = -1;  // polling alone still works, only slower
    }
    PublishState();
    return true;
}

int Simulator::Run() {
    lastControlPoll_ = Clock::now();
    std::vector<std::uint8_t> burst;
    for (;;) {
        // A descriptor of -1 (no inotify, no connection, no listener) is not waited on.
        pollfd fds[4] = {{signalFd_, POLLIN, 0},
                         {LineFd(), POLLIN, 0},
                         {inotifyFd_, POLLIN, 0},
                         {listener_.listenFd(), POLLIN, 0}};
        const timespec wait = ToTimespec(NextWake());
        if (::ppoll(fds, 4, &wait, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "transmitter-sim: poll: %s\n", std::strerror(errno));
            return 2;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            [[maybe_unused]] const ssize_t n = ::read(signalFd_, &info, sizeof info);
            return 0;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            burst.clear();
            const bool usable = ReadBurst(burst);
            if (listener_.gateway()) {
                for (const auto& frame : listener_.TakeRequests(burst)) HandleBurst(frame);
            } else if (!burst.empty()) {
                // The adapter hears its own transmission: the echo comes ahead of any answer.
                if (line_.echo) (void)Deliver(burst);
                HandleBurst(burst);
            }
            if (!usable) {
                std::fprintf(stderr, "transmitter-sim: %s is no longer usable\n",
                             port_.devicePath().c_str());
                return 2;
            }
        }
        if (inotifyFd_ >= 0 && (fds[2].revents & POLLIN) != 0) DrainInotify();
        if ((fds[3].revents & POLLIN) != 0) {
            listener_.Accept();
            PublishState();
        }
        if (Clock::now() - lastControlPoll_ >=
            (inotifyFd_ >= 0 ? kControlPollWithInotify : kControlPollWithout))
            CheckControl();
        if (pulled_) {
            // The far end goes away: the user's side reads EIO from now on (a
            // connection is closed, nothing listens any more).
            port_.Close();
            listener_.Close();
            return 0;
        }
        PumpAnswers();
        PumpLine();
        if (failed_) return 2;
    }
}

Clock::duration Simulator::NextWake() const {
    const auto now = Clock::now();
    Clock::duration wait = (inotifyFd_ >= 0 ? kControlPollWithInotify : kControlPollWithout) -
                           (now - lastControlPoll_);
    for (const Answer& answer : answers_) {
        if (!answer.active) continue;
        Clock::time_point next;
        if (!answer.started) {
            next = answer.sendAt;
        } else {
            // Byte k goes out once it would have been fully on the wire, k + 1
            // byte times after the start; a blocked write retries soon.
            next = std::max(answer.startedAt + answer.byteTime * static_cast<long>(answer.sent + 1),
                            now + 1ms);
        }
        wait = std::min(wait, next - now);
    }
    if (!chunk_.empty()) wait = std::min(wait, chunkDue_ - now);
    if (noisePending_) wait = std::min(wait, noiseAt_ - now);
    return std::clamp<Clock::duration>(wait, Clock::duration::zero(), 1s);
}

bool Simulator::Busy() const {
    // Bytes the latency timer still holds are an answer not yet in.
    if (!chunk_.empty()) return true;
    return std::any_of(answers_.begin(), answers_.end(),
                       [](const Answer& answer) { return answer.active; });
}

namespace {

Clock::duration ByteTimeAt(double baud, bool parity) {
    if (baud <= 0) baud = 9600;
    const double bits = 1 + 8 + (parity ? 1 : 0) + 1;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bits / baud));
}

}  // namespace

Clock::duration Simulator::ByteTime() const {
    const LineSettings line = port_.CurrentLineSettings();
    if (line.known && line.baud > 0) {
        const double bits = 1 + line.dataBits + (line.parity == 'n' ? 0 : 1) + 1;
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(bits / line.baud));
    }
    const Device& device = *devices_.front();
    return ByteTimeAt(LineRateOfIndex(device.liveBaudIndex()), device.parity() != 'n');
}

bool Simulator::LineFits(const Device& device) const {
    // Over TCP the device server's serial side runs at the device's settings.
    return tcp() || device.anyLineSettings() ||
           port_.CurrentLineSettings().Matches(LineRateOfIndex(device.liveBaudIndex()),
                                               device.parity());
}

Clock::duration Simulator::ByteTimeOf(const Device& device) const {
    if (LineFits(device)) return ByteTime();
    return ByteTimeAt(LineRateOfIndex(device.liveBaudIndex()), device.parity() != 'n');
}

bool Simulator::ReadBurst(std::vector<std::uint8_t>& burst) {
    // RTU frames end with a silence: collect until the line stays quiet for a
    // few character times (at least 2 ms; a terminal delivers a write at once).
    // A gateway's frames carry their length: no silence to wait for.
    const auto gap = listener_.gateway() ? Clock::duration::zero() : FrameGap();
    std::uint8_t buffer[kMaxBurst];
    for (;;) {
        const ssize_t n = ::read(LineFd(), buffer, kMaxBurst - burst.size());
        if (n > 0) {
            if (burst.empty()) burstStart_ = Clock::now();
            burst.insert(burst.end(), buffer, buffer + n);
            if (burst.size() >= kMaxBurst) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) {
            if (!tcp()) return false;  // EIO: the terminal is gone
            // The tool closed its connection: the server listens on.
            listener_.CloseClient();
            PublishState();
            return true;
        }
        if (burst.empty() || gap == Clock::duration::zero()) return true;
        pollfd fd{LineFd(), POLLIN, 0};
        const timespec wait = ToTimespec(gap);
        if (::ppoll(&fd, 1, &wait, nullptr) <= 0) return true;
    }
}

Clock::duration Simulator::FrameGap() const {
    return std::clamp<Clock::duration>(ByteTime() * 7 / 2, 2ms, 20ms);
}

void Simulator::HandleBurst(std::span<const std::uint8_t> burst) {
    const auto now = Clock::now();
    // A terminal delivers the request at once; a real line takes its wire time.
    answerNotBefore_ = config_.paceRequests
                           ? burstStart_ + ByteTime() * static_cast<long>(burst.size()) + FrameGap()
                           : Clock::time_point{};
    // On a bus every device hears the request; each decides for itself.
    for (std::size_t i = 0; i < devices_.size(); ++i) HandleBurstAt(i, burst, now);
    PublishState();
}

void Simulator::HandleBurstAt(std::size_t index, std::span<const std::uint8_t> burst,
                              Clock::time_point now) {
    if (absent_[index]) return;  // not on the line
    Device& device = *devices_[index];
    const Answer& answer = answers_[index];  // Schedule() below fills it
    const std::string who =
        devices_.size() > 1 ? "device " + std::to_string(index + 1) + ": " : std::string();
    if (answer.active) {
        ++counters_.requests;
        ++counters_.overlaps;
        Log(burst, who +
                       "arrived while the previous request was still being answered: overlap, "
                       "dropped");
        return;
    }
    const LineSettings line = port_.CurrentLineSettings();
    const int rate = LineRateOfIndex(device.liveBaudIndex());
    if (!LineFits(device)) {
        ++counters_.requests;
        ++counters_.ignored;
        Log(burst, who + "line settings " + line.ToString() + " differ from the device's " +
                       (rate > 0 ? std::to_string(rate)
                                 : "(baud index " + std::to_string(device.liveBaudIndex()) + ")") +
                       " " + device.parity() + " 8: ignored");
        return;
    }
    for (const Responder::Frame& frame : device.responder().Receive(burst)) {
        ++counters_.requests;
        if (answer.active) {
            ++counters_.overlaps;
            Log(frame.bytes, who +
                                 "arrived while the previous request was still being answered: "
                                 "overlap, dropped");
            continue;
        }
        if (frame.rc < 0) {
            ++counters_.badRequests;
            Log(frame.bytes,
                who + std::string("rejected by libmodbus: ") + modbus_strerror(frame.error));
            continue;
        }
        if (frame.rc == 0) {
            ++counters_.ignored;
            Log(frame.bytes, who + "for slave " +
                                 std::to_string(frame.bytes.empty() ? 0 : frame.bytes[0]) +
                                 ", not " + std::to_string(device.liveSlave()) + ": ignored");
            continue;
        }
        Decision decision = device.Handle(frame, now);
        if (decision.broadcast) ++counters_.broadcasts;
        std::string what = who + decision.what;
        if (decision.answer.empty()) {
            if (!decision.broadcast) what += "; no answer";
            device.ApplyLiveSettings();
        } else {
            ++counters_.answered;
            what += "; answer " + Hex(decision.answer);
            if (decision.delayMs > 0) what += " after " + std::to_string(decision.delayMs) + " ms";
            Schedule(index, std::move(decision.answer), decision.delayMs);
        }
        Log(frame.bytes, what);
    }
}

void Simulator::Schedule(std::size_t index, std::vector<std::uint8_t> bytes, int delayMs) {
    if (listener_.gateway()) {
        bytes = listener_.Wrap(bytes);
        if (bytes.empty()) {
            Log({}, "a gateway forwards no broken answer: none sent");
            return;
        }
    }
    Answer& answer = answers_[index];
    answer = Answer{};
    answer.active = true;
    answer.bytes = std::move(bytes);
    delayMs += line_.turnaroundMs;
    // A byte the line loses: the middle one, so the answer neither starts nor
    // ends as it should.
    ++answersSent_;
    bool lose = line_.dropEvery > 0 && answersSent_ % line_.dropEvery == 0;
    if (line_.loseIn > 0 && --line_.loseIn == 0) lose = true;
    if (lose && !answer.bytes.empty()) {
        answer.bytes.erase(answer.bytes.begin() + static_cast<long>(answer.bytes.size() / 2));
        Log({}, "the line loses a byte of the next answer");
    }
    answer.sendAt = std::max(Clock::now(), answerNotBefore_) + std::chrono::milliseconds(delayMs);
    // Two answers on the line at once collide. Both are planned from the same
    // request here, so their times on the wire are known in advance.
    const Device& device = *devices_[index];
    const auto endOf = [this](const Answer& one, const Device& by) {
        const auto start = one.started ? one.startedAt : one.sendAt;
        return start + ByteTimeOf(by) * static_cast<long>(one.bytes.size());
    };
    const auto end = endOf(answer, device);
    for (std::size_t other = 0; other < answers_.size(); ++other) {
        Answer& them = answers_[other];
        if (other == index || !them.active) continue;
        const auto theirStart = them.started ? them.startedAt : them.sendAt;
        if (theirStart < end && answer.sendAt < endOf(them, *devices_[other])) {
            them.collided = true;
            answer.collided = true;
            Log({}, "answers of devices " + std::to_string(other + 1) + " and " +
                        std::to_string(index + 1) + " overlap on the line: both garbled");
        }
    }
    PumpAnswer(index);
}

void Simulator::PumpAnswers() {
    for (std::size_t i = 0; i < answers_.size(); ++i) PumpAnswer(i);
}

void Simulator::PumpAnswer(std::size_t index) {
    Answer& answer = answers_[index];
    Device& device = *devices_[index];
    if (!answer.active) return;
    const auto now = Clock::now();
    if (!answer.started) {
        if (now < answer.sendAt) return;
        answer.started = true;
        answer.startedAt = answer.lastProgress = now;
        // Over TCP the device server sends the answer in one piece.
        answer.byteTime = device.pacing() && !tcp() ? ByteTimeOf(device) : Clock::duration::zero();
    }
    const std::size_t total = answer.bytes.size();
    // On a real line the master has a byte only after its stop bit: write each
    // byte when it would be complete, so the answer ends when its last byte is in.
    std::size_t due = total;
    if (answer.byteTime > Clock::duration::zero()) {
        due = std::min<std::size_t>(
            total, static_cast<std::size_t>((now - answer.startedAt) / answer.byteTime));
    }
    // What the tool receives is the device's answer only while its own line
    // settings fit the device's, as they are when the bytes go out: a tool
    // that has reopened the line at another rate or parity since the request
    // (a search at its next setting) reads them as garbage, as a real UART does.
    const bool fits = LineFits(device);
    const bool garble = answer.collided || !fits;
    if (tcp() && LineFd() < 0) due = answer.sent = total;  // nobody connected: nobody hears it
    while (answer.sent < due) {
        std::vector<std::uint8_t> chunk(answer.bytes.begin() + static_cast<long>(answer.sent),
                                        answer.bytes.begin() + static_cast<long>(due));
        if (garble) std::transform(chunk.begin(), chunk.end(), chunk.begin(), Garbled);
        const ssize_t n = Deliver(chunk);
        if (n > 0) {
            answer.sent += static_cast<std::size_t>(n);
            answer.lastProgress = now;
            // The tool changed the line between the look above and the write:
            // those bytes were not received at its new settings either.
            if (fits && !tcp() && line_.latencyMs <= 0 && !LineFits(device)) {
                port_.DiscardInput();
                Log({}, "the line settings changed as the answer went out: bytes discarded");
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            if (!tcp()) {
                failed_ = true;
            } else {
                listener_.CloseClient();  // the connection broke: the answer goes nowhere
                answer.sent = total;
            }
        }
        break;
    }
    bool done = answer.sent == total;
    if (!done && answer.sent < total && now - answer.lastProgress > kStuckWrite) {
        Log({}, "nobody reads the line: " + std::to_string(total - answer.sent) +
                    " bytes of the answer dropped");
        done = true;
    }
    if (done) {
        answer.active = false;
        if (line_.noiseAfterMs > 0) {
            noisePending_ = true;
            noiseAt_ = now + std::chrono::milliseconds(line_.noiseAfterMs);
        }
        device.ApplyLiveSettings();
        PublishState();
    }
}

ssize_t Simulator::Deliver(std::span<const std::uint8_t> bytes) {
    if (line_.latencyMs <= 0 && chunk_.empty())
        return ::write(LineFd(), bytes.data(), bytes.size());
    if (chunk_.empty()) chunkDue_ = Clock::now() + std::chrono::milliseconds(line_.latencyMs);
    chunk_.insert(chunk_.end(), bytes.begin(), bytes.end());
    // The adapter's buffer full: handed over at once (62 bytes, as FTDI's).
    if (chunk_.size() >= 62) chunkDue_ = Clock::now();
    PumpLine();
    return static_cast<ssize_t>(bytes.size());
}

void Simulator::PumpLine() {
    const auto now = Clock::now();
    if (noisePending_ && now >= noiseAt_) {
        noisePending_ = false;
        static constexpr std::uint8_t kNoise[] = {0x00, 0xFF, 0x7E};
        Log({}, "noise between frames: 00 FF 7E");
        (void)Deliver(kNoise);
    }
    if (LineFd() < 0) chunk_.clear();  // nobody connected: nobody hears it
    const bool held = !chunk_.empty();
    while (!chunk_.empty() && now >= chunkDue_) {
        const ssize_t n = ::write(LineFd(), chunk_.data(), chunk_.size());
        if (n > 0) {
            chunk_.erase(chunk_.begin(), chunk_.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            if (!tcp()) {
                failed_ = true;
            } else {
                listener_.CloseClient();  // the connection broke: the rest goes nowhere
                chunk_.clear();
            }
        }
        chunkDue_ = now + 1ms;  // the terminal is full: soon again
        break;
    }
    if (held && chunk_.empty() && !Busy()) PublishState();  // the last answer is in
}

namespace {

// An order file sim-COM<n>.control.<id> is complete once its last line is "end".
bool Complete(const std::string& content) {
    std::string_view text = content;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const auto start = text.find_last_of("\r\n");
    return text.substr(start == std::string_view::npos ? 0 : start + 1) == "end";
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

bool Simulator::IsControlName(const std::string& name) const {
    return name == controlName_ ||
           (name.size() > controlName_.size() + 1 &&
            name.compare(0, controlName_.size() + 1, controlName_ + ".") == 0 &&
            name != controlName_ + ".taken");
}

void Simulator::DrainInotify() {
    alignas(inotify_event) char buffer[4096];
    bool ours = false;
    for (;;) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && IsControlName(event->name)) ours = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (ours) CheckControl();
}

// Orders come as files, so that they work from anywhere that can write a file
// (a Windows test under Wine too) and the client never renames or rewrites one:
//   sim-COM<n>.control        whole at once (echo key=value > ...): claimed by rename
//   sim-COM<n>.control.<id>   written by a client; taken once it ends with "end"
void Simulator::CheckControl() {
    namespace fs = std::filesystem;
    lastControlPoll_ = Clock::now();
    struct Order {
        fs::file_time_type time;
        std::string path;
    };
    std::vector<Order> orders;
    std::error_code ec;
    for (fs::directory_iterator it(config_.controlDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!IsControlName(it->path().filename().string())) continue;
        std::error_code timeError;
        orders.push_back({fs::last_write_time(it->path(), timeError), it->path().string()});
    }
    std::sort(orders.begin(), orders.end(), [](const Order& a, const Order& b) {
        return a.time != b.time ? a.time < b.time : a.path < b.path;
    });
    for (const Order& order : orders) {
        std::string content;
        if (order.path == controlPath_) {
            const std::string taken = controlPath_ + ".taken";
            if (::rename(controlPath_.c_str(), taken.c_str()) != 0) continue;
            content = ReadWhole(taken);
            ::unlink(taken.c_str());
        } else {
            content = ReadWhole(order.path);
            if (!Complete(content)) {
                // Still being written; one left half-written by a client that died is dropped.
                std::error_code timeError;
                const auto age =
                    fs::file_time_type::clock::now() - fs::last_write_time(order.path, timeError);
                if (!timeError && age > std::chrono::seconds(30)) ::unlink(order.path.c_str());
                continue;
            }
            ::unlink(order.path.c_str());
        }
        ApplyOrder(content);
    }
}

void Simulator::ApplyOrder(const std::string& content) {
    std::istringstream lines(content);
    std::string seq;
    std::vector<std::string> refused;
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line == "end") continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            refused.push_back(line + ": no key=value");
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "seq") {
            seq = value;
        } else if (key == "pull" && value == "now") {
            pulled_ = true;
        } else if (key == "drop" && value == "now" && tcp()) {
            listener_.CloseClient();
        } else if (key == "next" || key == "add") {
            if (std::string why = StreamOrder(key, value); !why.empty()) refused.push_back(why);
        } else if (key == "reset" && (value == "counters" || value == "all")) {
            counters_ = Counters{};
            if (value == "all") {
                for (auto& device : devices_) device->Reset();
                line_ = config_.line;
            }
        } else if (key.starts_with("line_")) {
            std::string why;
            if (!line_.Set(key, value, why)) refused.push_back(why);
            if (key == "line_drop_every") answersSent_ = 0;  // counted from this order on
        } else if (key.starts_with("at.")) {
            // at.A.KEY=V: the device at address A of the bus.
            const auto dot = key.find('.', 3);
            const auto address =
                dot == std::string::npos ? std::nullopt : ParseNumber(key.substr(3, dot - 3));
            Device* device = nullptr;
            for (auto& one : devices_)
                if (address && one->liveSlave() == *address) device = one.get();
            if (device == nullptr) {
                refused.push_back(line + ": no device at that address");
            } else if (std::string why = device->Control(key.substr(dot + 1), value, Clock::now());
                       !why.empty()) {
                refused.push_back(why);
            }
        } else if (std::string why = first().Control(key, value, Clock::now()); !why.empty()) {
            refused.push_back(why);
        }
    }
    lastAck_ = seq;
    lastAckResult_ = "ok";
    if (!refused.empty()) {
        lastAckResult_.clear();
        for (const auto& why : refused)
            lastAckResult_ += (lastAckResult_.empty() ? "" : "; ") + why;
    }
    PublishState();
}

std::string Simulator::StreamOrder(const std::string& key, const std::string& value) {
    if (key == "next" && value == "none") {
        absent_.back() = true;
        answers_.back() = Answer{};  // an answer under way goes with it
        return {};
    }
    std::string why;
    const auto entry = BusDevice::Parse(value, why);
    if (!entry) return key + "=" + value + ": " + why;
    // A new transmitter at its delivered settings: the start values, its own
    // fault, and a reading of its own (1000 + its number on the stream).
    Config one = config_;
    one.devices.clear();
    one.slave = entry->slave;
    one.baudIndex = entry->baudIndex;
    one.parity = entry->parity;
    if (entry->fault) one.fault = *entry->fault;
    one.fixedValue = 1000 + made_ + 1;
    auto device = std::make_unique<Device>(one);
    if (!device->Init(why)) return key + "=" + value + ": " + why;
    ++made_;
    if (key == "next") {
        devices_.back() = std::move(device);
        answers_.back() = Answer{};
        absent_.back() = false;
    } else {
        devices_.push_back(std::move(device));
        answers_.emplace_back();
        absent_.push_back(false);
    }
    return {};
}

void Simulator::PublishState() {
    std::string state;
    state += "pid=" + std::to_string(::getpid()) + "\n";
    state += "com=" + std::to_string(config_.comNumber) + "\n";
    state += "device=" + devicePath() + "\n";
    if (tcp()) {
        state += "tcp_port=" + std::to_string(listener_.port()) + "\n";
        state += std::string("connected=") + (listener_.clientFd() >= 0 ? "1" : "0") + "\n";
    }
    state += "ack=" + lastAck_ + "\n";
    state += "ack_result=" + lastAckResult_ + "\n";
    state += std::string("busy=") + (Busy() ? "1" : "0") + "\n";
    state += "devices=" + std::to_string(devices_.size()) + "\n";
    state += first().StateLines(Clock::now());
    state += line_.StateLines();
    // Each device on the line, numbered from 1 in the order they came.
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const std::string dev = "dev." + std::to_string(i + 1) + ".";
        Device& device = *devices_[i];
        state += dev + "present=" + (absent_[i] ? "0" : "1") + "\n";
        state += dev + "slave=" + std::to_string(device.liveSlave()) + "\n";
        state += dev + "baud_index=" + std::to_string(device.liveBaudIndex()) + "\n";
        for (int reg = Reg::kAddress; reg <= Reg::kRangeHigh; ++reg)
            state += dev + "reg." + std::to_string(reg) + "=" +
                     std::to_string(device.Register(reg, Clock::now())) + "\n";
    }
    state += "requests=" + std::to_string(counters_.requests) + "\n";
    state += "answered=" + std::to_string(counters_.answered) + "\n";
    state += "ignored=" + std::to_string(counters_.ignored) + "\n";
    state += "broadcasts=" + std::to_string(counters_.broadcasts) + "\n";
    state += "overlaps=" + std::to_string(counters_.overlaps) + "\n";
    state += "bad_requests=" + std::to_string(counters_.badRequests) + "\n";

    // Readers see the old file or the new one, never half of one.
    const std::string temp = statePath_ + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const bool written = WriteAll(fd, state);
    ::close(fd);
    if (written) ::rename(temp.c_str(), statePath_.c_str());
}

void Simulator::Log(std::span<const std::uint8_t> bytes, const std::string& what) {
    if (logFd_ < 0) return;
    // One write per line: a reader never sees a line in pieces.
    WriteAll(logFd_, TimeStamp() + "  " + (bytes.empty() ? std::string("-") : Hex(bytes)) +
                         "  => " + what + "\n");
}

void Simulator::RemoveFiles() {
    port_.Close();
    listener_.Close();
    if (statePath_.empty()) return;
    for (const std::string& path :
         {statePath_, statePath_ + ".tmp", controlPath_, controlPath_ + ".taken"})
        ::unlink(path.c_str());
}

}  // namespace Sim
