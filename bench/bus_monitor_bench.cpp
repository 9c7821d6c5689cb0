// The bus monitor's figures, each beside its reference measured in the same run:
//  1. the time of one round of N devices at 9600 and 115200 baud on the paced
//     simulator, against the sum of the wire times plus the simulator's
//     turnaround (the median time of the bare exchange over its wire time,
//     measured on the same line just before); goal <= 1.1x;
//  2. the poll log's cost per row: one write(2) alone, and with fdatasync;
//  3. memory and processor time over 24 simulated hours of 32 devices polled
//     every second (an in-memory line answers at once, a clock of its own
//     stamps the polls), with a pulled adapter in it and the log written with
//     size rotation: resident memory at 1 min, 1 h, 6 h, 12 h and 24 h beside
//     the figure at 1 h (the trends full), the processor time per poll as a
//     share of a core at one poll per device per second, and the log's rows
//     against the polls made.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "commission/BusMonitor.h"
#include "commission/FoundDevices.h"
#include "commission/PollLog.h"
#include "commission/PortLine.h"
#include "modbus/Codec.h"
#include "serial/HartDll.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/SimProcess.h"

namespace {

namespace fs = std::filesystem;
using Commission::LineSetting;
using Commission::Parity;
using namespace std::chrono;

double Ms(microseconds time) { return static_cast<double>(time.count()) / 1000.0; }

void CycleTime(int devices, std::uint32_t baud, int com) {
    std::vector<std::string> args;
    for (int a = 1; a <= devices; ++a) {
        args.push_back("--device");
        args.push_back(std::to_string(a) + "@" + std::to_string(baud) + "n");
    }
    TestSupport::SimProcess sim(TestSupport::SimOptions{com, 1, args});
    if (!sim.ok()) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return;
    }
    const LineSetting setting{baud, Parity::None};
    Commission::PortLine line(com);
    if (!line.Configure(setting)) {
        std::fprintf(stderr, "COM%d would not open: %d\n", com, line.lastOpenResult());
        return;
    }

    // The line's own figure beside each round: the bare exchange of the same
    // requests, back to back, measured in turn with the monitor's rounds so
    // that both see the same load of the machine.
    const microseconds wire = Commission::WireTime(Commission::PollRequest(1).size(), setting) +
                              Commission::WireTime(11, setting);  // 3 registers answered
    const auto bareRound = [&] {
        const auto start = Bench::Clock::now();
        for (int a = 1; a <= devices; ++a)
            (void)line.Exchange(Commission::PollRequest(a),
                                {200, Modbus::InterCharTimeoutMs(baud)});
        return Bench::MsSince(start);
    };

    Commission::BusMonitorOptions options;
    for (int a = 1; a <= devices; ++a) options.addresses.push_back(a);
    options.setting = setting;
    options.cycle = milliseconds(0);
    const fs::path dir = fs::temp_directory_path() / ("rs485-bench-bus-" + std::to_string(com));
    fs::create_directories(dir);
    for (const bool logged : {false, true}) {
        Commission::BusMonitor monitor(line, options);
        Commission::PollLog log({dir / "bus.csv", false, 0, true});
        if (logged)
            monitor.SetRowSink([&](const Commission::PollRow& row) { (void)log.Write(row); });
        std::vector<double> rounds;
        std::vector<double> bare;
        for (int i = 0; i < 21; ++i) {
            const double reference = bareRound();
            const auto start = Bench::Clock::now();
            monitor.Round();
            if (i == 0) continue;
            rounds.push_back(Bench::MsSince(start));
            bare.push_back(reference);
        }
        std::uint64_t failures = 0;
        for (const auto& device : monitor.Devices()) failures += device.failures;
        const double round = Bench::Median(rounds);
        const double reference = Bench::Median(bare);
        const double turnaround = reference / devices - Ms(wire);
        std::printf(
            "  %2d devices at %6u%s: round %7.2f ms (p90 %7.2f)  reference %7.2f ms "
            "(wire %.2f + turnaround %.2f per device)  %.3fx  goal <= 1.1x%s\n",
            devices, baud, logged ? ", logged, forced" : "                ", round,
            Bench::Percentile(rounds, 0.9), reference, Ms(wire), turnaround, round / reference,
            failures ? "  (some polls failed)" : "");
    }
    fs::remove_all(dir);
}

void LogCost() {
    const fs::path dir = fs::temp_directory_path() / "rs485-bench-poll-log";
    fs::remove_all(dir);
    fs::create_directories(dir);
    Commission::PollRow row;
    row.time = system_clock::now();
    row.address = 7;
    row.raw = 5012;
    row.decimals = 2;
    row.unit = "kpa";
    row.cause = "answered";
    for (const bool sync : {false, true}) {
        Commission::PollLog log({dir / (sync ? "synced.csv" : "plain.csv"), false, 0, sync});
        constexpr int kRows = 2000;
        std::vector<double> times;
        for (int i = 0; i < kRows; ++i) {
            const auto start = Bench::Clock::now();
            (void)log.Write(row);
            times.push_back(Bench::MsSince(start) * 1000);
        }
        std::printf("  %-24s median %8.1f us  p99 %8.1f us  (%d rows, %s)\n",
                    sync ? "write + fdatasync:" : "write(2) only:", Bench::Median(times),
                    Bench::Percentile(times, 0.99), kRows, dir.c_str());
    }
    fs::remove_all(dir);
}

