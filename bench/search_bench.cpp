// The device search's figures, each beside the wire-time limit computed in the
// same run:
//  1. all 247 addresses at one line setting, nobody there but one device at
//     address 247: total time against 247 x (request + expected answer on the
//     wire + the margin), at 9600 and at 115200 baud;
//  2. one known address over all 8 rates x 3 parities, the device at the
//     setting tried last;
//  3. from a device's answer (its last byte) to the found callback, beside
//     one probe time;
//  4. on a two-wire USB adapter (the simulator echoes each request and
//     delivers in chunks after a 16 ms latency timer; echo mode auto): one
//     known address over all settings, the device at each of the 24 in turn,
//     each search's time beside the wire limit plus the latency of each
//     setting tried (the wire limit of one probe: request, the silence of
//     3.5 characters that ends it, answer).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "commission/PortLine.h"
#include "commission/Search.h"
#include "serial/HartDll.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/SimProcess.h"

namespace {

using Commission::LineSetting;
using Commission::Parity;
using namespace std::chrono;

// The port line, timing how long each reopen takes.
class TimedLine : public Commission::PortLine {
  public:
    using PortLine::PortLine;
    // Times the base class's Configure and passes its result on unchanged. A refused setting is
    // timed too, so opens gets one entry per call whatever the outcome.
    bool Configure(const LineSetting& setting) override {
        const auto start = Bench::Clock::now();
        const bool done = PortLine::Configure(setting);
        opens.push_back(Bench::MsSince(start));
        return done;
    }
    std::vector<double> opens;
};

// What one call of Search yields. When the simulator does not start, it comes back with these
// defaults, so a wallMs of 0 means nothing was timed.
struct Run {
    Commission::SearchSummary summary;
    double wallMs = 0;
    std::vector<double> callbackDelaysMs;
    std::vector<double> opensMs;
    // Negative until the first find. The found callback tests the sign, so later finds in the same
    // search leave the value alone.
    double firstFoundMs = -1;
};

// Runs one search against a simulator started for it alone, which lives until this function
// returns. The device is written as address@baud plus a parity letter, for example 4@9600n;
// lineOptions are further simulator arguments, placed after --device.
Run Search(const std::string& device, const Commission::SearchOptions& options, int com,
           const std::vector<std::string>& lineOptions = {},
           SerialPort::EchoMode echo = SerialPort::EchoMode::Off) {
    TestSupport::SimOptions simOptions{com, 1, {"--device", device}};
    simOptions.extraArgs.insert(simOptions.extraArgs.end(), lineOptions.begin(), lineOptions.end());
    TestSupport::SimProcess sim(simOptions);
    Run run;
    if (!sim.ok()) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return run;
    }
    TimedLine line(sim.comNumber(), echo);
    Commission::SearchCallbacks callbacks;
    // The clock starts once the simulator is up and the line object is built, so neither is part
    // of wallMs.
    const auto start = Bench::Clock::now();
    // The lambda holds references to run and start, so it may be called only while this function
    // is running. It reads the clock before anything else, to keep its own bookkeeping out of the
    // delay, and uses steady_clock because answerAt is subtracted from it.
    callbacks.found = [&](const Commission::Found& found) {
        const auto now = steady_clock::now();
        run.callbackDelaysMs.push_back(duration<double, std::milli>(now - found.answerAt).count());
        if (run.firstFoundMs < 0) run.firstFoundMs = Bench::MsSince(start);
    };
    run.summary = Commission::Search(line, options, callbacks);
    // Read before line.Close(), so the final closing of the port does not count as search time.
    run.wallMs = Bench::MsSince(start);
    run.opensMs = line.opens;
    line.Close();
    return run;
}

// Converts before dividing, so fractions survive: 1500 microseconds give 1.5, not 1.
double Ms(microseconds time) { return static_cast<double>(time.count()) / 1000.0; }

}  // namespace

