/*
 * Keeps the history of exchanges in a ring of fixed size, with counters, sorted durations and
 * listeners beside it. An ExchangeClock or RecordOf turns a report into a record; Append numbers
 * it, stores it over the oldest one when the ring is full, and then calls the listeners. The
 * sorted durations follow the ring record by record, so their figures cover what is held, while
 * the counters run on from the last clear. The current origin is a separate process-wide string
 * that OriginScope sets and restores.
 */
#include "modbus/TrafficLog.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "serial/Connection.h"

namespace Modbus {

namespace {

std::string& Origin() {
    static std::string origin;
    return origin;
}

}  // namespace

TrafficEntry RecordOf(std::span<const std::uint8_t> request, const ExchangeReport& report,
                      std::chrono::system_clock::time_point time,
                      std::chrono::microseconds duration, std::string_view origin) {
    TrafficEntry record;
    record.time = time;
    record.origin = origin;
    // A request of fewer than two bytes still makes a record, with 0 for what it lacks.
    record.slave = request.empty() ? 0 : request[0];
    record.function = request.size() < 2 ? 0 : request[1];
    record.request.assign(request.begin(), request.end());
    record.response = report.answer;
    record.duration = duration;
    record.cause = report.outcome;
    // A code left in the report under any other outcome does not reach the history.
    record.exceptionCode = report.outcome == Outcome::Exception ? report.exceptionCode : 0;
    record.expectedLength = report.expectedLength;
    record.echo = report.echo;
    record.echoFound = report.echoFound;
    // The line settings are asked for now, not when the request went out, so make the record
    // before the line is changed.
    const SerialPort::LineParameters line = SerialPort::Connection::HeldLine();
    record.baud = line.baud;
    record.parity = line.parity;
    return record;
}

TrafficEntry ExchangeClock::Record(std::span<const std::uint8_t> request,
                                   const ExchangeReport& report, std::string_view origin) const {
    // The duration comes from the steady clock because the wall clock can be set during an
    // exchange; the wall time only dates the record.
    const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start_);
    return RecordOf(request, report, time_, duration, origin);
}

// An iterator copied from the other set would still point into that set, so the copy finds its own
// middle by index. For an empty set, index 0 gives end().
SortedDurations::SortedDurations(const SortedDurations& other)
    : sorted_(other.sorted_), middleIndex_(other.middleIndex_) {
    middle_ = std::next(sorted_.begin(), static_cast<std::ptrdiff_t>(middleIndex_));
}

SortedDurations& SortedDurations::operator=(const SortedDurations& other) {
    if (this != &other) {
        sorted_ = other.sorted_;
        middleIndex_ = other.middleIndex_;
        middle_ = std::next(sorted_.begin(), static_cast<std::ptrdiff_t>(middleIndex_));
    }
    return *this;
}

void SortedDurations::Insert(std::chrono::microseconds duration) {
    const bool before = !sorted_.empty() && duration < *middle_;
    // An equal duration goes after those held, so after the middle.
    const auto at = sorted_.insert(duration);
    if (sorted_.size() == 1) {
        middle_ = at;
        middleIndex_ = 0;
        return;
    }
    // The middle element has moved up one place. Inserting 3 into 5, 7, 9 takes the 7 from index 1
    // to 2; Settle then steps back to the 5, the lower middle of four.
    if (before) ++middleIndex_;
    Settle();
}

void SortedDurations::Erase(std::chrono::microseconds duration) {
    if (sorted_.empty()) return;
    if (duration < *middle_) {
        // Erasing through find removes one element; erasing by value would remove all equal
        // durations.
        sorted_.erase(sorted_.find(duration));
        --middleIndex_;
    } else if (*middle_ < duration) {
        sorted_.erase(sorted_.find(duration));
    } else {
        // The middle itself leaves; the one after it takes its place (there
        // is one: the lower middle is the last only of a single duration).
        const auto next = std::next(middle_);
        sorted_.erase(middle_);
        // The index stays as it is, because the successor slides into the vacated place.
        middle_ = next;
        if (sorted_.empty()) {
            middleIndex_ = 0;
            return;
        }
    }
    Settle();
}

void SortedDurations::Clear() {
    sorted_.clear();
    // From here middle_ must not be read until Insert sets it again with the first duration.
    middleIndex_ = 0;
}

void SortedDurations::Settle() {
    // Needs a non-empty set, or the subtraction would wrap. Five durations give index 2, four give
    // index 1. After a single insertion or removal the middle is at most one step away.
    const std::size_t target = (sorted_.size() - 1) / 2;
    for (; middleIndex_ < target; ++middleIndex_) ++middle_;
    for (; middleIndex_ > target; --middleIndex_) --middle_;
}

