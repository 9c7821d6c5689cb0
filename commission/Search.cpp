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

    // The time left is the wire time of the probes still to come, scaled by
    // how the probes so far compared with their wire time.
    microseconds expectedTotal{0};
    for (const LineSetting& setting : order)
        expectedTotal +=
            ProbeWait(setting, kSettingsQuantity, options.margin) * static_cast<long>(perSetting);
    microseconds expectedDone{0};
    const auto report = [&](const LineSetting& setting) {
        if (!callbacks.progress) return;
        progress.setting = setting;
        const auto elapsed = std::chrono::duration_cast<microseconds>(Clock::now() - start);
        const double scale =
            expectedDone.count() > 0
                ? static_cast<double>(elapsed.count()) / static_cast<double>(expectedDone.count())
                : 1.0;
        const double left = static_cast<double>((expectedTotal - expectedDone).count()) * scale;
        progress.left = milliseconds(static_cast<long>(left / 1000.0));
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
        const microseconds onePerProbe = ProbeWait(setting, kSettingsQuantity, options.margin);
        if (cancelled()) {
            summary.cancelled = true;
            break;
        }
        if (!line.Configure(setting)) {
            summary.refused.push_back(setting);
            progress.done += perSetting;
            expectedDone += onePerProbe * static_cast<long>(perSetting);
            report(setting);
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
                expectedDone += onePerProbe;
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
            report(setting);
            if (stop) break;
        }
    }
    summary.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    return summary;
}

}  // namespace Commission
