// Live monitoring against the simulator, and the runner: clicks during a poll,
// and closing the window while a handler waits.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "modbus/TrafficLog.h"
#include "modbus/Transaction.h"
#include "serial/HartDll.h"
#include "tests/ui/UiHarness.h"

using Ui::frmUser;
using UiTest::Harness;

// Drives a frmUser window against the simulated device while monitoring runs: registers are
// preset, the port is opened, Command4 starts the timer, and the tests wait for what the polls
// leave on the window. Faults and register values changed between polls show how the window
// follows the device. The last two tests hook toolkit.onEvents, which is called while a handler
// waits, to click buttons or close the window at a chosen moment of that wait. The metatype
// declared here lets a handler be a data column in closeWhileWaiting.
Q_DECLARE_METATYPE(frmUser::Handler)

namespace {
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
constexpr int kPollTimeoutMs = 8000;  // a tick plus a failed exchange, with room to spare
}  // namespace

class FrmUserMonitor : public QObject {
    Q_OBJECT

  private:
    // Qt Test calls init() before and cleanup() after each test and each data row, so w() is valid
    // only between the two.
    std::unique_ptr<Harness> h;
    frmUser& w() { return *h->window; }

    // With two decimal places in register 3, the raw 12345 in register 4 reads 123.45; unit code 5
    // in register 2 adds KPA.
    void StartWithFixedReading() {
        h->sim.Set("reg.2", "5");
        h->sim.Set("reg.3", "2");
        h->sim.Set("reg.4", "12345");
        QVERIFY(h->Open());
    }

  private slots:
    void init() {
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
    }
    void cleanup() { h.reset(); }

    void goodPollFailedPollAndStop() {
        StartWithFixedReading();
        w().Command4->click();
        QCOMPARE(w().Command4->text(), QStringLiteral("停止监测"));
        QCOMPARE(w().Shape1->FillColor(), kGreen);
        QVERIFY(w().Timer1->isActive());
        QVERIFY(w().LinkIdle());
        QCOMPARE(w().Label14->text(), QStringLiteral("100.00 kpa"));  // no poll at once

        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("123.45KPA"), kPollTimeoutMs);
        QCOMPARE(w().Combo9->currentIndex(), 5);
        // The reading can appear before the poll's handler has finished, so the progress line's
        // return to 120 is waited for, not compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(w().ProBarX2(), 120, kPollTimeoutMs);

        // A failed poll turns the lamp red but keeps the last good reading. Monitoring itself goes
        // on: the lamp turns green again without another click.
        h->sim.Set("fault", "silent");
        QTRY_COMPARE_WITH_TIMEOUT(w().Shape1->FillColor(), kRed, kPollTimeoutMs);
        QCOMPARE(w().Label14->text(), QStringLiteral("123.45KPA"));
        h->sim.Set("fault", "none");
        QTRY_COMPARE_WITH_TIMEOUT(w().Shape1->FillColor(), kGreen, kPollTimeoutMs);

