// The device search window against a simulated bus: it finds every device at
// its settings, lists what each reads, puts one into the connection panel and
// opens the port with it; it takes the port from the form only when the
// operator agrees, keeps the form off the port while it runs, and gives it
// back when it ends, is cancelled or is closed; its exchanges are in the
// traffic history and nowhere else.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <memory>

#include "modbus/TrafficLog.h"
#include "serial/HartDll.h"
#include "tests/ui/UiHarness.h"
#include "transmitter/Registers.h"
#include "ui/Language.h"
#include "ui/SearchWindow.h"
#include "ui/ToolWindows.h"

using Commission::Parity;
using Ui::frmUser;
using Ui::SearchResultsModel;
using Ui::SearchWindow;
using UiTest::BoxAnswerer;
using UiTest::Harness;
using UiTest::HasChinese;
using UiTest::SimBus;

namespace {

constexpr int kSearchTimeoutMs = 20000;

}  // namespace

class SearchWindowTest : public QObject, UiTest::ToolWindowFixture {
    Q_OBJECT

  private:
    // The search window with the lists given; the other boxes unchecked.
    SearchWindow& Prepare(const QString& addresses, std::initializer_list<std::uint32_t> bauds,
                          std::initializer_list<Parity> parities) {
        SearchWindow& search = d().ShowSearch();
        search.Addresses()->setText(addresses);
        for (const std::uint32_t baud : Commission::kBaudRates)
            search.BaudBox(baud)->setChecked(std::find(bauds.begin(), bauds.end(), baud) !=
                                             bauds.end());
        for (const Parity parity : Commission::kParities)
            search.ParityBox(parity)->setChecked(
                std::find(parities.begin(), parities.end(), parity) != parities.end());
        return search;
    }

    // Runs a search to its end.
    bool RunSearch(SearchWindow& search) {
        QSignalSpy finished(&search, &SearchWindow::Finished);
        search.StartButton()->click();
        if (!search.Running()) return false;
        return finished.wait(kSearchTimeoutMs) || finished.count() > 0;
    }

    QString Cell(SearchWindow& search, int row, int column) {
        const SearchResultsModel& model = *search.Results();
        return model.data(model.index(row, column), Qt::DisplayRole).toString();
    }

