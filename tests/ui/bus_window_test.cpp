// The bus monitor's window (多台监测) against a simulated bus of several
// transmitters, one silent, one answering with bad CRCs and one taken off the
// bus and put back: what its table says of each, the log of every poll, the
// trend of the rows selected, the addresses taken from the device search, and
// the port taken from the form only when the operator agrees and given back.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "commission/PollLog.h"
#include "modbus/TrafficLog.h"
#include "serial/HartDll.h"
#include "tests/ui/UiHarness.h"
#include "ui/BusWindow.h"
#include "ui/Language.h"
#include "ui/SearchWindow.h"
#include "ui/ToolWindows.h"
#include "ui/TrendWindow.h"

using Commission::Lamp;
using Commission::Parity;
using Ui::BusTableModel;
using Ui::BusWindow;
using Ui::frmUser;
using UiTest::BoxAnswerer;
using UiTest::Harness;

namespace {

constexpr int kTimeoutMs = 15000;

// Addresses 1..4: steady, silent, bad CRCs, steady (the one taken away).
TestSupport::SimOptions Bus(std::initializer_list<const char*> devices = {
                                "1@9600n", "2@9600n:silent", "3@9600n:bad-crc", "4@9600n"}) {
    return UiTest::SimBus(devices);
}

// The rows of a log file, its header left out.
QStringList LogRows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) return {};
    if (lines.front() + QLatin1Char('\n') != QLatin1String(Commission::kPollLogHeader.data()))
        return {QStringLiteral("bad header: ") + lines.front()};
    lines.removeFirst();
    return lines;
}

}  // namespace

class BusWindowTest : public QObject, UiTest::ToolWindowFixture {
    Q_OBJECT

  private:
    // The window with the addresses given, at the cycle given (0: as fast as
    // the line allows).
    BusWindow& Prepare(const QString& addresses, int cycleMs = 0) {
        BusWindow& bus = d().ShowBus();
        bus.Addresses()->setText(addresses);
        bus.CycleBox()->setCurrentIndex(bus.CycleBox()->findData(cycleMs));
        return bus;
    }

