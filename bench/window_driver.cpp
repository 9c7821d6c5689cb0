// Drives the operator window (the library rs485_ui, the same window the
// program shows) against the simulated transmitter, clicking its buttons by
// name, and prints figures.
//
//   rs485-drive monitor SECONDS [tools|traffic|trend] [reading=R] [session=M] [span=M]
//                                 open COM7, start monitoring, and after
//                                 SECONDS print the processor time used (share
//                                 of one core) and the resident memory; with
//                                 "tools" (or one of them), then open the
//                                 traffic and trend windows and measure as long
//                                 again, both figures printed side by side.
//                                 reading: what the simulator reads, noisy (the
//                                 default: a steady value with a real
//                                 transmitter's few counts of noise), smooth
//                                 (its slow sine), step (a step every 10 s) or
//                                 failing (the sine, every third poll
//                                 unanswered); session: minutes of such polls
//                                 already in the history before monitoring
//                                 starts (default 0), as if the session had run
//                                 that long; span: the trend's time range in
//                                 minutes (1, 10 or 60; default 10)
//   rs485-drive bus SECONDS [devices=N] [baud=B] [cycle=MS] [log]
//                                 the bus monitor's window (多台监测) polling N
//                                 simulated transmitters (default 32, noisy,
//                                 at B baud, default 19200) every second, its
//                                 table and a trend of four of them open; two
//                                 stretches of SECONDS each in one run: the
//                                 first of a run, and one of a run an hour old
//                                 (each trend holding the hour it then holds,
//                                 put in at its start); "log": with 开始记录
//                                 writing every poll to a file meanwhile;
//                                 cycle: another cycle than 1 s; each figure
//                                 beside the polls a second achieved and
//                                 asked (a round that outlasts its cycle skips
//                                 slots, and the goal is then not met)
//   rs485-drive soak SECONDS [SEED]
//                                 monitoring with a random simulator fault every
//                                 few polls and random button clicks in between;
//                                 prints polls done and failed by cause, the
//                                 simulator's counters (overlaps must be 0), and
//                                 resident memory at start, after 1 minute and
//                                 at the end
//
// Runs on any Qt platform: offscreen (QT_QPA_PLATFORM=offscreen) or under Xvfb.
// Message boxes are counted, not shown.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPaintEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "modbus/Codec.h"
#include "modbus/TrafficLog.h"
#include "modbus/Transaction.h"
#include "serial/HartDll.h"
#include "tests/support/SimProcess.h"
#include "transmitter/Presentation.h"
#include "ui/BusWindow.h"
#include "ui/CaretBlink.h"
#include "ui/QtToolkit.h"
#include "ui/ToolWindows.h"
#include "ui/frmUser.h"

namespace {

using Handler = Ui::frmUser::Handler;

constexpr int kComNumber = 7;

class CountingToolkit final : public Ui::QtToolkit {
  public:
    void MessageBox(std::string_view text, int, std::string_view title) override {
        ++messages[std::string(title) + ": " + std::string(text)];
    }
    std::map<std::string, int> messages;
};

const char* ResultName(HartDll::TransactStatus result) {
    switch (result) {
        case HartDll::TransactStatus::Ok:
            return "ok";
        case HartDll::TransactStatus::PortClosed:
            return "port closed";
        case HartDll::TransactStatus::PurgeFailed:
            return "purge failed";
        case HartDll::TransactStatus::NoAnswer:
            return "no answer";
        case HartDll::TransactStatus::BadAnswer:
            return "bad answer";
        case HartDll::TransactStatus::Busy:
            return "busy";
        case HartDll::TransactStatus::ConnectionChanged:
            return "connection changed";
        default:
            return "other";
    }
}

std::string Cause() {
    const HartDll::TransactStatus result = HartDll::LastTransactStatus();
    std::string cause = ResultName(result);
    if (result == HartDll::TransactStatus::BadAnswer ||
        result == HartDll::TransactStatus::NoAnswer) {
        const auto check = HartDll::LastResponseCheck();
        cause += " (" + std::string(Modbus::StatusName(check.status)) + ", " +
                 std::to_string(HartDll::LastReceivedLength()) + " bytes)";
    }
    return cause;
}

// What each open file descriptor of this process refers to.
std::map<std::string, std::string> Descriptors() {
    std::map<std::string, std::string> open;
    const QDir dir(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         dir.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char target[512];
        const ssize_t n =
            ::readlink(dir.filePath(fd).toLocal8Bit().constData(), target, sizeof target - 1);
        open[fd.toStdString()] =
            n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
    }
    return open;
}

bool Idle(const Ui::frmUser& window) {
    return window.RunningHandler() == Handler::None && !HartDll::ExchangeInFlight();
}

// Closes the window once no handler runs (so that no exchange is cut short by
// the end of the run), then calls done.
void CloseWhenIdle(Ui::frmUser& window, std::function<void()> beforeClose) {
    if (!Idle(window)) {
        QTimer::singleShot(20, &window,
                           [&window, beforeClose] { CloseWhenIdle(window, beforeClose); });
        return;
    }
    beforeClose();
    window.close();
}

// Watches Timer1: notes at each tick whether it will poll, and after the poll
// how its exchange ended. The window takes the tick through a queued
// connection: the poll runs as a queued call to the window, which this filter
// delivers itself so that it sees the poll's end.
class PollWatcher : public QObject {
  public:
    PollWatcher(Ui::frmUser& window, std::function<void(bool ok, const std::string& cause)> onPoll)
        : window_(window), onPoll_(std::move(onPoll)) {
        window.Timer1->installEventFilter(this);
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_.Timer1 && event->type() == QEvent::Timer) {
            willPoll_ = window_.LinkIdle() && window_.RunningHandler() == Handler::None &&
                        !HartDll::ExchangeInFlight() && !window_.Unloading();
            return false;
        }
        if (watched == &window_ && event->type() == QEvent::MetaCall && willPoll_) {
            willPoll_ = false;
            window_.QObject::event(event);  // the tick's call: the poll
            const bool ok = HartDll::LastTransactStatus() == HartDll::TransactStatus::Ok;
            onPoll_(ok, ok ? "ok" : Cause());
            return true;
        }
        return false;
    }

