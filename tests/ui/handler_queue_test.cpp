// The window's handler runner without a window: a click inside another
// handler's wait runs after it, once, if it is still meant by then; nothing
// runs after the window unloads.
#include <QStringList>
#include <QTest>
#include <functional>

#include "ui/HandlerQueue.h"

namespace {

enum class Id { None, A, B, C, Tick };

QString Name(Id id) {
    switch (id) {
        case Id::None:
            return QStringLiteral("-");
        case Id::A:
            return QStringLiteral("A");
        case Id::B:
            return QStringLiteral("B");
        case Id::C:
            return QStringLiteral("C");
        case Id::Tick:
            return QStringLiteral("Tick");
    }
    return {};
}

// A runner whose handlers write what they do into a log: "A" when A runs (as
// the runner's running handler says), "idle" when the runner is idle again.
struct Fixture {
    QStringList log;
    Ui::HandlerQueue<Id> queue{[this] { log << QStringLiteral("idle:") + Name(queue.Running()); }};

    // A handler that logs the id the runner says is running, then does `wait`
    // (what arrives during its wait).
    std::function<void()> Handler(std::function<void()> wait = {}) {
        return [this, wait] {
            log << Name(queue.Running());
            if (wait) wait();
        };
    }
};

}  // namespace

class HandlerQueueTest : public QObject {
    Q_OBJECT

  private slots:
    void clicksInsideAWaitRunInTheirTurn_data() {
        QTest::addColumn<QString>("during");  // the clicks during A's wait, in order
        QTest::addColumn<QString>("ran");
        QTest::newRow("one") << "B"
                             << "A B idle:-";
        QTest::newRow("two, in click order") << "C B"
                                             << "A C B idle:-";
        QTest::newRow("the one running") << "A"
                                         << "A idle:-";
        QTest::newRow("one already waiting") << "B C B"
                                             << "A B C idle:-";
        QTest::newRow("a tick (does not wait)") << "Tick B"
                                                << "A B idle:-";
    }
    void clicksInsideAWaitRunInTheirTurn() {
        QFETCH(QString, during);
        QFETCH(QString, ran);
        Fixture f;
        f.queue.Run(Id::A, f.Handler([&] {
            for (const QString& click : during.split(QLatin1Char(' '))) {
                const Id id = click == QLatin1String("A")   ? Id::A
                              : click == QLatin1String("B") ? Id::B
                              : click == QLatin1String("C") ? Id::C
                                                            : Id::Tick;
                f.queue.Run(id, f.Handler(), {}, id != Id::Tick);
            }
            QCOMPARE(f.queue.Running(), Id::A);  // the clicks wait
        }));
        QCOMPARE(f.log.join(QLatin1Char(' ')), ran);
        QCOMPARE(f.queue.Running(), Id::None);
        QCOMPARE(f.queue.Queued(), std::size_t{0});
    }

    void aClickQueuedByAQueuedOneRunsToo() {
        Fixture f;
        f.queue.Run(Id::A, f.Handler([&] {
            f.queue.Run(Id::B, f.Handler([&] { f.queue.Run(Id::C, f.Handler()); }));
        }));
        QCOMPARE(f.log.join(QLatin1Char(' ')), QStringLiteral("A B C idle:-"));
    }

    void aClickNoLongerMeantAtItsTurnIsDropped() {
        // Meant is asked at the turn, not at the click: A disables B's button
        // after the click.
        Fixture f;
        bool enabled = true;
        int asked = 0;
        f.queue.Run(Id::A, f.Handler([&] {
            f.queue.Run(Id::B, f.Handler(), [&] {
                ++asked;
                return enabled;
            });
            f.queue.Run(Id::C, f.Handler(), [] { return true; });
            QCOMPARE(asked, 0);
            enabled = false;
        }));
        QCOMPARE(f.log.join(QLatin1Char(' ')), QStringLiteral("A C idle:-"));
        QCOMPARE(asked, 1);
    }

    void closedRunsNothingMore() {
        // The window unloads inside A's wait: B, waiting, and C, clicked
        // after, never run; the runner still ends idle once.
        Fixture f;
        f.queue.Run(Id::A, f.Handler([&] {
            f.queue.Run(Id::B, f.Handler());
            f.queue.Close();
            QCOMPARE(f.queue.Queued(), std::size_t{0});
            f.queue.Run(Id::C, f.Handler());
        }));
        f.queue.Run(Id::C, f.Handler());
        QCOMPARE(f.log.join(QLatin1Char(' ')), QStringLiteral("A idle:-"));
    }

    void runInsideShowsTheInnerOneThenTheOuter() {
        // The poll under a validation box: it runs at once, as itself.
        Fixture f;
        f.queue.Run(Id::A, f.Handler([&] {
            f.queue.RunInside(Id::Tick, f.Handler());
            QCOMPARE(f.queue.Running(), Id::A);
        }));
        QCOMPARE(f.log.join(QLatin1Char(' ')), QStringLiteral("A Tick idle:-"));
    }
};

QTEST_APPLESS_MAIN(HandlerQueueTest)
#include "handler_queue_test.moc"
