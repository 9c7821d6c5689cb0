// The start-up routine: the language, one instance per user (a crashed
// instance does not block), the zero-command setting, and the end of the
// process with the window.
#include "ui/StartUp.h"

#include <QApplication>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ui/frmUser.h"
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "tests/support/Pty.h"

extern char** environ;
#endif

namespace {

constexpr int kStartTimeoutMs = 15000;

}  // namespace

class StartUpTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir runtimeDir_;  // XDG_RUNTIME_DIR of the started programs: their lock lives here
    QTemporaryDir portDir_;     // empty: no ports to probe

    // The checks of Chinese messages choose Chinese, whatever the system's language.
    const QStringList kChinese{QStringLiteral("--lang"), QStringLiteral("zh")};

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
        process.start(QStringLiteral(RS485_DEBUGGER_EXE), kChinese);
    }

    // What a start with a refused zero-command setting prints: its message
    // box, in the language chosen.
    QString RefusedSettingMessage(const QStringList& arguments, QProcessEnvironment environment,
                                  int& exitCode) const {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(RS485_DEBUGGER_EXE), arguments);
        if (!process.waitForFinished(kStartTimeoutMs)) return QStringLiteral("(did not end)");
        exitCode = process.exitCode();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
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

    // --lang chooses the language of everything the program shows, its first
    // message boxes included; a value other than zh or en is refused.
    void languageFromTheCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("zh") << QStringList{QStringLiteral("--lang"), QStringLiteral("zh")}
                            << Ui::kExitBadSetting
                            << QStringLiteral(
                                   "[错误！] 环境变量 RS485_ZERO_COMMAND 的值无效：应为 "
                                   "0 到 65535 的十进制数或 0x "
                                   "开头的十六进制数。程序退出。");
        QTest::newRow("en") << QStringList{QStringLiteral("--lang"), QStringLiteral("en")}
                            << Ui::kExitBadSetting
                            << QStringLiteral(
                                   "[Error!] The environment variable RS485_ZERO_COMMAND "
                                   "is invalid: it must be a decimal number from 0 to "
                                   "65535 or a hexadecimal number starting with 0x. "
                                   "The program ends.");
        QTest::newRow("=en") << QStringList{QStringLiteral("--lang=en")} << Ui::kExitBadSetting
                             << QStringLiteral(
                                    "[Error!] The environment variable RS485_ZERO_COMMAND "
                                    "is invalid: it must be a decimal number from 0 to "
                                    "65535 or a hexadecimal number starting with 0x. "
                                    "The program ends.");
    }
    void languageFromTheCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        int code = -1;
        QCOMPARE(RefusedSettingMessage(arguments, Environment(QStringLiteral("zero")), code),
                 message);
        QCOMPARE(code, exitCode);
    }

    void unknownLanguageRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("fr") << QStringList{QStringLiteral("--lang"), QStringLiteral("fr")};
        QTest::newRow("no value") << QStringList{QStringLiteral("--lang")};
        QTest::newRow("empty") << QStringList{QStringLiteral("--lang=")};
    }
    void unknownLanguageRefused() {
        QFETCH(QStringList, arguments);
        // Refused before anything else is looked at: the zero command is fine.
        int code = -1;
        const QString message = RefusedSettingMessage(arguments, Environment(), code);
        QCOMPARE(code, Ui::kExitBadSetting);
        QVERIFY2(message.contains(QStringLiteral("--lang")) &&
                     (message.contains(QStringLiteral("zh 或 en")) ||
                      message.contains(QStringLiteral("zh or en"))),
                 qPrintable(message));
    }

