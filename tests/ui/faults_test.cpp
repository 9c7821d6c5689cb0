// Faults end to end: each way the transmitter can misbehave while monitoring
// runs, and the recovery after it; the device pulled while monitoring; the port
// held by another program.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "commission/PollLog.h"
#include "modbus/TrafficLog.h"
#include "tests/support/CannotRun.h"
#include "ui/StatusLine.h"
#include "ui/ToolWindows.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include "tests/support/Win32Probe.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "serial/PortLockPosix.h"
#endif

#include <memory>
#include <set>
#include <string>

#include "modbus/Transaction.h"
#include "serial/HartDll.h"
#include "serial/PortNames.h"
#include "tests/support/SimProcess.h"
#include "tests/ui/UiHarness.h"

using Ui::frmUser;
using UiTest::Harness;

namespace {
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
// A tick, a failed exchange (500 ms wait + 2000 ms read) and the next tick,
// with room to spare on a loaded machine.
constexpr int kPollTimeoutMs = 10000;

enum Outcome { Fails, Succeeds, Either };

#ifndef Q_OS_WIN
// True when the other side of the path cannot take an exclusive flock().
bool LockedElsewhere(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!locked) ::flock(fd, LOCK_UN);
    ::close(fd);
    return locked;
}
#endif
}  // namespace

Q_DECLARE_METATYPE(Outcome)

class FrmUserFaults : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Harness> h;
    frmUser& w() { return *h->window; }

    bool Idle() {
        return w().RunningHandler() == frmUser::Handler::None && !HartDll::ExchangeInFlight();
    }

    // Opens the port, starts monitoring and waits for the first good poll.
    void StartMonitoring() {
        h->sim.Set("reg.2", "5");
        h->sim.Set("reg.3", "2");
        h->sim.Set("reg.4", "12345");
        QVERIFY(h->Open());
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("123.45KPA"), kPollTimeoutMs);
    }

    // Waits until the simulator has taken one more request and its exchange has ended.
    void WaitForNextPoll() {
        const auto before = h->sim.Counter("requests");
        QTRY_VERIFY_WITH_TIMEOUT(h->sim.Counter("requests") > before && Idle(), kPollTimeoutMs);
    }

    // A pulled device is told once: by the failed send's box when the poll
    // ran into it while sending, else by the box that says it is gone; the
    // status line explains it either way, and no second box follows the first.
    void ExpectDeviceLostToldOnce() {
        const TestSupport::Message lost{std::string(HartDll::kDeviceLostText), 16, "错误"};
        const TestSupport::Message sendFailed{"数据发送失败", 16, "发送错误"};
        const auto& messages = h->toolkit.messages;
        QCOMPARE(messages.size(), std::size_t{1});
        QVERIFY(messages[0] == lost || messages[0] == sendFailed);
        QCOMPARE(w().StatusBar->Message->text(), QString::fromUtf8(HartDll::kDeviceLostText));
    }

  private slots:
    void init() {
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
    }
    void cleanup() { h.reset(); }

    void faultWhileMonitoringThenRecovery_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<Outcome>("outcome");
        // The device still busy with its late answer when the tool has given up
        // and polls again: it drops that request (an overlap on its side).
        QTest::addColumn<bool>("busyPastTheRead");
        QTest::newRow("silent") << "silent" << Fails << false;
        QTest::newRow("late inside the wait") << "late:100" << Succeeds << false;
        QTest::newRow("late inside the read") << "late:1500" << Succeeds << false;
        QTest::newRow("late past the read") << "late:2800" << Fails << true;
        QTest::newRow("bad CRC") << "bad-crc" << Fails << false;
        QTest::newRow("other slave") << "other-slave" << Fails << false;
        QTest::newRow("exception") << "exception:2" << Fails << false;
        QTest::newRow("truncated") << "truncated" << Fails << false;
        QTest::newRow("noise before the answer") << "noise" << Either << false;
    }
    void faultWhileMonitoringThenRecovery() {
        QFETCH(QString, fault);
        QFETCH(Outcome, outcome);
        QFETCH(bool, busyPastTheRead);
        StartMonitoring();
        h->sim.Set("reg.4", "2000");  // what a successful poll would show from now on
        h->sim.Set("fault", fault.toStdString());
        WaitForNextPoll();
        if (outcome == Fails) {
            QCOMPARE(w().Shape1->FillColor(), kRed);
            // The cause with the line settings, without hovering.
            QCOMPARE(w().StatusBar->Message->text(), w().Shape1->toolTip());
            QCOMPARE(w().Label14->text(),
                     QStringLiteral("123.45KPA"));  // the last good reading stays
        } else if (outcome == Succeeds) {
            QCOMPARE(w().Shape1->FillColor(), kGreen);
            QCOMPARE(w().Label14->text(), QStringLiteral("20.00KPA"));
        }

        // Back to normal: the next poll is good again, whatever the fault left
        // on the line (a late answer arriving after its read gave up, noise).
        h->sim.Set("fault", "none");
        WaitForNextPoll();
        QTRY_VERIFY_WITH_TIMEOUT(
            w().Shape1->FillColor() == kGreen && w().Label14->text() == QStringLiteral("20.00KPA"),
            kPollTimeoutMs);
        QVERIFY(w().Timer1->isActive());
        QVERIFY(h->toolkit.messages.empty());
        if (!busyPastTheRead) QCOMPARE(h->sim.Counter("overlaps"), std::int64_t{0});
    }

    void devicePulledWhileMonitoringThenReplugged() {
#ifdef Q_OS_WIN
        // Under Wine the simulator behind RS485_TEST_WIN_WINDOW_PULL_COM (started by
        // the test script, reading 123.45KPA) is told to close its terminal and
        // end, as a pulled adapter; it does not come back.
        const QString pullCom = qEnvironmentVariable("RS485_TEST_WIN_WINDOW_PULL_COM");
        const QString pullDir = qEnvironmentVariable("RS485_TEST_WIN_WINDOW_PULL_DIR");
        if (pullCom.isEmpty() || pullDir.isEmpty())
            RS485_QT_CANNOT_RUN(
                "RS485_TEST_WIN_WINDOW_PULL_COM / _DIR are not set (scripts/test-windows.sh)");
        w().ComboCom->Select(w().ComboCom->findText(QStringLiteral("COM") + pullCom));
        QVERIFY(h->Open());
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("123.45KPA"), kPollTimeoutMs);
        {
            QFile order(pullDir + QStringLiteral("\\sim-COM") + pullCom +
                        QStringLiteral(".control.pull"));
            QVERIFY(order.open(QIODevice::WriteOnly));
            order.write("pull=now\nend\n");
        }
