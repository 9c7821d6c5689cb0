// What a poll repaints: the progress line below the frames and the controls
// whose look the poll changes, never the rest of the window. A repaint of the
// whole window at every progress step costs milliseconds of processor time and
// wakes the painting threads, every 1.2 s for as long as monitoring runs.
#include <QApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QTest>
#include <memory>
#include <vector>

#include "tests/ui/UiHarness.h"
#include "ui/CaretBlink.h"

using Ui::frmUser;
using UiTest::Harness;

namespace {

constexpr int kPollTimeoutMs = 8000;

// Notes every paint event of the window's widgets, its rectangle in window
// coordinates.
class PaintRecorder : public QObject {
  public:
    explicit PaintRecorder(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintRecorder() override { qApp->removeEventFilter(this); }

    struct Paint {
        QString widget;
        QRect rect;
    };
    std::vector<Paint> paints;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != &window_ && !window_.isAncestorOf(widget)) return false;
        const QRect local = static_cast<QPaintEvent*>(event)->rect();
        const QRect inWindow(widget->mapTo(&window_, local.topLeft()), local.size());
        QString name = widget->objectName();
        if (name.isEmpty()) name = QString::fromLatin1(widget->metaObject()->className());
        paints.push_back({name, inWindow});
        return false;
    }

  private:
    QWidget& window_;
};

QRect InWindow(const frmUser& window, const QWidget* control) {
    return QRect(control->mapTo(&window, QPoint(0, 0)), control->size());
}

}  // namespace

class FrmUserRepaint : public QObject {
    Q_OBJECT

  private slots:
    void pollRepaintsOnlyWhatItChanges() {
        Harness h;
        QVERIFY2(h.SimOk(), h.sim.error().c_str());
        frmUser& w = *h.window;
        // A blinking caret repaints its box on its own clock; keep it out.
        const int flashTime = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
        auto restore = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
        h.sim.Set("reg.2", "5");
        h.sim.Set("reg.3", "2");
        h.sim.Set("reg.4", "12345");
        QVERIFY(h.Open());
        w.Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.Label14->text(), QStringLiteral("123.45KPA"), kPollTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(w.RunningHandler(), frmUser::Handler::None, kPollTimeoutMs);
        QTest::qWait(50);  // the first poll's paints are done

        // The next poll, with the same reading: the progress line goes to 60 %
        // and back, the lamp stays green, the reading stays; so only the
        // progress line's strip is repainted.
        PaintRecorder recorder(w);
        bool polled = false;
        h.toolkit.onEvents = [&] {
            polled = polled || w.RunningHandler() == frmUser::Handler::Timer1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(polled, kPollTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(w.RunningHandler(), frmUser::Handler::None, kPollTimeoutMs);
        h.toolkit.onEvents = nullptr;
        QTest::qWait(50);
        QCOMPARE(w.ProBarX2(), 120);
        QCOMPARE(w.Label14->text(), QStringLiteral("123.45KPA"));

        // The progress line is drawn below the last frame.
        const QRect frames = InWindow(w, w.Frame9);
        const QRect progressStrip(0, frames.bottom() + 1, w.width(),
                                  w.height() - frames.bottom() - 1);
        const std::vector<QRect> mayChange = {progressStrip};
        bool progressPainted = false;
        for (const PaintRecorder::Paint& paint : recorder.paints) {
            bool inside = false;
            for (const QRect& area : mayChange) inside = inside || area.contains(paint.rect);
            QVERIFY2(inside, qPrintable(QStringLiteral("%1 repainted at %2,%3 %4x%5")
                                            .arg(paint.widget)
                                            .arg(paint.rect.x())
                                            .arg(paint.rect.y())
                                            .arg(paint.rect.width())
                                            .arg(paint.rect.height())));
            progressPainted = progressPainted || (paint.widget == QStringLiteral("frmUser") &&
                                                  progressStrip.contains(paint.rect));
        }
        QVERIFY(progressPainted);
        QVERIFY(h.toolkit.messages.empty());
    }

    // Between polls the one thing left that repaints is a focused box's caret;
    // once no key was pressed for a while it stops blinking, and a key press
    // brings the blinking back.
    void idleCaretStopsBlinkingAndInputResumesIt() {
        const int flashTime = QApplication::cursorFlashTime();
        auto restore = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
        QApplication::setCursorFlashTime(1000);
        QWidget window;
        auto* box = new QLineEdit(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());

        PaintRecorder recorder(window);
        Ui::CaretBlinkTimeout blink(300);
        QTRY_VERIFY(!recorder.paints.empty());  // it blinks
        QTRY_COMPARE(QApplication::cursorFlashTime(), 0);
        QTest::qWait(50);
        recorder.paints.clear();
        QTest::qWait(1200);  // more than two blinks' time
        QVERIFY2(recorder.paints.empty(),
                 qPrintable(QStringLiteral("%1 repaints").arg(recorder.paints.size())));

        QTest::keyClick(box, Qt::Key_A);
        QCOMPARE(QApplication::cursorFlashTime(), 1000);
        QCOMPARE(box->text(), QStringLiteral("a"));
        QTest::qWait(100);  // the typed letter's repaint is done
        recorder.paints.clear();
        QTRY_VERIFY(!recorder.paints.empty());  // blinking again
    }
};

QTEST_MAIN(FrmUserRepaint)
#include "frmuser_repaint_test.moc"