ExchangeTimes SortedDurations::Times() const {
    ExchangeTimes times;
    if (sorted_.empty()) return times;
    times.count = sorted_.size();
    times.min = *sorted_.begin();
    times.median = *middle_;
    times.max = *sorted_.rbegin();
    return times;
}

// A capacity of 0 becomes 1, so the modulo by the ring's size has no zero divisor.
TrafficLog::TrafficLog(std::size_t capacity) : ring_(capacity == 0 ? 1 : capacity) {}

const TrafficEntry& TrafficLog::Append(TrafficEntry record) {
    record.sequence = nextSequence_++;
    ++appends_;
    ++total_;
    ++counts_[static_cast<std::size_t>(record.cause)];
    std::size_t slot = 0;
    if (size_ < ring_.size()) {
        slot = (head_ + size_) % ring_.size();
        ++size_;
    } else {
        // Full: the oldest goes, its slot takes the newest.
        slot = head_;
        head_ = (head_ + 1) % ring_.size();
        // Has to happen before the slot is overwritten below, while the old duration can still be
        // read from it.
        durations_.Erase(ring_[slot].duration);
    }
    durations_.Insert(record.duration);
    TrafficEntry& stored = ring_[slot];
    // Assigning element by element keeps the slot's buffers, so a full ring
    // stops allocating for frames no longer than those it held.
    stored.sequence = record.sequence;
    stored.time = record.time;
    stored.origin.assign(record.origin);
    stored.slave = record.slave;
    stored.function = record.function;
    stored.request.assign(record.request.begin(), record.request.end());
    stored.response.assign(record.response.begin(), record.response.end());
    stored.duration = record.duration;
    stored.cause = record.cause;
    stored.exceptionCode = record.exceptionCode;
    stored.expectedLength = record.expectedLength;
    stored.echo.assign(record.echo.begin(), record.echo.end());
    stored.echoFound = record.echoFound;
    stored.baud = record.baud;
    stored.parity = record.parity;
    // A listener may remove itself: walk a copy.
    const auto listeners = listeners_;
    for (const Entry& entry : listeners)
        if (entry.append) entry.append(stored);
    // The reference is to the ring's slot, so it shows another record once the ring has come round
    // to it.
    return stored;
}

void TrafficLog::Clear() {
    // The slots keep their old contents, hidden by the size of 0. Listeners stay registered and
    // are told once everything is reset.
    head_ = 0;
    size_ = 0;
    total_ = 0;
    nextSequence_ = 1;
    counts_.fill(0);
    durations_.Clear();
    const auto listeners = listeners_;
    for (const Entry& entry : listeners)
        if (entry.clear) entry.clear();
}

const TrafficEntry& TrafficLog::At(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("TrafficLog::At");
    return ring_[(head_ + index) % ring_.size()];
}

const TrafficEntry* TrafficLog::Find(std::uint64_t sequence) const {
    if (size_ == 0) return nullptr;
    const std::uint64_t first = At(0).sequence;
    // The first test keeps the unsigned subtraction from wrapping. With sequences 5 to 7 held, 6
    // gives index 1, and 8 gives 3, which is refused.
    if (sequence < first || sequence - first >= size_) return nullptr;
    return &At(static_cast<std::size_t>(sequence - first));
}

std::uint64_t TrafficLog::Failures() const {
    // Append raises the total together with one cause counter, so this cannot fall below zero.
    return total_ - Count(Outcome::Answered) - Count(Outcome::Sent);
}

ExchangeTimes TrafficLog::Times() const { return durations_.Times(); }

std::vector<std::size_t> TrafficLog::Select(bool failuresOnly) const {
    std::vector<std::size_t> indices;
    indices.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i)
        if (!failuresOnly || !At(i).ok()) indices.push_back(i);
    return indices;
}

int TrafficLog::AddListener(Listener onAppend, std::function<void()> onClear) {
    // Ids are not reused after a removal, so an old id cannot remove a newer listener.
    const int id = nextListener_++;
    listeners_.push_back({id, std::move(onAppend), std::move(onClear)});
    return id;
}

void TrafficLog::RemoveListener(int id) {
    std::erase_if(listeners_, [id](const Entry& entry) { return entry.id == id; });
}

TrafficLog& WindowTraffic() {
    static TrafficLog log;
    return log;
}

std::string_view CurrentOrigin() { return Origin(); }

// The previous origin is copied before the new one is set, so nested scopes unwind correctly as
// long as they end in reverse order.
OriginScope::OriginScope(std::string_view origin) : previous_(Origin()) { Origin() = origin; }

OriginScope::~OriginScope() { Origin() = std::move(previous_); }

}  // namespace Modbus