#else
        StartMonitoring();
        h->sim.Stop();
#endif
        // The window closes the connection itself, as its port button would.
        QTRY_COMPARE_WITH_TIMEOUT(w().Command3->text(), QStringLiteral("打开串口"), kPollTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), kPollTimeoutMs);
        QVERIFY(!HartDll::PortOpen());
        QVERIFY(!w().Timer1->isActive());
        QCOMPARE(w().Command4->text(), QStringLiteral("开始监测"));
        QVERIFY(!w().Frame6->isEnabled());
        QCOMPARE(w().Label14->text(), QStringLiteral("123.45KPA"));
        // The operator is told once what happened; before it at most the failed
        // send of the poll that ran into the pulled device.
        // With the timer stopped and the runner idle, what could still come is
        // a box held for the end of the handler: it is posted by then.
        UiTest::DeliverPostedEvents();
        ExpectDeviceLostToldOnce();
        QCOMPARE(w().Shape1->FillColor(), frmUser::ButtonFaceColor());
#ifdef Q_OS_WIN
        return;
#endif

        // Plugged in again: a new device behind the same COM7.
        TestSupport::SimProcess replugged(
            {7, 1, {"--unit", "5", "--decimals", "2", "--value", "777"}});
        QVERIFY2(replugged.ok(), replugged.error().c_str());
        h->toolkit.messages.clear();
        QVERIFY(h->Open());
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("7.77KPA"), kPollTimeoutMs);
        QCOMPARE(w().Shape1->FillColor(), kGreen);
        QVERIFY(h->toolkit.messages.empty());
        w().Command3->click();  // close before the replacement goes away
    }

