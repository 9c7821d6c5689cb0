// Batch commissioning's figures, beside the wire time computed in the same run:
//  1. one device's whole step at 9600 baud on the simulator paced at wire
//     speed (find, target address free, read, write, read back, zero, record),
//     against the sum of its exchanges' wire times, the transmitter's
//     turnaround and the record writing (goal: within 1.2 times);
//  2. a batch of 10 devices end to end, each swapped in by the simulator's
//     stream (add=1@9600n) before its step, the operator's time left out.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "commission/Batch.h"
#include "commission/PortLine.h"
#include "serial/HartDll.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/SimProcess.h"

namespace {

using Commission::LineSetting;
using Commission::Parity;
using namespace std::chrono;

double Ms(microseconds time) { return static_cast<double>(time.count()) / 1000.0; }

struct Exchanged {
    std::size_t requestBytes = 0;
    std::size_t answerBytes = 0;  // the answer read, or the one expected when none came
    bool answered = false;
    double firstByteMs = -1;
    double tookMs = 0;
};

// The port line, keeping each exchange's sizes and timing and each reopen.
class TimedLine : public Commission::PortLine {
  public:
    using PortLine::PortLine;
    bool Configure(const LineSetting& setting) override {
        const auto start = Bench::Clock::now();
        const bool done = PortLine::Configure(setting);
        opensMs += Bench::MsSince(start);
        ++opens;
        return done;
    }
    Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request,
                                    const Modbus::ExchangeTimeouts& timeouts) override {
        const auto start = Bench::Clock::now();
        Modbus::ExchangeReport report = PortLine::Exchange(request, timeouts);
        Exchanged one;
        one.tookMs = Bench::MsSince(start);
        one.requestBytes = request.size();
        one.answered = !report.answer.empty();
        one.answerBytes = one.answered ? report.answer.size() : report.expectedLength;
        one.firstByteMs = one.answered ? Ms(report.firstByte) : -1;
        exchanges.push_back(one);
        return report;
    }
    void Reset() {
        exchanges.clear();
        opens = 0;
        opensMs = 0;
    }
    std::vector<Exchanged> exchanges;
    int opens = 0;
    double opensMs = 0;
};

Commission::BatchProfile Profile() {
    Commission::BatchProfile profile;
    profile.firstAddress = 10;
    profile.baudIndex = 3;  // 9600: the whole step at one rate
    profile.rangeLow = -50;
    profile.rangeHigh = 1600;
    profile.decimals = 1;
    profile.unit = 7;
    profile.zero = true;
    profile.deliveredAddress = 1;
    profile.delivered = {9600, Parity::None};
    return profile;
}

struct StepFigures {
    double wallMs = 0;
    double recordMs = 0;  // from the record stage to the end: record and summary row
    double wireMs = 0;
    double answerWireMs = 0;  // of the answers alone (a pseudo-terminal takes a request at once)
    double turnaroundMs = 0;
    double silenceMs = 0;  // the margin waited at each look nobody answered
    std::size_t exchanges = 0;
    std::size_t silent = 0;
    double opensMs = 0;
    int opens = 0;
    std::vector<double> firstBytesMs;
    bool verified = false;
};

StepFigures Step(Commission::BatchRun& run, TimedLine& line, const LineSetting& setting,
                 milliseconds margin) {
    line.Reset();
    StepFigures figures;
    Commission::BatchCallbacks callbacks;
    Bench::Clock::time_point recordFrom{};
    callbacks.stage = [&](Commission::BatchStage stage) {
        if (stage == Commission::BatchStage::Record) recordFrom = Bench::Clock::now();
    };
    const auto start = Bench::Clock::now();
    const Commission::BatchDevice device = run.Next(callbacks);
    figures.wallMs = Bench::MsSince(start);
    figures.recordMs = recordFrom == Bench::Clock::time_point{} ? 0 : Bench::MsSince(recordFrom);
    figures.verified = device.verified();
    if (!device.verified())
        std::fprintf(stderr, "device %d: %s\n", device.sequence,
                     std::string(Commission::BatchFailureName(device.failure)).c_str());
    // The transmitter starts its answer once the request has been quiet for
    // 3.5 characters (at least 2 ms), as the simulator does.
    const double byteMs = Ms(Commission::WireTime(1, setting));
    const double turnaround = std::max(3.5 * byteMs, 2.0);
    for (const Exchanged& one : line.exchanges) {
        figures.wireMs += Ms(Commission::WireTime(one.requestBytes + one.answerBytes, setting));
        figures.answerWireMs += Ms(Commission::WireTime(one.answerBytes, setting));
        if (one.answered) {
            figures.turnaroundMs += turnaround;
            figures.firstBytesMs.push_back(one.firstByteMs);
        } else {
            figures.silenceMs += static_cast<double>(margin.count());
            ++figures.silent;
        }
    }
    figures.exchanges = line.exchanges.size();
    figures.opens = line.opens;
    figures.opensMs = line.opensMs;
    return figures;
}

