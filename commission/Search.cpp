#include "commission/Search.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "modbus/Codec.h"

namespace Commission {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int kSettingsStart = 0;  // register 0: address, 1: baud index
constexpr int kSettingsQuantity = 2;
constexpr int kTriesPerProbe = 2;  // a spoiled or garbled probe is tried once more
constexpr milliseconds kLongestLateWait{2000};

struct Probe {
    int address = 0;
    microseconds extra{0};  // on top of the wire wait: for a device seen answering late
};

// A well-formed answer to a probe of some address: CRC, function 3 with the
// byte count of 1 or 2 registers and the length it gives, or its exception.
bool IsProbeAnswer(const std::vector<std::uint8_t>& answer) {
    if (answer.size() < 5) return false;
    if (!Modbus::CrcMatches(answer)) return false;
    if (answer[1] == (Modbus::kReadHoldingRegisters | Modbus::kExceptionFlag))
        return answer.size() == Modbus::kExceptionLength;
    return answer[1] == Modbus::kReadHoldingRegisters && (answer[2] == 2 || answer[2] == 4) &&
           answer.size() == 5U + answer[2];
}

// Garbled answers at a setting mostly come from a device at the same rate
// with another parity (many read a frame whatever its parity bit), or at a
// neighbouring rate: the settings still to come are reordered to try those
// first, keeping their order otherwise.
void PromoteNeighbours(std::vector<LineSetting>& order, std::size_t at) {
    const std::uint32_t baud = order[at].baud;
    const auto index =
        std::find(std::begin(kBaudRates), std::end(kBaudRates), baud) - std::begin(kBaudRates);
    const auto rank = [&](const LineSetting& setting) {
        if (setting.baud == baud) return 0;
        const auto other = std::find(std::begin(kBaudRates), std::end(kBaudRates), setting.baud) -
                           std::begin(kBaudRates);
        return other == index - 1 || other == index + 1 ? 1 : 2;
    };
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(at + 1), order.end(),
                     [&](const LineSetting& a, const LineSetting& b) { return rank(a) < rank(b); });
}

milliseconds CeilMs(microseconds time) { return std::chrono::ceil<milliseconds>(time); }

// The progress and the estimate of the time left, from the probes measured
// so far: at a rate measured already, the mean time its probes took (second
// tries, drains and reads of devices found included); at a rate not measured
// yet, its wire wait plus the mean time the probes so far took beyond theirs;
// before any measurement, the wire waits.
class Estimate {
  public:
    Estimate(const std::vector<LineSetting>& order, std::size_t perSetting, milliseconds margin,
             const std::function<void(const Progress&)>& report)
        : order_(order), perSetting_(perSetting), margin_(margin), report_(report) {
        progress_.total = order.size() * perSetting;
    }

    // A sweep of order[at] begins now.
    void Begin(std::size_t at) {
        at_ = at;
        doneHere_ = 0;
        since_ = Clock::now();
    }
    // The setting was refused: its probes count as done, untimed.
    void Skip(const LineSetting& setting) {
        progress_.done += perSetting_;
        at_ += 1;
        doneHere_ = 0;
        since_ = Clock::now();
        Report(setting);
    }
    // First tries done at the setting being swept.
    void Count(std::size_t probes) {
        progress_.done += probes;
        doneHere_ += probes;
    }
    // The sweep of the current setting is over: its probes and time are measured.
    void Finish(const LineSetting& setting) {
        if (doneHere_ > 0) Add(finished_, setting, doneHere_, Spent());
    }

    void Report(const LineSetting& setting) {
        if (!report_) return;
        progress_.setting = setting;
        progress_.left = Left();
        report_(progress_);
    }

  private:
    struct Measured {
        std::size_t probes = 0;
        microseconds spent{0};
        microseconds wire{0};
    };

    microseconds Spent() const {
        return std::chrono::duration_cast<microseconds>(Clock::now() - since_);
    }
    microseconds Wire(const LineSetting& setting) const {
        return ProbeWait(setting, kSettingsQuantity, margin_);
    }
    void Add(std::map<std::uint32_t, Measured>& rates, const LineSetting& setting,
             std::size_t probes, microseconds spent) const {
        Measured& rate = rates[setting.baud];
        rate.probes += probes;
        rate.spent += spent;
        rate.wire += Wire(setting) * static_cast<long>(probes);
    }

    milliseconds Left() const {
        std::map<std::uint32_t, Measured> rates = finished_;
        if (doneHere_ > 0 && at_ < order_.size()) Add(rates, order_[at_], doneHere_, Spent());
        Measured all;
        for (const auto& [baud, rate] : rates) {
            all.probes += rate.probes;
            all.spent += rate.spent;
            all.wire += rate.wire;
        }
        const double beyond =
            all.probes == 0 ? 0.0
                            : std::max(0.0, static_cast<double>((all.spent - all.wire).count()) /
                                                static_cast<double>(all.probes));
        double left = 0;
        for (std::size_t i = at_; i < order_.size(); ++i) {
            const std::size_t probes =
                i == at_ ? perSetting_ - std::min(doneHere_, perSetting_) : perSetting_;
            const auto rate = rates.find(order_[i].baud);
            const double each = rate != rates.end() && rate->second.probes > 0
                                    ? static_cast<double>(rate->second.spent.count()) /
                                          static_cast<double>(rate->second.probes)
                                    : static_cast<double>(Wire(order_[i]).count()) + beyond;
            left += each * static_cast<double>(probes);
        }
        return milliseconds(static_cast<long long>(left / 1000.0));
    }

