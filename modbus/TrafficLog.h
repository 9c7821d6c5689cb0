// The traffic history of the window's exchanges: one record per request with
// its answer, time, origin, duration and cause, kept in a ring of the last
// kTrafficCapacity exchanges, with counters by cause, the exchange times and
// listeners. Memory only. Its texts (causes, tool tips, exports) are in
// TrafficTexts.h. Plain C++, no toolkit.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modbus/MasterExchange.h"
#include "serial/LineSettings.h"

namespace Modbus {

inline constexpr std::size_t kTrafficCapacity = 10'000;

// Where the window's polls come from; the buttons name themselves. Origins
// are kept as their Chinese source texts and translated where shown.
inline constexpr std::string_view kPollOrigin = "轮询";
// The device search's probes and the reads of the devices it finds.
inline constexpr std::string_view kSearchOrigin = "设备搜索";

struct TrafficEntry {
    std::uint64_t sequence = 0;                    // 1 for the first exchange after a clear
    std::chrono::system_clock::time_point time{};  // when the request went out
    std::string origin;                            // the button or the poll
    std::uint8_t slave = 0;                        // request[0]
    std::uint8_t function = 0;                     // request[1]
    std::vector<std::uint8_t> request;
    std::vector<std::uint8_t> response;     // every byte read
    std::chrono::microseconds duration{0};  // request handed over .. answer read
    Outcome cause = Outcome::NoAnswer;
    std::uint8_t exceptionCode = 0;  // Outcome::Exception
    std::size_t expectedLength = 0;  // of the answer, 0 when unknown
    // The request's echo, read ahead of the answer (empty: none was read), and
    // whether this exchange recognised it (echo mode Auto: expected from now on).
    std::vector<std::uint8_t> echo;
    bool echoFound = false;
    // The line settings the exchange was made at (the device search probes
    // at other rates and parities than the polls); baud 0 when unknown.
    std::uint32_t baud = 0;
    SerialPort::Parity parity = SerialPort::Parity::None;

    bool ok() const { return cause == Outcome::Answered || cause == Outcome::Sent; }
};

// The record of an exchange made with Modbus::Exchange (the device search and
// the command-line tool's exchange), for a caller that reports it to a history:
// its outcome is the cause, the answer its response.
TrafficEntry RecordOf(std::span<const std::uint8_t> request, const ExchangeReport& report,
                      std::chrono::system_clock::time_point time,
                      std::chrono::microseconds duration, std::string_view origin);

// Times one exchange for its record: made just before the request goes out,
// Record gives the exchange's record with that time and the time taken since.
class ExchangeClock {
  public:
    TrafficEntry Record(std::span<const std::uint8_t> request, const ExchangeReport& report,
                        std::string_view origin) const;

  private:
    std::chrono::system_clock::time_point time_ = std::chrono::system_clock::now();
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct ExchangeTimes {
    std::size_t count = 0;  // exchanges the figures are over; all zero when 0
    std::chrono::microseconds min{0};
    std::chrono::microseconds median{0};  // the lower middle for an even count
    std::chrono::microseconds max{0};
};

// The durations of the records a log holds, in order, so that their minimum,
// median and maximum are at hand at once whatever their number (a record in,
// the oldest out: each in logarithmic time).
class SortedDurations {
  public:
    SortedDurations() = default;
    SortedDurations(const SortedDurations& other);
    SortedDurations& operator=(const SortedDurations& other);

    void Insert(std::chrono::microseconds duration);
    // One duration equal to this one leaves (it must be held).
    void Erase(std::chrono::microseconds duration);
    void Clear();
    // All zero when empty; the median the lower middle for an even count.
    ExchangeTimes Times() const;

  private:
    // Moves middle_ to the lower middle.
    void Settle();
    std::multiset<std::chrono::microseconds> sorted_;
    std::multiset<std::chrono::microseconds>::const_iterator middle_;
    std::size_t middleIndex_ = 0;  // middle_'s place in sorted_
};

class TrafficLog {
  public:
    using Listener = std::function<void(const TrafficEntry&)>;

    explicit TrafficLog(std::size_t capacity = kTrafficCapacity);

    // Stores a record (its sequence number is set here), dropping the oldest
    // one when the ring is full, and tells the listeners.
    const TrafficEntry& Append(TrafficEntry record);
    // Forgets every record and zeroes the counters.
    void Clear();

    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return ring_.size(); }
    // 0 is the oldest record held, Size() - 1 the newest.
    const TrafficEntry& At(std::size_t index) const;
    const TrafficEntry* Last() const { return size_ == 0 ? nullptr : &At(size_ - 1); }
    // The record with this sequence number; nullptr once the ring has dropped
    // it (or after a clear). Sequence numbers in the ring are consecutive.
    const TrafficEntry* Find(std::uint64_t sequence) const;

    // Since the last clear, also of records the ring has dropped since.
    std::uint64_t Total() const { return total_; }
    std::uint64_t Count(Outcome cause) const { return counts_[static_cast<std::size_t>(cause)]; }
    std::uint64_t Failures() const;
    // Counts every Append since construction; a clear does not reset it, so a
    // caller can tell whether an exchange reported across a clear.
    std::uint64_t Appends() const { return appends_; }
    // Over the records held.
    ExchangeTimes Times() const;

    // Indices (as for At) of the records held, oldest first; failures only on request.
    std::vector<std::size_t> Select(bool failuresOnly) const;

    // A listener runs after each Append with the record stored, and its clear
    // function (if any) after each Clear. The id removes it again.
    int AddListener(Listener onAppend, std::function<void()> onClear = {});
    void RemoveListener(int id);

  private:
    std::vector<TrafficEntry> ring_;
    std::size_t head_ = 0;  // where the oldest record is
    std::size_t size_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t nextSequence_ = 1;
    std::uint64_t appends_ = 0;
    std::array<std::uint64_t, kOutcomeCount> counts_{};
    SortedDurations durations_;  // of the records held
    struct Entry {
        int id;
        Listener append;
        std::function<void()> clear;
    };
    std::vector<Entry> listeners_;
    int nextListener_ = 1;
};

// The history the window's exchanges report to (HartDll::Transact appends).
TrafficLog& WindowTraffic();

// The origin recorded with the window's exchanges: set by the window around
// each handler; the previous origin comes back when the scope ends.
std::string_view CurrentOrigin();
class OriginScope {
  public:
    explicit OriginScope(std::string_view origin);
    ~OriginScope();
    OriginScope(const OriginScope&) = delete;
    OriginScope& operator=(const OriginScope&) = delete;

  private:
    std::string previous_;
};

}  // namespace Modbus