  private:
    Ui::frmUser& window_;
    std::function<void(bool, const std::string&)> onPoll_;
    bool willPoll_ = false;
};

// Counts the events that reach objects while monitoring: timer events by the
// object they are for, paints by widget (with the area painted). Shows what
// wakes the process and what it paints.
class EventCensus : public QObject {
  public:
    EventCensus() { QCoreApplication::instance()->installEventFilter(this); }
    void Print(int polls) const {
        std::printf("  events per poll (of %d polls measured):\n", polls);
        for (const auto& [name, count] : counts_) {
            std::printf("    %-50s %.1f", name.c_str(),
                        polls > 0 ? static_cast<double>(count) / polls : 0.0);
            if (const auto area = areas_.find(name); area != areas_.end())
                std::printf("  (%.0f pixels a paint)",
                            static_cast<double>(area->second) / static_cast<double>(count));
            std::printf("\n");
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        const char* kind = type == QEvent::Timer           ? "timer"
                           : type == QEvent::Paint         ? "paint"
                           : type == QEvent::UpdateRequest ? "update request"
                           : type == QEvent::MetaCall      ? "queued call"
                                                           : nullptr;
        if (kind != nullptr && counting_) {
            std::string key = kind;
            key += ": ";
            key += watched->metaObject()->className();
            if (!watched->objectName().isEmpty()) {
                key += ' ';
                key += watched->objectName().toStdString();
            }
            ++counts_[key];
            if (type == QEvent::Paint) {
                long long pixels = 0;
                for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                    pixels += static_cast<long long>(rect.width()) * rect.height();
                areas_[key] += pixels;
            }
        }
        return false;
    }

  public:
    void Stop() { counting_ = false; }

  private:
    bool counting_ = true;
    std::map<std::string, long> counts_;
    std::map<std::string, long long> areas_;  // pixels painted, by the same keys
};

// What the simulator reads in a monitoring run, and the same reading as
// records of earlier polls for a session that has already run a while.
struct Reading {
    std::string name = "noisy";
    std::string value = "noise:4";  // the simulator's value=...
    int failEvery = 0;              // every K-th poll unanswered (0: none)
};

std::optional<Reading> ReadingNamed(const std::string& name) {
    if (name == "noisy") return Reading{name, "noise:4", 0};
    if (name == "smooth") return Reading{name, "wave", 0};
    if (name == "step") return Reading{name, "step:10", 0};
    if (name == "failing") return Reading{name, "wave", 3};
    return std::nullopt;
}

// Minutes of monitoring polls (one per 1.2 s, unit KPA, 2 places) ending now,
// added to the window's history as the poll would have added them.
void AddEarlierPolls(const Reading& reading, int minutes) {
    std::mt19937 random(1);
    const auto now = std::chrono::system_clock::now();
    const int polls = minutes * 60'000 / 1200;
    for (int i = 0; i < polls; ++i) {
        Modbus::TrafficEntry record;
        record.time = now - std::chrono::milliseconds(1200LL * (polls - i));
        record.origin = std::string(Modbus::kPollOrigin);
        record.slave = 1;
        record.function = 3;
        record.request = {0x01, 0x03, 0x00, 0x02, 0x00, 0x03};
        std::uint8_t lo = 0, hi = 0;
        Modbus::Crc16(record.request, 6, lo, hi);
        record.request.insert(record.request.end(), {lo, hi});
        record.duration = std::chrono::milliseconds(21);
        record.expectedLength = 11;
        if (reading.failEvery > 0 && i % reading.failEvery == reading.failEvery - 1) {
            record.cause = Modbus::Outcome::NoAnswer;
        } else {
            const double seconds = i * 1.2;
            double value = 5000;
            if (reading.name == "smooth" || reading.name == "failing")
                value += 300 * std::sin(2 * 3.14159265358979 * seconds / 60) +
                         std::uniform_real_distribution<double>(-10, 10)(random);
            else if (reading.name == "step")
                value = (static_cast<long>(seconds / 10) % 2 == 1 ? 7500 : 2500) +
                        std::uniform_int_distribution<int>(-2, 2)(random);
            else
                value += std::uniform_int_distribution<int>(-4, 4)(random);
            const auto v = static_cast<std::uint16_t>(std::lround(value));
            record.response = {0x01,
                               0x03,
                               0x06,
                               0x00,
                               0x05,
                               0x00,
                               0x02,
                               static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v)};
            Modbus::Crc16(record.response, 9, lo, hi);
            record.response.insert(record.response.end(), {lo, hi});
            record.cause = Modbus::Outcome::Answered;
        }
        Modbus::WindowTraffic().Append(std::move(record));
    }
}

