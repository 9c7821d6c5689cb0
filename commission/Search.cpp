#include "commission/Search.h"

#include <algorithm>
#include <array>
#include <deque>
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
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    Modbus::Crc16(answer, static_cast<std::int16_t>(answer.size() - 2), lo, hi);
    if (answer[answer.size() - 2] != lo || answer[answer.size() - 1] != hi) return false;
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

// The time left, from the probes measured so far: at a rate measured already,
// the mean time its probes took (second tries, drains and reads of devices
// found included); at a rate not measured yet, its wire wait plus the mean time
// the probes so far took beyond theirs; before any measurement, the wire waits.
class TimeLeft {
  public:
    TimeLeft(std::size_t perSetting, milliseconds margin)
        : perSetting_(perSetting), margin_(margin) {}

    // The probes done at a setting and the time they took, when it is left.
    void Finish(const LineSetting& setting, std::size_t probes, microseconds spent) {
        Add(finished_, setting, probes, spent);
    }

    // With `done` probes of order[at] taking `spent` so far (none: order[at] is
    // still to come, or past the end).
    milliseconds Left(const std::vector<LineSetting>& order, std::size_t at, std::size_t done,
                      microseconds spent) const {
        std::map<std::uint32_t, Measured> rates = finished_;
        if (done > 0) Add(rates, order[at], done, spent);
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
        for (std::size_t i = at; i < order.size(); ++i) {
            const std::size_t probes =
                i == at ? perSetting_ - std::min(done, perSetting_) : perSetting_;
            const auto rate = rates.find(order[i].baud);
            const double each = rate != rates.end() && rate->second.probes > 0
                                    ? static_cast<double>(rate->second.spent.count()) /
                                          static_cast<double>(rate->second.probes)
                                    : static_cast<double>(Wire(order[i]).count()) + beyond;
            left += each * static_cast<double>(probes);
        }
        return milliseconds(static_cast<long long>(left / 1000.0));
    }

  private:
    struct Measured {
        std::size_t probes = 0;
        microseconds spent{0};
        microseconds wire{0};
    };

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

    std::size_t perSetting_;
    milliseconds margin_;
    std::map<std::uint32_t, Measured> finished_;
};

}  // namespace