    const std::vector<LineSetting>& order_;
    std::size_t perSetting_;
    milliseconds margin_;
    const std::function<void(const Progress&)>& report_;
    Progress progress_;
    std::size_t at_ = 0;
    std::size_t doneHere_ = 0;  // first tries at order_[at_]
    Clock::time_point since_ = Clock::now();
    std::map<std::uint32_t, Measured> finished_;
};

// One setting's sweep: the probes still to send and what was seen at it.
struct SettingSweep {
    std::size_t at = 0;  // the setting's place in the order
    LineSetting setting;
    microseconds onePerProbe{0};  // the wire wait of a probe of both registers
    std::deque<Probe> queue;
    std::map<int, Clock::time_point> sentAt;
    std::map<int, int> tries;
    std::set<int> foundHere;
    bool promoted = false;
};

// A probe as it went out.
struct SentProbe {
    Probe probe;
    int tried = 0;  // earlier tries of this address at this setting
    int quantity = kSettingsQuantity;
    microseconds wait{0};
    Clock::time_point sent;  // the request handed over
};

class Searcher {
  public:
    Searcher(SearchLine& line, const SearchOptions& options, const SearchCallbacks& callbacks,
             const std::atomic<bool>* cancel)
        : line_(line),
          options_(options),
          callbacks_(callbacks),
          cancel_(cancel),
          start_(Clock::now()),
          addresses_(Addresses(options)),
          order_(SettingOrder(options)),
          estimate_(order_, addresses_.size(), options.margin, callbacks.progress) {}