int main() {
    TestSupport::FakeToolkit toolkit;
    HartDll::ResetForTests();
    // The searches below leave options.margin at its default, so the limits computed from this
    // value use the same margin as the searches themselves. Setting another margin in one of them
    // would make its limit wrong.
    const milliseconds margin = Commission::SearchOptions{}.margin;
    std::printf("device search, turnaround margin %lld ms per probe\n\n",
                static_cast<long long>(margin.count()));

    // Filled by parts 1 to 3 and judged in part 3. Part 4 stays out, because its adapter latency
    // is simulated on purpose.
    std::vector<double> delays;
    std::vector<double> probeTimes;
    bool allMet = true;

    std::printf("1. addresses 1..247 at one setting, one device at 247\n");
    for (const std::uint32_t baud : {9600U, 115200U}) {
        Commission::SearchOptions options;
        options.bauds = {baud};
        options.parities = {Parity::None};
        const LineSetting setting{baud, Parity::None};
        const Run run = Search("247@" + std::to_string(baud) + "n", options, 21);
        // 8 bytes of read request and 9 of answer: address, function, byte count, two registers of
        // 2 bytes and a 2-byte CRC. With 10 bits to a byte, 17 bytes at 9600 baud take about 17.7
        // ms.
        const double wire = Ms(Commission::WireTime(8 + 9, setting));
        // Every address is charged for a full answer, including the 246 that stay silent, since
        // the search has to wait for one there too.
        const double limit = 247 * (wire + static_cast<double>(margin.count()));
        const double ratio = run.wallMs / limit;
        // Exactly one find is required, so an extra device reported at another address fails as
        // well as a missed one.
        const bool found = run.summary.found.size() == 1 && run.summary.found[0].address == 247;
        allMet = allMet && ratio <= 1.5 && found;
        std::printf(
            "   %6u baud: %8.1f ms for %zu probes (%s); limit 247 x (%.3f ms wire + %lld ms) = "
            "%.1f ms; ratio %.3f (goal <= 1.5: %s)\n",
            baud, run.wallMs, run.summary.probes, found ? "found 247" : "NOT FOUND", wire,
            static_cast<long long>(margin.count()), limit, ratio, Bench::Verdict(ratio <= 1.5));
        std::printf(
            "                 247 x wire alone %.1f ms (ratio %.2f); open of the port %.2f ms\n",
            247 * wire, run.wallMs / (247 * wire), Bench::Median(run.opensMs));
        delays.insert(delays.end(), run.callbackDelaysMs.begin(), run.callbackDelaysMs.end());
        probeTimes.push_back(Ms(Commission::ProbeWait(setting, 2, margin)));
    }

    std::printf(
        "\n2. one known address over 8 rates x 3 parities, the device at the last one tried\n");
    {
        // Only the address is narrowed. Rates and parities keep their defaults, which give the
        // full set of settings.
        Commission::SearchOptions options;
        options.addresses = {1};
        const auto order = Commission::SettingOrder(options);
        // Taken from the search's own order, so the device stays at the worst place even if that
        // order changes.
        const LineSetting last = order.back();
        const std::string device = "1@" + std::to_string(last.baud) +
                                   std::string(1, Commission::ParityLetter(last.parity));
        const Run run = Search(device, options, 22);
        double limit = 0;
        for (const LineSetting& setting : order)
            limit += Ms(Commission::WireTime(8 + 9, setting)) + static_cast<double>(margin.count());
        // Looks at the last find, not the first: a pseudo-terminal keeps no parity, so the device
        // may already have answered at an earlier setting of its rate.
        const bool found = !run.summary.found.empty() && run.summary.found.back().setting == last;
        allMet = allMet && run.wallMs <= 3000 && found;
        std::printf(
            "   device %s: %.1f ms for %zu settings, %zu probes (%s after %.1f ms); wire limit "
            "(each setting's request + answer + margin) %.1f ms, ratio %.3f; goal <= 3000 ms: %s\n",
            device.c_str(), run.wallMs, order.size(), run.summary.probes,
            found ? "found" : "NOT FOUND", run.firstFoundMs, limit, run.wallMs / limit,
            Bench::Verdict(run.wallMs <= 3000));
        std::printf(
            "   reopening the port at each setting: median %.2f ms, max %.2f ms, %zu refused\n",
            Bench::Median(run.opensMs), Bench::Max(run.opensMs), run.summary.refused.size());
        delays.insert(delays.end(), run.callbackDelaysMs.begin(), run.callbackDelaysMs.end());
        probeTimes.push_back(Ms(Commission::ProbeWait(last, 2, margin)));
    }

    std::printf("\n3. from a device's answer to the found callback\n");
    // Five finds at each rate in turn. The device at address 4 has silent neighbours on both
    // sides, so the find has to be reported while probes are still to come.
    for (int i = 0; i < 10; ++i) {
        Commission::SearchOptions options;
        options.addresses = {3, 4, 5};
        options.bauds = {9600, 115200};
        options.parities = {Parity::None};
        const Run run = Search(i % 2 == 0 ? "4@9600n" : "4@115200n", options, 23);
        delays.insert(delays.end(), run.callbackDelaysMs.begin(), run.callbackDelaysMs.end());
    }
    const double shortestProbe = Bench::Min(probeTimes);
    // The slowest find of all is held against the shortest probe, the strictest pairing. With no
    // finds at all the goal is missed, not met by default.
    const bool listedInTime = !delays.empty() && Bench::Max(delays) <= shortestProbe;
    allMet = allMet && listedInTime;
    std::printf(
        "   %zu finds: median %.3f ms, max %.3f ms; one probe time %.1f ms (the shortest, "
        "115200 baud); goal within one probe time: %s\n",
        delays.size(), Bench::Median(delays), Bench::Max(delays), shortestProbe,
        Bench::Verdict(listedInTime));

    std::printf(
        "\n4. a two-wire USB adapter: echo and a 16 ms latency timer, echo mode auto; one known "
        "address, the device at each of the 24 settings in turn\n");
    {
        // Has to agree with the --line-latency value passed to the simulator below, or the limit
        // describes another adapter.
        constexpr double kLatencyMs = 16;
        Commission::SearchOptions options;
        options.addresses = {1};
        // Ends the search at the first find, so its time covers only the settings up to that one.
        options.stopAfter = 1;
        const auto order = Commission::SettingOrder(options);
        double wallSum = 0;
        double limitSum = 0;
        double worst = 0;
        std::size_t foundCount = 0;
        for (const LineSetting& at : order) {
            const std::string device = "1@" + std::to_string(at.baud) +
                                       std::string(1, Commission::ParityLetter(at.parity));
            const Run run = Search(device, options, 24,
                                   {"--line-echo", "--line-latency", "16", "--pace-requests"},
                                   SerialPort::EchoMode::Auto);
            // A pseudo-terminal keeps no parity: a device at even parity
            // answers the probe without parity at its rate too.
            const auto same = [&](const LineSetting& one) {
                // The rate must match exactly; none and even count as the same parity, odd only as
                // itself. For a device at 9600 even, a find at 9600 none is accepted and one at
                // 9600 odd is not.
                return one.baud == at.baud &&
                       (one.parity == at.parity ||
                        (one.parity != Parity::Odd && at.parity != Parity::Odd));
            };
            const bool found = !run.summary.found.empty() && same(run.summary.found[0].setting);
            // Adds up the settings in search order up to and including the one that was found,
            // which may come before the device's own. Without a find, all of them count.
            double limit = 0;
            for (const LineSetting& setting : order) {
                limit += Ms(Commission::WireTime(8 + 9, setting)) +
                         Ms(Commission::FrameEndSilence(setting)) + kLatencyMs;
                if (found && setting == run.summary.found[0].setting) break;
            }
            const double ratio = run.wallMs / limit;
            wallSum += run.wallMs;
            limitSum += limit;
            worst = std::max(worst, ratio);
            if (found) ++foundCount;
            std::printf(
                "   %6u %c: %7.1f ms, %2zu probes (%s); wire + latency of the settings tried "
                "%7.1f ms; ratio %.3f\n",
                at.baud, Commission::ParityLetter(at.parity), run.wallMs, run.summary.probes,
                found ? "found" : "NOT FOUND", limit, ratio);
        }
        // A ratio of sums, so long searches at slow rates weigh more than short ones: 100 ms
        // against 100 and 300 against 200 give 1.33, not the mean of 1.25. The worst single ratio
        // is printed but not judged.
        const double ratio = wallSum / limitSum;
        const bool met = foundCount == order.size() && ratio <= 1.2;
        allMet = allMet && met;
        std::printf(
            "   found %zu of %zu; all searches %.1f ms against wire (request, end, answer) + "
            "latency "
            "%.1f ms: ratio %.3f "
            "(worst single %.3f; goal <= 1.2: %s)\n",
            foundCount, order.size(), wallSum, limitSum, ratio, worst, Bench::Verdict(met));
    }
    std::printf("\nall goals: %s\n", Bench::Verdict(allMet));
    return 0;  // the figures are the result; run-all.sh goes on to the next benchmark
}