#ifndef Q_OS_WIN
    // Without --lang, the system's language: English for English, Chinese for
    // any other and for the C locale.
    void languageFromTheSystem_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("en_US") << QStringLiteral("en_US.UTF-8") << QString()
                               << QStringLiteral("[Error!] ");
        QTest::newRow("LANGUAGE en_GB")
            << QStringLiteral("de_DE.UTF-8") << QStringLiteral("en_GB:de")
            << QStringLiteral("[Error!] ");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN.UTF-8") << QString()
                               << QStringLiteral("[错误！] ");
        QTest::newRow("de_DE") << QStringLiteral("de_DE.UTF-8") << QString()
                               << QStringLiteral("[错误！] ");
        QTest::newRow("C") << QStringLiteral("C") << QString() << QStringLiteral("[错误！] ");
    }
    void languageFromTheSystem() {
        QFETCH(QString, lang);
        QFETCH(QString, language);
        QFETCH(QString, title);
        QProcessEnvironment environment = Environment(QStringLiteral("zero"));
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            environment.remove(QString::fromLatin1(variable));
        environment.insert(QStringLiteral("LANG"), lang);
        if (!language.isEmpty()) environment.insert(QStringLiteral("LANGUAGE"), language);
        int code = -1;
        const QString message = RefusedSettingMessage({}, environment, code);
        QCOMPARE(code, Ui::kExitBadSetting);
        QVERIFY2(message.startsWith(title), qPrintable(message));
    }
#endif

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
        const int code =
            Ui::StartUp(*qApp, QStringList{QStringLiteral("rs485-debugger")} + kChinese);
        closer.stop();
        QCOMPARE(code, Ui::kExitOk);
        QVERIFY2(sawWindow, qPrintable(seen));
    }

#ifndef Q_OS_WIN
    void listsThePortsThatCanBeOpened() {
        // The window the routine shows lists the ports that open, and only
        // those: not a link to nothing, not a port whose lock file names
        // another live process that has the device open.
        TestSupport::PtyPair first, second, locked;
        QVERIFY(first.ok() && second.ok() && locked.ok());
        posix_spawn_file_actions_t opens;
        ::posix_spawn_file_actions_init(&opens);
        ::posix_spawn_file_actions_addopen(&opens, 0, locked.slavePath().c_str(), O_RDWR | O_NOCTTY,
                                           0);
        char sleepName[] = "sleep";
        char seconds[] = "60";
        char* sleepArgs[] = {sleepName, seconds, nullptr};
        pid_t holder = 0;
        const int spawned = ::posix_spawnp(&holder, "sleep", &opens, nullptr, sleepArgs, environ);
        ::posix_spawn_file_actions_destroy(&opens);
        QCOMPARE(spawned, 0);
        const auto reap = qScopeGuard([holder] {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        });
        QTemporaryDir lockDir;
        const std::string device = locked.slavePath().substr(std::string("/dev/").size());
        std::ofstream(lockDir.filePath(QStringLiteral("LCK..")).toStdString() +
                      QString::fromStdString(device)
                          .replace(QLatin1Char('/'), QLatin1Char('_'))
                          .toStdString())
            << holder << '\n';
        TestSupport::PortDir ports;
        ports.Link(3, first.slavePath());
        ports.Link(5, ports.path() + "/nothing");
        ports.Link(9, second.slavePath());
        ports.Link(12, locked.slavePath());
        qputenv("RS485_LOCK_DIR", lockDir.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", runtimeDir_.path().toUtf8());
        qunsetenv("RS485_ZERO_COMMAND");
        QStringList listed;
        QString current;
        QTimer closer;
        closer.setInterval(50);
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<Ui::frmUser*>(top);
                if (window == nullptr || !window->isVisible()) continue;
                for (int i = 0; i < window->ComboCom->count(); ++i)
                    listed << window->ComboCom->itemText(i);
                current = window->ComboCom->currentText();
                window->close();
            }
        });
        closer.start();
        const int code =
            Ui::StartUp(*qApp, QStringList{QStringLiteral("rs485-debugger")} + kChinese);
        closer.stop();
        qunsetenv("RS485_LOCK_DIR");
        QCOMPARE(code, Ui::kExitOk);
        QCOMPARE(listed, (QStringList{QStringLiteral("COM3"), QStringLiteral("COM9")}));
        QCOMPARE(current, QStringLiteral("COM3"));
    }
#endif
};

QTEST_MAIN(StartUpTest)
#include "startup_test.moc"