SearchSummary Search(SearchLine& line, const SearchOptions& options,
                     const SearchCallbacks& callbacks, const std::atomic<bool>* cancel) {
    SearchSummary summary;
    const Clock::time_point start = Clock::now();

    std::vector<int> addresses = options.addresses;
    if (addresses.empty()) {
        for (int a = 1; a <= 247; ++a) addresses.push_back(a);
    }
    const auto current = std::find(addresses.begin(), addresses.end(), options.currentAddress);
    if (current != addresses.end()) std::rotate(addresses.begin(), current, current + 1);

    std::vector<LineSetting> order = SettingOrder(options);
    const std::size_t perSetting = addresses.size();
    Progress progress;
    progress.total = order.size() * perSetting;

    TimeLeft timeLeft(perSetting, options.margin);
    // At `setting`, the probes of order[at] on: `done` of them in since `since`.
    const auto report = [&](const LineSetting& setting, std::size_t at, std::size_t done,
                            Clock::time_point since) {
        if (!callbacks.progress) return;
        progress.setting = setting;
        progress.left = timeLeft.Left(
            order, at, done, std::chrono::duration_cast<microseconds>(Clock::now() - since));
        callbacks.progress(progress);
    };
    const auto cancelled = [&] { return cancel != nullptr && cancel->load(); };
    // The line's waits give way to the cancel too; it is the caller's again after.
    line.WatchCancel(cancel);
    struct Unwatch {
        SearchLine& line;
        ~Unwatch() { line.WatchCancel(nullptr); }
    } unwatch{line};

    int lastAddress = -1;
    int lastQuantity = 0;
    bool stop = false;
    for (std::size_t at = 0; at < order.size() && !stop; ++at) {
        const LineSetting setting = order[at];
        const Clock::time_point settingStart = Clock::now();
        std::size_t doneHere = 0;  // first tries at this setting
        if (cancelled()) {
            summary.cancelled = true;
            break;
        }
        if (!line.Configure(setting)) {
            summary.refused.push_back(setting);
            progress.done += perSetting;
            report(setting, at + 1, 0, Clock::now());  // skipped, not measured
            continue;
        }
        std::deque<Probe> queue;
        for (const int address : addresses) queue.push_back({address, microseconds{0}});
        std::map<int, Clock::time_point> sentAt;  // at this setting
        std::map<int, int> tries;
        std::set<int> foundHere;
        bool promoted = false;
        const milliseconds quiet =
            std::max(milliseconds(2), CeilMs(WireTime(4, setting)));  // an RTU frame gap and more
        const milliseconds drainLimit =
            CeilMs(WireTime(Modbus::kMaxFrameLength, setting)) + options.margin;

        while (!queue.empty()) {
            if (cancelled()) {
                summary.cancelled = true;
                stop = true;
                break;
            }
            const Probe probe = queue.front();
            queue.pop_front();
            const int tried = tries[probe.address]++;

            // The same address twice in a row: read another quantity, so that a
            // late answer to the last probe has the wrong byte count for this one.
            const int quantity = probe.address == lastAddress && lastQuantity == kSettingsQuantity
                                     ? 1
                                     : kSettingsQuantity;
            std::array<std::uint8_t, 8> request{};
            if (Modbus::BuildReadRequest(request, probe.address, kSettingsStart, quantity) == 0) {
                continue;  // an address no request can carry
            }
            const microseconds wait = ProbeWait(setting, quantity, options.margin) + probe.extra;
            const Modbus::ExchangeTimeouts timeouts{static_cast<std::int32_t>(CeilMs(wait).count()),
                                                    Modbus::InterCharTimeoutMs(setting.baud)};
            const Clock::time_point before = Clock::now();
            const Modbus::ExchangeReport answer = line.Exchange(request, timeouts);
            const Clock::time_point sent = before + answer.sendTime;
            // Cancelled meanwhile: an answer that came is still a device
            // found; anything else ends here, with no draining and no retry.
            const bool cancelledNow = answer.cancelled || cancelled();
            if (cancelledNow) {
                summary.cancelled = true;
                stop = true;
            }
            ++summary.probes;
            lastAddress = probe.address;
            lastQuantity = quantity;
            sentAt[probe.address] = sent;
            if (tried == 0) {
                ++progress.done;
                ++doneHere;
            }

            bool again = false;  // this probe was spoiled: try it once more
            microseconds againExtra = probe.extra;
            switch (answer.outcome) {
                case Modbus::Outcome::Answered:
                case Modbus::Outcome::Exception: {
                    Found found;
                    found.address = probe.address;
                    found.setting = setting;
                    found.exception = answer.outcome == Modbus::Outcome::Exception;
                    found.exceptionCode = answer.exceptionCode;
                    if (!found.exception) {
                        found.registers.resize(static_cast<std::size_t>(quantity));
                        (void)Modbus::DecodeReadResponse(answer.answer, quantity, found.registers);
                    }
                    found.answerAt = sent + answer.lastByte;
                    foundHere.insert(probe.address);
                    summary.found.push_back(found);
                    if (callbacks.found) callbacks.found(found);
                    if (options.stopAfter != 0 && summary.found.size() >= options.stopAfter)
                        stop = true;
                    break;
                }
                case Modbus::Outcome::NoAnswer:
                case Modbus::Outcome::Sent:
                    break;
                case Modbus::Outcome::PortClosed:
                case Modbus::Outcome::SendFailed:
                    summary.lineLost = true;
                    stop = true;
                    break;
                case Modbus::Outcome::OtherSlave:
                case Modbus::Outcome::WrongFunction:
                case Modbus::Outcome::BadCrc:
                case Modbus::Outcome::ShortAnswer: {
                    if (cancelledNow) break;
                    line.Drain(quiet, drainLimit);
                    again = true;
                    if (!IsProbeAnswer(answer.answer)) {
                        ++summary.garbled;
                        if (tried + 1 >= kTriesPerProbe)
                            summary.collisions.push_back({probe.address, setting});
                        if (!promoted) {
                            PromoteNeighbours(order, at);
                            promoted = true;
                        }
                        break;
                    }
                    // A well-formed answer, but not to this probe: a late one.
                    ++summary.lateAnswers;
                    const int from = answer.answer[0];
                    const auto earlier = sentAt.find(from);
                    if (from == probe.address) {
                        // Its own late answer to the last probe (the other
                        // quantity): try again, waiting longer.
                        againExtra = wait;
                    } else if (earlier != sentAt.end() && foundHere.count(from) == 0 &&
                               tries[from] < kTriesPerProbe) {
                        const auto lateness = std::chrono::duration_cast<microseconds>(
                            sent + answer.firstByte - earlier->second);
                        queue.push_back({from, std::min<microseconds>(lateness + options.margin,
                                                                      kLongestLateWait)});
                    }
                    break;
                }
            }
            if (again && tried + 1 < kTriesPerProbe) queue.push_front({probe.address, againExtra});
            report(setting, at, doneHere, settingStart);
            if (stop) break;
        }
        timeLeft.Finish(setting, doneHere,
                        std::chrono::duration_cast<microseconds>(Clock::now() - settingStart));
    }
    summary.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    return summary;
}

}  // namespace Commission
