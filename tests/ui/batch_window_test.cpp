// The batch window against the simulator playing a stream of transmitters:
// ten devices, each given the profile's settings, each with its record (PDF
// and JSON) and its summary row; each refusal shown with 重试 and 跳过 and
// nothing written beyond it; the form's port taken only when the operator
// agrees and given back when the batch ends; the profile saved and loaded only
// when asked.
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "modbus/TrafficLog.h"
#include "serial/HartDll.h"
#include "tests/ui/UiHarness.h"
#include "ui/BatchWindow.h"
#include "ui/BusWindow.h"
#include "ui/Language.h"
#include "ui/SearchWindow.h"
#include "ui/ToolWindows.h"

using Ui::BatchListModel;
using Ui::BatchWindow;
using Ui::frmUser;
using UiTest::BoxAnswerer;
using UiTest::Harness;

namespace {

constexpr int kStepTimeoutMs = 15000;

TestSupport::SimOptions Sim(std::vector<std::string> args = {}) {
    return UiTest::SimWith("500", std::move(args));
}

}  // namespace

class BatchWindowTest : public QObject, UiTest::ToolWindowFixture {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> scratch;
    QString Records() const { return scratch->filePath(QStringLiteral("records")); }

    // The window and simulator, and a scratch folder for the batch's records.
    void Make(TestSupport::SimOptions options) {
        ToolWindowFixture::Make(std::move(options));
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
    }

    std::int64_t Device(int k, const std::string& key) {
        return h->sim.Counter("dev." + std::to_string(k) + "." + key);
    }

    // The profile of the tests: addresses 10, 11, ... at 19200, bar with one
    // decimal place from -50 to 1600, zeroed; delivered at 1, 9600, none.
    BatchWindow& Prepare() {
        BatchWindow& batch = d().ShowBatch();
        batch.AddressMode()->setCurrentIndex(0);
        batch.FirstAddress()->setText(QStringLiteral("10"));
        batch.AddressStep()->setText(QStringLiteral("1"));
        batch.Baud()->setCurrentIndex(batch.Baud()->findText(QStringLiteral("19200")));
        batch.RangeLow()->setText(QStringLiteral("-50"));
        batch.RangeHigh()->setText(QStringLiteral("1600"));
        batch.Decimals()->setCurrentIndex(1);
        batch.Unit()->setCurrentIndex(batch.Unit()->findText(QStringLiteral("bar")));
        batch.Zero()->setChecked(true);
        batch.DeliveredAddress()->setText(QStringLiteral("1"));
        batch.Tag()->setText(QStringLiteral("PT-{n:03}"));
        batch.SetFolderChooser([this] { return Records(); });
        return batch;
    }

    // Waits until the step under way has ended and its row is in the list.
    bool StepDone(BatchWindow& batch, std::size_t rows) {
        return QTest::qWaitFor(
            [&] { return !batch.Running() && batch.List().Rows().size() == rows; }, kStepTimeoutMs);
    }

    QString Cell(BatchWindow& batch, int row, int column) {
        return batch.Table()->model()->index(row, column).data().toString();
    }

  private slots:
    void init() { QVERIFY(Ui::SetLanguage(Ui::Language::Chinese)); }
    void cleanup() {
        h.reset();
        scratch.reset();
    }

