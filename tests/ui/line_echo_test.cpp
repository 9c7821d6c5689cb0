// The window on a two-wire adapter that echoes each request: the echo setting
// chosen in 工具 → 线路设置…, monitoring under each mode, and the history's word
// on the echo Auto found.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "serial/HartDll.h"
#include "tests/ui/UiHarness.h"
#include "ui/Language.h"
#include "ui/LineSettingsDialog.h"

using Ui::frmUser;
using UiTest::Harness;

namespace {
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
constexpr int kPollTimeoutMs = 8000;
}  // namespace

class LineEchoTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Harness> h;
    frmUser& w() { return *h->window; }

    // Opens 线路设置 from the menu, picks the entry shown as `choice` and
    // closes the dialog with 确定 (or 取消); what the dialog showed at first.
    QString ChooseEcho(const QString& choice, bool ok = true) {
        QString shown;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<Ui::LineSettingsDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            shown = dialog->EchoCombo->currentText();
            dialog->EchoCombo->setCurrentIndex(dialog->EchoCombo->findText(choice));
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("Buttons"));
            buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        w().MenuBar->findChild<QAction*>(QStringLiteral("LineSettingsAction"))->trigger();
        return shown;
    }

    void StartMonitoring() {
        h->sim.Set("reg.2", "5");
        h->sim.Set("reg.3", "2");
        h->sim.Set("reg.4", "12345");
        QVERIFY(h->Open());
        w().Command4->click();
    }

  private slots:
    void init() {
        Modbus::WindowTraffic().Clear();
        HartDll::SetEchoSetting(SerialPort::EchoMode::Off);
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
        // Under Wine the simulator is the test script's: set, not started so.
        h->sim.Set("line_echo", "1");
    }
    void cleanup() {
        if (h && h->SimOk()) h->sim.Set("line_echo", "0");
        h.reset();
        HartDll::SetEchoSetting(SerialPort::EchoMode::Off);
        Ui::SetLanguage(Ui::Language::Chinese);
    }

    void dialogShowsAndAppliesTheSetting() {
        QCOMPARE(ChooseEcho(QStringLiteral("自动")), QStringLiteral("关闭"));
        QCOMPARE(HartDll::EchoSetting(), SerialPort::EchoMode::Auto);
        QCOMPARE(ChooseEcho(QStringLiteral("开启"), false), QStringLiteral("自动"));
        QCOMPARE(HartDll::EchoSetting(), SerialPort::EchoMode::Auto);  // 取消 keeps it
        QVERIFY(Ui::SetLanguage(Ui::Language::English));
        QCOMPARE(ChooseEcho(QStringLiteral("On")), QStringLiteral("Automatic"));
        QCOMPARE(HartDll::EchoSetting(), SerialPort::EchoMode::On);
    }

    void monitoring_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("cause");  // of the polls, as the history says it
        QTest::newRow("auto") << QStringLiteral("自动") << true
                              << QStringLiteral("正常应答（检测到回波，此连接已开启回波消除）");
        QTest::newRow("on") << QStringLiteral("开启") << true << QStringLiteral("正常应答");
        QTest::newRow("off") << QStringLiteral("关闭") << false
                             << QStringLiteral("收到的是请求的回波（请开启回波消除）");
    }
    void monitoring() {
        QFETCH(QString, choice);
        QFETCH(bool, reads);
        QFETCH(QString, cause);
        ChooseEcho(choice);
        StartMonitoring();
        if (reads) {
            QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("123.45KPA"),
                                      kPollTimeoutMs);
            QCOMPARE(w().Shape1->FillColor(), kGreen);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(w().Shape1->FillColor(), kRed, kPollTimeoutMs);
        }
        // The first exchange that read the line says what it found.
        const Modbus::TrafficLog& log = Modbus::WindowTraffic();
        QVERIFY(log.Size() > 0);
        QCOMPARE(QString::fromStdString(Modbus::CauseText(log.At(0))), cause);
        if (reads) {
            // Every exchange after it read the echo and then its answer.
            for (std::size_t i = 0; i < log.Size(); ++i) {
                QCOMPARE(log.At(i).echo, log.At(i).request);
                QVERIFY(log.At(i).ok());
            }
        }
        w().Command4->click();
    }

    // A changed setting applies to the open connection at once.
    void changeWhileOpenAppliesAtOnce() {
        StartMonitoring();
        QTRY_COMPARE_WITH_TIMEOUT(w().Shape1->FillColor(), kRed, kPollTimeoutMs);
        ChooseEcho(QStringLiteral("开启"));
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("123.45KPA"), kPollTimeoutMs);
        QCOMPARE(w().Shape1->FillColor(), kGreen);
        w().Command4->click();
    }
};

QTEST_MAIN(LineEchoTest)
#include "line_echo_test.moc"
