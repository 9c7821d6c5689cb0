// The traffic history under load: 100,000 exchanges appended to the ring of
// 10,000, time per entry and heap held, beside an unbounded list of the same
// records (the reference, measured in the same run). Heap bytes are counted by
// this program's own operator new/delete.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/BenchSupport.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"

namespace {
long long heldBytes = 0;
}  // namespace

// These operators pair malloc with free themselves; once inlined, GCC takes
// the pair for a new matched with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    heldBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    heldBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

Modbus::TrafficEntry PollRecord(int i) {
    Modbus::TrafficEntry r;
    r.time = std::chrono::system_clock::now();
    r.origin = i % 50 == 0 ? "读取（仪表信息）" : "轮询";
    r.slave = 1;
    r.function = 3;
    r.request = {0x01, 0x03, 0x00, 0x02, 0x00, 0x03, 0xA4, 0x0B};
    if (i % 20 != 0)
        r.response = {0x01, 0x03, 0x06, 0x00, 0x05, 0x00, 0x02, 0x30, 0x39, 0x98, 0xA7};
    r.cause = i % 20 == 0 ? Modbus::Outcome::NoAnswer : Modbus::Outcome::Answered;
    r.duration = std::chrono::microseconds(500'000 + i % 7'000);
    return r;
}

}  // namespace

int main() {
    constexpr int kEntries = 100'000;
    std::printf("traffic history: %d appends into a ring of %zu\n", kEntries,
                Modbus::kTrafficCapacity);
    std::printf("%10s  %14s  %14s  %16s  %16s\n", "entries", "ring ns/entry", "list ns/entry",
                "ring heap bytes", "list heap bytes");

    const std::vector<int> checkpoints = {1'000, 10'000, 50'000, kEntries};
    std::vector<double> ringNs;
    std::vector<long long> ringHeld;
    const long long base = heldBytes;
    auto* ring = new Modbus::TrafficLog();
    {
        double total = 0;
        for (int i = 1; i <= kEntries; ++i) {
            Modbus::TrafficEntry a = PollRecord(i);
            const auto t0 = Bench::Clock::now();
            ring->Append(std::move(a));
            total += std::chrono::duration<double, std::nano>(Bench::Clock::now() - t0).count();
            if (std::find(checkpoints.begin(), checkpoints.end(), i) != checkpoints.end()) {
                ringNs.push_back(total / i);
                ringHeld.push_back(heldBytes -
                                   base);  // the record a has gone: only the ring is left
            }
        }
    }
    // The reference: the same records kept in an unbounded list.
    std::vector<double> listNs;
    std::vector<long long> listHeld;
    {
        const long long listBase = heldBytes;
        std::vector<Modbus::TrafficEntry> list;
        double total = 0;
        for (int i = 1; i <= kEntries; ++i) {
            Modbus::TrafficEntry b = PollRecord(i);
            const auto t0 = Bench::Clock::now();
            list.push_back(std::move(b));
            total += std::chrono::duration<double, std::nano>(Bench::Clock::now() - t0).count();
            if (std::find(checkpoints.begin(), checkpoints.end(), i) != checkpoints.end()) {
                listNs.push_back(total / i);
                listHeld.push_back(heldBytes - listBase);
            }
        }
    }
    for (std::size_t k = 0; k < checkpoints.size(); ++k)
        std::printf("%10d  %14.0f  %14.0f  %16lld  %16lld\n", checkpoints[k], ringNs[k], listNs[k],
                    ringHeld[k], listHeld[k]);
    const auto t0 = Bench::Clock::now();
    const Modbus::ExchangeTimes times = ring->Times();
    const double timesMs = Bench::MsSince(t0);
    const auto t1 = Bench::Clock::now();
    const std::string csv = Modbus::ToCsv(*ring, ring->Select(false));
    const double csvMs = Bench::MsSince(t1);
    std::printf(
        "counters and times over the full ring: %.2f ms (median %lld us); CSV of 10,000 rows: "
        "%.1f ms, %zu bytes\n",
        timesMs, static_cast<long long>(times.median.count()), csvMs, csv.size());
    std::printf("goal: the ring's heap stays the same from 10,000 entries on\n");
    delete ring;
    return 0;
}