#ifndef Q_OS_WIN
    // The form's log across a pulled device: one line-lost row where the
    // device went, one line-back row when the port is open again, and a row
    // for every poll made, before and after.
    void pulledDeviceIsAGapInTheFormLog() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gap.csv"));
        Commission::PollLogOptions options;
        options.path = path.toStdString();
        QCOMPARE(Ui::Diagnostics::Of(w()).StartPollLog(options), std::string());
        std::uint64_t polls = 0;
        const int counter =
            Modbus::WindowTraffic().AddListener([&](const Modbus::TrafficEntry& record) {
                if (record.origin == Modbus::kPollOrigin) ++polls;
            });
        StartMonitoring();
        h->sim.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(w().Command3->text(), QStringLiteral("打开串口"), kPollTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), kPollTimeoutMs);

        TestSupport::SimProcess replugged({7,
                                           1,
                                           { "--unit",
                                             "5",
                                             "--decimals",
                                             "2",
                                             "--value",
                                             "777" }});
        QVERIFY2(replugged.ok(), replugged.error().c_str());
        QVERIFY(h->Open());
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("7.77KPA"), kPollTimeoutMs);
        w().Command3->click();  // stops monitoring, closes
        Ui::Diagnostics::Of(w()).StopPollLog();
        Modbus::WindowTraffic().RemoveListener(counter);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), static_cast<qsizetype>(polls) + 3);  // header, lost, back
        QStringList kinds;
        for (const QString& line : lines.mid(1)) {
            const QString kind = line.section(QLatin1Char(','), 5, 5);
            if (kinds.isEmpty() || kinds.back() != kind) kinds << kind;
        }
        QVERIFY2(kinds.contains(QStringLiteral("line-lost")), qPrintable(kinds.join(' ')));
        QCOMPARE(kinds.last(), QStringLiteral("answered"));
        QCOMPARE(lines.filter(QStringLiteral(",line-lost,")).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral(",line-back,")).size(), 1);
        QVERIFY(kinds.indexOf(QStringLiteral("line-lost")) <
                kinds.indexOf(QStringLiteral("line-back")));
        QVERIFY(lines.last().contains(QStringLiteral(",777,7.77,KPA,answered,")));
    }
#endif

    // A USB adapter pulled as real Windows reports it (Wine's own pull above
    // reports it otherwise): the driver's calls fail with a removed port's
    // errors, or a read left by a timed-out poll never ends. The window closes
    // the connection as it does for any lost device.
    void deviceRemovedAsWindowsReportsIt_data() {
        QTest::addColumn<int>("clearCommError");
        QTest::addColumn<bool>("stuckReads");
        QTest::newRow("ClearCommError refused") << 22 << false;  // ERROR_BAD_COMMAND
        QTest::newRow("read never ends") << 0 << true;
    }
    void deviceRemovedAsWindowsReportsIt() {
#ifdef Q_OS_WIN
        QFETCH(int, clearCommError);
        QFETCH(bool, stuckReads);
        StartMonitoring();
        TestSupport::Win32Probe probe;
        probe.failClearCommError = static_cast<DWORD>(clearCommError);
        probe.stuckReads = stuckReads;
        // A timed-out poll, then one that waits for its read in vain.
        constexpr int kRemovedTimeoutMs = 25000;
        QTRY_COMPARE_WITH_TIMEOUT(w().Command3->text(), QStringLiteral("打开串口"),
                                  kRemovedTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), kPollTimeoutMs);
        QVERIFY(!HartDll::PortOpen());
        QVERIFY(!w().Timer1->isActive());
        QCOMPARE(w().Command4->text(), QStringLiteral("开始监测"));
        QCOMPARE(w().Shape1->FillColor(), frmUser::ButtonFaceColor());
        ExpectDeviceLostToldOnce();
#else
        QSKIP("the Windows driver's errors: under Wine (scripts/test-windows.sh)");