    // Ten transmitters, each connected after the last one is done (swapped
    // in, or added to the bus the earlier ones stay on): each gets every
    // register as the profile says, a PDF and a JSON record and a summary row.
    void tenDevices() {
        MAKE_OWN_LINE(Sim());
        QVERIFY(h->Open());
        BoxAnswerer yes(QMessageBox::Yes);
        BatchWindow& batch = Prepare();
        QCOMPARE(batch.Prompt()->text(), QStringLiteral("接入下一台变送器后按 下一台"));
        // Enter is 下一台, even in a field of the profile.
        QApplication::setActiveWindow(&batch);
        batch.Tag()->setFocus();
        QTest::keyClick(batch.Tag(), Qt::Key_Return);
        QTRY_COMPARE(yes.texts.size(), 1);
        QVERIFY2(yes.texts.front().contains(QStringLiteral("独占串口")),
                 qPrintable(yes.texts.front()));
        // The form closes its port after the question's 是, from the event
        // loop (as every box of the window opens outside a handler's wait).
        // Its own side tells it: HartDll::PortOpen() is up again as soon as
        // the batch's worker holds the port for its first step.
        QTRY_COMPARE_WITH_TIMEOUT(w().Command3->text(), QStringLiteral("打开串口"), 5000);
        QVERIFY(!w().Frame6->isEnabled());
        for (int n = 1; n <= 10; ++n) {
            if (n > 1) {
                h->sim.Set(n % 2 == 0 ? "next" : "add", "1@9600n");
                QVERIFY(batch.NextButton()->isEnabled());
                batch.NextButton()->click();
            }
            // The form keeps off the port while the batch has it.
            QVERIFY(!w().Command3->isEnabled());
            QVERIFY2(StepDone(batch, static_cast<std::size_t>(n)),
                     qPrintable(batch.Detail()->text()));
            const Commission::BatchDevice& device = batch.List().Rows().back().device;
            QVERIFY2(device.verified(), Commission::DescribeBatchFailure(device).c_str());
            QCOMPARE(device.sequence, n);
            // The simulator's own registers, every one as the profile says.
            const int k = static_cast<int>(h->sim.Counter("devices"));
            QCOMPARE(Device(k, "reg.0"), 9 + n);
            QCOMPARE(Device(k, "reg.1"), 4);  // 19200
            QCOMPARE(Device(k, "reg.2"), 7);  // bar
            QCOMPARE(Device(k, "reg.3"), 1);
            QCOMPARE(Device(k, "reg.4"), 0);  // zeroed
            QCOMPARE(Device(k, "reg.5"), -50);
            QCOMPARE(Device(k, "reg.6"), 1600);
            QVERIFY(!w().Command3->isEnabled());
        }
        QCOMPARE(batch.Table()->model()->rowCount(), 10);
        for (int n = 1; n <= 10; ++n) {
            const QString tag = QStringLiteral("PT-%1").arg(n, 3, 10, QLatin1Char('0'));
            QCOMPARE(Cell(batch, n - 1, BatchListModel::Tag), tag);
            QCOMPARE(Cell(batch, n - 1, BatchListModel::Result), QStringLiteral("已核对"));
            QCOMPARE(Cell(batch, n - 1, BatchListModel::Before),
                     QStringLiteral("1 @ 9600, KPA, 2, 0 … 10000"));
            QCOMPARE(Cell(batch, n - 1, BatchListModel::After),
                     QStringLiteral("%1 @ 19200, bar, 1, -50 … 1600").arg(9 + n));
            QCOMPARE(Cell(batch, n - 1, BatchListModel::Zero),
                     QStringLiteral("%1 → 0").arg(n == 1 ? 500 : 1000 + n));
            // Its record, as 导出调试记录 makes it: a PDF and the JSON.
            QFile pdf(Records() + QLatin1Char('/') + tag + QStringLiteral(".pdf"));
            QVERIFY2(pdf.open(QIODevice::ReadOnly), qPrintable(pdf.fileName()));
            QVERIFY(pdf.read(5) == "%PDF-");
            QFile json(Records() + QLatin1Char('/') + tag + QStringLiteral(".json"));
            QVERIFY(json.open(QIODevice::ReadOnly));
            const QJsonObject record = QJsonDocument::fromJson(json.readAll()).object();
            QCOMPARE(record[QStringLiteral("note")].toString(), tag);
            const QJsonObject transmitter = record[QStringLiteral("transmitter")].toObject();
            QCOMPARE(
                transmitter[QStringLiteral("address")].toObject()[QStringLiteral("raw")].toInt(),
                9 + n);
            QCOMPARE(
                transmitter[QStringLiteral("range_high")].toObject()[QStringLiteral("raw")].toInt(),
                1600);
        }
        QFile summary(Records() + QStringLiteral("/summary.csv"));
        QVERIFY(summary.open(QIODevice::ReadOnly));
        const QStringList rows =
            QString::fromUtf8(summary.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 11);  // the header and ten rows
        for (int n = 1; n <= 10; ++n)
            QVERIFY2(rows[n].contains(
                         QStringLiteral(",%1,19200,none,bar,1,-50,1600,verified,").arg(9 + n)),
                     qPrintable(rows[n]));

        // The batch's exchanges are in the history, not in the form's record.
        bool inHistory = false;
        for (std::size_t i = 0; i < Modbus::WindowTraffic().Size(); ++i)
            inHistory =
                inHistory || Modbus::WindowTraffic().At(i).origin == Commission::kBatchOrigin;
        QVERIFY(inHistory);
        QCOMPARE(d().Record().Counts().total, 0u);

        // The batch ends: the port goes back to the form.
        batch.EndButton()->click();
        QVERIFY(w().Command3->isEnabled());
        QVERIFY(batch.ProfileError()->isHidden());
        QVERIFY(h->Open());
    }