std::filesystem::path Folder(const char* name) {
    const auto folder =
        std::filesystem::temp_directory_path() /
        ("rs485-bench-batch-" + std::string(name) + "-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

int main() {
    TestSupport::FakeToolkit toolkit;
    HartDll::ResetForTests();
    const LineSetting setting{9600, Parity::None};
    const milliseconds margin{20};
    Commission::BatchOptions options;
    options.waitForDevice = false;  // each device is there before its step starts
    options.margin = margin;
    options.port = "COM24";
    bool allMet = true;

    std::printf("batch commissioning at 9600 baud on the simulator paced at wire speed\n");
    std::printf("(turnaround margin %lld ms for the looks at a free address)\n\n",
                static_cast<long long>(margin.count()));

    std::printf("1. one device's whole step\n");
    {
        TestSupport::SimProcess sim(TestSupport::SimOptions{24, 1, {"--value", "500"}});
        if (!sim.ok()) {
            std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
            return 1;
        }
        const auto folder = Folder("one");
        TimedLine line(sim.comNumber());
        std::vector<double> ratios;
        StepFigures last;
        // A new device in place of the last one before each step: five steps.
        for (int i = 0; i < 5; ++i) {
            if (i > 0) sim.Set("next", "1@9600n");
            std::filesystem::create_directories(folder / std::to_string(i));
            Commission::BatchRun run(line, Profile(), folder / std::to_string(i), options);
            last = Step(run, line, setting, margin);
            const double budget = last.wireMs + last.turnaroundMs + last.silenceMs + last.recordMs;
            ratios.push_back(last.wallMs / budget);
            allMet = allMet && last.verified;
        }
        line.Close();
        const double budget = last.wireMs + last.turnaroundMs + last.silenceMs + last.recordMs;
        const double ratio = Bench::Median(ratios);
        allMet = allMet && ratio <= 1.2;
        std::printf(
            "   step %.1f ms (the last of 5; %zu exchanges, %zu of them looks nobody "
            "answered)\n",
            last.wallMs, last.exchanges, last.silent);
        std::printf(
            "   parts: wire %.1f ms (answers alone %.1f ms) + turnaround %.1f ms "
            "(3.5 characters per answer) + silence %.1f ms (%zu x %lld ms margin) + "
            "record and summary row %.2f ms = %.1f ms\n",
            last.wireMs, last.answerWireMs, last.turnaroundMs, last.silenceMs, last.silent,
            static_cast<long long>(margin.count()), last.recordMs, budget);
        std::printf(
            "   port reopened %d times, %.2f ms in all; first answer byte median %.2f ms "
            "after the request\n",
            last.opens, last.opensMs, Bench::Median(last.firstBytesMs));
        std::printf("   ratio step / parts: median of 5 %.3f, max %.3f (goal <= 1.2: %s)\n", ratio,
                    Bench::Max(ratios), Bench::Verdict(ratio <= 1.2));
        // A pseudo-terminal takes a request at once, where a line spends its wire time.
        const double spent = last.answerWireMs + last.turnaroundMs + last.silenceMs + last.recordMs;
        std::printf(
            "   (a pseudo-terminal takes each request at once: against the answers' wire "
            "time alone with the rest, %.1f ms, the ratio is %.3f)\n",
            spent, last.wallMs / spent);
        std::filesystem::remove_all(folder);
    }

    std::printf("\n2. a batch of 10 devices end to end, the operator's time left out\n");
    {
        TestSupport::SimProcess sim(TestSupport::SimOptions{25, 1, {"--value", "500"}});
        if (!sim.ok()) {
            std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
            return 1;
        }
        const auto folder = Folder("ten");
        TimedLine line(sim.comNumber());
        Commission::BatchRun run(line, Profile(), folder, options);
        std::vector<double> steps;
        double budget = 0;
        double operatorMs = 0;
        int verified = 0;
        for (int n = 1; n <= 10; ++n) {
            const auto swap = Bench::Clock::now();
            if (n > 1) sim.Set("add", "1@9600n");  // the next one connected, the others stay
            operatorMs += Bench::MsSince(swap);
            const StepFigures figures = Step(run, line, setting, margin);
            steps.push_back(figures.wallMs);
            budget += figures.wireMs + figures.turnaroundMs + figures.silenceMs + figures.recordMs;
            verified += figures.verified ? 1 : 0;
        }
        line.Close();
        double total = 0;
        for (const double ms : steps) total += ms;
        allMet = allMet && verified == 10;
        std::printf(
            "   %d of 10 verified in %.1f ms (%.2f s), per device median %.1f ms, max "
            "%.1f ms\n",
            verified, total, total / 1000.0, Bench::Median(steps), Bench::Max(steps));
        std::printf(
            "   wire, turnaround, silence and records of all 10: %.1f ms; ratio %.3f; the "
            "swaps (operator's time, left out) %.1f ms\n",
            budget, total / budget, operatorMs);
        std::filesystem::remove_all(folder);
    }
    std::printf("\nall goals: %s\n", Bench::Verdict(allMet));
    return 0;  // the figures are the result; run-all.sh goes on to the next benchmark
}