bool OpenAndStartMonitoring(Ui::frmUser& window) {
    const int index = window.ComboCom->findText(QStringLiteral("COM%1").arg(kComNumber));
    if (index < 0) {
        std::fprintf(stderr, "drive: COM%d is not in the port list\n", kComNumber);
        return false;
    }
    window.ComboCom->Select(index);
    window.Command3->click();
    if (!HartDll::PortOpen()) {
        std::fprintf(stderr, "drive: COM%d did not open\n", kComNumber);
        return false;
    }
    window.Command4->click();
    return true;
}

struct Tally {
    int polls = 0;
    int failed = 0;
    std::map<std::string, int> causes;
    std::map<std::string, std::map<std::string, int>> byFault;  // fault -> outcome -> count
};

void PrintTally(const Tally& tally) {
    std::printf("  polls done %d, failed %d\n", tally.polls, tally.failed);
    for (const auto& [cause, count] : tally.causes)
        std::printf("    failed: %-40s %d\n", cause.c_str(), count);
}

// The minimal Qt window, run beside the monitoring for the same time; its own
// figures come back as one line on its standard output.
struct ReferenceFigures {
    bool ok = false;
    double cpuSeconds = 0, wallSeconds = 0;
    long long voluntary = 0, involuntary = 0;
    long ticks = 0;
};

ReferenceFigures ParseReference(const QByteArray& output) {
    ReferenceFigures figures;
    const qsizetype at = output.indexOf("reference ");
    if (at < 0) return figures;
    figures.ok =
        std::sscanf(output.constData() + at,
                    "reference cpu_s=%lf wall_s=%lf voluntary=%lld involuntary=%lld ticks=%ld",
                    &figures.cpuSeconds, &figures.wallSeconds, &figures.voluntary,
                    &figures.involuntary, &figures.ticks) == 5;
    return figures;
}

// What one measured stretch of monitoring cost.
struct Stretch {
    double share = 0;  // % of one core
    double wallSeconds = 0;
    int polls = 0;
    Bench::Switches switches;
    bool active = false;  // the form was the active window at the end
    double PerPoll() const {
        return polls > 0 ? static_cast<double>(switches.voluntary) / polls : 0.0;
    }
};

void PrintStretch(const char* name, const Stretch& s) {
    std::printf(
        "  %-17s CPU %.3f %% of one core (%.2f ms a second, utime+stime); wake-ups %.1f per poll"
        " (%lld voluntary context switches of all threads over %d polls; %lld involuntary); %s\n",
        name, s.share, s.share * 10.0, s.PerPoll(), s.switches.voluntary, s.polls,
        s.switches.involuntary,
        s.active ? "the active window" : "NOT the active window (no caret blinked)");
}

