// The yardstick of the benchmarks: a minimal Qt Widgets window, started in the
// same run as the program so that both meet the same machine and load.
//
//   rs485-bench-reference monitor SECONDS
//       a window with one label whose text changes every 1.2 s (as the reading
//       does while monitoring); after SECONDS prints one line with its own
//       figures: "reference cpu_s=… wall_s=… voluntary=… involuntary=… ticks=…"
//   rs485-bench-reference show
//       a window with one label, shown until it is closed (the start-up
//       benchmark maps and closes it like the program's window)
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchSupport.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "monitor" && mode != "show") {
        std::fprintf(stderr, "usage: %s monitor SECONDS | show\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("reference"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("100.00 kpa"), &window);
    layout->addWidget(label);
    window.resize(320, 120);
    window.show();
    if (mode == "show") return QApplication::exec();

    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    long ticks = 0;
    QTimer timer;
    timer.setInterval(1200);
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        ++ticks;
        label->setText(QStringLiteral("%1.%2 kpa")
                           .arg(100 + ticks % 7)
                           .arg(ticks % 100, 2, 10, QLatin1Char('0')));
    });
    // Measured from the first tick on, like the program from its first poll.
    double cpuStart = 0;
    Bench::Switches switchesStart;
    auto wallStart = Bench::Clock::now();
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        if (ticks != 1) return;
        cpuStart = Bench::SelfCpuSeconds();
        switchesStart = Bench::SelfSwitches();
        wallStart = Bench::Clock::now();
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app,
                           [] { QCoreApplication::exit(0); });
    });
    timer.start();
    QApplication::exec();
    const Bench::Switches switches = Bench::SelfSwitches() - switchesStart;
    std::printf("reference cpu_s=%.4f wall_s=%.4f voluntary=%lld involuntary=%lld ticks=%ld\n",
                Bench::SelfCpuSeconds() - cpuStart, Bench::MsSince(wallStart) / 1000.0,
                switches.voluntary, switches.involuntary, ticks - 1);
    return 0;
}