    // A device the batch cannot commission stops the batch at it: the window
    // says why and offers 重试 and 跳过, and nothing is written beyond the
    // failure (no zero, no record, no summary row) until the operator decides.
    void refusal_data() {
        QTest::addColumn<QStringList>("sim");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("moved");  // the device took its new address before the failure
        QTest::newRow("twoAtTheDeliveredSettings")
            << QStringList{"--device", "1@9600n", "--device", "1@9600n"}
            << QStringLiteral("地址 1，9600，无校验 有不止一台设备应答，请只接入一台") << false;
        QTest::newRow("targetAddressTaken")
            << QStringList{"--device", "1@9600n", "--device", "10@19200n"}
            << QStringLiteral("地址 10（19200）已有设备应答，两台变送器不能共用一个地址") << false;
        QTest::newRow("writeDoesNotReadBack")
            << QStringList{"--device", "1@9600n:keeps:6"}
            << QStringLiteral("回读不符：寄存器 6 应为 1600，读到 10000") << true;
    }
    void refusal() {
        QFETCH(QStringList, sim);
        QFETCH(QString, message);
        QFETCH(bool, moved);
        std::vector<std::string> args;
        for (const QString& arg : sim) args.push_back(arg.toStdString());
        MAKE_OWN_LINE(Sim(args));
        BatchWindow& batch = Prepare();
        QVERIFY(batch.Next());
        QVERIFY(!w().Command3->isEnabled());
        QVERIFY(StepDone(batch, 1));
        QCOMPARE(batch.Detail()->text(), message);
        QVERIFY(batch.Prompt()->text().contains(QStringLiteral("PT-001")));
        QVERIFY(batch.RetryButton()->isVisible() && batch.RetryButton()->isEnabled());
        QVERIFY(batch.SkipButton()->isVisible() && batch.SkipButton()->isEnabled());
        // It never moves on by itself: neither the button nor Enter.
        QVERIFY(!batch.NextButton()->isEnabled());
        QVERIFY(!batch.Next());
        QCOMPARE(Cell(batch, 0, BatchListModel::Result), message);
        const auto nothingBeyond = [&] {
            QVERIFY(!QFile::exists(Records() + QStringLiteral("/PT-001.json")));
            QVERIFY(!QFile::exists(Records() + QStringLiteral("/PT-001.pdf")));
            QVERIFY(!QFile::exists(Records() + QStringLiteral("/summary.csv")));
            for (int k = 1; k <= static_cast<int>(h->sim.Counter("devices")); ++k)
                QCOMPARE(Device(k, "reg.4"), 500);  // none zeroed
        };
        nothingBeyond();

        // 重试 runs the device again: the same refusal, still one row; or,
        // for a device that has left the delivered settings, a wait for it
        // there, which 取消 ends with the failure still waiting for a decision.
        batch.RetryButton()->click();
        QVERIFY(batch.Running());
        QVERIFY(batch.RetryButton()->isHidden());
        if (moved) {
            QTRY_VERIFY_WITH_TIMEOUT(
                batch.Detail()->text().startsWith(QStringLiteral("等待变送器")), kStepTimeoutMs);
            batch.CancelButton()->click();
        }
        QVERIFY(StepDone(batch, 1));
        QCOMPARE(batch.Detail()->text(), message);
        QVERIFY(batch.RetryButton()->isVisible());
        nothingBeyond();
        QVERIFY(!w().Command3->isEnabled());

        // 跳过: the row stays with its failure, the batch goes on to PT-002.
        batch.SkipButton()->click();
        QVERIFY(batch.RetryButton()->isHidden());
        QVERIFY(batch.NextButton()->isEnabled());
        QCOMPARE(batch.Run()->NextSequence(), 2);
        QVERIFY(Cell(batch, 0, BatchListModel::Result).startsWith(QStringLiteral("已跳过")));
        QVERIFY(batch.Detail()->text().contains(QStringLiteral("PT-002")));
        nothingBeyond();
        batch.close();  // the window's close ends the batch
        QVERIFY(w().Command3->isEnabled());
    }

    // 结束本批 with a failure waiting for 重试 or 跳过 gives the port back and
    // leaves 下一台 to start a new batch (a new folder, the list anew).
    void endBatchAtAFailure() {
        MAKE_OWN_LINE(Sim({"--device", "1@9600n", "--device", "1@9600n"}));
        BatchWindow& batch = Prepare();
        QVERIFY(batch.Next());
        QVERIFY(StepDone(batch, 1));
        QVERIFY(batch.RetryButton()->isVisible());
        batch.EndButton()->click();
        QVERIFY(w().Command3->isEnabled());
        QVERIFY(batch.RetryButton()->isHidden());
        QVERIFY(batch.NextButton()->isEnabled());
        QCOMPARE(batch.Prompt()->text(), QStringLiteral("接入下一台变送器后按 下一台"));
        const QString second = scratch->filePath(QStringLiteral("second"));
        batch.SetFolderChooser([second] { return second; });
        QVERIFY(batch.Next());
        QVERIFY(!w().Command3->isEnabled());
        QVERIFY(StepDone(batch, 1));  // the new batch's first device
        QCOMPARE(batch.List().Rows().front().device.sequence, 1);
        QCOMPARE(batch.Folder()->text(),
                 QStringLiteral("记录文件夹：%1").arg(QDir::toNativeSeparators(second)));
    }