// openTools, when given, makes two stretches of the same length in one run:
// the form alone first, then with the tool windows it opens (measured from
// the second poll after they opened, once their first paints are behind).
int Monitor(QApplication& app, Ui::frmUser& window, TestSupport::SimProcess& sim, int seconds,
            const std::function<void()>& openTools, bool failuresExpected) {
    constexpr double kGoalShare = 0.2;       // % of one core, the form alone
    constexpr double kGoalToolsShare = 0.3;  // with the traffic and trend windows open
    constexpr double kGoalWakeUps = 10.0;    // per poll
    Tally tally;
    // Figures are taken from the end of the first poll (start-up, the first
    // paints and the port's opening are behind) over the given time.
    bool measuring = false;
    double cpuStart = 0;
    Bench::Switches switchesStart;
    auto wallStart = Bench::Clock::now();
    std::unique_ptr<EventCensus> census;
    QProcess reference;
    reference.setProcessChannelMode(QProcess::SeparateChannels);
    const QString referencePath =
        QCoreApplication::applicationDirPath() + QStringLiteral("/rs485-bench-reference");
    std::vector<Stretch> stretches;
    Stretch current;
    long rss = 0;
    int startAtPoll = 1;  // the poll whose end starts the next stretch
    const auto start = [&] {
        if (std::getenv("RS485_BENCH_EVENTS") != nullptr) census = std::make_unique<EventCensus>();
        current = Stretch();
        measuring = true;
        cpuStart = Bench::SelfCpuSeconds();
        switchesStart = Bench::SelfSwitches();
        wallStart = Bench::Clock::now();
    };
    const auto stop = [&] {
        current.wallSeconds = Bench::MsSince(wallStart) / 1000.0;
        current.share = (Bench::SelfCpuSeconds() - cpuStart) / current.wallSeconds * 100.0;
        current.switches = Bench::SelfSwitches() - switchesStart;
        current.active = window.isActiveWindow();
        rss = Bench::RssKiB();
        measuring = false;
        if (census) census->Stop();
        stretches.push_back(current);
    };
    const int runs = openTools ? 2 : 1;
    PollWatcher watcher(window, [&](bool ok, const std::string& cause) {
        ++tally.polls;
        if (!ok) {
            ++tally.failed;
            ++tally.causes[cause];
        }
        if (measuring) ++current.polls;
        if (tally.polls != startAtPoll) return;
        if (tally.polls > 1) window.activateWindow();  // back from the tool windows
        if (tally.polls == 1) {
            // The active window, as on a desktop where the operator watches it, so
            // the focused box's caret blinks (under Xvfb without a window manager
            // the window would otherwise never become active).
            window.activateWindow();
            // The reference starts first so that its start-up falls before the
            // measured time; it measures itself from its own first tick.
            if (QFileInfo::exists(referencePath))
                reference.start(referencePath,
                                {QStringLiteral("monitor"), QString::number(seconds)});
        }
        start();
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
            if (static_cast<int>(stretches.size()) + 1 < runs) {
                stop();
                openTools();
                startAtPoll = tally.polls + 2;
                return;
            }
            CloseWhenIdle(window, [&] {
                if (measuring) stop();
            });
        });
    });
    if (!OpenAndStartMonitoring(window)) return 1;
    QApplication::exec();
    ReferenceFigures ref;
    if (reference.state() != QProcess::NotRunning)
        reference.waitForFinished(seconds * 1000 + 10000);
    ref = ParseReference(reference.readAllStandardOutput());

    std::printf(
        "monitoring for %d s against the simulator (COM%d, 9600 baud), measured from the first "
        "poll's end%s:\n",
        seconds, kComNumber, openTools ? ", then as long again with the tool windows open" : "");
    PrintTally(tally);
    if (census) census->Print(stretches.empty() ? 0 : stretches.back().polls);
    if (openTools && stretches.size() == 2) {
        PrintStretch("the form alone:", stretches[0]);
        PrintStretch("with the windows:", stretches[1]);
    } else if (!stretches.empty()) {
        PrintStretch("this window:", stretches.back());
    }
    if (ref.ok && ref.wallSeconds > 0 && ref.ticks > 0) {
        const double refShare = ref.cpuSeconds / ref.wallSeconds * 100.0;
        std::printf(
            "  minimal Qt window (one label, new text every 1.2 s), same run: CPU %.3f %% of one "
            "core"
            " (%.2f ms a second); wake-ups %.1f per update (%lld over %ld updates; %lld "
            "involuntary)\n",
            refShare, refShare * 10.0,
            static_cast<double>(ref.voluntary) / static_cast<double>(ref.ticks), ref.voluntary,
            ref.ticks, ref.involuntary);
    } else {
        std::printf("  minimal Qt window: not measured (%s)\n",
                    QFileInfo::exists(referencePath) ? "it gave no figures"
                                                     : "rs485-bench-reference not built");
    }
    if (!stretches.empty()) {
        const Stretch& form = stretches.front();
        std::printf(
            "  goal <= %.1f %% of one core (the form alone): %s; goal <= %.0f wake-ups per poll: "
            "%s\n",
            kGoalShare, Bench::Verdict(form.share <= kGoalShare), kGoalWakeUps,
            Bench::Verdict(form.PerPoll() <= kGoalWakeUps));
        if (openTools && stretches.size() == 2)
            std::printf("  goal <= %.1f %% of one core with the windows open: %s\n",
                        kGoalToolsShare, Bench::Verdict(stretches[1].share <= kGoalToolsShare));
    }
    std::printf("  resident memory at the end: %.1f MiB (%ld KiB)\n",
                static_cast<double>(rss) / 1024.0, rss);
    std::printf("  simulator: requests %lld, overlaps %lld\n",
                static_cast<long long>(sim.Counter("requests")),
                static_cast<long long>(sim.Counter("overlaps")));
    return tally.polls > 0 && (tally.failed == 0 || failuresExpected) ? 0 : 1;
}