// Answers at once, as the devices of a bus would: a noisy, drifting value per
// address, address 2 silent, 3 with a bad CRC; the adapter can be pulled.
class MemoryLine : public Commission::SearchLine {
  public:
    bool pulled = false;
    bool Configure(const LineSetting&) override { return !pulled; }
    Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request,
                                    const Modbus::ExchangeTimeouts&) override {
        Modbus::ExchangeReport report;
        if (pulled) return report;  // PortClosed
        const int address = request[0];
        report.outcome = Modbus::Outcome::NoAnswer;
        if (address == 2) return report;
        const auto value =
            static_cast<std::int16_t>(5000 + noise_(random_) + (++polls_ / 1000) % 500);
        report.answer = {static_cast<std::uint8_t>(address),
                         3,
                         6,
                         0,
                         5,
                         0,
                         2,
                         static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8),
                         static_cast<std::uint8_t>(value & 0xFF)};
        std::uint8_t lo = 0, hi = 0;
        Modbus::Crc16(report.answer, static_cast<std::int16_t>(report.answer.size()), lo, hi);
        report.answer.insert(report.answer.end(), {lo, hi});
        report.expectedLength = 11;
        report.outcome = Modbus::Outcome::Answered;
        if (address == 3) {
            report.answer.back() ^= 0xFF;
            report.outcome = Modbus::Outcome::BadCrc;
        }
        return report;
    }
    void Drain(milliseconds, milliseconds) override {}

  private:
    std::mt19937 random_{7};
    std::uniform_int_distribution<int> noise_{-20, 20};
    std::uint64_t polls_ = 0;
};

void Memory() {
    constexpr int kDevices = 32;
    constexpr int kHours = 24;
    MemoryLine line;
    Commission::BusMonitorOptions options;
    for (int a = 1; a <= kDevices; ++a) options.addresses.push_back(a);
    Commission::BusMonitor monitor(line, options);
    auto now = system_clock::now();
    monitor.SetWallClock([&] { return now; });
    const fs::path dir = fs::temp_directory_path() / "rs485-bench-bus-memory";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Without fdatasync here: 2.7 million rows; the cost per row is figure 2.
    Commission::PollLog log({dir / "bus.csv", false, 64 << 20, false});
    std::uint64_t rowErrors = 0;
    std::uint64_t gapRows = 0;
    monitor.SetRowSink([&](const Commission::PollRow& row) {
        if (row.kind != Commission::PollRowKind::Poll) ++gapRows;
        if (!log.Write(row).empty()) ++rowErrors;
    });

    const long startKiB = Bench::RssKiB();
    long hourKiB = 0;
    const double cpuStart = Bench::SelfCpuSeconds();
    const std::vector<int> marks = {60, 3600, 6 * 3600, 12 * 3600, 24 * 3600};
    std::size_t mark = 0;
    std::printf("  start: %ld KiB\n", startKiB);
    for (int second = 1; second <= kHours * 3600; ++second) {
        // The adapter pulled for two minutes at 3 h.
        line.pulled = second >= 3 * 3600 && second < 3 * 3600 + 120;
        monitor.Round();
        now += seconds(1);
        if (second == marks[mark]) {
            const long kib = Bench::RssKiB();
            if (second == 3600) hourKiB = kib;
            std::size_t points = 0;
            for (const auto& device : monitor.Devices()) points += device.trend.Points().size();
            std::printf(
                "  %6.2f h: %7ld KiB (%+ld KiB beside 1 h)  trend points %zu (%zu per device)\n",
                second / 3600.0, kib, hourKiB > 0 ? kib - hourKiB : 0L, points, points / kDevices);
            ++mark;
        }
    }
    const double cpu = Bench::SelfCpuSeconds() - cpuStart;
    const double perPoll = cpu / static_cast<double>(monitor.Polls());
    std::printf(
        "  %llu polls, %.2f s of processor: %.2f us per poll (logged), "
        "%.4f %% of a core for %d devices at 1 s\n",
        static_cast<unsigned long long>(monitor.Polls()), cpu, perPoll * 1e6,
        perPoll * kDevices * 100, kDevices);
    log.Close();
    std::uint64_t rows = 0;
    std::uint64_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        ++files;
        std::ifstream in(entry.path());
        std::string text;
        std::getline(in, text);  // the header
        while (std::getline(in, text)) ++rows;
    }
    std::printf(
        "  log: %llu rows in %llu files = %llu polls + %llu gap rows: %s; %llu write errors\n",
        static_cast<unsigned long long>(rows), static_cast<unsigned long long>(files),
        static_cast<unsigned long long>(monitor.Polls()), static_cast<unsigned long long>(gapRows),
        rows == monitor.Polls() + gapRows ? "all there" : "ROWS MISSING",
        static_cast<unsigned long long>(rowErrors));
    fs::remove_all(dir);
}

}  // namespace

int main() {
    TestSupport::FakeToolkit toolkit;
    HartDll::ResetForTests();
    std::printf(
        "bus monitor: round time on the paced simulator (median of 20 rounds, each beside a bare "
        "round)\n");
    int com = 20;
    for (const std::uint32_t baud : {9600U, 115200U})
        for (const int devices : {8, 32}) CycleTime(devices, baud, com++);
    std::printf("\npoll log: cost per row\n");
    LogCost();
    std::printf("\nbus monitor: 24 simulated hours, 32 devices, one round per simulated second\n");
    Memory();
    return 0;
}
