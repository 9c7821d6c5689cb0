// The start-up routine: one instance per user (a crashed instance does not
// block), the zero-command setting, and the end of the process with the window.
#include "ui/StartUp.h"

#include <QApplication>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ui/frmUser.h"

namespace {

constexpr int kStartTimeoutMs = 15000;

}  // namespace

class StartUpTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir runtimeDir_;  // XDG_RUNTIME_DIR of the started programs: their lock lives here
    QTemporaryDir portDir_;     // empty: no ports to probe

    QProcessEnvironment Environment(const QString& zeroCommand = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir_.path());
        env.insert(QStringLiteral("RS485_PORT_DIR"), portDir_.path());
        env.insert(QString::fromLatin1(Ui::kPrintMessagesVariable), QStringLiteral("1"));
        if (zeroCommand.isEmpty())
            env.remove(QStringLiteral("RS485_ZERO_COMMAND"));
        else
            env.insert(QStringLiteral("RS485_ZERO_COMMAND"), zeroCommand);
        return env;
    }

    void Start(QProcess& process, const QString& zeroCommand = {}) const {
        process.setProcessEnvironment(Environment(zeroCommand));
        process.start(QStringLiteral(RS485_DEBUGGER_EXE), {});
    }

    QString LockPath() const { return runtimeDir_.filePath(QStringLiteral("rs485-debugger.lock")); }

    qint64 LockOwner() const {
        QLockFile lock(LockPath());
        qint64 pid = 0;
        QString host;
        QString app;
        return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
    }

    // Whether the started program holds the one-instance claim. The lock file
    // names its owner; the Windows mutex does not, so there any holder counts.
    bool ClaimedBy(const QProcess& process) const {
#ifdef Q_OS_WIN
        return process.state() == QProcess::Running && Ui::InstanceGuard::AnotherHolds();
#else
        return LockOwner() == process.processId() && Ui::InstanceGuard::AnotherHolds();
#endif
    }

  private slots:
    void initTestCase() {
        // This process looks for the claim where the started programs make it.
        qputenv("XDG_RUNTIME_DIR", runtimeDir_.path().toUtf8());
    }

    void secondInstanceRefused() {
        QProcess first;
        Start(first);
        QVERIFY(first.waitForStarted(kStartTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(ClaimedBy(first), kStartTimeoutMs);

        QProcess second;
        Start(second);
        QVERIFY(second.waitForFinished(kStartTimeoutMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), Ui::kExitOk);
        QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()).trimmed(),
                 QStringLiteral("[错误！] 程序已经运行！"));
        QCOMPARE(first.state(), QProcess::Running);

        // A crashed instance leaves its lock behind; the next start takes it over.
        first.kill();
        QVERIFY(first.waitForFinished(kStartTimeoutMs));
        QProcess third;
        Start(third);
        QVERIFY(third.waitForStarted(kStartTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(ClaimedBy(third), kStartTimeoutMs);
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        QVERIFY(third.waitForFinished(kStartTimeoutMs));
    }

    void refusedZeroCommandSetting() {
        QProcess process;
        Start(process, QStringLiteral("zero"));
        QVERIFY(process.waitForFinished(kStartTimeoutMs));
        QCOMPARE(process.exitCode(), Ui::kExitBadSetting);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(out.startsWith(QStringLiteral("[错误！] ")), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("RS485_ZERO_COMMAND")));
    }

    void endsWithTheWindow() {
        // In this process: the window is loaded and shown, and closing it ends
        // the routine with exit code 0.
        qputenv("XDG_RUNTIME_DIR", runtimeDir_.path().toUtf8());
        qputenv("RS485_PORT_DIR", portDir_.path().toUtf8());
        qunsetenv("RS485_ZERO_COMMAND");
        bool sawWindow = false;
        QString seen;  // port text and address index of the window
        QTimer closer;
        closer.setInterval(50);
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<Ui::frmUser*>(top);
                if (window == nullptr || !window->isVisible()) continue;
                seen = window->ComboCom->currentText() + QLatin1Char(' ') +
                       QString::number(window->ComboAddr->currentIndex());
                // The first usable port is picked; with none (the empty port
                // folder here; a Windows machine lists its own) the text is COM1.
                const QString port = window->ComboCom->count() > 0 ? window->ComboCom->itemText(0)
                                                                   : QStringLiteral("COM1");
                sawWindow = window->ComboCom->currentText() == port &&
                            window->ComboAddr->currentIndex() == 1;
                window->close();
            }
        });
        closer.start();
        const int code = Ui::StartUp(*qApp);
        closer.stop();
        QCOMPARE(code, Ui::kExitOk);
        QVERIFY2(sawWindow, qPrintable(seen));
    }
};

QTEST_MAIN(StartUpTest)
#include "startup_test.moc"