// The simulated bus of the bus mode: devices 1..N, each with a few counts of noise.
TestSupport::SimOptions BusOfDevices(int devices, std::uint32_t baud) {
    TestSupport::SimOptions options{kComNumber, 1, {}};
    for (int address = 1; address <= devices; ++address) {
        options.extraArgs.push_back("--device");
        options.extraArgs.push_back(std::to_string(address) + "@" + std::to_string(baud) +
                                    "n,noise=3");
    }
    return options;
}

// Processor time of the calling thread, in seconds.
double ThreadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the event loop for ms.
void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

int Bus(Ui::frmUser& window, int seconds, int devices, std::uint32_t baud, int cycle, bool log) {
    constexpr double kGoalShare = 0.5;  // % of one core, at 1 and at 60 minutes
    const int port = window.ComboCom->findText(QStringLiteral("COM%1").arg(kComNumber));
    const int rate = window.Combobps->findText(QString::number(baud));
    if (port < 0 || rate < 0) {
        std::fprintf(stderr, "drive: COM%d or %u baud is not listed\n", kComNumber, baud);
        return 1;
    }
    window.ComboCom->Select(port);
    window.Combobps->Select(rate);
    window.ComboPary->Select(0);
    Ui::BusWindow& bus = Ui::Diagnostics::Of(window).ShowBus();
    bus.Addresses()->setText(QStringLiteral("1-%1").arg(devices));
    if (bus.CycleBox()->findData(cycle) < 0) {
        std::fprintf(stderr, "drive: the window offers no cycle of %d ms\n", cycle);
        return 1;
    }
    bus.CycleBox()->setCurrentIndex(bus.CycleBox()->findData(cycle));
    QTemporaryDir folder;
    if (log && !bus.StartLog(folder.filePath(QStringLiteral("bus.csv"))).empty()) return 1;

    QProcess reference;
    reference.setProcessChannelMode(QProcess::SeparateChannels);
    const QString referencePath =
        QCoreApplication::applicationDirPath() + QStringLiteral("/rs485-bench-reference");
    struct Figures {
        double share = 0, wallSeconds = 0;
        double windowShare = 0;  // of the window's thread alone
        std::uint64_t polls = 0;
        std::uint64_t failures = 0;  // of the whole run so far
        std::size_t points = 0;      // in the four trends plotted
        long rss = 0;
    };
    std::vector<Figures> stretches;
    std::optional<std::int16_t> unit, decimals, raw;
    for (int stretch = 0; stretch < 2; ++stretch) {
        if (!bus.Start()) {
            std::fprintf(stderr, "drive: the bus monitor did not start: %s\n",
                         bus.Status()->text().toUtf8().constData());
            return 1;
        }
        if (stretch == 1 && unit && decimals && raw) {
            // An hour old: each device's trend holds the hour before, a point
            // a second with a few counts of noise, as the monitor leaves it.
            std::mt19937 noise(7);
            std::uniform_int_distribution<int> counts(-3, 3);
            const auto now = std::chrono::system_clock::now();
            const std::string unitText = Transmitter::UnitText(*unit);
            for (int row = 0; row < bus.Model()->rowCount(); ++row)
                for (int second = 3600; second > 0; --second)
                    bus.Trend(row).AddValue(now - std::chrono::seconds(second),
                                            static_cast<std::int16_t>(*raw + counts(noise)),
                                            *decimals, unitText);
        }
        // From the second round on: the first paints and the port's opening are behind.
        while (bus.Polls() < static_cast<std::uint64_t>(devices) + 1 && bus.Running()) Wait(20);
        Wait(500);
        if (stretch == 0 && QFileInfo::exists(referencePath))
            reference.start(referencePath, {QStringLiteral("monitor"), QString::number(seconds)});
        const double cpuStart = Bench::SelfCpuSeconds();
        const double windowStart = ThreadCpuSeconds();
        const auto wallStart = Bench::Clock::now();
        const std::uint64_t pollsStart = bus.Polls();
        Wait(seconds * 1000);
        Figures figures;
        figures.wallSeconds = Bench::MsSince(wallStart) / 1000.0;
        figures.share = (Bench::SelfCpuSeconds() - cpuStart) / figures.wallSeconds * 100.0;
        figures.windowShare = (ThreadCpuSeconds() - windowStart) / figures.wallSeconds * 100.0;
        figures.polls = bus.Polls() - pollsStart;
        for (const auto& line : bus.Plot()->Lines()) figures.points += line.series->Points().size();
        figures.rss = Bench::RssKiB();
        for (int row = 0; row < bus.Model()->rowCount(); ++row)
            figures.failures += bus.Model()->Device(row).failures;
        stretches.push_back(figures);
        const Ui::BusDeviceRow& first = bus.Model()->Device(0);
        unit = first.unit;
        decimals = first.decimals;
        if (first.min)
            raw = static_cast<std::int16_t>(
                std::lround(*first.min * std::pow(10.0, *first.decimals)));
        bus.Stop();
    }
    if (reference.state() != QProcess::NotRunning)
        reference.waitForFinished(seconds * 1000 + 10000);
    const ReferenceFigures ref = ParseReference(reference.readAllStandardOutput());
    bus.StopLog();

    std::printf(
        "bus monitor: %d simulated devices at %u baud polled every %d ms, the table and a "
        "trend of %zu of them open%s; %d s a stretch:\n",
        devices, baud, cycle, bus.Plot()->Lines().size(), log ? ", every poll logged" : "",
        seconds);
    const char* const names[] = {"at 1 minute:", "at 60 minutes:"};
    const double asked = cycle > 0 ? devices * 1000.0 / cycle : 0.0;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const Figures& f = stretches[i];
        std::printf(
            "  %-15s CPU %.3f %% of one core (%.2f ms a second, all threads; the window's thread "
            "%.3f %%); %.1f polls a "
            "second of %.1f asked (%llu failed in the run); %zu points in the trends plotted; "
            "resident %ld KiB\n",
            names[i], f.share, f.share * 10.0, f.windowShare,
            static_cast<double>(f.polls) / f.wallSeconds, asked,
            static_cast<unsigned long long>(f.failures), f.points, f.rss);
    }
    // A round that outlasts its cycle skips slots: the figure is then one of
    // fewer polls than it claims.
    bool kept = !stretches.empty();
    for (const Figures& f : stretches)
        kept = kept && static_cast<double>(f.polls) / f.wallSeconds >= 0.95 * asked;
    if (!kept)
        std::printf("  the line did not keep up with the cycle: fewer polls a second than asked\n");
    if (ref.ok && ref.wallSeconds > 0) {
        const double refShare = ref.cpuSeconds / ref.wallSeconds * 100.0;
        std::printf(
            "  minimal Qt window (one label, new text every 1.2 s), same run: CPU %.3f %% of one "
            "core (%.2f ms a second)\n",
            refShare, refShare * 10.0);
    } else {
        std::printf("  minimal Qt window: not measured (%s)\n",
                    QFileInfo::exists(referencePath) ? "it gave no figures"
                                                     : "rs485-bench-reference not built");
    }
    bool met = stretches.size() == 2;
    for (const Figures& f : stretches) met = met && f.share <= kGoalShare;
    met = met && kept;
    std::printf("  goal <= %.1f %% of one core at 1 and at 60 minutes: %s\n", kGoalShare,
                Bench::Verdict(met));
    return 0;
}