    // From its first device to 结束本批 the batch holds the line, between the
    // devices too: the search and the bus monitor wait until it has ended.
    void otherToolsWaitWhileTheBatchIsOpen() {
        MAKE_OWN_LINE(Sim());
        BatchWindow& batch = Prepare();
        QVERIFY(batch.Next());
        QVERIFY(StepDone(batch, 1));
        QVERIFY(batch.BatchOpen());
        Ui::SearchWindow& search = d().ShowSearch();
        search.Addresses()->setText(QStringLiteral("1"));
        QVERIFY(!search.Start());
        QCOMPARE(search.Status()->text(), QStringLiteral("批量调试正在使用串口"));
        Ui::BusWindow& bus = d().ShowBus();
        bus.Addresses()->setText(QStringLiteral("1"));
        QVERIFY(!bus.Start());
        QVERIFY(!bus.Running());
        batch.EndButton()->click();
        QVERIFY(!batch.BatchOpen());
        QVERIFY(search.Start());
        QTRY_VERIFY_WITH_TIMEOUT(!search.Running(), 30000);
    }

    // A field out of range is refused with the window's checks, naming the
    // field; nothing is sent and the form keeps its port.
    void fieldOutOfRange() {
        MAKE_OWN_LINE(Sim());
        QVERIFY(h->Open());
        BatchWindow& batch = Prepare();
        batch.FirstAddress()->setText(QStringLiteral("248"));
        const std::int64_t requests = h->sim.Counter("requests");
        QVERIFY(!batch.Next());
        QVERIFY(batch.ProfileError()->isVisible());
        QCOMPARE(batch.ProfileError()->text(),
                 QStringLiteral("起始地址 (address.first) 须在 1 到 247 之间（现为 248）"));
        batch.FirstAddress()->setText(QStringLiteral("x"));
        QVERIFY(!batch.Next());
        QVERIFY(batch.ProfileError()->text().contains(QStringLiteral("须为整数")));
        QVERIFY(HartDll::PortOpen());
        QVERIFY(w().Command3->isEnabled());
        QVERIFY(!batch.BatchOpen());
        QCOMPARE(h->sim.Counter("requests"), requests);
        QVERIFY(!QDir(Records()).exists());
    }

    // The port question answered No: the form keeps its connection and the
    // batch does not start.
    void portKeptWhenTheOperatorSaysNo() {
        MAKE_OWN_LINE(Sim());
        QVERIFY(h->Open());
        BoxAnswerer no(QMessageBox::No);
        BatchWindow& batch = Prepare();
        QVERIFY(!batch.Next());
        QCOMPARE(no.texts.size(), 1);
        QVERIFY(HartDll::PortOpen());
        QVERIFY(w().Command3->isEnabled());
        QVERIFY(!batch.BatchOpen());
    }

