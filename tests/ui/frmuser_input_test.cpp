// The operator's input as the window takes it: clicks that wait their turn
// behind a running handler, where the keyboard focus goes, text typed into the
// combo boxes, and validation messages while monitoring runs.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "modbus/SysData.h"
#include "modbus/Transaction.h"
#include "serial/HartDll.h"
#include "tests/ui/UiHarness.h"

using Ui::frmUser;
using UiTest::Harness;

namespace {
const QColor kGreen(0, 255, 0);
// A tick, a failed exchange and the next tick, with room to spare.
constexpr int kPollTimeoutMs = 10000;
}  // namespace

class FrmUserInput : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Harness> h;
    frmUser& w() { return *h->window; }

    bool Idle() {
        return w().RunningHandler() == frmUser::Handler::None && !HartDll::ExchangeInFlight();
    }

    QPushButton* Button(const QString& name) {
        auto* button = w().findChild<QPushButton*>(name);
        if (button == nullptr) qFatal("no button %s", qPrintable(name));
        return button;
    }

    // Opens the port, starts monitoring and waits for the first good poll.
    void StartMonitoring() {
        h->sim.Set("reg.2", "5");
        h->sim.Set("reg.3", "2");
        h->sim.Set("reg.4", "12345");
        QVERIFY(h->Open());
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("123.45KPA"), kPollTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), kPollTimeoutMs);
    }

    void Activate() {
        w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w()));
    }

    // Types text into a box one key at a time, over whatever it held.
    static void TypeInto(Ui::ComboBox* box, const QString& text,
                         const std::function<void(const QString&)>& afterEachKey) {
        QLineEdit* edit = box->lineEdit();
        edit->selectAll();
        QString typed;
        for (const QChar key : text) {
            QTest::keyClicks(edit, QString(key));
            typed += key;
            afterEachKey(typed);
        }
    }

  private slots:
    void init() {
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
    }
    void cleanup() { h.reset(); }

    // Clicks made while another handler waits, run when their turn comes: a
    // click whose button is disabled by then, or whose caption no longer says
    // what the operator clicked, is dropped.
    void queuedClicks_data() {
        QTest::addColumn<bool>("monitoring");
        QTest::addColumn<QString>("running");         // clicked first; waits its bracket
        QTest::addColumn<QStringList>("queued");      // clicked, in order, during that wait
        QTest::addColumn<QString>("portDuringWait");  // typed into ComboCom then ("": no change)
        QTest::addColumn<bool>("openAfter");
        QTest::addColumn<QStringList>("messages");

        const QStringList none;
        QTest::newRow("close, then stop monitoring")
            << true << "Command15" << QStringList{"Command3", "Command4"} << "" << false << none;
        QTest::newRow("close, then start monitoring")
            << false << "Command15" << QStringList{"Command3", "Command4"} << "" << false << none;
        for (const char* device : {"Command1", "Command11", "Command12", "Command15", "Command16",
                                   "Command5", "Command8", "Command9", "Command2"}) {
            const QString running =
                QString::fromLatin1(device) == "Command5" ? "Command9" : "Command5";
            QTest::newRow(qPrintable(QStringLiteral("close, then %1").arg(device)))
                << false << running << QStringList{"Command3", device} << "" << false << none;
        }
        QTest::newRow("close, then a device button, monitoring")
            << true << "Command9" << QStringList{"Command3", "Command5"} << "" << false << none;
        // The second click, meant as a start, was made while the caption still
        // read 停止监测: it is a click on a button already waiting, and does nothing.
        QTest::newRow("stop, then start before the stop ran")
            << true << "Command15" << QStringList{"Command4", "Command4"} << "" << true << none;
        QTest::newRow("write settings, then close")
            << false << "Command12" << QStringList{"Command3"} << "" << false << none;
        QTest::newRow("write settings, then close, monitoring")
            << true << "Command12" << QStringList{"Command3"} << "" << false << none;
        // The reopen after the write fails: the close clicked while the caption
        // read "关闭串口" would now open.
        QTest::newRow("write settings, reopen fails, then close")
            << false << "Command12" << QStringList{"Command3"} << "COM9" << false
            << QStringList{"打开串口失败"};
        QTest::newRow("write instrument information, then close")
            << false << "Command16" << QStringList{"Command3"} << "" << false << none;
    }
    void queuedClicks() {
        QFETCH(bool, monitoring);
        QFETCH(QString, running);
        QFETCH(QStringList, queued);
        QFETCH(QString, portDuringWait);
        QFETCH(bool, openAfter);
        QFETCH(QStringList, messages);
        if (monitoring) {
            StartMonitoring();
        } else {
            QVERIFY(h->Open());
        }
        // What the writing buttons write: the settings the line already has.
        w().Combobps2->Select(3);
        w().ComboAddr2->Select(1);
        w().Text8->setText(QStringLiteral("-50"));
        w().Text7->setText(QStringLiteral("150"));
        w().Combo2->Select(2);
        w().Combo9->Select(5);

        bool clicked = false;
        h->toolkit.onEvents = [&] {
            if (clicked || w().RunningHandler() == frmUser::Handler::None ||
                w().RunningHandler() == frmUser::Handler::Timer1)
                return;
            clicked = true;
            for (const QString& name : queued) Button(name)->click();
            if (!portDuringWait.isEmpty()) w().ComboCom->SetTextWithoutSelection(portDuringWait);
        };
        Button(running)->click();  // returns once the queue has run
        h->toolkit.onEvents = nullptr;
        QVERIFY(clicked);
        QCOMPARE(w().QueuedHandlers(), std::size_t{0});

        const bool stillMonitoring = monitoring && openAfter && !queued.contains("Command4");
        QCOMPARE(HartDll::PortOpen(), openAfter);
        QCOMPARE(w().Command3->text(),
                 openAfter ? QStringLiteral("关闭串口") : QStringLiteral("打开串口"));
        QCOMPARE(w().Timer1->isActive(), stillMonitoring);
        QCOMPARE(w().Command4->text(),
                 stillMonitoring ? QStringLiteral("停止监测") : QStringLiteral("开始监测"));
        if (running == "Command12") {
            QCOMPARE(h->sim.Register(0), 1);
            QCOMPARE(h->sim.Register(1), 3);
        }
        if (running == "Command16") QCOMPARE(h->sim.Register(6), 150);

        // Nothing more happens on the line: no poll, no button, no message.
        // The timer is stopped (above), so no tick comes; a tick or a click
        // already posted is delivered here.
        const auto requests = h->sim.Counter("requests");
        UiTest::DeliverPostedEvents();
        QCOMPARE(w().Timer1->isActive(), false);
        QCOMPARE(h->sim.Counter("requests"), requests);
        QStringList shown;
        for (const auto& message : h->toolkit.messages)
            shown << QString::fromStdString(message.text);
        QCOMPARE(shown, messages);
        QCOMPARE(h->sim.Counter("overlaps"), std::int64_t{0});
    }

    // A click on 开始监测 or 停止监测 leaves the focus on the button; while the
    // button is disabled for its stop wait, no other control takes it.
    void focusStaysOnTheMonitoringButton() {
        QVERIFY(h->Open());
        Activate();
        QTest::mouseClick(w().Command4, Qt::LeftButton);
        QCOMPARE(w().Command4->text(), QStringLiteral("停止监测"));
        QCOMPARE(QApplication::focusWidget(), w().Command4);

        QWidget* strayFocus = nullptr;
        h->toolkit.onEvents = [&] {
            QWidget* now = QApplication::focusWidget();
            if (now != nullptr && now != w().Command4 && strayFocus == nullptr) strayFocus = now;
        };
        QTest::mouseClick(w().Command4, Qt::LeftButton);
        h->toolkit.onEvents = nullptr;
        QCOMPARE(w().Command4->text(), QStringLiteral("开始监测"));
        QVERIFY2(strayFocus == nullptr, strayFocus ? strayFocus->metaObject()->className() : "");
        QCOMPARE(QApplication::focusWidget(), w().Command4);
        QCOMPARE(w().ComboAddr3->lineEdit()->selectedText(), QString());
    }

    // Typing into a box never selects an entry and never raises Click, even
    // where the text typed names an entry, key by key or when the typing ends.
    void typingIsNoSelection_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("keys");
        for (const char* box : {"ComboCom", "Combobps", "ComboPary", "ComboAddr", "ComboAddr3",
                                "Combobps2", "ComboAddr2", "Combo2", "Combo9"}) {
            for (const char* keys : {"256", "12"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(box, keys))) << box << keys;
        }
        QTest::newRow("Combobps 19200") << "Combobps"
                                        << "19200";
        QTest::newRow("Combobps2 19200") << "Combobps2"
                                         << "19200";
        QTest::newRow("Combo9 KPA") << "Combo9"
                                    << "KPA";
    }
    void typingIsNoSelection() {
        QFETCH(QString, box);
        QFETCH(QString, keys);
        QVERIFY(h->Open());  // every box takes keys
        Activate();
        auto* combo = w().findChild<Ui::ComboBox*>(box);
        QVERIFY(combo != nullptr);
        // Each box starts from an entry that was selected.
        combo->Select(combo->count() > 3 ? 3 : 0);
        const int mirroredAddress = w().ComboAddr2->currentIndex();
        const QString mirroredBaud = w().Combobps2->currentText();
        QSignalSpy clicks(combo, &Ui::ComboBox::Click);
        combo->lineEdit()->setFocus();

        TypeInto(combo, keys, [&](const QString& typed) {
            QCOMPARE(combo->currentText(), typed);
            QCOMPARE(combo->currentIndex(), -1);
        });
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        w().Command3->setFocus();  // the typing ends
        QCOMPARE(combo->currentText(), keys);
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(clicks.count(), 0);
        if (combo != w().ComboAddr2) QCOMPARE(w().ComboAddr2->currentIndex(), mirroredAddress);
        if (combo != w().Combobps2) QCOMPARE(w().Combobps2->currentText(), mirroredBaud);
        QCOMPARE(mSysData::SlaveAddress(), std::int16_t{1});

        // A pick from the list is a selection, and raises Click.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Down);
        QVERIFY(combo->currentIndex() >= 0);
        QCOMPARE(clicks.count(), 1);
    }

    // A typed address is no address: the connection says so. A typed baud rate
    // goes to the driver as it stands (the transmitter answers at it), and is
    // not copied into the transmitter's settings.
    void typedAddressAndBaudRate() {
        h->sim.Set("baud_index", "4");  // 19200
        w().ComboAddr->lineEdit()->selectAll();
        QTest::keyClicks(w().ComboAddr->lineEdit(), QStringLiteral("5"));
        w().Command3->click();
        QVERIFY(!HartDll::PortOpen());
        QCOMPARE(h->toolkit.messages.size(), std::size_t{1});
        QCOMPARE(h->toolkit.messages[0].text, std::string("地址未选择"));

        w().ComboAddr->Select(1);
        w().Combobps->lineEdit()->selectAll();
        QTest::keyClicks(w().Combobps->lineEdit(), QStringLiteral("19200"));
        QCOMPARE(w().Combobps->currentIndex(), -1);
        QVERIFY(h->Open());
        QCOMPARE(w().Combobps2->currentIndex(), -1);
        QCOMPARE(w().Combobps2->currentText(), QStringLiteral("9600"));
        w().Command5->click();
        QCOMPARE(w().Text2->text().left(12), QStringLiteral("01  03  02  "));
        QCOMPARE(h->toolkit.messages.size(), std::size_t{1});
    }

    // A validation message that stays open does not hold the monitoring back:
    // polls go on under the box.
    void validationMessageDoesNotStopMonitoring_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("Command12") << "Command12"
                                   << "波特率未选择";
        QTest::newRow("Command16") << "Command16"
                                   << "输入数据不能为空";
        QTest::newRow("Command1") << "Command1"
                                  << "地址未选择";
    }
    void validationMessageDoesNotStopMonitoring() {
        QFETCH(QString, button);
        QFETCH(QString, message);
        StartMonitoring();
        w().ComboAddr3->SetTextWithoutSelection(QStringLiteral("x"));
        h->sim.Set("reg.4", "2000");  // what the next poll shows
        bool polledUnderTheBox = false;
        h->toolkit.onMessage = [&](const TestSupport::Message&) {
            QElapsedTimer open;
            open.start();
            while (!polledUnderTheBox && open.elapsed() < kPollTimeoutMs) {
                h->toolkit.ProcessEvents(50);
                polledUnderTheBox = w().Label14->text() == QStringLiteral("20.00KPA");
            }
        };
        Button(button)->click();
        h->toolkit.onMessage = nullptr;
        QVERIFY(polledUnderTheBox);
        QCOMPARE(w().Shape1->FillColor(), kGreen);
        QCOMPARE(h->toolkit.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(h->toolkit.messages[0].text), message);
        QCOMPARE(w().RunningHandler(), frmUser::Handler::None);
        QVERIFY(w().Timer1->isActive());
        QCOMPARE(h->sim.Counter("overlaps"), std::int64_t{0});
    }
};

QTEST_MAIN(FrmUserInput)
#include "frmuser_input_test.moc"