int Soak(QApplication& app, Ui::frmUser& window, TestSupport::SimProcess& sim,
         CountingToolkit& toolkit, int seconds, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };

    // Faults the simulator can play. Late answers stay inside the read window
    // (500 ms wait + 2000 ms read), so the tool never gives up on an answer
    // that is still coming and the simulator sees no overlapping request.
    const std::vector<std::string> faults = {
        "silent",      "late:100",    "late:700",    "late:1500", "late:2200", "bad-crc",
        "other-slave", "exception:2", "exception:4", "truncated", "noise"};
    std::string fault = "none";
    int pollsUntilChange = pick(2, 5);
    Tally tally;
    int pollsAfterMinute = -1;
    long rssStart = 0, rssMinute = 0;
    std::map<std::string, std::string> fdStart, fdMinute;

    PollWatcher watcher(window, [&](bool ok, const std::string& cause) {
        ++tally.polls;
        ++tally.byFault[fault][cause];
        if (!ok) {
            ++tally.failed;
            ++tally.causes[cause];
        }
        if (--pollsUntilChange > 0) return;
        pollsUntilChange = pick(2, 5);
        // Back to normal about every other change, so recovery is seen often.
        fault =
            fault != "none" || pick(0, 2) == 0
                ? std::string("none")
                : faults[static_cast<std::size_t>(pick(0, static_cast<int>(faults.size()) - 1))];
        sim.Set("fault", fault);
    });

    std::map<std::string, int> clicks;
    struct Button {
        const char* name;
        QPushButton* button;
    };
    const std::vector<Button> buttons = {
        {"Command5", window.Command5},   {"Command8", window.Command8},
        {"Command9", window.Command9},   {"Command2", window.Command2},
        {"Command11", window.Command11}, {"Command12", window.Command12},
        {"Command15", window.Command15}, {"Command16", window.Command16},
        {"Command1", window.Command1},
    };
    auto clickRandom = [&](const char* prefix) {
        const int which = pick(0, static_cast<int>(buttons.size()));
        if (which == static_cast<int>(buttons.size())) {
            // Close and reopen the port, then start monitoring again.
            ++clicks[std::string(prefix) + "reconnect (Command3, Command3, Command4)"];
            window.Command3->click();
            window.Command3->click();
            if (HartDll::PortOpen() && window.Command4->text() == QStringLiteral("开始监测"))
                window.Command4->click();
            return;
        }
        const Button& b = buttons[static_cast<std::size_t>(which)];
        // The broadcast gives the transmitter the address in ComboAddr3: keep it
        // at the transmitter's own, or every later poll would go unanswered.
        if (b.button == window.Command1) window.ComboAddr3->Select(1);
        ++clicks[std::string(prefix) + b.name];
        b.button->click();
    };

    // An operator's click between polls, every few seconds.
    QTimer clickTimer;
    clickTimer.setSingleShot(true);
    QObject::connect(&clickTimer, &QTimer::timeout, &app, [&] {
        if (window.RunningHandler() == Handler::None && !HartDll::ExchangeInFlight() &&
            !window.Unloading() && HartDll::PortOpen())
            clickRandom("");
        clickTimer.start(pick(2000, 8000));
    });
    // An impatient second click while a button's handler runs: it waits its turn.
    QTimer impatientTimer;
    QObject::connect(&impatientTimer, &QTimer::timeout, &app, [&] {
        const Handler running = window.RunningHandler();
        if (running != Handler::None && running != Handler::Timer1 &&
            running != Handler::Command3 && running != Handler::Command4 && !window.Unloading() &&
            pick(0, 9) == 0)
            clickRandom("queued ");
    });

    if (!OpenAndStartMonitoring(window)) return 1;
    rssStart = Bench::RssKiB();
    fdStart = Descriptors();
    clickTimer.start(pick(2000, 8000));
    impatientTimer.start(700);
    const auto wallStart = Bench::Clock::now();
    QTimer::singleShot(std::min(seconds, 60) * 1000, Qt::PreciseTimer, &app, [&] {
        rssMinute = Bench::RssKiB();
        fdMinute = Descriptors();
        pollsAfterMinute = tally.polls;
    });
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, &app, [&] {
        std::fprintf(stderr, "soak: %.0f s, %d polls, %d failed, RSS %ld KiB\n",
                     Bench::MsSince(wallStart) / 1000, tally.polls, tally.failed, Bench::RssKiB());
    });
    progress.start(60000);
    long rssEnd = 0;
    std::map<std::string, std::string> fdEnd;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
        clickTimer.stop();
        impatientTimer.stop();
        CloseWhenIdle(window, [&] {
            rssEnd = Bench::RssKiB();
            fdEnd = Descriptors();
        });
    });
    QApplication::exec();
    sim.Set("fault", "none");

    std::printf("soak: %d s of monitoring with random faults and clicks, seed %u\n", seconds, seed);
    PrintTally(tally);
    std::printf("  outcome of polls by the fault in force:\n");
    for (const auto& [f, outcomes] : tally.byFault) {
        std::printf("    %-12s", f.c_str());
        for (const auto& [cause, count] : outcomes) std::printf("  %s: %d;", cause.c_str(), count);
        std::printf("\n");
    }
    int failedWithoutFault = 0;
    for (const auto& [cause, count] : tally.byFault["none"])
        if (cause != "ok") failedWithoutFault += count;
    std::printf("  clicks:");
    for (const auto& [name, count] : clicks) std::printf(" %s %d;", name.c_str(), count);
    std::printf("\n  message boxes:%s\n", toolkit.messages.empty() ? " none" : "");
    for (const auto& [text, count] : toolkit.messages)
        std::printf("    %d x %s\n", count, text.c_str());
    const long long overlaps = sim.Counter("overlaps");
    std::printf(
        "  simulator: requests %lld, answered %lld, ignored %lld, broadcasts %lld, bad requests "
        "%lld,"
        " overlaps %lld (must be 0)\n",
        static_cast<long long>(sim.Counter("requests")),
        static_cast<long long>(sim.Counter("answered")),
        static_cast<long long>(sim.Counter("ignored")),
        static_cast<long long>(sim.Counter("broadcasts")),
        static_cast<long long>(sim.Counter("bad_requests")), overlaps);
    std::printf(
        "  resident memory: start %ld KiB, after 1 min %ld KiB, end %ld KiB (growth after the first"
        " minute %+ld KiB over %d polls)\n",
        rssStart, rssMinute, rssEnd, rssEnd - rssMinute, tally.polls - pollsAfterMinute);
    std::printf("  open file descriptors: start %zu, after 1 min %zu, end %zu\n", fdStart.size(),
                fdMinute.size(), fdEnd.size());
    for (const auto& [fd, target] : fdMinute)
        if (fdStart.count(fd) == 0 || fdStart[fd] != target)
            std::printf("    new in the first minute: %s -> %s\n", fd.c_str(), target.c_str());
    for (const auto& [fd, target] : fdEnd)
        if (fdMinute.count(fd) == 0 || fdMinute[fd] != target)
            std::printf("    new since the first minute: %s -> %s\n", fd.c_str(), target.c_str());
    std::printf("  polls failed with no fault in force: %d\n", failedWithoutFault);
    const bool pass = overlaps == 0 && failedWithoutFault == 0 && tally.polls > 0;
    std::printf("soak: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto usage = [argv] {
        std::fprintf(stderr,
                     "usage: %s monitor SECONDS [tools|traffic|trend] [reading=noisy|smooth|step|"
                     "failing] [session=MINUTES] [span=1|10|60] | bus SECONDS [devices=N] "
                     "[baud=B] [cycle=MS] [log] | soak SECONDS [SEED]\n",
                     argv[0]);
        return 2;
    };
    if (argc < 3 || (std::string(argv[1]) != "monitor" && std::string(argv[1]) != "soak" &&
                     std::string(argv[1]) != "bus"))
        return usage();
    int devices = 32;
    std::uint32_t baud = 19200;
    bool log = false;
    int cycle = 1000;
    if (std::string(argv[1]) == "bus") {
        for (int i = 3; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.rfind("devices=", 0) == 0) {
                devices = std::clamp(std::atoi(arg.c_str() + 8), 1, 247);
            } else if (arg.rfind("baud=", 0) == 0) {
                baud = static_cast<std::uint32_t>(std::strtoul(arg.c_str() + 5, nullptr, 10));
            } else if (arg.rfind("cycle=", 0) == 0) {
                cycle = std::atoi(arg.c_str() + 6);
            } else if (arg == "log") {
                log = true;
            } else {
                return usage();
            }
        }
    }
    Reading reading;
    int sessionMinutes = 0;
    int spanMinutes = 10;
    std::string open;
    if (std::string(argv[1]) == "monitor") {
        for (int i = 3; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.rfind("reading=", 0) == 0) {
                const auto named = ReadingNamed(arg.substr(8));
                if (!named) return usage();
                reading = *named;
            } else if (arg.rfind("session=", 0) == 0) {
                sessionMinutes = std::max(0, std::atoi(arg.c_str() + 8));
            } else if (arg.rfind("span=", 0) == 0) {
                spanMinutes = std::atoi(arg.c_str() + 5);
                if (spanMinutes != 1 && spanMinutes != 10 && spanMinutes != 60) return usage();
            } else if (arg == "tools" || arg == "traffic" || arg == "trend") {
                open = arg;
            } else {
                return usage();
            }
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures and progress lines in order
    const std::string mode = argv[1];
    const int seconds = std::max(1, std::atoi(argv[2]));
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))
                                   : std::random_device{}();

    // The simulator first: it points RS485_PORT_DIR at its port directory, which
    // the window's port probe then lists.
    TestSupport::SimProcess sim(mode == "bus" ? BusOfDevices(devices, baud)
                                              : TestSupport::SimOptions{kComNumber, 1, {}});
    if (!sim.ok()) {
        std::fprintf(stderr, "drive: the simulator did not start: %s\n", sim.error().c_str());
        return 1;
    }
    QApplication app(argc, argv);
    CountingToolkit toolkit;
    Toolkit::Install(&toolkit);
    int code = 1;
    {
        app.setQuitOnLastWindowClosed(false);
        Ui::CaretBlinkTimeout caretBlink;  // as the program's start-up installs it
        Ui::frmUser window;
        QObject::connect(
            &window, &Ui::frmUser::Finished, &app, [] { QCoreApplication::exit(0); },
            Qt::QueuedConnection);
        window.Load();
        window.show();
        if (mode == "monitor") {
            sim.Set("value", reading.value);
            if (reading.failEvery > 0) {
                sim.Set("fault", "silent");
                sim.Set("fault_every", std::to_string(reading.failEvery));
            }
            Ui::Diagnostics::Of(window);  // the trend follows the history from here
            AddEarlierPolls(reading, sessionMinutes);
            std::printf("reading: %s; session: %d min of polls before; trend span: %d min\n",
                        reading.name.c_str(), sessionMinutes, spanMinutes);
        }
        std::function<void()> openTools;
        if (!open.empty()) {
            std::printf("tool windows: %s\n", open.c_str());
            openTools = [&window, open, spanMinutes] {
                if (open == "tools" || open == "traffic") Ui::Diagnostics::Of(window).ShowTraffic();
                if (open == "tools" || open == "trend")
                    Ui::Diagnostics::Of(window).ShowTrend().SetSpan(
                        std::chrono::minutes(spanMinutes));
            };
        }
        code = mode == "monitor"
                   ? Monitor(app, window, sim, seconds, openTools, reading.failEvery > 0)
               : mode == "bus" ? Bus(window, seconds, devices, baud, cycle, log)
                               : Soak(app, window, sim, toolkit, seconds, seed);
    }
    Toolkit::Install(nullptr);
    return code;
}
