// Exchange overhead: one monitoring read (ReadRegisters of 3 registers) against
// the simulated transmitter at 9600 baud, timed end to end.
//
// 1. Answer inside the fixed 500 ms wait: the time beyond the wait, beside the
//    answer's own wire time (11 bytes x 10 bits / 9600 = 11.46 ms).
// 2. Answer arriving after the wait (the simulator answers 600 ms late): how
//    long after the answer's last byte the read returns. Goal: within 5 ms.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchSupport.h"
#include "modbus/SysData.h"
#include "modbus/Transaction.h"
#include "serial/HartDll.h"
#include "tests/support/SimProcess.h"

namespace {

constexpr int kSamples = 20;
constexpr double kWireMs = 11.0 * 10.0 / 9600.0 * 1000.0;
constexpr double kGoalMs = 5.0;
constexpr int kLateMs = 600;

std::vector<double> TimeReads(int count, int& failures) {
    std::vector<double> times;
    std::int16_t block[3] = {};
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        const auto start = Bench::Clock::now();
        mSysData::ReadRegisters(1, 2, 3, block, ok);
        const double ms = Bench::MsSince(start);
        if (ok) times.push_back(ms);
        else ++failures;
    }
    return times;
}

}  // namespace

int main() {
    TestSupport::SimProcess sim({7, 1, {}});
    if (!sim.ok()) {
        std::fprintf(stderr, "exchange bench: simulator did not start: %s\n", sim.error().c_str());
        return 1;
    }
    if (!HartDll::OpenComm(7, "9600,n,8,1")) {
        std::fprintf(stderr, "exchange bench: COM7 did not open\n");
        return 1;
    }
    int failures = 0;
    TimeReads(2, failures);  // warm-up
    failures = 0;

    const std::vector<double> inWait = TimeReads(kSamples, failures);
    std::vector<double> overhead;
    for (double t : inWait) overhead.push_back(t - HartDll::kAnswerWaitMs);

    sim.Set("fault", "late:" + std::to_string(kLateMs));
    int lateFailures = 0;
    const std::vector<double> late = TimeReads(kSamples, lateFailures);
    sim.Set("fault", "none");
    std::vector<double> afterLastByte;
    for (double t : late) afterLastByte.push_back(t - kLateMs - kWireMs);
    HartDll::CloseComm();

    const double medOverhead = Bench::Median(overhead);
    const double medAfter = Bench::Median(afterLastByte);
    std::printf("exchange overhead (read of 3 registers at 9600 baud, median of %zu, %d failed)\n",
                overhead.size(), failures);
    std::printf("  answer inside the 500 ms wait: %.2f ms beyond the wait (min %.2f, max %.2f);"
                " wire time %.2f ms; overhead - wire = %.2f ms; goal <= %.0f ms: %s\n",
                medOverhead, Bench::Min(overhead), Bench::Max(overhead), kWireMs,
                medOverhead - kWireMs, kGoalMs, Bench::Verdict(medOverhead - kWireMs <= kGoalMs));
    std::printf("  answer %d ms late (median of %zu, %d failed): read returned %.2f ms after the"
                " last byte (min %.2f, max %.2f); goal <= %.0f ms: %s\n",
                kLateMs, afterLastByte.size(), lateFailures, medAfter, Bench::Min(afterLastByte),
                Bench::Max(afterLastByte), kGoalMs, Bench::Verdict(medAfter <= kGoalMs));
    return 0;
}