        // The stop waits 2 s with the button disabled: the program's own
        // wait, not the harness's shorter one.
        h->UseProductWaits();
        bool disabledDuringWait = false;
        // The stop's click() below blocks this test but still processes events, so this shot fires
        // about halfway through the 2 s wait and sees the button as the operator would.
        QTimer::singleShot(1000, this, [&] {
            disabledDuringWait =
                !w().Command4->isEnabled() && w().Command4->text() == QStringLiteral("停止监测");
        });
        QElapsedTimer clock;
        clock.start();
        w().Command4->click();
        // The limit is a little under 2 s to leave room for timer inaccuracy.
        QVERIFY(clock.elapsed() >= 1900);
        QVERIFY(disabledDuringWait);
        QVERIFY(w().Command4->isEnabled());
        QCOMPARE(w().Command4->text(), QStringLiteral("开始监测"));
        QCOMPARE(w().Shape1->FillColor(), frmUser::ButtonFaceColor());
        QCOMPARE(w().Label14->text(), QStringLiteral("123.45KPA"));
        QVERIFY(!w().Timer1->isActive());
        QVERIFY(w().LinkIdle());
        QVERIFY(h->toolkit.messages.empty());
        QCOMPARE(h->sim.Counter("overlaps"), std::int64_t{0});
    }

    // A tick that fired in the last pump of the stop's wait reaches the
    // window only after the stop (the tick is a queued connection): it polls
    // nothing, as monitoring has stopped.
    void tickLeftFromTheStopWaitPollsNothing() {
        StartWithFixedReading();
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("123.45KPA"), kPollTimeoutMs);
        // The label changes while the poll's handler may still be running. A click then would only
        // be queued, and the checks right after it would run before the stop.
        QTRY_VERIFY_WITH_TIMEOUT(
            w().RunningHandler() == frmUser::Handler::None && !HartDll::ExchangeInFlight(),
            kPollTimeoutMs);
        w().Command4->click();  // stop
        QVERIFY(!w().Timer1->isActive());
        // Counted after the stop, so a higher number below could only come from the tick posted
        // next.
        const auto requests = h->sim.Counter("requests");
        QVERIFY(QMetaObject::invokeMethod(w().Timer1, "timeout"));  // posted, not yet delivered
        // Without this delivery the tick would still be pending and the comparison would pass
        // without testing anything.
        UiTest::DeliverPostedEvents();
        QCOMPARE(h->sim.Counter("requests"), requests);
        QCOMPARE(w().Command4->text(), QStringLiteral("开始监测"));
    }

    // Unit code 13 has no entry in the box: the reading appears without a suffix and the box is
    // emptied, yet the poll counts as good and the lamp stays green. The box is set to 3 first, so
    // that -1 is a visible change.
    void unitWithoutEntry() {
        StartWithFixedReading();
        h->sim.Set("reg.2", "13");
        w().Combo9->Select(3);
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("123.45"), kPollTimeoutMs);
        QCOMPARE(w().Combo9->currentIndex(), -1);
        QCOMPARE(w().Combo9->currentText(), QString());
        QCOMPARE(w().Shape1->FillColor(), kGreen);
    }

    // A unit the operator picks while monitoring stays picked through the
    // polls and is what 设置 writes; the reading keeps the device's unit. A
    // read ends the pick: the poll follows the device again.
    void pickedUnitSurvivesThePollAndIsWritten() {
        StartWithFixedReading();
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("123.45KPA"), kPollTimeoutMs);
        QCOMPARE(w().Combo9->currentIndex(), 5);
        // A key press stands for the operator here; it moves the box from 5 to 6 while the device
        // still reports 5.
        QTest::keyClick(w().Combo9, Qt::Key_Down);  // the operator's pick
        QCOMPARE(w().Combo9->currentIndex(), 6);
        const std::uint64_t before = Modbus::WindowTraffic().Appends();
        // The traffic log has to grow by two entries first; otherwise the next check could pass
        // before a poll had the chance to overwrite the pick.
        QTRY_VERIFY_WITH_TIMEOUT(Modbus::WindowTraffic().Appends() >= before + 2, kPollTimeoutMs);
        QCOMPARE(w().Combo9->currentIndex(), 6);
        QCOMPARE(w().Label14->text(), QStringLiteral("123.45KPA"));

        w().Text8->setText(QStringLiteral("0"));
        w().Text7->setText(QStringLiteral("100"));
        w().Combo2->Select(2);
        w().Command16->click();
        // The pick, 6, was written, not the 5 the polls kept reading.
        QCOMPARE(h->sim.Register(2), 6);
        // Written: the poll shows the device's unit in the box again.
        h->sim.Set("reg.2", "5");
        QTRY_COMPARE_WITH_TIMEOUT(w().Combo9->currentIndex(), 5, kPollTimeoutMs);

        // Typed into the box and then read back: the read ends the change.
        QTest::keyClick(w().Combo9, Qt::Key_Down);
        // The key press moved the box to 6 while register 2 still holds 5, so 5 after the read
        // shows that the pick was dropped. The change to 7 then shows that polls fill the box
        // again.
        w().Command15->click();
        QCOMPARE(w().Combo9->currentIndex(), 5);
        h->sim.Set("reg.2", "7");
        QTRY_COMPARE_WITH_TIMEOUT(w().Combo9->currentIndex(), 7, kPollTimeoutMs);
        QVERIFY(h->toolkit.messages.empty());
    }

    // Closing the port has to undo monitoring as the stop button does, with the timer off and
    // caption and lamp reset, and also disables Frame6.
    void closingThePortStopsMonitoring() {
        StartWithFixedReading();
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("123.45KPA"), kPollTimeoutMs);
        w().Command3->click();  // close path: includes the 2 s stop
        QVERIFY(!HartDll::PortOpen());
        QVERIFY(!w().Timer1->isActive());
        QCOMPARE(w().Command4->text(), QStringLiteral("开始监测"));
        QCOMPARE(w().Shape1->FillColor(), frmUser::ButtonFaceColor());
        QVERIFY(!w().Frame6->isEnabled());
        QVERIFY(h->toolkit.messages.empty());
    }

    void clicksDuringAPollQueueUp() {
        StartWithFixedReading();
        std::vector<frmUser::Handler> order;
        std::size_t queuedAtClick = 0;
        bool clicked = false;
        h->toolkit.onEvents = [&] {
            const frmUser::Handler now = w().RunningHandler();
            // Idle moments are skipped and repeated calls within one run collapse, so the list
            // holds the handlers in the order they ran.
            if (now != frmUser::Handler::None && (order.empty() || order.back() != now))
                order.push_back(now);
            // Clicks once only, and only while the poll's exchange is under way, so that the
            // buttons cannot run at once.
            if (!clicked && now == frmUser::Handler::Timer1 && HartDll::ExchangeInFlight()) {
                clicked = true;
                w().Command5->click();
                w().Command5->click();  // already queued: nothing
                w().Command8->click();
                // Read here because the queue has drained by the time the test goes on. Three
                // clicks leave two entries.
                queuedAtClick = w().QueuedHandlers();
            }
        };
        w().Command4->click();
        // At least three, not exactly three: monitoring goes on, so further polls may add entries.
        // For the same reason only the first three are compared below.
        QTRY_VERIFY_WITH_TIMEOUT(order.size() >= 3, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(w().RunningHandler(), frmUser::Handler::None, 8000);
        h->toolkit.onEvents = nullptr;
        QCOMPARE(queuedAtClick, std::size_t{2});
        const std::vector<frmUser::Handler> expected{
            frmUser::Handler::Timer1, frmUser::Handler::Command5, frmUser::Handler::Command8};
        QCOMPARE(std::vector<frmUser::Handler>(order.begin(), order.begin() + 3), expected);
        // Both buttons completed: Command8's frames are the last shown.
        QCOMPARE(w().Text1->text().toStdString(), UiTest::Hex("01 03 00 03 00 01 74 0A"));
        QCOMPARE(w().Label14->text(), QStringLiteral("123.45KPA"));
        QCOMPARE(h->sim.Counter("overlaps"), std::int64_t{0});
        QVERIFY(h->toolkit.messages.empty());
    }

    // Each row names the handler that must be running when the window closes, and whether an
    // exchange must be in flight at that moment.
    void closeWhileWaiting_data() {
        QTest::addColumn<frmUser::Handler>("handler");
        QTest::addColumn<bool>("inExchange");
        QTest::newRow("button, bracket wait") << frmUser::Handler::Command5 << false;
        QTest::newRow("button, exchange wait") << frmUser::Handler::Command5 << true;
        QTest::newRow("poll, exchange wait") << frmUser::Handler::Timer1 << true;
        QTest::newRow("stop of monitoring") << frmUser::Handler::Command4 << false;
    }
    void closeWhileWaiting() {
        QFETCH(frmUser::Handler, handler);
        QFETCH(bool, inExchange);
        StartWithFixedReading();
        QSignalSpy finished(h->window.get(), &frmUser::Finished);
        // Done before the hook is set, so the click that starts monitoring is not taken for the
        // stop in the Command4 row.
        if (handler != frmUser::Handler::Command5) w().Command4->click();  // monitoring on
        std::uint32_t generationAtClose = 0;
        bool closed = false;
        h->toolkit.onEvents = [&] {
            // Closes once, at the first event that finds the wanted handler in the wanted kind of
            // wait.
            if (closed || w().RunningHandler() != handler) return;
            if (inExchange != HartDll::ExchangeInFlight()) return;
            closed = true;
            generationAtClose = HartDll::ConnectionGeneration();
            w().close();
        };
        // The poll row needs no click here: the next tick starts its handler.
        if (handler == frmUser::Handler::Command5) w().Command5->click();
        if (handler == frmUser::Handler::Command4) w().Command4->click();
        QTRY_VERIFY_WITH_TIMEOUT(closed, 8000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 8000);
        h->toolkit.onEvents = nullptr;

        QVERIFY(w().Unloading());
        QVERIFY(!HartDll::PortOpen());
        QVERIFY(!w().Timer1->isActive());
        QCOMPARE(HartDll::ConnectionGeneration(), generationAtClose + 1);  // closed once
        QVERIFY(h->toolkit.messages.empty());
        // The interrupted handler must not write its frames into the window after the close.
        QCOMPARE(w().Text1->text(), QString());
        // The window is inert now.
        w().Command5->click();
        QCOMPARE(w().RunningHandler(), frmUser::Handler::None);
        QCOMPARE(finished.count(), 1);
    }
};

// QTEST_MAIN supplies the application object that the widgets need. The class has Q_OBJECT in a
// .cpp file, so its moc output is included below.
QTEST_MAIN(FrmUserMonitor)
#include "frmuser_monitor_test.moc"