#endif
    }

    // A port that stands for no device: the box as before, the reason below.
    void portWithoutADevice() {
        w().ComboCom->setEditText(QStringLiteral("COM29"));
        QVERIFY(!h->Open());
        QCOMPARE(h->toolkit.messages.size(), std::size_t{1});
        QCOMPARE(h->toolkit.messages[0].text, std::string("打开串口失败"));
        const QString shown = w().StatusBar->Message->text();
        QVERIFY2(shown.startsWith(QStringLiteral("打开串口失败：COM29")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("不存在（设备未连接或已拔出）")), qPrintable(shown));
        QVERIFY(w().StatusBar->Counts->isHidden());
    }

    void portHeldByAnotherProgram() {
#ifdef Q_OS_WIN
        // Windows opens a COM port for one handle at a time: one held here
        // stands for another program's. Wine does not keep that rule.
        if (::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr)
            QSKIP("Wine lets two handles open one COM port");
        const std::string name = SerialPort::WindowsDeviceName(h->sim.comNumber());
        HANDLE held = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        QVERIFY(!h->Open());
        QCOMPARE(h->toolkit.messages.size(), std::size_t{1});
        QCOMPARE(h->toolkit.messages[0].text, std::string("打开串口失败"));
        QCOMPARE(h->sim.Counter("requests"), std::int64_t{0});
        ::CloseHandle(held);
        h->toolkit.messages.clear();
        StartMonitoring();
        QVERIFY(h->toolkit.messages.empty());
#else
        // Another program holds the device exclusively, as the driver itself would.
        QProcess holder;
        // The shell opens the device, locks it and becomes sleep, keeping the
        // lock: ending this one process lets the device go.
        holder.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("exec 9<>\"$0\" && flock -x 9 && exec sleep 60"),
             QString::fromStdString(h->sim.devicePath())});
        QVERIFY(holder.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(LockedElsewhere(h->sim.devicePath()), 5000);

        QVERIFY(!h->Open());
        QCOMPARE(w().Command3->text(), QStringLiteral("打开串口"));
        QVERIFY(!w().Frame6->isEnabled());
        QCOMPARE(h->toolkit.messages.size(), std::size_t{1});
        QCOMPARE(h->toolkit.messages[0].text, std::string("打开串口失败"));
        QCOMPARE(h->toolkit.messages[0].title, std::string("错误"));
        QCOMPARE(h->sim.Counter("requests"), std::int64_t{0});
        // The status line says who holds it: the shell has become sleep.
        QCOMPARE(w().StatusBar->Message->text(),
                 QStringLiteral("打开串口失败：COM7 (%1) 正被其他程序（sleep）占用")
                     .arg(QString::fromStdString(
                         std::filesystem::canonical(h->sim.devicePath()).string())));

        // Once the other program lets go, the port opens and monitoring works.
        holder.kill();
        holder.waitForFinished(5000);
        QTRY_VERIFY_WITH_TIMEOUT(!LockedElsewhere(h->sim.devicePath()), 5000);
        h->toolkit.messages.clear();
        StartMonitoring();
        QVERIFY(h->toolkit.messages.empty());
#endif
    }

    // A lock file left behind by a program that ended without removing it,
    // whose PID the system has since given to another program (PIDs wrap
    // within minutes on a busy machine): that program does not hold the port.
    void staleLockFileOfALiveProcess() {
#ifdef Q_OS_WIN
        QSKIP("no lock files on Windows");
#else
        QTemporaryDir lockDir;
        QVERIFY(lockDir.isValid());
        const QByteArray previous = qgetenv("RS485_LOCK_DIR");
        qputenv("RS485_LOCK_DIR", lockDir.path().toLocal8Bit());
        QProcess unrelated;
        unrelated.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(unrelated.waitForStarted(5000));
        const std::string lockFile = SerialPort::Detail::LockFilePath(h->sim.devicePath());
        char text[16];
        std::snprintf(text, sizeof text, "%10lld\n", static_cast<long long>(unrelated.processId()));
        std::ofstream(lockFile) << text;
        std::filesystem::last_write_time(
            lockFile, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));

        const bool opened = h->Open();
        unrelated.kill();
        unrelated.waitForFinished(5000);
        if (previous.isNull())
            qunsetenv("RS485_LOCK_DIR");
        else
            qputenv("RS485_LOCK_DIR", previous);
        QVERIFY(opened);
        QVERIFY(h->toolkit.messages.empty());
        w().Command3->click();
        QVERIFY2(!std::filesystem::exists(lockFile), "our own file goes with the close");
#endif
    }
};

QTEST_MAIN(FrmUserFaults)
#include "faults_test.moc"