    QStringList Rows(SearchWindow& search) {
        QStringList rows;
        for (int row = 0; row < search.Results()->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < SearchResultsModel::Use; ++column)
                cells << Cell(search, row, column);
            rows << cells.join(QLatin1Char('|'));
        }
        rows.sort();
        return rows;
    }

    int RowOf(SearchWindow& search, int address) {
        for (int row = 0; row < search.Results()->rowCount(); ++row)
            if (search.Results()->Device(row).found.address == address) return row;
        return -1;
    }

  private slots:
    void init() { Modbus::WindowTraffic().Clear(); }
    void cleanup() {
        h.reset();
        Ui::SetLanguage(Ui::Language::Chinese);
    }

    void menuEntryOpensANonModalWindowWithEverythingChosen() {
        Make({});
        QStringList texts;
        for (const QAction* action : w().ToolsMenu->actions()) texts << action->text();
        QCOMPARE(texts.value(3), QStringLiteral("设备搜索(&S)…"));
        QVERIFY(d().Search() == nullptr);  // made on first use
        w().ToolsMenu->actions().value(3)->trigger();
        SearchWindow* search = d().Search();
        QVERIFY(search != nullptr && search->isVisible());
        QVERIFY(!search->isModal());
        QVERIFY(search->parent() == nullptr);
        QCOMPARE(search->windowTitle(), QStringLiteral("设备搜索"));
        QCOMPARE(search->Addresses()->text(), QStringLiteral("1-247"));
        for (const std::uint32_t baud : Commission::kBaudRates)
            QVERIFY(search->BaudBox(baud)->isChecked());
        for (const Parity parity : Commission::kParities)
            QVERIFY(search->ParityBox(parity)->isChecked());
        // The rates are those of the connection list.
        QCOMPARE(w().Combobps->count(), static_cast<int>(std::size(Commission::kBaudRates)));
        for (int i = 0; i < w().Combobps->count(); ++i)
            QCOMPARE(search->BaudBox(w().Combobps->itemText(i).toUInt())->text(),
                     w().Combobps->itemText(i));
        d().ShowSearch();
        QCOMPARE(d().Search(), search);
        w().close();
        QVERIFY(!search->isVisible());
    }

    // Three devices at different settings, one of them answering only with
    // exceptions: each is listed with what it reads; the form's port button
    // is disabled while the search runs and usable again after.
    void findsEveryDeviceOnTheBus() {
        MAKE_OWN_LINE(SimBus({"2@9600n", "5@19200o", "9@9600n:exception:2"}));
        SearchWindow& search =
            Prepare(QStringLiteral("1-10"), {9600, 19200}, {Parity::None, Parity::Odd});
        bool disabledWhileRunning = false;
        QString toolTipWhileRunning;
        // A device is listed the moment it answers, before its reading is in.
        QStringList listedAs;
        QObject::connect(search.Results(), &QAbstractItemModel::rowsInserted, &search,
                         [&](const QModelIndex&, int first) {
                             disabledWhileRunning = !w().Command3->isEnabled();
                             toolTipWhileRunning = w().Command3->toolTip();
                             listedAs << Cell(search, first, SearchResultsModel::Reading);
                         });
        QVERIFY(RunSearch(search));
        listedAs.sort();
        QCOMPARE(listedAs, (QStringList{QStringLiteral("异常应答 (2)"), QStringLiteral("读取中…"),
                                        QStringLiteral("读取中…")}));
        QCOMPARE(Rows(search), (QStringList{QStringLiteral("2|9600|无校验|KPA|2|123.45KPA"),
                                            QStringLiteral("5|19200|奇校验|KPA|2|123.45KPA"),
                                            QStringLiteral("9|9600|无校验|||异常应答 (2)")}));
        QVERIFY(disabledWhileRunning);
        QCOMPARE(toolTipWhileRunning, QStringLiteral("设备搜索正在使用串口"));
        QVERIFY(w().Command3->isEnabled());
        QCOMPARE(w().Command3->toolTip(), QString());
        QVERIFY(!HartDll::PortOpen());
        QCOMPARE(search.ProgressBar()->value(), search.ProgressBar()->maximum());
        QCOMPARE(search.ProgressBar()->maximum(), 10 * 2 * 2);
        QVERIFY2(search.Status()->text().contains(QStringLiteral("找到 3 台设备")),
                 qPrintable(search.Status()->text()));
        for (int row = 0; row < 3; ++row) {
            QVERIFY(search.UseButton(row) != nullptr);
            QCOMPARE(search.UseButton(row)->text(), QStringLiteral("使用"));
        }

        // Searched again, the table starts over: no row or button of the last search stays.
        QVERIFY(RunSearch(search));
        QCOMPARE(search.Results()->rowCount(), 3);
        QTRY_COMPARE(search.Table()->findChildren<QPushButton*>(QStringLiteral("Use")).size(), 3);
    }

    // On a two-wire adapter that echoes, the search follows the window's echo
    // setting: it finds the devices with it on or auto, and with it off says
    // that the echo is what failed.
    void echoingAdapter_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("found");
        QTest::newRow("auto") << static_cast<int>(SerialPort::EchoMode::Auto) << 2;
        QTest::newRow("on") << static_cast<int>(SerialPort::EchoMode::On) << 2;
        QTest::newRow("off") << static_cast<int>(SerialPort::EchoMode::Off) << 0;
    }
    void echoingAdapter() {
        QFETCH(int, mode);
        QFETCH(int, found);
        TestSupport::SimOptions options = SimBus({"2@9600n", "5@19200o"});
        options.extraArgs.push_back("--line-echo");
        MAKE_OWN_LINE(options);
        HartDll::SetEchoSetting(static_cast<SerialPort::EchoMode>(mode));
        SearchWindow& search =
            Prepare(QStringLiteral("1-6"), {9600, 19200}, {Parity::None, Parity::Odd});
        QVERIFY(RunSearch(search));
        HartDll::SetEchoSetting(SerialPort::EchoMode::Off);
        QCOMPARE(search.Results()->rowCount(), found);
        if (found == 0) {
            QVERIFY2(search.Status()->text().contains(QStringLiteral(
                         "24 次探测因回波失败：请在“工具 → 线路设置”中设置回波消除")),
                     qPrintable(search.Status()->text()));
        } else {
            QTRY_COMPARE(Cell(search, 0, SearchResultsModel::Reading), QStringLiteral("123.45KPA"));
        }
    }

    // Every probe and every read of a device found is in the history, as the
    // search's; the session record takes none of them.
    void probesAreInTheHistoryAndNotInTheRecord() {
        MAKE_OWN_LINE(SimBus({"2@9600n", "5@19200o"}));
        SearchWindow& search =
            Prepare(QStringLiteral("1-6"), {9600, 19200}, {Parity::None, Parity::Odd});
        QVERIFY(RunSearch(search));
        QCOMPARE(search.Results()->rowCount(), 2);
        const Modbus::TrafficLog& log = Modbus::WindowTraffic();
        QCOMPARE(log.Size(), search.Summary().probes + 2);  // and one read of each found
        int reads = 0;
        for (std::size_t i = 0; i < log.Size(); ++i) {
            QCOMPARE(QString::fromStdString(log.At(i).origin), QStringLiteral("设备搜索"));
            if (log.At(i).request.size() == 8 && log.At(i).request[3] == 2) ++reads;
        }
        QCOMPARE(reads, 2);
        QVERIFY(log.Failures() > 0);  // the silent addresses
        for (int reg = 0; reg < Commission::SessionRecord::kRegisters; ++reg)
            QVERIFY(!d().Record().Register(reg).has_value());
        QVERIFY(!d().Record().LastReading());
        QVERIFY(d().Trend().Points().empty());

        // As the traffic window shows them.
        Ui::TrafficWindow& traffic = d().ShowTraffic();
        QCOMPARE(traffic.Model()->rowCount(), static_cast<int>(log.Size()));
        QCOMPARE(traffic.Model()
                     ->data(traffic.Model()->index(0, Ui::TrafficModel::Origin), Qt::DisplayRole)
                     .toString(),
                 QStringLiteral("设备搜索"));
        Ui::SetLanguage(Ui::Language::English);
        QCOMPARE(traffic.Model()
                     ->data(traffic.Model()->index(0, Ui::TrafficModel::Origin), Qt::DisplayRole)
                     .toString(),
                 QStringLiteral("Device search"));
    }

    void findsNone() {
        MAKE_OWN_LINE(SimBus({"1@9600n", "2@19200o"}));
        SearchWindow& search =
            Prepare(QStringLiteral("3-8"), {9600, 19200}, {Parity::None, Parity::Odd});
        QVERIFY(RunSearch(search));
        QCOMPARE(search.Results()->rowCount(), 0);
        QCOMPARE(search.Summary().probes, std::size_t{6 * 2 * 2});
        QVERIFY2(search.Status()->text().contains(QStringLiteral("找到 0 台设备")),
                 qPrintable(search.Status()->text()));
        QVERIFY(w().Command3->isEnabled());
    }

    // Cancelled halfway, the search ends within a probe and the form can
    // open the port at once; closing the window mid-search ends it as well.
    void cancelOrCloseHalfwayGivesThePortBack() {
        Make({});
        SearchWindow& search = Prepare(QStringLiteral("1-247"), {1200, 2400, 9600}, {Parity::None});
        QSignalSpy finished(&search, &SearchWindow::Finished);
        search.StartButton()->click();
        QVERIFY(search.Running());
        QVERIFY(!w().Command3->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(search.ProgressBar()->value() >= 20, kSearchTimeoutMs);
        QVERIFY(search.ProgressText()->text().contains(QStringLiteral("预计还需")));
        search.CancelButton()->click();
        // A probe at 1200 baud takes about 170 ms.
        QVERIFY(finished.wait(2000) || finished.count() > 0);
        QVERIFY(search.Summary().cancelled);
        QVERIFY(search.ProgressBar()->value() < search.ProgressBar()->maximum());
        QCOMPARE(search.Status()->text().left(3), QStringLiteral("已取消"));
        QVERIFY(!HartDll::PortOpen());
        QVERIFY(w().Command3->isEnabled());
        QVERIFY(h->Open());
        QCOMPARE(w().Command3->text(), QStringLiteral("关闭串口"));
        w().Command3->click();

        // Closed mid-search.
        search.StartButton()->click();
        QVERIFY(search.Running());
        QTRY_VERIFY_WITH_TIMEOUT(search.ProgressBar()->value() >= 5, kSearchTimeoutMs);
        search.close();
        QVERIFY(!search.Running());
        QVERIFY(search.Summary().cancelled);
        QVERIFY(w().Command3->isEnabled());
        QVERIFY(h->Open());
    }

    // A transmitter that answers 1.5 s late: its answer spoils a later probe,
    // and the search probes it once more, waiting 1.5 s for it. 取消 in that
    // wait brings the window back at once (not when the wait is over), and
    // nothing goes out after it: no further probe and no read of the device.
    void cancelInTheLongWaitForALateTransmitterReturnsAtOnce() {
        MAKE_OWN_LINE(TestSupport::SimOptions{7, 1, {"--fault", "late:1500", "--no-pacing"}});
        SearchWindow& search = Prepare(QStringLiteral("1-60"), {9600}, {Parity::None});
        QSignalSpy finished(&search, &SearchWindow::Finished);
        search.StartButton()->click();
        // Every address had its probe (60 of 38 ms): the one left is address 1's
        // second, whose wait covers the lateness its answer showed.
        QTRY_VERIFY_WITH_TIMEOUT(search.ProgressBar()->value() == 60, kSearchTimeoutMs);
        QTest::qWait(100);
        QVERIFY(search.Running());
        const Modbus::TrafficLog& log = Modbus::WindowTraffic();
        const std::size_t before = log.Size();
        search.CancelButton()->click();
        QVERIFY(finished.wait(750) || finished.count() > 0);  // the wait had 1.3 s to go
        QVERIFY(search.Summary().cancelled);
        QVERIFY(search.Summary().lateAnswers >= 1);
        QCOMPARE(log.Size(), before + 1);  // the probe under way, and nothing after it
        const Modbus::TrafficEntry& last = log.At(log.Size() - 1);
        QCOMPARE(last.request[0], std::uint8_t{1});
        QCOMPARE(last.request[3], std::uint8_t{0});  // a probe, not the read of a device
        QTest::qWait(300);
        QCOMPARE(h->sim.Counter("requests"), static_cast<std::int64_t>(log.Size()));
        QVERIFY(w().Command3->isEnabled());
        QVERIFY(search.StartButton()->isEnabled());
    }

    // The main window closed mid-search: the search ends first.
    void closingTheFormEndsTheSearch() {
        Make({});
        SearchWindow& search = Prepare(QStringLiteral("1-247"), {1200}, {Parity::None});
        search.StartButton()->click();
        QVERIFY(search.Running());
        QTest::qWait(200);
        w().close();
        QVERIFY(!search.Running());
        QVERIFY(!search.isVisible());
        QVERIFY(!HartDll::PortOpen());
    }

    // The adapter pulled mid-search: the search ends and says so.
    void aLostLineEndsTheSearchWithAMessage() {
        MAKE_OWN_LINE({});
        SearchWindow& search = Prepare(QStringLiteral("1-247"), {1200, 2400}, {Parity::None});
        BoxAnswerer boxes(QMessageBox::Ok);
        QSignalSpy finished(&search, &SearchWindow::Finished);
        search.StartButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(search.ProgressBar()->value() >= 3, kSearchTimeoutMs);
        h->sim.Stop();
        QVERIFY(finished.wait(3000) || finished.count() > 0);
        QVERIFY(search.Summary().lineLost);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts[0].contains(QStringLiteral("COM7 已断开")),
                 qPrintable(boxes.texts[0]));
        QVERIFY(search.Status()->text().startsWith(QStringLiteral("COM7 已断开")));
        QVERIFY(w().Command3->isEnabled());
        QVERIFY(!HartDll::PortOpen());
    }

    // 使用 puts the device's settings into the connection panel and opens the
    // port through its button: the form then talks to that device.
    void useSetsTheConnectionAndOpensThePort() {
        MAKE_OWN_LINE(SimBus({"2@9600n", "5@19200o"}));
        SearchWindow& search =
            Prepare(QStringLiteral("1-6"), {9600, 19200}, {Parity::None, Parity::Odd});
        QVERIFY(RunSearch(search));
        const int row = RowOf(search, 5);
        QVERIFY(row >= 0);
        search.UseButton(row)->click();
        QCOMPARE(w().ComboAddr->currentIndex(), 5);
        QCOMPARE(w().ComboAddr2->currentIndex(), 5);  // through the combo's Click
        QCOMPARE(w().Combobps->currentText(), QStringLiteral("19200"));
        QCOMPARE(w().ComboPary->currentText(), QStringLiteral("奇校验"));
        QCOMPARE(w().Command3->text(), QStringLiteral("关闭串口"));
        QVERIFY(HartDll::PortOpen());
        QVERIFY(w().Frame9->isEnabled());

        w().Command5->click();  // 读数据
        const Modbus::TrafficEntry* last = Modbus::WindowTraffic().Last();
        QVERIFY(last != nullptr);
        QCOMPARE(last->slave, std::uint8_t{5});
        QVERIFY(last->ok());
        QCOMPARE(w().Text2->text().left(12), QString::fromStdString(UiTest::Hex("05 03 02")));

        // The other one, while the port is open: closed and opened again with it.
        search.UseButton(RowOf(search, 2))->click();
        QCOMPARE(w().ComboAddr->currentIndex(), 2);
        QCOMPARE(w().Combobps->currentText(), QStringLiteral("9600"));
        QCOMPARE(w().ComboPary->currentText(), QStringLiteral("无校验"));
        QCOMPARE(w().Command3->text(), QStringLiteral("关闭串口"));
        w().Command5->click();
        QCOMPARE(Modbus::WindowTraffic().Last()->slave, std::uint8_t{2});
        QVERIFY(Modbus::WindowTraffic().Last()->ok());
    }

    // With the form's port open and monitoring on, 开始搜索 asks first: no
    // leaves everything as it was, yes closes the port as its button does.
    void openPortIsClosedOnlyWhenTheOperatorAgrees() {
        MAKE_OWN_LINE(SimBus({"1@9600n"}));
        QVERIFY(h->Open());
        w().Command4->click();
        QVERIFY(w().Timer1->isActive());
        SearchWindow& search = Prepare(QStringLiteral("1-3"), {9600}, {Parity::None});

        BoxAnswerer boxes(QMessageBox::No);
        search.StartButton()->click();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts[0].contains(QStringLiteral("独占串口")), qPrintable(boxes.texts[0]));
        QVERIFY(!search.Running());
        QVERIFY(HartDll::PortOpen());
        QCOMPARE(w().Command3->text(), QStringLiteral("关闭串口"));
        QVERIFY(w().Timer1->isActive());

        boxes.Answer(QMessageBox::Yes);
        QVERIFY(RunSearch(search));
        QCOMPARE(boxes.texts.size(), 2);
        QCOMPARE(w().Command3->text(), QStringLiteral("打开串口"));
        QCOMPARE(w().Command4->text(), QStringLiteral("开始监测"));
        QVERIFY(!w().Timer1->isActive());
        QVERIFY(!w().Frame6->isEnabled());
        QCOMPARE(Rows(search), QStringList{QStringLiteral("1|9600|无校验|KPA|2|123.45KPA")});
        QVERIFY(!HartDll::PortOpen());
    }

    void inputErrorsAreShown_data() {
        QTest::addColumn<QString>("addresses");
        QTest::addColumn<bool>("noRates");
        QTest::addColumn<bool>("noParities");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "" << false << false << "请输入要搜索的地址";
        QTest::newRow("zero") << "0-5" << false << false << "地址“0-5”无效";
        QTest::newRow("too high") << "1-10,300" << false << false << "地址“300”无效";
        QTest::newRow("word") << "1, abc" << false << false << "地址“abc”无效";
        QTest::newRow("backwards") << "9-3" << false << false << "地址“9-3”无效";
        QTest::newRow("empty item") << "1,,2" << false << false << "地址“”无效";
        QTest::newRow("no rate") << "1-3" << true << false << "请至少选择一种波特率";
        QTest::newRow("no parity") << "1-3" << false << true << "请至少选择一种校验方式";
    }
    void inputErrorsAreShown() {
        QFETCH(QString, addresses);
        QFETCH(bool, noRates);
        QFETCH(bool, noParities);
        QFETCH(QString, shown);
        Make({});
        SearchWindow& search = d().ShowSearch();
        search.Addresses()->setText(addresses);
        if (noRates)
            for (const std::uint32_t baud : Commission::kBaudRates)
                search.BaudBox(baud)->setChecked(false);
        if (noParities)
            for (const Parity parity : Commission::kParities)
                search.ParityBox(parity)->setChecked(false);
        search.StartButton()->click();
        QVERIFY(!search.Running());
        QVERIFY(search.InputError()->isVisible());
        QVERIFY2(search.InputError()->text().startsWith(shown),
                 qPrintable(search.InputError()->text()));
        QVERIFY(w().Command3->isEnabled());
        QCOMPARE(Modbus::WindowTraffic().Size(), std::size_t{0});
    }

    // Texts that do not fit their controls: labels, buttons, headers, cells.
    QStringList Clipped(SearchWindow& search) {
        QApplication::processEvents();
        QStringList faults;
        for (QLabel* label : search.findChildren<QLabel*>())
            if (!label->wordWrap() && label->isVisible() &&
                label->width() < label->sizeHint().width())
                faults << QStringLiteral("label: ") + label->text();
        for (QAbstractButton* button : search.findChildren<QAbstractButton*>())
            if (button->isVisible() && button->width() < button->sizeHint().width())
                faults << QStringLiteral("button: ") + button->text();
        QTableView& table = *search.Table();
        QHeaderView* header = table.horizontalHeader();
        const int margins = 2 * (table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        for (int column = 0; column < SearchResultsModel::Use; ++column) {
            if (header->sectionSize(column) < header->sectionSizeHint(column))
                faults << QStringLiteral("header %1").arg(column);
            for (int row = 0; row < search.Results()->rowCount(); ++row) {
                const QString text = Cell(search, row, column);
                if (table.columnWidth(column) <
                    table.fontMetrics().horizontalAdvance(text) + margins)
                    faults << QStringLiteral("cell: ") + text;
            }
        }
        return faults;
    }

    // In either language every text fits its control; in English nothing
    // Chinese is left.
    void textsFitInEitherLanguage() {
        MAKE_OWN_LINE(SimBus({"2@9600n", "7@19200o", "9@9600n:exception:2"}));
        SearchWindow& search =
            Prepare(QStringLiteral("1-10"), {9600, 19200}, {Parity::None, Parity::Odd});
        QVERIFY(RunSearch(search));
        QStringList clipped = Clipped(search);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));

        w().EnglishAction->trigger();
        QCOMPARE(Rows(search), (QStringList{QStringLiteral("2|9600|None|KPA|2|123.45KPA"),
                                            QStringLiteral("7|19200|Odd|KPA|2|123.45KPA"),
                                            QStringLiteral("9|9600|None|||Exception (2)")}));
        QCOMPARE(search.windowTitle(), QStringLiteral("Device search"));
        QCOMPARE(search.UseButton(0)->text(), QStringLiteral("Use"));
        clipped = Clipped(search);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));
        QStringList texts{search.windowTitle(), search.Addresses()->placeholderText(),
                          search.Addresses()->toolTip()};
        for (QLabel* label : search.findChildren<QLabel*>()) texts << label->text();
        for (QAbstractButton* button : search.findChildren<QAbstractButton*>())
            texts << button->text();
        for (int column = 0; column < SearchResultsModel::ColumnCount; ++column)
            texts
                << search.Results()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        texts << Rows(search);
        QStringList chinese;
        for (const QString& text : texts)
            if (HasChinese(text)) chinese << text;
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QStringLiteral(" | "))));
        // Started in English, the search says what it does in English.
        search.StartButton()->click();
        QVERIFY(!HasChinese(search.Status()->text()));
        QVERIFY(!HasChinese(w().Command3->toolTip()));
        search.StopAndWait();
        QVERIFY(search.Status()->text().startsWith(QStringLiteral("Cancelled")));

        // Back in Chinese at once.
        w().ChineseAction->trigger();
        QCOMPARE(search.windowTitle(), QStringLiteral("设备搜索"));
        QCOMPARE(search.StartButton()->text(), QStringLiteral("开始搜索(&S)"));
    }

    // Every unit a device may report fits the unit column, also when the row
    // was listed before its reading came in, in either language, in each face
    // the window may get (CTest runs this at 96 DPI; see the 144 DPI entries).
    void unitsFitTheirColumn_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("english");
        for (const char* family : {"WenQuanYi Zen Hei", "Noto Sans CJK SC", "Droid Sans Fallback"})
            for (const bool english : {false, true})
                QTest::addRow("%s %s", family, english ? "en" : "zh")
                    << QString::fromLatin1(family) << english;
    }
    void unitsFitTheirColumn() {
        QFETCH(QString, family);
        QFETCH(bool, english);
        if (!QFontDatabase::families().contains(family))
            QSKIP("face not installed here (scripts/install-deps.sh test)");
        const QFont before = QApplication::font();
        QApplication::setFont(QFont(family, 9));
        struct Restore {
            QFont font;
            ~Restore() { QApplication::setFont(font); }
        } restore{before};
        Make({});
        if (english) w().EnglishAction->trigger();
        SearchWindow& search = d().ShowSearch();
        QVERIFY(QTest::qWaitForWindowExposed(&search));
        for (int unit = 0; unit < static_cast<int>(Transmitter::kUnits.size()); ++unit) {
            Commission::FoundDevice device;
            device.found.address = unit + 1;
            device.found.setting = {9600, Parity::None};
            search.Results()->Add(device, true);  // listed as it answered
            device.poll = std::array<std::int16_t, 3>{static_cast<std::int16_t>(unit), 2, 12345};
            search.Results()->Complete(device);  // its reading in
        }
        QCOMPARE(Cell(search, 5, SearchResultsModel::Unit), QStringLiteral("KPA"));
        const QStringList clipped = Clipped(search);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));
    }

    // Before it starts the window names the port it will search, following
    // the form's port box; while it runs, the port it searches.
    void namesThePortBeforeItStarts() {
        MAKE_OWN_LINE(SimBus({"2@9600n"}));
        SearchWindow& search = Prepare(QStringLiteral("1-3"), {9600}, {Parity::None});
        const QString port = w().ComboCom->currentText();
        QVERIFY(port.startsWith(QStringLiteral("COM")));
        QCOMPARE(search.PortText()->text(), QStringLiteral("将搜索 ") + port);
        const QString other =
            port == QStringLiteral("COM3") ? QStringLiteral("COM4") : QStringLiteral("COM3");
        w().ComboCom->addItem(other);
        w().ComboCom->setCurrentIndex(w().ComboCom->count() - 1);
        QCOMPARE(search.PortText()->text(), QStringLiteral("将搜索 ") + other);
        w().EnglishAction->trigger();
        QCOMPARE(search.PortText()->text(), QStringLiteral("Will search ") + other);
        w().ChineseAction->trigger();
        w().ComboCom->setCurrentIndex(w().ComboCom->findText(port));
        QCOMPARE(search.PortText()->text(), QStringLiteral("将搜索 ") + port);

        QSignalSpy finished(&search, &SearchWindow::Finished);
        search.StartButton()->click();
        QVERIFY(search.Running());
        QCOMPARE(search.PortText()->text(), QStringLiteral("正在搜索 ") + port);
        w().ComboCom->setCurrentIndex(w().ComboCom->findText(other));
        QCOMPARE(search.PortText()->text(), QStringLiteral("正在搜索 ") + port);
        QVERIFY(finished.wait(kSearchTimeoutMs) || finished.count() > 0);
        QCOMPARE(search.PortText()->text(), QStringLiteral("将搜索 ") + other);
    }

    // With RS485_SCREENSHOT_DIR set: the window after a search of a bus.
    void screenshot() {
        const QString out = qEnvironmentVariable("RS485_SCREENSHOT_DIR");
        if (out.isEmpty()) QSKIP("RS485_SCREENSHOT_DIR not set");
        MAKE_OWN_LINE(SimBus({"1@9600n", "7@19200o", "12@38400n", "20@9600n:exception:2"}));
        SearchWindow& search =
            Prepare(QStringLiteral("1-32"), {9600, 19200, 38400}, {Parity::None, Parity::Odd});
        QVERIFY(RunSearch(search));
        search.move(40, 40);
        QTest::qWait(300);
        QVERIFY(search.grab().save(out + QStringLiteral("/screenshot-search.png")));
        // The whole screen as well, where a display and ImageMagick are there.
        const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
        if (QGuiApplication::platformName() == QLatin1String("xcb") && !import.isEmpty())
            QProcess::execute(import, {QStringLiteral("-window"), QStringLiteral("root"),
                                       out + QStringLiteral("/screen-search.png")});
        w().EnglishAction->trigger();
        QTest::qWait(300);
        QVERIFY(search.grab().save(out + QStringLiteral("/screenshot-search-en.png")));
    }
};

QTEST_MAIN(SearchWindowTest)
#include "search_window_test.moc"
