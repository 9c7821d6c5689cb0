// Exchange overhead: one monitoring read (ReadRegisters of 3 registers) against
// the simulated transmitter at 9600 baud, timed end to end.
//
// 1. Answer inside the fixed 500 ms wait: the time beyond the wait, beside the
//    answer's own wire time (11 bytes x 10 bits / 9600 = 11.46 ms).
// 2. Answer arriving after the wait, 600 ms after the request: how long after
//    the answer's last byte the read returns. Goal: within 5 ms. The device is
//    played here on a pseudo-terminal, which knows to the microsecond when it
//    wrote the last byte (the simulator's own lateness is not the tool's).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "modbus/SysData.h"
#include "modbus/Transaction.h"
#include "serial/HartDll.h"
#include "tests/support/Pty.h"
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
        if (ok)
            times.push_back(ms);
        else
            ++failures;
    }
    return times;
}

// Plays the device on a pseudo-terminal: takes the request, answers
// kLateMs after it, byte by byte at the wire's pace, and notes when the last
// byte was written.
std::vector<double> TimeLateReads(int count, int& failures) {
    TestSupport::PtyPair pty;
    TestSupport::PortDir ports;
    std::vector<double> afterLastByte;
    if (!pty.ok()) {
        std::fprintf(stderr, "exchange bench: no pseudo-terminal: %s\n", pty.error().c_str());
        failures = count;
        return afterLastByte;
    }
    ports.Link(7, pty.slavePath());
    if (!HartDll::OpenComm(7, "9600,n,8,1")) {
        failures = count;
        return afterLastByte;
    }
    const std::uint8_t answer[11] = {0x01, 0x03, 0x06, 0x00, 0x05, 0x00,
                                     0x02, 0x30, 0x39, 0x00, 0x00};
    std::uint8_t frame[11];
    std::copy(std::begin(answer), std::end(answer), frame);
    std::uint8_t lo = 0, hi = 0;
    Modbus::Crc16(frame, 9, lo, hi);
    frame[9] = lo;
    frame[10] = hi;
    for (int i = 0; i < count; ++i) {
        std::atomic<std::int64_t> lastByteNs{0};
        std::thread device([&] {
            const auto request = pty.Receive(8, 3000);
            const auto received = Bench::Clock::now();
            if (request.size() != 8) return;
            std::this_thread::sleep_until(received + std::chrono::milliseconds(kLateMs));
            for (std::size_t b = 0; b < sizeof frame; ++b) {
                pty.Send(std::span<const std::uint8_t>(frame + b, 1));
                if (b + 1 < sizeof frame)
                    std::this_thread::sleep_for(std::chrono::microseconds(1042));
            }
            lastByteNs = Bench::Clock::now().time_since_epoch().count();
        });
        std::int16_t block[3] = {};
        bool ok = false;
        mSysData::ReadRegisters(1, 2, 3, block, ok);
        const auto returned = Bench::Clock::now().time_since_epoch().count();
        device.join();
        if (ok && lastByteNs != 0)
            afterLastByte.push_back(static_cast<double>(returned - lastByteNs) / 1e6);
        else
            ++failures;
    }
    HartDll::CloseComm();
    return afterLastByte;
}

}  // namespace

int main() {
    int failures = 0;
    std::vector<double> overhead;
    {
        TestSupport::SimProcess sim({7, 1, {}});
        if (!sim.ok()) {
            std::fprintf(stderr, "exchange bench: simulator did not start: %s\n",
                         sim.error().c_str());
            return 1;
        }
        if (!HartDll::OpenComm(7, "9600,n,8,1")) {
            std::fprintf(stderr, "exchange bench: COM7 did not open\n");
            return 1;
        }
        TimeReads(2, failures);  // warm-up
        failures = 0;
        for (double t : TimeReads(kSamples, failures))
            overhead.push_back(t - HartDll::kAnswerWaitMs);
        HartDll::CloseComm();
    }
    int lateFailures = 0;
    const std::vector<double> afterLastByte = TimeLateReads(kSamples, lateFailures);

    const double medOverhead = Bench::Median(overhead);
    const double medAfter = Bench::Median(afterLastByte);
    std::printf("exchange overhead (read of 3 registers at 9600 baud, median of %zu, %d failed)\n",
                overhead.size(), failures);
    std::printf(
        "  answer inside the 500 ms wait (simulator): %.2f ms beyond the wait (min %.2f, max %.2f);"
        " wire time %.2f ms; overhead - wire = %.2f ms; goal <= %.0f ms: %s\n",
        medOverhead, Bench::Min(overhead), Bench::Max(overhead), kWireMs, medOverhead - kWireMs,
        kGoalMs, Bench::Verdict(medOverhead - kWireMs <= kGoalMs));
    std::printf(
        "  answer %d ms after the request (median of %zu, %d failed): read returned %.3f ms after "
        "the"
        " last byte (min %.3f, max %.3f); goal <= %.0f ms: %s\n",
        kLateMs, afterLastByte.size(), lateFailures, medAfter, Bench::Min(afterLastByte),
        Bench::Max(afterLastByte), kGoalMs, Bench::Verdict(medAfter <= kGoalMs));
    return 0;
}