    SearchSummary Run() {
        // The line's waits give way to the cancel too; it is the caller's again after.
        line_.WatchCancel(cancel_);
        struct Unwatch {
            SearchLine& line;
            ~Unwatch() { line.WatchCancel(nullptr); }
        } unwatch{line_};

        for (std::size_t at = 0; at < order_.size() && !stop_; ++at) SweepSetting(at);
        summary_.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start_);
        return std::move(summary_);
    }

  private:
    // The addresses in the order probed at every setting: the current one first.
    static std::vector<int> Addresses(const SearchOptions& options) {
        std::vector<int> addresses = options.addresses;
        if (addresses.empty()) {
            for (int a = 1; a <= 247; ++a) addresses.push_back(a);
        }
        const auto current = std::find(addresses.begin(), addresses.end(), options.currentAddress);
        if (current != addresses.end()) std::rotate(addresses.begin(), current, current + 1);
        return addresses;
    }

    bool Cancelled() const { return cancel_ != nullptr && cancel_->load(); }

    void StopCancelled() {
        summary_.cancelled = true;
        stop_ = true;
    }

    // Every address at one setting, second tries and the re-probes of late
    // answers included, unless the search ends first.
    void SweepSetting(std::size_t at) {
        const LineSetting setting = order_[at];
        const microseconds onePerProbe = ProbeWait(setting, kSettingsQuantity, options_.margin);
        if (Cancelled()) {
            StopCancelled();
            return;
        }
        estimate_.Begin(at);
        if (!line_.Configure(setting)) {
            summary_.refused.push_back(setting);
            estimate_.Skip(setting);
            return;
        }
        SettingSweep here;
        here.at = at;
        here.setting = setting;
        here.onePerProbe = onePerProbe;
        for (const int address : addresses_) here.queue.push_back({address, microseconds{0}});
        while (!here.queue.empty() && !stop_) ProbeNext(here);
        estimate_.Finish(setting);
    }

    // Sends the next probe of the sweep and takes its answer.
    void ProbeNext(SettingSweep& here) {
        if (Cancelled()) {
            StopCancelled();
            return;
        }
        SentProbe probe;
        probe.probe = here.queue.front();
        here.queue.pop_front();
        const int address = probe.probe.address;
        probe.tried = here.tries[address]++;

        // The same address twice in a row: read another quantity, so that a
        // late answer to the last probe has the wrong byte count for this one.
        probe.quantity =
            address == lastAddress_ && lastQuantity_ == kSettingsQuantity ? 1 : kSettingsQuantity;
        std::array<std::uint8_t, 8> request{};
        if (Modbus::BuildReadRequest(request, address, kSettingsStart, probe.quantity) == 0) {
            return;  // an address no request can carry
        }
        probe.wait = ProbeWait(here.setting, probe.quantity, options_.margin) + probe.probe.extra;
        const Modbus::ExchangeTimeouts timeouts{
            static_cast<std::int32_t>(CeilMs(probe.wait).count()),
            Modbus::InterCharTimeoutMs(here.setting.baud)};
        const Clock::time_point before = Clock::now();
        const Modbus::ExchangeReport answer = line_.Exchange(request, timeouts);
        probe.sent = before + answer.sendTime;
        // Cancelled meanwhile: an answer that came is still a device
        // found; anything else ends here, with no draining and no retry.
        const bool cancelledNow = answer.cancelled || Cancelled();
        if (cancelledNow) StopCancelled();
        ++summary_.probes;
        lastAddress_ = address;
        lastQuantity_ = probe.quantity;
        here.sentAt[address] = probe.sent;
        if (probe.tried == 0) estimate_.Count(1);

        bool again = false;  // this probe was spoiled: try it once more
        microseconds againExtra = probe.probe.extra;
        switch (answer.outcome) {
            case Modbus::Outcome::Answered:
            case Modbus::Outcome::Exception:
                Record(here, probe, answer);
                break;
            case Modbus::Outcome::NoAnswer:
            case Modbus::Outcome::Sent:
                break;
            case Modbus::Outcome::PortClosed:
            case Modbus::Outcome::SendFailed:
                summary_.lineLost = true;
                stop_ = true;
                break;
            case Modbus::Outcome::BadEcho:
            case Modbus::Outcome::Echoed:
                // The rest of the echo and any answer behind it are drained.
                // On a line that has echoed before, a missing or different
                // echo is a glitch (a late echo of the last probe, a lost
                // byte): tried once more. Else the echo setting does not fit
                // the adapter, at every address alike: no second try.
                ++summary_.echoFailures;
                if (cancelledNow) break;
                DrainSpoiled(line_, here.setting, options_.margin);
                again = answer.outcome == Modbus::Outcome::BadEcho && answer.echoKnown;
                break;
            case Modbus::Outcome::OtherSlave:
            case Modbus::Outcome::WrongFunction:
            case Modbus::Outcome::BadCrc:
            case Modbus::Outcome::ShortAnswer:
                if (cancelledNow) break;
                again = true;
                againExtra = Spoiled(here, probe, answer);
                break;
        }
        if (again && probe.tried + 1 < kTriesPerProbe) here.queue.push_front({address, againExtra});
        estimate_.Report(here.setting);
    }

    // A device answered the probe (or refused it with an exception).
    void Record(SettingSweep& here, const SentProbe& probe, const Modbus::ExchangeReport& answer) {
        Found found;
        found.address = probe.probe.address;
        found.setting = here.setting;
        found.exception = answer.outcome == Modbus::Outcome::Exception;
        found.exceptionCode = answer.exceptionCode;
        if (!found.exception) {
            found.registers.resize(static_cast<std::size_t>(probe.quantity));
            (void)Modbus::DecodeReadResponse(answer.answer, probe.quantity, found.registers);
        }
        found.answerAt = probe.sent + answer.lastByte;
        here.foundHere.insert(found.address);
        summary_.found.push_back(found);
        if (callbacks_.found) callbacks_.found(found);
        if (options_.stopAfter != 0 && summary_.found.size() >= options_.stopAfter) stop_ = true;
    }

    // The answer was none to this probe: a garbled one, or a late one to an
    // earlier probe. Drains the line; returns the extra wait of the probe's
    // second try.
    microseconds Spoiled(SettingSweep& here, const SentProbe& probe,
                         const Modbus::ExchangeReport& answer) {
        DrainSpoiled(line_, here.setting, options_.margin);
        if (!IsProbeAnswer(answer.answer)) {
            ++summary_.garbled;
            if (probe.tried + 1 >= kTriesPerProbe)
                summary_.collisions.push_back({probe.probe.address, here.setting});
            if (!here.promoted) {
                PromoteNeighbours(order_, here.at);
                here.promoted = true;
            }
            return probe.probe.extra;
        }
        // A well-formed answer, but not to this probe: a late one.
        ++summary_.lateAnswers;
        const int from = answer.answer[0];
        if (from == probe.probe.address) {
            // Its own late answer to the last probe (the other quantity): try
            // again, waiting longer.
            return probe.wait;
        }
        const auto earlier = here.sentAt.find(from);
        if (earlier != here.sentAt.end() && here.foundHere.count(from) == 0 &&
            here.tries[from] < kTriesPerProbe) {
            const auto lateness = std::chrono::duration_cast<microseconds>(
                probe.sent + answer.firstByte - earlier->second);
            here.queue.push_back(
                {from, std::min<microseconds>(lateness + options_.margin, kLongestLateWait)});
        }
        return probe.probe.extra;
    }

    SearchLine& line_;
    const SearchOptions& options_;
    const SearchCallbacks& callbacks_;
    const std::atomic<bool>* cancel_;
    const Clock::time_point start_;
    const std::vector<int> addresses_;
    std::vector<LineSetting> order_;  // the settings still to come may be reordered
    Estimate estimate_;
    SearchSummary summary_;
    int lastAddress_ = -1;
    int lastQuantity_ = 0;
    bool stop_ = false;
};

}  // namespace

SearchSummary Search(SearchLine& line, const SearchOptions& options,
                     const SearchCallbacks& callbacks, const std::atomic<bool>* cancel) {
    return Searcher(line, options, callbacks, cancel).Run();
}

}  // namespace Commission