    // Until every device was polled at least `rounds` times.
    static bool Rounds(BusWindow& bus, std::uint64_t rounds) {
        const auto done = [&] {
            for (int row = 0; row < bus.Model()->rowCount(); ++row)
                if (bus.Model()->Device(row).polls < rounds) return false;
            return bus.Model()->rowCount() > 0;
        };
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < kTimeoutMs) QTest::qWait(20);
        return done();
    }

    static int RowOf(BusWindow& bus, int address) {
        for (int row = 0; row < bus.Model()->rowCount(); ++row)
            if (bus.Model()->Device(row).address == address) return row;
        return -1;
    }

  private slots:
    void init() { Modbus::WindowTraffic().Clear(); }
    void cleanup() {
        h.reset();
        Ui::SetLanguage(Ui::Language::Chinese);
    }

    void menuEntryOpensANonModalWindowThatClosesWithTheForm() {
        Make({});
        QAction* action = w().findChild<QAction*>(QStringLiteral("BusAction"));
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), QStringLiteral("多台监测(&M)…"));
        QVERIFY(d().Bus() == nullptr);  // made on first use
        action->trigger();
        BusWindow* bus = d().Bus();
        QVERIFY(bus != nullptr && bus->isVisible());
        QVERIFY(!bus->isModal());
        QVERIFY(bus->parent() == nullptr);
        QCOMPARE(bus->windowTitle(), QStringLiteral("多台监测"));
        QCOMPARE(bus->CycleBox()->currentData().toInt(), 1000);  // 1 s unless chosen
        QCOMPARE(bus->CycleBox()->itemText(0), QStringLiteral("尽快"));
        bus->Addresses()->setText(QStringLiteral("1"));
        QVERIFY(bus->Start());
        w().close();
        QVERIFY(!bus->isVisible());
        QVERIFY(!bus->Running());  // it ended with its window
    }

    // Every device as the table says it: the reading as the form shows it, the
    // lamp, the share of failures and the last cause in words; a device taken
    // off the bus goes red with no answer and green again when it is back.
    void tableShowsEachDeviceAndItsCause() {
        MAKE_OWN_LINE(Bus());
        BusWindow& bus = Prepare(QStringLiteral("1-4"));
        QVERIFY(bus.Start());
        QCOMPARE(bus.Addresses()->text(), QStringLiteral("1-4"));
        QVERIFY(Rounds(bus, 3));
        const BusTableModel& model = *bus.Model();
        QCOMPARE(model.rowCount(), 4);
        struct Expected {
            int address;
            QString reading;
            Lamp lamp;
            QString failures;
            QString cause;
        };
        const Expected expected[] = {
            {1, QStringLiteral("123.45KPA"), Lamp::Green, QStringLiteral("0.0 %"),
             QStringLiteral("正常应答")},
            {2, QStringLiteral("—"), Lamp::Red, QStringLiteral("100.0 %"),
             QStringLiteral("无应答")},
            {3, QStringLiteral("—"), Lamp::Red, QStringLiteral("100.0 %"),
             QStringLiteral("CRC 校验错误")},
            {4, QStringLiteral("123.45KPA"), Lamp::Green, QStringLiteral("0.0 %"),
             QStringLiteral("正常应答")},
        };
        for (const Expected& e : expected) {
            const int row = RowOf(bus, e.address);
            QVERIFY(row >= 0);
            QCOMPARE(model.Text(row, BusTableModel::Reading), e.reading);
            QCOMPARE(model.Device(row).lamp, e.lamp);
            QCOMPARE(model.Text(row, BusTableModel::Failures), e.failures);
            QVERIFY2(model.Text(row, BusTableModel::Cause).startsWith(e.cause),
                     qPrintable(model.Text(row, BusTableModel::Cause)));
            QCOMPARE(model.Device(row).lastGood.has_value(), e.lamp == Lamp::Green);
        }
        QCOMPARE(model.Text(0, BusTableModel::Min), QStringLiteral("123.45KPA"));
        QCOMPARE(model.Text(0, BusTableModel::Max), QStringLiteral("123.45KPA"));
        QVERIFY(model.Text(0, BusTableModel::LastGood).contains(QLatin1Char(':')));

        // Address 4 taken off the bus, and put back.
        h->sim.Set("at.4.away", "1");
        QTRY_COMPARE_WITH_TIMEOUT(model.Device(3).lamp, Lamp::Red, kTimeoutMs);
        QCOMPARE(model.Text(3, BusTableModel::Cause), QStringLiteral("无应答"));
        const auto lastGood = model.Device(3).lastGood;
        QVERIFY(lastGood.has_value());
        h->sim.Set("at.4.away", "0");
        QTRY_COMPARE_WITH_TIMEOUT(model.Device(3).lamp, Lamp::Green, kTimeoutMs);
        QCOMPARE(model.Text(3, BusTableModel::Cause), QStringLiteral("正常应答"));
        QVERIFY(*model.Device(3).lastGood > *lastGood);
        QVERIFY(model.Device(3).failures > 0);
        QVERIFY(model.Device(3).failurePercent > 0 && model.Device(3).failurePercent < 100);
        QCOMPARE(model.Device(0).failures, 0U);  // its neighbours go on untouched

        // In English, the causes and the headers too.
        QVERIFY(Ui::SetLanguage(Ui::Language::English));
        QTRY_COMPARE_WITH_TIMEOUT(model.Text(1, BusTableModel::Cause), QStringLiteral("No answer"),
                                  kTimeoutMs);
        QCOMPARE(model.headerData(BusTableModel::Cause, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Last cause"));
        bus.Stop();
        QVERIFY(!bus.Running());
    }

    // 开始记录: every poll a row of the log's format, in the file chosen (its
    // name per day when rotated daily); the window shows the file, its size and
    // the rows written, and they are the polls made.
    void logHoldsEveryPoll_data() {
        QTest::addColumn<int>("rotation");
        QTest::newRow("no rotation") << static_cast<int>(BusWindow::Rotation::None);
        QTest::newRow("daily") << static_cast<int>(BusWindow::Rotation::Daily);
        QTest::newRow("by size") << static_cast<int>(BusWindow::Rotation::Size);
    }
    void logHoldsEveryPoll() {
        QFETCH(int, rotation);
        MAKE_OWN_LINE(Bus());
        QTemporaryDir dir;
        BusWindow& bus = Prepare(QStringLiteral("1,2,4"));
        bus.RotationBox()->setCurrentIndex(rotation);
        QCOMPARE(bus.SizeBox()->isEnabled(),
                 rotation == static_cast<int>(BusWindow::Rotation::Size));
        QCOMPARE(bus.StartLog(dir.filePath(QStringLiteral("bus.csv"))), std::string());
        QVERIFY(bus.Logging());
        QVERIFY(!bus.LogButton()->isEnabled());
        QVERIFY(!bus.RotationBox()->isEnabled());
        QVERIFY(bus.Start());
        QVERIFY(Rounds(bus, 4));
        bus.Stop();
        const std::uint64_t polls = bus.Polls();
        QVERIFY(polls >= 12);

        const QString file = rotation == static_cast<int>(BusWindow::Rotation::Daily)
                                 ? dir.filePath(QStringLiteral("bus-%1.csv"))
                                       .arg(Commission::LocalDate(std::chrono::system_clock::now()))
                                 : dir.filePath(QStringLiteral("bus.csv"));
        const QString shown = bus.LogText()->text();
        QVERIFY2(shown.contains(QFileInfo(file).fileName()), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("%1 行").arg(polls)), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("%1 字节").arg(QFileInfo(file).size())) ||
                     shown.contains(QStringLiteral(" KB")),
                 qPrintable(shown));
        bus.StopLog();
        QVERIFY(!bus.Logging());
        QVERIFY(bus.LogButton()->isEnabled());

        const QStringList rows = LogRows(file);
        QCOMPARE(static_cast<std::uint64_t>(rows.size()), polls);
        // In turn: 1, 2, 4, 1, 2, 4, ...; the silent one without a value.
        const char* const addresses[] = {"1", "2", "4"};
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList fields = rows[i].split(QLatin1Char(','));
            QCOMPARE(fields.size(), 7);
            QCOMPARE(fields[1], QLatin1String(addresses[i % 3]));
            if (fields[1] == QLatin1String("2")) {
                QCOMPARE(fields[5], QStringLiteral("no-answer"));
                QCOMPARE(fields[2], QString());
            } else {
                QCOMPARE(fields.mid(2, 4),
                         (QStringList{QStringLiteral("12345"), QStringLiteral("123.45"),
                                      QStringLiteral("KPA"), QStringLiteral("answered")}));
            }
        }
    }

    // The rows selected are the trend's series, one each, named by address,
    // and they are the series of those rows; the first four at the start.
    void trendShowsTheSelectedRows() {
        MAKE_OWN_LINE(Bus({"1@9600n,noise=20", "2@9600n:silent", "3@9600n,drift=600", "4@9600n",
                           "5@9600n", "6@9600n"}));
        BusWindow& bus = Prepare(QStringLiteral("1-6"));
        QVERIFY(bus.Start());
        const auto names = [&bus] {
            QStringList shown;
            for (const Ui::TrendPlot::Line& line : bus.Plot()->Lines()) shown << line.name;
            return shown;
        };
        QCOMPARE(names(), (QStringList{QStringLiteral("地址 1"), QStringLiteral("地址 2"),
                                       QStringLiteral("地址 3"), QStringLiteral("地址 4")}));
        QVERIFY(Rounds(bus, 3));

        QItemSelection selection;
        for (const int row : {0, 2, 5})
            selection.select(bus.Model()->index(row, 0),
                             bus.Model()->index(row, BusTableModel::ColumnCount - 1));
        bus.Table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(names(), (QStringList{QStringLiteral("地址 1"), QStringLiteral("地址 3"),
                                       QStringLiteral("地址 6")}));
        const auto& lines = bus.Plot()->Lines();
        QCOMPARE(lines[0].series, &bus.Trend(0));
        QCOMPARE(lines[1].series, &bus.Trend(2));
        QCOMPARE(lines[2].series, &bus.Trend(5));
        QVERIFY(lines[0].colour != lines[1].colour && lines[1].colour != lines[2].colour);
        // Each series is its device's readings: values of the ones that answer,
        // gaps of the silent one.
        for (const int row : {0, 2, 5}) {
            QVERIFY(!bus.Trend(row).Points().empty());
            QVERIFY(bus.Trend(row).Points().back().value.has_value());
            QCOMPARE(bus.Trend(row).Unit(), std::string("KPA"));
        }
        QVERIFY(!bus.Trend(1).Points().empty());
        for (const auto& point : bus.Trend(1).Points()) QVERIFY(!point.value.has_value());
        // New polls reach the plot.
        const std::uint64_t added = bus.Trend(0).Added();
        QTRY_VERIFY_WITH_TIMEOUT(bus.Trend(0).Added() > added, kTimeoutMs);
        QVERIFY(bus.Plot()->Segments() >= 3);  // a line per series drawn
        bus.Table()->clearSelection();
        QVERIFY(bus.Plot()->Lines().empty());
        bus.Stop();
    }

    // 加入监测 in the search window: the devices selected, or all found when
    // none is, into the bus monitor's list; the form takes their settings.
    void addToBusFromTheSearch() {
        MAKE_OWN_LINE(Bus({"2@19200o", "5@19200o", "9@19200o"}));
        Ui::SearchWindow& search = d().ShowSearch();
        search.Addresses()->setText(QStringLiteral("1-10"));
        for (const std::uint32_t baud : Commission::kBaudRates)
            search.BaudBox(baud)->setChecked(baud == 19200);
        for (const Parity parity : Commission::kParities)
            search.ParityBox(parity)->setChecked(parity == Parity::Odd);
        QVERIFY(!search.AddToBusButton()->isEnabled());  // nothing found yet
        QSignalSpy finished(&search, &Ui::SearchWindow::Finished);
        search.StartButton()->click();
        QVERIFY(finished.wait(kTimeoutMs) || finished.count() > 0);
        QCOMPARE(search.Results()->rowCount(), 3);
        QVERIFY(search.AddToBusButton()->isEnabled());

        int five = -1;
        for (int row = 0; row < search.Results()->rowCount(); ++row)
            if (search.Results()->Device(row).found.address == 5) five = row;
        search.Table()->selectRow(five);
        search.AddToBusButton()->click();
        BusWindow* bus = d().Bus();
        QVERIFY(bus != nullptr && bus->isVisible());
        QCOMPARE(bus->Addresses()->text(), QStringLiteral("5"));
        QCOMPARE(w().Combobps->currentText(), QStringLiteral("19200"));
        QCOMPARE(w().ComboPary->currentText(), QStringLiteral("奇校验"));
        search.Table()->clearSelection();
        search.AddToBusButton()->click();
        QCOMPARE(bus->Addresses()->text(), QStringLiteral("2,5,9"));
        // And they are polled at those settings.
        QVERIFY(bus->Start());
        QVERIFY(Rounds(*bus, 2));
        for (int row = 0; row < 3; ++row) QCOMPARE(bus->Model()->Device(row).lamp, Lamp::Green);
        bus->Stop();
    }

    // The window owns the line while it runs: the form's monitoring is stopped
    // and its port closed only when the operator agrees, its port button is
    // disabled meanwhile and given back at the end; neither the search nor
    // the form's button can take the port while the monitor runs.
    void takesThePortFromTheFormOnlyWhenAsked() {
        MAKE_OWN_LINE(Bus());
        QVERIFY(h->Open());
        w().Command4->click();  // the form monitors
        QCOMPARE(w().Command4->text(), QStringLiteral("停止监测"));
        BusWindow& bus = Prepare(QStringLiteral("1,4"));
        {
            BoxAnswerer no(QMessageBox::No);
            bus.StartButton()->click();
            QVERIFY(!bus.Running());
            QCOMPARE(no.texts.size(), 1);
        }
        QVERIFY(HartDll::PortOpen());
        QCOMPARE(w().Command4->text(), QStringLiteral("停止监测"));

        BoxAnswerer yes(QMessageBox::Yes);
        bus.StartButton()->click();
        QVERIFY(bus.Running());
        QVERIFY(!HartDll::PortOpen());
        QCOMPARE(w().Command3->text(), QStringLiteral("打开串口"));
        QVERIFY(!w().Command3->isEnabled());
        QCOMPARE(w().Command3->toolTip(), QStringLiteral("多台监测正在使用串口"));
        QVERIFY(Rounds(bus, 2));
        // The search waits its turn.
        Ui::SearchWindow& search = d().ShowSearch();
        search.Addresses()->setText(QStringLiteral("1"));
        QVERIFY(!search.Start());
        QCOMPARE(search.Status()->text(), QStringLiteral("多台监测正在使用串口"));

        bus.StopButton()->click();
        QVERIFY(!bus.Running());
        QVERIFY(w().Command3->isEnabled());
        QVERIFY(h->Open());  // the port is the form's again
    }

    void invalidAddressesAreRefusedInTheWindow() {
        Make({});
        BusWindow& bus = Prepare(QStringLiteral("1-10,300"));
        QVERIFY(!bus.Start());
        QVERIFY(bus.InputError()->isVisibleTo(&bus));
        QVERIFY(bus.InputError()->text().contains(QStringLiteral("300")));
        bus.Addresses()->setText(QString());
        QVERIFY(!bus.Start());
        QVERIFY(!bus.Running());
    }

    // The picture of the documentation: a bus of six, four of them plotted.
    void screenshot() {
        const QString out = qEnvironmentVariable("RS485_SCREENSHOT_DIR");
        if (out.isEmpty()) QSKIP("RS485_SCREENSHOT_DIR not set");
        MAKE_OWN_LINE(Bus({"1@19200n,noise=15", "2@19200n,drift=900", "3@19200n:silent",
                           "4@19200n,noise=6,drift=-600", "5@19200n:bad-crc", "6@19200n"}));
        w().Combobps->Select(w().Combobps->findText(QStringLiteral("19200")));
        BusWindow& bus = Prepare(QStringLiteral("1-6"), 200);
        bus.SpanBox()->setCurrentIndex(0);  // 1 minute
        QTemporaryDir dir;
        QCOMPARE(bus.StartLog(dir.filePath(QStringLiteral("bus.csv"))), std::string());
        QVERIFY(bus.Start());
        QItemSelection selection;
        for (const int row : {0, 1, 2, 3})
            selection.select(bus.Model()->index(row, 0),
                             bus.Model()->index(row, BusTableModel::ColumnCount - 1));
        bus.Table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        h->sim.Set("at.6.away", "1");
        QTest::qWait(8000);
        h->sim.Set("at.6.away", "0");
        QTest::qWait(22000);
        bus.move(40, 40);
        QVERIFY(bus.grab().save(out + QStringLiteral("/screenshot-bus.png")));
        w().EnglishAction->trigger();
        QTest::qWait(1500);
        QVERIFY(bus.grab().save(out + QStringLiteral("/screenshot-bus-en.png")));
        bus.Stop();
    }
};

QTEST_MAIN(BusWindowTest)
#include "bus_window_test.moc"