    // 保存 writes the profile as the JSON rs485ctl batch reads; 载入 puts it
    // back into the fields; a file that is no profile is refused with why.
    void saveAndLoad() {
        MAKE_OWN_LINE(Sim());
        BatchWindow& batch = Prepare();
        const QString path = scratch->filePath(QStringLiteral("pt.json"));
        QVERIFY(batch.SaveProfile(path));
        const auto saved = batch.ReadProfile();
        QVERIFY(saved.has_value());
        batch.FirstAddress()->setText(QStringLiteral("30"));
        batch.Zero()->setChecked(false);
        batch.Unit()->setCurrentIndex(0);
        QVERIFY(batch.LoadProfile(path));
        QCOMPARE(batch.FirstAddress()->text(), QStringLiteral("10"));
        QVERIFY(batch.Zero()->isChecked());
        QCOMPARE(batch.Unit()->currentText(), QStringLiteral("bar"));
        QVERIFY(*batch.ReadProfile() == *saved);

        QFile bad(scratch->filePath(QStringLiteral("bad.json")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        QFile good(path);
        QVERIFY(good.open(QIODevice::ReadOnly));
        bad.write(good.readAll().replace("\"decimals\": 1", "\"decimals\": 7"));
        bad.close();
        QVERIFY(!batch.LoadProfile(bad.fileName()));
        QVERIFY(batch.ProfileError()->text().contains(
            QStringLiteral("小数点 (decimals) 须在 0 到 4 之间（现为 7）")));
        QCOMPARE(batch.FirstAddress()->text(), QStringLiteral("10"));  // the fields kept

#ifndef _WIN32
        // A pipe picked by mistake is refused at once (its open would wait
        // for a writer, the window with it).
        const QString pipe = scratch->filePath(QStringLiteral("pipe.json"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        QVERIFY(!batch.LoadProfile(pipe));
        QVERIFY2(batch.ProfileError()->text().contains(QStringLiteral("不是普通文件")),
                 qPrintable(batch.ProfileError()->text()));
        QCOMPARE(batch.FirstAddress()->text(), QStringLiteral("10"));
#endif
    }

    // The window in English: every text of it translated.
    void english() {
        MAKE_OWN_LINE(Sim());
        BatchWindow& batch = Prepare();
        QVERIFY(Ui::SetLanguage(Ui::Language::English));
        QCOMPARE(batch.Prompt()->text(),
                 QStringLiteral("Connect the next transmitter, then press Next"));
        QStringList chinese;
        for (const QWidget* widget : batch.findChildren<QWidget*>()) {
            QString text;
            if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                text = button->text();
            if (const auto* combo = qobject_cast<const QComboBox*>(widget))
                for (int i = 0; i < combo->count(); ++i) text += combo->itemText(i);
            text += widget->toolTip();
            if (UiTest::HasChinese(text)) chinese << text;
        }
        for (int column = 0; column < BatchListModel::ColumnCount; ++column) {
            const QString header =
                batch.Table()->model()->headerData(column, Qt::Horizontal).toString();
            if (UiTest::HasChinese(header)) chinese << header;
        }
        if (UiTest::HasChinese(batch.windowTitle())) chinese << batch.windowTitle();
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QStringLiteral(" | "))));
        QVERIFY(Ui::SetLanguage(Ui::Language::Chinese));
    }

    // The 工具 menu opens it; nothing opens by itself. Closing the form while a
    // step waits for a device ends the step and the batch and closes the window.
    void opensFromTheMenuAndClosesWithTheForm() {
        MAKE_OWN_LINE(Sim());
        QVERIFY(d().Batch() == nullptr);
        QAction* action = w().ToolsMenu->findChild<QAction*>(QStringLiteral("BatchAction"));
        QVERIFY(action != nullptr);
        action->trigger();
        QVERIFY(d().Batch() != nullptr && d().Batch()->isVisible());
        QVERIFY(!d().Batch()->isModal());
        BatchWindow& batch = Prepare();
        batch.DeliveredAddress()->setText(QStringLiteral("5"));  // nobody there
        QVERIFY(batch.Next());
        QTRY_VERIFY(batch.Detail()->text().startsWith(QStringLiteral("等待变送器在 地址 5")));
        QVERIFY(batch.CancelButton()->isEnabled());
        QVERIFY(!w().Command3->isEnabled());
        w().close();
        QVERIFY(!batch.isVisible());
        QVERIFY(!batch.Running());
        QVERIFY(!batch.BatchOpen());
        QVERIFY(batch.List().Rows().empty());  // a cancelled wait leaves no row
    }

    // The documentation's pictures: the window after a batch of ten, and one
    // device's record.
    void screenshot() {
        const QString out = qEnvironmentVariable("RS485_SCREENSHOT_DIR");
        if (out.isEmpty()) QSKIP("RS485_SCREENSHOT_DIR not set");
        MAKE_OWN_LINE(Sim());
        BatchWindow& batch = Prepare();
        const QString folder = scratch->filePath(QStringLiteral("batch-1225"));
        batch.SetFolderChooser([folder] { return folder; });
        for (int n = 1; n <= 10; ++n) {
            if (n > 1) h->sim.Set("add", "1@9600n");
            QVERIFY(batch.Next());
            QVERIFY(StepDone(batch, static_cast<std::size_t>(n)));
        }
        batch.move(40, 40);
        QTest::qWait(300);
        QVERIFY(batch.grab().save(out + QStringLiteral("/screenshot-batch.png")));
        QFile::remove(out + QStringLiteral("/batch-record-example.pdf"));
        QVERIFY(QFile::copy(folder + QStringLiteral("/PT-003.pdf"),
                            out + QStringLiteral("/batch-record-example.pdf")));
    }
};

QTEST_MAIN(BatchWindowTest)
#include "batch_window_test.moc"
