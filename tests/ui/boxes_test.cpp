// Boxes and dialogs while monitoring runs: whether the operator opens one
// between two polls or while a poll waits for its answer, the polls go on
// reaching the transmitter while it is open, the reading keeps up, the search,
// the batch commissioning and the bus monitor asked about run once agreed to,
// and no exchange counts the box's open time as its own.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "modbus/TrafficLog.h"
#include "modbus/Transaction.h"
#include "serial/HartDll.h"
#include "tests/ui/UiHarness.h"
#include "ui/BatchWindow.h"
#include "ui/BusWindow.h"
#include "ui/QtToolkit.h"
#include "ui/SearchWindow.h"
#include "ui/ToolWindows.h"

using Ui::frmUser;
using UiTest::Harness;

namespace {

constexpr int kPollTimeoutMs = 10000;
// The longest a box stays open: past it the polls have stopped under it.
constexpr int kBoxOpenMs = 10000;
// A poll waits 500 ms and reads an answer that is there by then.
constexpr std::chrono::milliseconds kLongestPoll{1500};

enum class Box {
    Validation,
    Core,
    About,
    ExportNote,
    TrafficCsv,
    TrendPng,
    SearchQuestion,
    BatchQuestion,
    BusQuestion
};
enum class When { BetweenPolls, InsideAWait };

// Watches for the application's modal box or dialog; once one is up it waits,
// as an operator would, until `enough` says so (or kBoxOpenMs), and then
// answers it: yes to a question, OK to a message, cancel to a dialog.
class BoxCloser : public QObject {
  public:
    BoxCloser(std::function<void()> onOpen, std::function<bool()> enough,
              std::function<void()> onClose)
        : onOpen_(std::move(onOpen)), enough_(std::move(enough)), onClose_(std::move(onClose)) {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start();
    }
    int opened = 0;

  private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        if (modal != current_) {
            current_ = modal;
            ++opened;
            clock_.start();
            if (onOpen_) onOpen_();
            return;
        }
        if (!enough_() && clock_.elapsed() < kBoxOpenMs) return;
        if (onClose_) onClose_();
        current_ = nullptr;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            QAbstractButton* button = box->button(QMessageBox::Yes);
            if (button == nullptr) button = box->button(QMessageBox::Ok);
            if (button != nullptr) {
                button->click();
                return;
            }
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }

    std::function<void()> onOpen_;
    std::function<bool()> enough_;
    std::function<void()> onClose_;
    QPointer<QWidget> current_;
    QElapsedTimer clock_;
    QTimer timer_;
};

}  // namespace

Q_DECLARE_METATYPE(Box)
Q_DECLARE_METATYPE(When)

class BoxesTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Harness> h;
    // Real boxes: the window's and the core's messages come up as the
    // program shows them.
    Ui::QtToolkit qt;
    QTemporaryDir records;  // the batches' folders, one per row
    frmUser& w() { return *h->window; }
    Ui::Diagnostics& d() { return Ui::Diagnostics::Of(w()); }

    bool Idle() {
        return w().RunningHandler() == frmUser::Handler::None && !HartDll::ExchangeInFlight();
    }

    QPushButton* ButtonOf(QWidget& window, const QString& text) {
        for (auto* button : window.findChildren<QPushButton*>())
            if (button->text() == text) return button;
        qFatal("no button %s", qPrintable(text));
    }

    // What opens the box (its window made and shown beforehand).
    std::function<void()> Opener(Box box) {
        switch (box) {
            case Box::Validation:
                w().Text8->clear();  // 输入数据不能为空
                return [this] { w().Command16->click(); };
            case Box::Core:  // a message of the core, as the toolkit shows it
                return [] {
                    Toolkit::Current().MessageBox("串口已经打开", Toolkit::kStyleCritical, "错误");
                };
            case Box::About:
                return [this] { w().AboutAction->trigger(); };
            case Box::ExportNote:
                return [this] {
                    w().findChild<QAction*>(QStringLiteral("ExportRecordAction"))->trigger();
                };
            case Box::TrafficCsv: {
                QPushButton* save = ButtonOf(d().ShowTraffic(), QStringLiteral("保存 CSV(&S)…"));
                return [save] { save->click(); };
            }
            case Box::TrendPng: {
                QPushButton* save = ButtonOf(d().ShowTrend(), QStringLiteral("保存图片(&I)…"));
                return [save] { save->click(); };
            }
            case Box::SearchQuestion: {
                Ui::SearchWindow& search = d().ShowSearch();
                search.Addresses()->setText(QStringLiteral("1"));
                for (const std::uint32_t baud : Commission::kBaudRates)
                    search.BaudBox(baud)->setChecked(baud == 9600);
                for (const Commission::Parity parity : Commission::kParities)
                    search.ParityBox(parity)->setChecked(parity == Commission::Parity::None);
                return [&search] { search.StartButton()->click(); };
            }
            case Box::BatchQuestion: {
                // The profile as it comes: the transmitter keeps address 1 and
                // 9600 and gets unit, places and range.
                Ui::BatchWindow& batch = d().ShowBatch();
                batch.SetFolderChooser([this] {
                    return records.filePath(QString::fromLatin1(QTest::currentDataTag()));
                });
                return [&batch] { batch.NextButton()->click(); };
            }
            case Box::BusQuestion: {
                Ui::BusWindow& bus = d().ShowBus();
                bus.Addresses()->setText(QStringLiteral("1"));
                return [&bus] { bus.StartButton()->click(); };
            }
        }
        return {};
    }

  private slots:
    void init() {
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
        Toolkit::Install(&qt);
        h->sim.Set("reg.2", "5");
        h->sim.Set("reg.3", "2");
        h->sim.Set("reg.4", "12345");
        QVERIFY(h->Open());
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("123.45KPA"), kPollTimeoutMs);
    }
    void cleanup() {
        Toolkit::Install(&h->toolkit);
        h.reset();
    }

    void monitoringGoesOnWhileABoxIsOpen_data() {
        QTest::addColumn<Box>("box");
        QTest::addColumn<When>("when");
        const std::pair<const char*, Box> boxes[] = {
            {"Command16 message", Box::Validation},
            {"core message", Box::Core},
            {"about", Box::About},
            {"export note", Box::ExportNote},
            {"traffic CSV", Box::TrafficCsv},
            {"trend picture", Box::TrendPng},
            {"search question", Box::SearchQuestion},
            {"batch question", Box::BatchQuestion},
            {"bus question", Box::BusQuestion},
        };
        for (const auto& [name, box] : boxes) {
            QTest::addRow("%s, between polls", name) << box << When::BetweenPolls;
            QTest::addRow("%s, inside a wait", name) << box << When::InsideAWait;
        }
    }
    void monitoringGoesOnWhileABoxIsOpen() {
        QFETCH(Box, box);
        QFETCH(When, when);
        const std::function<void()> open = Opener(box);
        Ui::SearchWindow* search = d().Search();
        Ui::BatchWindow* batch = d().Batch();
        Ui::BusWindow* bus = d().Bus();
        // Both say Finished: the search its end, the form its own (not awaited).
        QSignalSpy searched(search != nullptr ? static_cast<QObject*>(search) : &w(),
                            SIGNAL(Finished()));
        QSignalSpy stepped(batch != nullptr ? static_cast<QObject*>(batch) : &w(),
                           batch != nullptr ? SIGNAL(StepFinished()) : SIGNAL(Finished()));

        // The box's open time: the requests that reached the transmitter, and
        // the reading shown by its end.
        std::int64_t requestsAtOpen = -1;
        std::int64_t requestsAtClose = -1;
        QString readingAtClose;
        const bool question =
            box == Box::SearchQuestion || box == Box::BatchQuestion || box == Box::BusQuestion;
        BoxCloser closer(
            [&] {
                requestsAtOpen = h->sim.Counter("requests");
                h->sim.Set("reg.4", "2000");
            },
            // Open until two polls have reached the transmitter and the
            // reading has followed it.
            [&] {
                return h->sim.Counter("requests") - requestsAtOpen >= 2 &&
                       (question || w().Label14->text() == QStringLiteral("20.00KPA"));
            },
            [&] {
                requestsAtClose = h->sim.Counter("requests");
                readingAtClose = w().Label14->text();
            });

        // The click: at the first moment the runner is idle, or while a poll
        // waits for its answer, as a click the event pump delivers.
        bool clicked = false;
        QTimer trigger;
        trigger.setInterval(2);
        connect(&trigger, &QTimer::timeout, this, [&] {
            if (clicked) return;
            const bool inWait =
                w().RunningHandler() == frmUser::Handler::Timer1 && HartDll::ExchangeInFlight();
            if (when == When::InsideAWait ? !inWait : !Idle()) return;
            clicked = true;
            const std::uint64_t appendsBefore = Modbus::WindowTraffic().Appends();
            open();
            // Inside a wait the box has to wait for the poll: the poll is not
            // over when the click returns.
            if (when == When::InsideAWait)
                QCOMPARE(Modbus::WindowTraffic().Appends(), appendsBefore);
        });
        const std::uint64_t appendsAtStart = Modbus::WindowTraffic().Appends();
        trigger.start();

        QTRY_VERIFY_WITH_TIMEOUT(clicked, kPollTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(requestsAtClose >= 0, kPollTimeoutMs + kBoxOpenMs);
        QCOMPARE(closer.opened, 1);
        // Two polls at least reached the transmitter while the box was open, and
        // the reading followed the transmitter.
        QVERIFY2(
            requestsAtClose - requestsAtOpen >= 2,
            qPrintable(
                QStringLiteral("%1 requests while open").arg(requestsAtClose - requestsAtOpen)));
        if (!question) QCOMPARE(readingAtClose, QStringLiteral("20.00KPA"));

        if (box == Box::SearchQuestion) {
            // Yes: the port is handed over and the search runs.
            QTRY_COMPARE_WITH_TIMEOUT(searched.count(), 1, 20000);
            QVERIFY2(search->Summary().probes > 0, qPrintable(search->Status()->text()));
            QCOMPARE(search->Results()->rowCount(), 1);
            QCOMPARE(w().Command4->text(), QStringLiteral("开始监测"));
        } else if (box == Box::BatchQuestion) {
            // Yes: the port is handed over and the device is commissioned.
            QTRY_COMPARE_WITH_TIMEOUT(stepped.count(), 1, 20000);
            QVERIFY2(batch->List().Verified() == 1,
                     Commission::DescribeBatchFailure(batch->List().Rows().back().device).c_str());
            QCOMPARE(w().Command4->text(), QStringLiteral("开始监测"));
            QVERIFY(!w().Command3->isEnabled());
            batch->EndBatch();
        } else if (box == Box::BusQuestion) {
            // Yes: the port is handed over and the monitor polls the device.
            QTRY_VERIFY_WITH_TIMEOUT(bus->Polls() > 0, 20000);
            QVERIFY2(bus->Model()->Device(0).failures == 0, qPrintable(bus->Status()->text()));
            QCOMPARE(w().Command4->text(), QStringLiteral("开始监测"));
            QVERIFY(!w().Command3->isEnabled());
            bus->Stop();
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(Idle(), kPollTimeoutMs);
            QVERIFY(w().Timer1->isActive());
        }
        // No exchange took the box's time as its own.
        const Modbus::TrafficLog& traffic = Modbus::WindowTraffic();
        const std::size_t since = static_cast<std::size_t>(traffic.Appends() - appendsAtStart);
        QVERIFY(since >= 2);
        for (std::size_t i = traffic.Size() - std::min(since, traffic.Size()); i < traffic.Size();
             ++i) {
            const Modbus::TrafficEntry& record = traffic.At(i);
            QVERIFY2(record.duration < kLongestPoll,
                     qPrintable(QStringLiteral("%1 took %2 ms")
                                    .arg(QString::fromStdString(record.origin))
                                    .arg(record.duration.count() / 1000)));
        }
        QCOMPARE(h->sim.Counter("overlaps"), std::int64_t{0});
    }
};

QTEST_MAIN(BoxesTest)
#include "boxes_test.moc"
