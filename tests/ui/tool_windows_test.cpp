// The tool windows against the simulator: opened only from their menu entries,
// non-modal, closed with the main window, the form untouched; the traffic
// table, its filter, pause, clear and exports while monitoring; the lamp's and
// the reading's tool tips; the trend's gaps; the record's export.
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "commission/PollLog.h"
#include "modbus/Codec.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "tests/ui/UiHarness.h"
#include "ui/FormLayout.h"
#include "ui/Language.h"
#include "ui/StatusLine.h"
#include "ui/ToolWindowCommon.h"
#include "ui/ToolWindows.h"

using Ui::frmUser;
using UiTest::Harness;
using UiTest::HasChinese;

namespace {
const QColor kRed(255, 0, 0);
constexpr int kPollTimeoutMs = 8000;

std::map<QString, QRect> Geometry(const QWidget& form) {
    std::map<QString, QRect> rects;
    rects[form.objectName()] = QRect(QPoint(), form.size());
    // The status line's own labels follow what they say; the line itself stays.
    const auto* status = form.findChild<const QWidget*>(QStringLiteral("StatusBar"));
    for (const QWidget* child : form.findChildren<QWidget*>())
        if (!child->objectName().isEmpty() && (status == nullptr || !status->isAncestorOf(child)))
            rects[child->objectName()] = child->geometry();
    return rects;
}

// The characters a PDF's fonts map their glyphs to (their /ToUnicode maps):
// what its text can show.
QString PdfCharacters(const QByteArray& pdf) {
    QString characters;
    static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]{4,})>"));
    for (qsizetype at = pdf.indexOf("stream\n"); at >= 0; at = pdf.indexOf("stream\n", at + 1)) {
        if (at >= 3 && pdf.mid(at - 3, 3) == "end") continue;
        const qsizetype start = at + 7;
        const qsizetype end = pdf.indexOf("endstream", start);
        if (end < 0) break;
        QByteArray text = pdf.mid(start, end - start);
        const QByteArray dictionary =
            pdf.mid(pdf.lastIndexOf("<<", at), at - pdf.lastIndexOf("<<", at));
        if (dictionary.contains("/FlateDecode")) {
            QByteArray sized(4, '\0');
            qToBigEndian<quint32>(static_cast<quint32>(64 * text.size() + 1024), sized.data());
            text = qUncompress(sized + text);
        }
        if (!text.contains("beginbf")) continue;
        // An entry ends in the Unicode of its glyph(s), or in a list of them
        // for a range of glyphs.
        for (const QString& entry : QString::fromLatin1(text).split(QLatin1Char('\n'))) {
            const qsizetype list = entry.indexOf(QLatin1Char('['));
            QStringList codes;
            for (auto m = hex.globalMatch(entry, list < 0 ? 0 : list); m.hasNext();)
                codes << m.next().captured(1);
            if (list < 0 && !codes.isEmpty()) codes = QStringList{codes.last()};
            for (const QString& code : codes)
                for (qsizetype i = 0; i + 4 <= code.size(); i += 4)
                    characters +=
                        QChar(static_cast<char16_t>(code.mid(i, 4).toUShort(nullptr, 16)));
        }
    }
    return characters;
}

int CountOf(const QString& text, const QString& part) { return static_cast<int>(text.count(part)); }
}  // namespace

class ToolWindowsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Harness> h;
    frmUser& w() { return *h->window; }
    Ui::Diagnostics& d() { return Ui::Diagnostics::Of(w()); }
    QAction* Action(const char* name) {
        return w().MenuBar->findChild<QAction*>(QLatin1String(name));
    }

    void OpenWithFixedReading() {
        h->sim.Set("reg.2", "5");
        h->sim.Set("reg.3", "2");
        h->sim.Set("reg.4", "12345");
        QVERIFY(h->Open());
    }

  private slots:
    void init() {
        Modbus::WindowTraffic().Clear();
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
    }
    void cleanup() {
        h.reset();
        Ui::SetLanguage(Ui::Language::Chinese);
    }

    void menuEntriesOpenNonModalWindowsThatCloseWithTheForm() {
        const auto before = Geometry(w());
        QVERIFY(w().ToolsMenu != nullptr);
        QCOMPARE(w().MenuBar->actions().value(0), w().ToolsMenu->menuAction());
        QCOMPARE(w().ToolsMenu->title(), QStringLiteral("工具(&T)"));
        QStringList texts;
        for (const QAction* action : w().ToolsMenu->actions()) texts << action->text();
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("通讯记录(&L)…"), QStringLiteral("趋势曲线(&R)…"),
                              QStringLiteral("导出调试记录(&E)…"), QStringLiteral("设备搜索(&S)…"),
                              QStringLiteral("批量调试(&B)…"), QStringLiteral("多台监测(&M)…"),
                              QStringLiteral("线路设置(&I)…"), QStringLiteral("开始记录(&G)…"),
                              QStringLiteral("网络串口(&N)…"), QString(),
                              QStringLiteral("刷新串口列表(&P)")}));
        // Nothing opens by itself.
        QVERIFY(d().Traffic() == nullptr);
        QVERIFY(d().TrendView() == nullptr);

        OpenWithFixedReading();
        w().Command4->click();  // monitoring runs while the windows open
        Action("TrafficAction")->trigger();
        Action("TrendAction")->trigger();
        QVERIFY(d().Traffic() != nullptr && d().Traffic()->isVisible());
        QVERIFY(d().TrendView() != nullptr && d().TrendView()->isVisible());
        QVERIFY(!d().Traffic()->isModal());
        QVERIFY(!d().TrendView()->isModal());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(d().Traffic()->parent() == nullptr);  // not among the form's children
        Ui::TrafficWindow* first = d().Traffic();
        Action("TrafficAction")->trigger();
        QCOMPARE(d().Traffic(), first);  // one window, raised again

        QCOMPARE(Geometry(w()), before);
        // The form's client area keeps its size; the menu bar lies above it.
        QCOMPARE(w().Client->size(),
                 QSize(w().Twips(Ui::kClientWidth), w().Twips(Ui::kClientHeight)));
        QCOMPARE(w().Client->y(), w().MenuBar->height());

        w().close();
        QVERIFY(!d().Traffic()->isVisible());
        QVERIFY(!d().TrendView()->isVisible());
    }

    // Until a poll has read, the reading says so, in the language chosen, also
    // after failed polls.
    void readingToolTipBeforeTheFirstGoodRead() {
        QCOMPARE(w().Label14->toolTip(), QStringLiteral("尚未成功读取"));
        OpenWithFixedReading();
        h->sim.Set("fault", "silent");
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Shape1->FillColor(), kRed, kPollTimeoutMs);
        QCOMPARE(w().Label14->toolTip(), QStringLiteral("尚未成功读取"));
        QVERIFY(Ui::SetLanguage(Ui::Language::English));
        QCOMPARE(w().Label14->toolTip(), QStringLiteral("Not read successfully yet"));
    }

    void trafficTableAndToolTipsWhileMonitoring() {
        OpenWithFixedReading();
        Ui::TrafficWindow& traffic = d().ShowTraffic();
        Ui::TrafficModel& model = *traffic.Model();
        w().Command4->click();

        QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() >= 1, kPollTimeoutMs);
        QCOMPARE(model.data(model.index(0, Ui::TrafficModel::Origin), Qt::DisplayRole).toString(),
                 QStringLiteral("轮询"));
        QCOMPARE(model.data(model.index(0, Ui::TrafficModel::Request), Qt::DisplayRole).toString(),
                 QStringLiteral("01 03 00 02 00 03 A4 0B"));
        QCOMPARE(model.data(model.index(0, Ui::TrafficModel::Cause), Qt::DisplayRole).toString(),
                 QStringLiteral("正常应答"));
        QTRY_COMPARE_WITH_TIMEOUT(w().Shape1->toolTip(),
                                  QStringLiteral("正常应答：地址 1，9600，无校验"), kPollTimeoutMs);
        QVERIFY(w().Label14->toolTip().startsWith(QStringLiteral("最后一次成功读取：")));
        const QString goodReadTip = w().Label14->toolTip();

        h->sim.Set("fault", "silent");
        QTRY_COMPARE_WITH_TIMEOUT(w().Shape1->FillColor(), kRed, kPollTimeoutMs);
        QCOMPARE(w().Shape1->toolTip(), QStringLiteral("无应答：地址 1，9600，无校验"));
        QCOMPARE(w().Label14->toolTip(), goodReadTip);  // a failed poll leaves it
        QTRY_VERIFY_WITH_TIMEOUT(traffic.Counters()->text().contains(QStringLiteral("无应答 1")),
                                 kPollTimeoutMs);
        QVERIFY(traffic.Counters()->text().contains(QStringLiteral("中位")));
        // A screen reader reads the counters as it read the label they were.
        QAccessibleInterface* counters = QAccessible::queryAccessibleInterface(traffic.Counters());
        QVERIFY(counters != nullptr);
        QCOMPARE(counters->text(QAccessible::Name), traffic.Counters()->text());
        QCOMPARE(counters->role(), QAccessible::StaticText);

        traffic.FailuresOnly()->setChecked(true);
        QVERIFY(model.rowCount() >= 1);
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(
                model.data(model.index(row, Ui::TrafficModel::Cause), Qt::DisplayRole).toString(),
                QStringLiteral("无应答"));
        traffic.FailuresOnly()->setChecked(false);

        // Paused, the table holds still while the history goes on.
        h->sim.Set("fault", "none");
        traffic.PauseButton()->setChecked(true);
        const int frozen = model.rowCount();
        const std::size_t logged = Modbus::WindowTraffic().Size();
        QTRY_VERIFY_WITH_TIMEOUT(Modbus::WindowTraffic().Size() > logged, kPollTimeoutMs);
        QTest::qWait(300);
        QCOMPARE(model.rowCount(), frozen);
        traffic.PauseButton()->setChecked(false);
        QCOMPARE(model.rowCount(), static_cast<int>(Modbus::WindowTraffic().Size()));

        // Copy, then the exports of what is shown.
        traffic.Table()->selectRow(0);
        traffic.CopySelectedRows();
        const QString copied = QApplication::clipboard()->text();
        QCOMPARE(CountOf(copied, QStringLiteral("\n")), 1);
        QVERIFY(copied.contains(
            QStringLiteral("\t轮询\t9600 无校验\t1\t03\t01 03 00 02 00 03 A4 0B\t")));

        QTemporaryDir dir;
        const QString csvPath = dir.filePath(QStringLiteral("记录.csv"));
        QCOMPARE(traffic.SaveCsv(csvPath), std::string());
        QFile csv(csvPath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(static_cast<int>(bytes.count("\r\n")), model.rowCount() + 1);
        QCOMPARE(traffic.SaveText(dir.filePath(QStringLiteral("记录.txt"))), std::string());
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("记录.txt"))));
        const std::string failed = traffic.SaveCsv(dir.filePath(QStringLiteral("missing/r.csv")));
        QVERIFY(QString::fromStdString(failed).contains(QStringLiteral("missing")));

        traffic.ClearButton()->click();
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(traffic.Counters()->text().startsWith(QStringLiteral("共 0 次，失败 0 次")));
    }

    // In English the tool windows, their rows and the tool tips carry no
    // Chinese; back in Chinese the tool tips are Chinese again at once.
    void englishWindowsAndToolTips() {
        QVERIFY(Ui::SetLanguage(Ui::Language::English));
        OpenWithFixedReading();
        Ui::TrafficWindow& traffic = d().ShowTraffic();
        Ui::TrendWindow& trend = d().ShowTrend();
        Ui::TrafficModel& model = *traffic.Model();
        h->sim.Set("fault", "silent");
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Shape1->FillColor(), kRed, kPollTimeoutMs);
        QCOMPARE(w().Shape1->toolTip(),
                 QStringLiteral("No answer: address 1, 9600 baud, parity None"));
        QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() >= 1, kPollTimeoutMs);
        QCOMPARE(model.data(model.index(0, Ui::TrafficModel::Origin), Qt::DisplayRole).toString(),
                 QStringLiteral("Poll"));
        QCOMPARE(
            model.headerData(Ui::TrafficModel::Cause, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("Result"));
        QTRY_VERIFY_WITH_TIMEOUT(traffic.Counters()->text().contains(QStringLiteral("No answer 1")),
                                 kPollTimeoutMs);
        QStringList chinese;
        for (QWidget* window : {static_cast<QWidget*>(&traffic), static_cast<QWidget*>(&trend)}) {
            QStringList texts{window->windowTitle()};
            for (const QLabel* label : window->findChildren<QLabel*>()) texts << label->text();
            for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
                texts << button->text();
            for (const QString& text : texts)
                if (HasChinese(text)) chinese << text;
        }
        for (int row = 0; row < model.rowCount(); ++row)
            for (int column = 0; column < Ui::TrafficModel::ColumnCount; ++column) {
                const QString cell =
                    model.data(model.index(row, column), Qt::DisplayRole).toString();
                if (HasChinese(cell)) chinese << cell;
            }
        const QString csv = QString::fromStdString(model.Csv());
        if (HasChinese(csv)) chinese << csv;
        QTemporaryDir dir;
        const QString trendCsv = dir.filePath(QStringLiteral("trend.csv"));
        QCOMPARE(trend.SaveCsv(trendCsv), std::string());
        QFile trendFile(trendCsv);
        QVERIFY(trendFile.open(QIODevice::ReadOnly));
        const QString trendText = QString::fromUtf8(trendFile.readAll());
        QVERIFY2(trendText.contains(QStringLiteral("Time,Value,Unit,State\r\n")),
                 qPrintable(trendText));
        if (HasChinese(trendText)) chinese << trendText;
        const QString failure =
            QString::fromStdString(traffic.SaveCsv(dir.filePath(QStringLiteral("missing/r.csv"))));
        QVERIFY2(failure.startsWith(QStringLiteral("Cannot write ")), qPrintable(failure));
        const QString recordPath = dir.filePath(QStringLiteral("record.pdf"));
        QCOMPARE(d().ExportRecord(recordPath, QString()), std::string());
        QFile record(recordPath);
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QString recordText = PdfCharacters(record.readAll());
        QVERIFY2(recordText.contains(QLatin1Char('N')), qPrintable(recordText));  // "Not read"
        if (HasChinese(recordText)) chinese << QStringLiteral("record.pdf: ") + recordText;
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QStringLiteral(" | "))));

        w().ChineseAction->trigger();
        QCOMPARE(w().Shape1->toolTip(), QStringLiteral("无应答：地址 1，9600，无校验"));
        QCOMPARE(traffic.windowTitle(), QStringLiteral("通讯记录"));
        QCOMPARE(traffic.PauseButton()->text(), QStringLiteral("暂停(&P)"));
        QCOMPARE(
            model.headerData(Ui::TrafficModel::Cause, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("结果"));
        QCOMPARE(model.data(model.index(0, Ui::TrafficModel::Origin), Qt::DisplayRole).toString(),
                 QStringLiteral("轮询"));
        QVERIFY(traffic.Counters()->text().contains(QStringLiteral("无应答")));
        QCOMPARE(trend.windowTitle(), QStringLiteral("趋势曲线"));
        QCOMPARE(trend.SpanBox()->currentText(), QStringLiteral("10 分钟"));
    }

    // Each row says the line its exchange was made at, so that the search's
    // probes at other rates are told from the polls; a function-16 request
    // too long for its column is elided in the middle (its address, function
    // and CRC in sight) and shown whole in its tool tip.
    void trafficLineColumnAndLongFrames() {
        Modbus::TrafficLog& log = Modbus::WindowTraffic();
        Modbus::TrafficEntry probe;
        probe.origin = Modbus::kSearchOrigin;
        probe.request = {0x07, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC5, 0xAD};
        probe.baud = 19200;
        probe.parity = SerialPort::Parity::Odd;
        log.Append(probe);
        Modbus::TrafficEntry write;
        write.origin = Modbus::kPollOrigin;
        write.baud = 9600;
        write.cause = Modbus::Outcome::Answered;
        std::vector<std::uint8_t> request(Modbus::kWriteBufferSize);
        const std::int16_t values[] = {5, 2, 2, -100, 2000};
        request.resize(
            static_cast<std::size_t>(Modbus::BuildWriteRegistersRequest(request, 1, 2, 5, values)));
        write.request = request;
        log.Append(write);

        Ui::TrafficWindow& traffic = d().ShowTraffic();
        Ui::TrafficModel& model = *traffic.Model();
        QCOMPARE(
            model.headerData(Ui::TrafficModel::Line, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("线路"));
        const auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
            return model.data(model.index(row, column), role).toString();
        };
        QCOMPARE(cell(0, Ui::TrafficModel::Line), QStringLiteral("19200 奇校验"));
        QCOMPARE(cell(1, Ui::TrafficModel::Line), QStringLiteral("9600 无校验"));

        const QString frame = Ui::FromUtf8(Modbus::HexText(write.request));
        QCOMPARE(frame.size(), 19 * 3 - 1);  // 19 bytes: five registers written
        QCOMPARE(cell(1, Ui::TrafficModel::Request, Qt::ToolTipRole), frame);
        QTableView& table = *traffic.Table();
        const QFontMetrics metrics(table.font());
        const int width = table.columnWidth(Ui::TrafficModel::Request);
        // A read's request fits; the write's does not, and shows its ends.
        QVERIFY(metrics.horizontalAdvance(cell(0, Ui::TrafficModel::Request)) < width - 8);
        QVERIFY(metrics.horizontalAdvance(frame) > width);
        QCOMPARE(table.textElideMode(), Qt::ElideMiddle);
        const QString shown = metrics.elidedText(frame, table.textElideMode(), width - 8);
        QVERIFY(shown.startsWith(QStringLiteral("01 10 00 02")));
        QVERIFY(shown.endsWith(frame.right(5)));  // the CRC
    }

    // The save dialogs offer a name with the time in it (no colon, which
    // Windows refuses), in the operator's language, as 导出调试记录 does.
    void saveDialogsOfferATimeStampedName() {
        const QRegularExpression stamped(
            QStringLiteral("^%1-\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.%2$"));
        const struct {
            const char* pattern;
            const char* stem;
            const char* extension;
        } names[] = {{"通讯记录-%1.csv", "通讯记录", "csv"},
                     {"通讯记录-%1.txt", "通讯记录", "txt"},
                     {"趋势曲线-%1.png", "趋势曲线", "png"},
                     {"趋势曲线-%1.csv", "趋势曲线", "csv"},
                     {"调试记录-%1.pdf", "调试记录", "pdf"}};
        for (const auto& name : names) {
            const QFileInfo path(Ui::StampedPath(name.pattern));
            QCOMPARE(path.absolutePath(), QDir::homePath());
            QVERIFY2(QRegularExpression(stamped.pattern().arg(QString::fromUtf8(name.stem),
                                                              QLatin1String(name.extension)))
                         .match(path.fileName())
                         .hasMatch(),
                     qPrintable(path.fileName()));
        }
        const auto time = std::chrono::system_clock::now();
        const QString local = Ui::FromUtf8(Modbus::LocalTimeText(time).substr(0, 19));
        QCOMPARE(QFileInfo(Ui::StampedPath("通讯记录-%1.csv", time)).fileName(),
                 QStringLiteral("通讯记录-%1.csv")
                     .arg(QString(local)
                              .replace(QLatin1Char(':'), QLatin1Char('-'))
                              .replace(QLatin1Char(' '), QLatin1Char('_'))));
    }

    // Rows keep meaning the same exchange between refreshes: while the ring
    // drops its oldest, and when the history is cleared from elsewhere.
    void rowsStayWithTheirExchanges() {
        Modbus::TrafficLog& log = Modbus::WindowTraffic();
        for (std::size_t i = 1; i <= Modbus::kTrafficCapacity; ++i) {
            Modbus::TrafficEntry r;
            r.origin = 'r';
            r.origin += std::to_string(i);
            r.cause = Modbus::Outcome::Answered;
            log.Append(std::move(r));
        }
        Ui::TrafficWindow& traffic = d().ShowTraffic();
        Ui::TrafficModel& model = *traffic.Model();
        const auto origin = [&](int row) {
            return model.data(model.index(row, Ui::TrafficModel::Origin), Qt::DisplayRole)
                .toString();
        };
        QCOMPARE(origin(0), QStringLiteral("r1"));
        Modbus::TrafficEntry newest;
        newest.origin = "newest";
        log.Append(std::move(newest));  // drops r1; the table has not refreshed yet
        QCOMPARE(origin(0), QString());
        QCOMPARE(origin(1), QStringLiteral("r2"));
        QTRY_COMPARE(origin(static_cast<int>(Modbus::kTrafficCapacity) - 1),
                     QStringLiteral("newest"));

        log.Clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(origin(0), QString());
    }

    // The table follows the newest row at the bottom, opened on a long
    // history as well; a new row shows within the refresh delay and its
    // painting (only the rows that changed are repainted) matches a whole
    // repaint, also once the ring drops its oldest rows.
    // The table follows its newest row when it gets shorter after it was
    // scrolled there: the counters above it on another line (at opening, or as
    // new causes are counted; a face with taller CJK lines than the window's
    // font does it too), or the window made lower.
    void newestRowStaysShownWhenTheTableGetsShorter_data() {
        QTest::addColumn<int>("causesAtOpening");
        QTest::addColumn<bool>("everyCauseAfter");
        QTest::addColumn<int>("lower");
        QTest::newRow("counters on two lines at opening") << 10 << false << 0;
        QTest::newRow("counters take a second line") << 1 << true << 0;
        QTest::newRow("window made lower") << 1 << false << 75;
    }
    void newestRowStaysShownWhenTheTableGetsShorter() {
        QFETCH(int, causesAtOpening);
        QFETCH(bool, everyCauseAfter);
        QFETCH(int, lower);
        Modbus::TrafficLog& log = Modbus::WindowTraffic();
        const auto append = [&](int cause) {
            Modbus::TrafficEntry r;
            r.origin = std::to_string(log.Size());
            r.origin.insert(r.origin.begin(), 'r');
            r.cause = static_cast<Modbus::Outcome>(cause);
            log.Append(std::move(r));
        };
        for (int i = 0; i < 60; ++i) append(i % causesAtOpening);
        Ui::TrafficWindow& traffic = d().ShowTraffic();
        QVERIFY(QTest::qWaitForWindowExposed(&traffic));
        QTableView& table = *traffic.Table();
        QScrollBar& bar = *table.verticalScrollBar();
        const auto newestShown = [&] {
            const QModelIndex last = table.model()->index(table.model()->rowCount() - 1, 0);
            return bar.value() == bar.maximum() &&
                   table.viewport()->rect().contains(table.visualRect(last));
        };
        QTest::qWait(50);
        QVERIFY(bar.maximum() > 0);
        QVERIFY(newestShown());

        const int countersHeight = traffic.Counters()->height();
        const int tableHeight = table.height();
        if (everyCauseAfter)
            for (int cause = 0; cause <= static_cast<int>(Modbus::Outcome::PortClosed); ++cause)
                append(cause);
        if (lower > 0) traffic.resize(traffic.width(), traffic.height() - lower);
        if (everyCauseAfter || lower > 0) QTRY_VERIFY(table.height() < tableHeight);
        if (everyCauseAfter) QVERIFY(traffic.Counters()->height() > countersHeight);
        QTest::qWait(50);
        QVERIFY(newestShown());
    }

    void newRowsShowAtTheBottom() {
        Modbus::TrafficLog& log = Modbus::WindowTraffic();
        const auto append = [&](const std::string& origin) {
            Modbus::TrafficEntry r;
            r.origin = origin;
            r.cause = Modbus::Outcome::Answered;
            r.request = {0x01, 0x03, 0x00, 0x02, 0x00, 0x03, 0xA4, 0x0B};
            log.Append(std::move(r));
        };
        for (int i = 1; i <= 30; ++i)
            append(std::string("r").append(
                std::to_string(i)));  // a long handle, changing with every row
        Ui::TrafficWindow& traffic = d().ShowTraffic();
        QVERIFY(QTest::qWaitForWindowExposed(&traffic));
        QTableView& table = *traffic.Table();
        QScrollBar& bar = *table.verticalScrollBar();
        QTRY_VERIFY(bar.maximum() > 0);
        QCOMPARE(bar.value(), bar.maximum());
        // What the window shows of the table (rows and scroll bar), against
        // the table painted whole.
        const auto shown = [&] {
            return traffic.windowHandle()
                ->screen()
                ->grabWindow(traffic.winId())
                .toImage()
                .copy(QRect(table.mapTo(&traffic, QPoint()), table.size()));
        };
        const auto whole = [&] { return table.grab().toImage(); };
        const auto lastShown = [&] {
            const QModelIndex last = table.model()->index(table.model()->rowCount() - 1, 0);
            return table.viewport()->rect().contains(table.visualRect(last));
        };
        QTest::qWait(50);
        QCOMPARE(shown().convertToFormat(QImage::Format_RGB32),
                 whole().convertToFormat(QImage::Format_RGB32));
        for (const int count : {1, 3}) {
            for (int i = 0; i < count; ++i) append("new");
            QTRY_VERIFY_WITH_TIMEOUT(
                lastShown() && table.model()->rowCount() == static_cast<int>(log.Size()), 1000);
            QTest::qWait(50);
            QCOMPARE(shown().convertToFormat(QImage::Format_RGB32),
                     whole().convertToFormat(QImage::Format_RGB32));
        }
        // A full ring: the oldest leave at the top while new ones come in.
        for (std::size_t i = log.Size(); i < Modbus::kTrafficCapacity; ++i) append("fill");
        QTRY_COMPARE(table.model()->rowCount(), static_cast<int>(Modbus::kTrafficCapacity));
        table.scrollToBottom();
        for (const int count : {1, 2}) {
            for (int i = 0; i < count; ++i) append("after " + std::to_string(i));
            QTRY_COMPARE_WITH_TIMEOUT(table.model()
                                          ->data(table.model()->index(table.model()->rowCount() - 1,
                                                                      Ui::TrafficModel::Origin))
                                          .toString(),
                                      QString::fromStdString("after " + std::to_string(count - 1)),
                                      1000);
            QVERIFY(lastShown());
            QTest::qWait(50);
            QCOMPARE(shown().convertToFormat(QImage::Format_RGB32),
                     whole().convertToFormat(QImage::Format_RGB32));
        }
    }

    // New counters cost one paint of the label and none of the window behind
    // it, and the window shows them as the label painted whole would.
    void newCountersPaintTheLabelOnce() {
        Modbus::TrafficLog& log = Modbus::WindowTraffic();
        const auto append = [&](Modbus::Outcome cause) {
            Modbus::TrafficEntry r;
            r.origin = "r";
            r.cause = cause;
            r.duration = std::chrono::milliseconds(21 + static_cast<int>(log.Size()));
            log.Append(std::move(r));
        };
        append(Modbus::Outcome::Answered);
        Ui::TrafficWindow& traffic = d().ShowTraffic();
        QVERIFY(QTest::qWaitForWindowExposed(&traffic));
        Ui::CountersText& counters = *traffic.Counters();
        QTRY_VERIFY(counters.text().startsWith(QStringLiteral("共 1 次")));
        QTest::qWait(50);
        struct Paints : QObject {
            QWidget* label = nullptr;
            int ofLabel = 0;
            int behind = 0;  // paints of the label's parents where the label lies
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
                auto* widget = static_cast<QWidget*>(watched);
                if (widget == label) {
                    ++ofLabel;
                    return false;
                }
                // Only the label's own window: other windows (the form, whose
                // status line follows the history too) are no parents of it.
                if (!widget->isAncestorOf(label)) return false;
                const QRect area(label->mapTo(widget->window(), QPoint()), label->size());
                if (static_cast<QPaintEvent*>(event)
                        ->region()
                        .translated(widget->mapTo(widget->window(), QPoint()))
                        .intersects(area))
                    ++behind;
                return false;
            }
        } paints;
        paints.label = &counters;
        qApp->installEventFilter(&paints);
        const auto shown = [&] {
            return traffic.windowHandle()
                ->screen()
                ->grabWindow(traffic.winId())
                .toImage()
                .copy(QRect(counters.mapTo(&traffic, QPoint()), counters.size()))
                .convertToFormat(QImage::Format_RGB32);
        };
        for (const auto cause : {Modbus::Outcome::Answered, Modbus::Outcome::NoAnswer}) {
            paints.ofLabel = paints.behind = 0;
            const QString before = counters.text();
            append(cause);
            QTRY_VERIFY_WITH_TIMEOUT(counters.text() != before, 1000);
            QTest::qWait(100);  // any later paint of the same text
            QCOMPARE(paints.ofLabel, 1);
            QCOMPARE(paints.behind, 0);
            QCOMPARE(shown(), counters.grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
        qApp->removeEventFilter(&paints);
    }

    // A new count repaints the figures that changed, not the whole line of
    // counters (most of which stays as it was from one poll to the next), and
    // the window shows what the counters painted whole would.
    void newCountsRepaintOnlyTheFiguresThatChanged() {
        Modbus::TrafficLog& log = Modbus::WindowTraffic();
        const auto append = [&] {
            Modbus::TrafficEntry r;
            r.origin = "r";
            r.cause = Modbus::Outcome::Answered;
            r.duration = std::chrono::milliseconds(21);
            log.Append(std::move(r));
        };
        append();
        Ui::TrafficWindow& traffic = d().ShowTraffic();
        QVERIFY(QTest::qWaitForWindowExposed(&traffic));
        Ui::CountersText& counters = *traffic.Counters();
        QTRY_VERIFY(counters.text().startsWith(QStringLiteral("共 1 次")));
        QTest::qWait(50);
        struct Painted : QObject {
            QWidget* counters = nullptr;
            long long pixels = 0;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (watched == counters && event->type() == QEvent::Paint)
                    for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                        pixels += static_cast<long long>(rect.width()) * rect.height();
                return false;
            }
        } painted;
        painted.counters = &counters;
        qApp->installEventFilter(&painted);
        for (const int total : {2, 3}) {
            painted.pixels = 0;
            append();
            QTRY_VERIFY_WITH_TIMEOUT(
                counters.text().startsWith(QStringLiteral("共 %1 次").arg(total)), 1000);
            QTest::qWait(100);
            // Two figures of a line: far less than a tenth of the counters.
            QVERIFY(painted.pixels > 0);
            QVERIFY2(
                painted.pixels * 10 < static_cast<long long>(counters.width()) * counters.height(),
                qPrintable(QStringLiteral("%1 pixels painted of %2x%3")
                               .arg(painted.pixels)
                               .arg(counters.width())
                               .arg(counters.height())));
            QCOMPARE(traffic.windowHandle()
                         ->screen()
                         ->grabWindow(traffic.winId())
                         .toImage()
                         .copy(QRect(counters.mapTo(&traffic, QPoint()), counters.size()))
                         .convertToFormat(QImage::Format_RGB32),
                     counters.grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
        qApp->removeEventFilter(&painted);
    }

    // A reading alone between failed polls has no line to show it: it shows as
    // a dot; a run of readings as a line.
    void trendShowsALoneReadingAsADot() {
        Ui::TrendPlot plot;
        plot.resize(400, 200);
        const auto end = std::chrono::system_clock::now();
        const auto at = [&](int secondsBefore, std::optional<double> value) {
            Commission::TrendPoint point;
            point.time = end - std::chrono::seconds(secondsBefore);
            point.value = value;
            return point;
        };
        const auto lineColoured = [&plot] {
            const QImage image = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += c.blue() > c.red() + 40;  // the line's blue, blended or not
                }
            return count;
        };
        plot.SetData({at(30, std::nullopt), at(20, 5.0), at(10, std::nullopt)}, end,
                     std::chrono::seconds(60), "KPA");
        QVERIFY(lineColoured() > 0);
        QCOMPARE(plot.Segments(), 1);
        plot.SetData({at(30, std::nullopt), at(20, 5.0)}, end, std::chrono::seconds(60), "KPA");
        QVERIFY(lineColoured() > 0);  // the newest reading, after a failed poll
        plot.SetData({at(30, 1.0), at(20, 5.0), at(10, 3.0)}, end, std::chrono::seconds(60), "KPA");
        QVERIFY(lineColoured() > 20);
    }

    void trendShowsFailedPollsAsGaps() {
        OpenWithFixedReading();
        Ui::TrendWindow& trend = d().ShowTrend();
        w().Command4->click();
        QTRY_VERIFY_WITH_TIMEOUT(d().Trend().Points().size() >= 1, kPollTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(trend.Plot()->Segments(), 1, kPollTimeoutMs);
        QVERIFY(trend.Figures()->text().contains(QStringLiteral("当前 123.45KPA")));

        h->sim.Set("fault", "silent");
        QTRY_COMPARE_WITH_TIMEOUT(w().Shape1->FillColor(), kRed, kPollTimeoutMs);
        h->sim.Set("fault", "none");
        h->sim.Set("reg.4", "12000");
        QTRY_COMPARE_WITH_TIMEOUT(trend.Plot()->Segments(), 2, kPollTimeoutMs);
        QVERIFY(trend.Figures()->text().contains(QStringLiteral("最小 120.00KPA")));
        QVERIFY(trend.Figures()->text().contains(QStringLiteral("最大 123.45KPA")));
        QVERIFY(!trend.Figures()->text().contains(QStringLiteral("读取失败 0 次")));

        // Paused, the plot keeps its points.
        trend.PauseButton()->setChecked(true);
        const std::size_t points = d().Trend().Points().size();
        QTRY_VERIFY_WITH_TIMEOUT(d().Trend().Points().size() > points, kPollTimeoutMs);
        QCOMPARE(trend.Plot()->Segments(), 2);

        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("trend.png"));
        QCOMPARE(trend.SavePng(png), std::string());
        QImage image(png);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), trend.Plot()->grab().size());
        const QString csv = dir.filePath(QStringLiteral("trend.csv"));
        QCOMPARE(trend.SaveCsv(csv), std::string());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(",,KPA,读取失败\r\n"));
    }

    // A noisy reading (every poll a new extreme of a few counts, the axis
    // fixed by the first two): each poll draws only the columns it changes
    // into the plot's image, repaints only the plot area and the times below
    // it, and the image stays what a fresh drawing of the same series shows.
    void trendDrawsOnlyTheNewColumns() {
        Commission::TrendSeries series;
        auto time = std::chrono::system_clock::now() - std::chrono::minutes(5);
        int value = 0;
        const auto poll = [&](bool failed = false) {
            time += std::chrono::milliseconds(1200);
            value = value == 0 ? -400 : value == -400 ? 400 : (value * 7919 + 13) % 397;
            if (failed)
                series.AddGap(time);
            else
                series.AddValue(time, static_cast<std::int16_t>(5000 + value), 2, "KPA");
        };
        for (int i = 0; i < 200; ++i) poll(i % 37 == 36);
        Ui::TrendPlot plot;
        plot.resize(640, 300);
        plot.Show(&series, time, std::chrono::minutes(10));
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        struct Painted : QObject {
            QRegion region;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint)
                    region += static_cast<QPaintEvent*>(event)->region();
                return false;
            }
        } painted;
        plot.installEventFilter(&painted);
        const int fullDraws = plot.FullDraws();
        for (int i = 0; i < 40; ++i) {
            poll(i == 20);
            painted.region = QRegion();
            plot.Show(&series, time, std::chrono::minutes(10));
            QTRY_VERIFY(!painted.region.isEmpty());
            // The tick labels and the title are left alone.
            QVERIFY2(!painted.region.intersects(QRect(0, 0, 40, plot.height() / 2)),
                     qPrintable(QStringLiteral("poll %1").arg(i)));
        }
        QCOMPARE(plot.FullDraws(), fullDraws);
        QCOMPARE(plot.Segments(), 7);  // broken by the failed polls
        Ui::TrendPlot fresh;
        fresh.resize(plot.size());
        fresh.Show(&series, time, std::chrono::minutes(10));
        // What the screen shows (the window's pixels, not a new rendering).
        QTest::qWait(50);
        const QImage drawn =
            plot.screen()->grabWindow(plot.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage expected = fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(drawn.size(), expected.size());
        // Equal but for the rounding of blended strokes drawn in another order.
        int differ = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor a = drawn.pixelColor(x, y), b = expected.pixelColor(x, y);
                differ += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())}) > 4;
            }
        QCOMPARE(differ, 0);
    }

    // A change of unit and a stop of the monitoring begin a new segment: the
    // figures never mix units, the older unit is shaded rather than drawn
    // against the new axis, the line never joins across a stop, and each
    // start is marked.
    void trendSegmentsAtUnitChangesAndStops() {
        h->UseProductPollInterval();  // the plot's columns are the polls' time
        OpenWithFixedReading();
        Ui::TrendWindow& trend = d().ShowTrend();
        w().Command4->click();
        QTRY_VERIFY_WITH_TIMEOUT(trend.Figures()->text().contains(QStringLiteral("当前 123.45KPA")),
                                 kPollTimeoutMs);
        h->sim.Set("reg.2", "7");  // bar
        h->sim.Set("reg.4", "53");
        QTRY_VERIFY_WITH_TIMEOUT(trend.Figures()->text().contains(QStringLiteral("当前 0.53bar")),
                                 kPollTimeoutMs);
        const QString figures = trend.Figures()->text();
        QVERIFY2(figures.contains(QStringLiteral("最大 0.53bar")), qPrintable(figures));
        QVERIFY2(figures.contains(QStringLiteral(" 起）")), qPrintable(figures));
        QCOMPARE(trend.Plot()->SegmentMarks(), 1);
        QCOMPARE(trend.Plot()->Segments(), 1);  // the bar readings only
        const auto count = [&](const QColor& colour) {
            const QImage image =
                trend.Plot()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == colour;
            return n;
        };
        QVERIFY(count(QColor(236, 236, 236)) > 100);  // the KPA readings' columns, shaded

        w().Command4->click();  // stop
        w().Command4->click();  // start again
        const std::size_t points = d().Trend().Points().size();
        QTRY_VERIFY_WITH_TIMEOUT(d().Trend().Points().size() >= points + 2, kPollTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(trend.Plot()->SegmentMarks(), 2, kPollTimeoutMs);
        QCOMPARE(trend.Plot()->Segments(), 2);  // not joined across the stop
        QCOMPARE(d().Trend().Segments().back().why, Commission::SegmentStart::Restart);
        QVERIFY(count(QColor(150, 60, 170)) > 20);  // the dashed marks
    }

    void recordExportHoldsWhatWasRead() {
        h->sim.Set("reg.2", "5");
        h->sim.Set("reg.3", "2");
        h->sim.Set("reg.4", "12345");
        h->sim.Set("reg.5", "-100");
        h->sim.Set("reg.6", "2500");
        QVERIFY(h->Open());
        w().Command15->click();  // 仪表信息 读取

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("调试记录.json"));
        QCOMPARE(d().ExportRecord(path, QStringLiteral("第 2 台")), std::string());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto json = nlohmann::json::parse(file.readAll().toStdString());
        QCOMPARE(json["transmitter"]["unit"]["value"].get<std::string>(), std::string("KPA"));
        QCOMPARE(json["transmitter"]["range_low"]["raw"].get<int>(), -100);
        QCOMPARE(json["transmitter"]["range_high"]["value"].get<int>(), 2500);
        QCOMPARE(json["transmitter"]["address"].get<std::string>(), std::string("未读取"));
        QCOMPARE(json["last_reading"]["text"].get<std::string>(), std::string("123.45KPA"));
        QCOMPARE(json["connection"]["baud"].get<int>(), 9600);
        QCOMPARE(json["note"].get<std::string>(), std::string("第 2 台"));
        QCOMPARE(json["traffic"]["total"].get<int>(), 1);
    }

    // The record describes the commissioning job: the device search's
    // exchanges stay in the history but out of the record's counters, and the
    // address a broadcast gave is the transmitter's.
    void recordLeavesTheSearchOutAndFollowsABroadcast() {
        QVERIFY(h->Open());
        w().Command11->click();        // 通信设置 读取: address 1, read
        for (int i = 0; i < 5; ++i) {  // a search's probes nobody answered
            Modbus::TrafficEntry probe;
            probe.origin = std::string(Modbus::kSearchOrigin);
            probe.cause = Modbus::Outcome::NoAnswer;
            probe.request = {0x07, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x6D};
            Modbus::WindowTraffic().Append(probe);
        }
        w().ComboAddr3->Select(12);
        w().Command1->click();   // 修改地址: the broadcast, then the port again
        w().Command15->click();  // 仪表信息 读取 at the new address
        QCOMPARE(h->sim.Register(0), 12);
        QCOMPARE(Modbus::WindowTraffic().Total(), std::uint64_t{8});

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.json"));
        QCOMPARE(d().ExportRecord(path, QString()), std::string());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto json = nlohmann::json::parse(file.readAll().toStdString());
        QCOMPARE(json["transmitter"]["address"]["value"].get<int>(), 12);
        QCOMPARE(json["transmitter"]["address"]["source"].get<std::string>(),
                 std::string("broadcast"));
        QCOMPARE(json["traffic"]["total"].get<int>(), 3);
        QCOMPARE(json["traffic"]["failures"].get<int>(), 0);
        QCOMPARE(json["traffic"]["by_cause"]["no-answer"].get<int>(), 0);
        QCOMPARE(json["traffic"]["by_cause"]["sent"].get<int>(), 1);
        QCOMPARE(json["traffic"]["by_cause"]["answered"].get<int>(), 2);
    }

    // The record's data are the same in either language, and the same as
    // rs485ctl's (parity "none", "odd" or "even"); the JSON says its layout's
    // version.
    void recordDataDoNotDependOnTheLanguage() {
        OpenWithFixedReading();  // the parity box shows its first entry, none selected
        w().Command15->click();
        QTemporaryDir dir;
        const auto exported = [&](const char* name) {
            const QString path = dir.filePath(QLatin1String(name));
            const std::string why = d().ExportRecord(path, QStringLiteral("第 2 台"));
            QFile file(path);
            if (!why.empty() || !file.open(QIODevice::ReadOnly)) return nlohmann::json(why);
            auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
            json.erase("time");  // the moment of the export
            return json;
        };
        const auto chinese = exported("zh.json");
        QVERIFY(Ui::SetLanguage(Ui::Language::English));
        const auto english = exported("en.json");
        QCOMPARE(QString::fromStdString(english.dump()), QString::fromStdString(chinese.dump()));
        QCOMPARE(chinese["connection"]["parity"].get<std::string>(), std::string("none"));
        QCOMPARE(chinese["schema"].get<int>(), 3);
        w().ComboPary->Select(2);  // Even
        QCOMPARE(exported("even.json")["connection"]["parity"].get<std::string>(),
                 std::string("even"));
    }

    // The record as PDF: a whole PDF with its fonts embedded (Chinese shows
    // wherever it is opened) and the texts of the record; in a folder it
    // cannot write to, no file and the message with the path and the reason.
    void recordExportAsPdf() {
        h->sim.Set("reg.2", "5");
        h->sim.Set("reg.3", "2");
        h->sim.Set("reg.4", "12345");
        QVERIFY(h->Open());
        w().Command15->click();  // 仪表信息 读取
        w().Command2->click();   // 仪表调零
        w().Command15->click();

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("调试记录.pdf"));
        QCOMPARE(d().ExportRecord(path, QStringLiteral("第 2 台")), std::string());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("调试记录.pdf")});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        QVERIFY(pdf.startsWith("%PDF-1."));
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        QVERIFY(pdf.contains("/FontFile2"));  // an embedded TrueType subset
        QVERIFY(pdf.contains("/Type /Page"));
        // The texts drawn, by their characters in the fonts' Unicode maps.
        const QString shown = PdfCharacters(pdf);
        for (const QString& text :
             {QStringLiteral("调试记录"), QStringLiteral("未读取"), QStringLiteral("调零前读数"),
              QStringLiteral("第 2 台"), QStringLiteral("123.45KPA")})
            for (const QChar c : text)
                QVERIFY2(c.isSpace() || shown.contains(c),
                         qPrintable(text + QStringLiteral(": ") + c));

        // The window's record keeps the JSON as it was.
        QCOMPARE(d().ExportRecord(dir.filePath(QStringLiteral("r.json")), QString()),
                 std::string());

#ifndef _WIN32  // a Windows folder has no write permission to take away
        // A folder it cannot write to: nothing left, the path and the reason said.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("blocked")));
        QFile::setPermissions(blocked, QFile::ReadOwner | QFile::ExeOwner);
        const QString target = blocked + QStringLiteral("/调试记录.pdf");
        const QString why = QString::fromStdString(d().ExportRecord(target, QString()));
        QFile::setPermissions(blocked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (::geteuid() != 0) {
            QVERIFY2(why.startsWith(QStringLiteral("无法写入 ") + target), qPrintable(why));
            QVERIFY2(why.contains(QString::fromLocal8Bit(std::strerror(EACCES))), qPrintable(why));
            QVERIFY(QDir(blocked).isEmpty());
        }
#endif
        // A folder in the way of the name (refused to root as well).
        const QString taken = dir.filePath(QStringLiteral("taken.pdf"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.pdf")));
        const QString refused = QString::fromStdString(d().ExportRecord(taken, QString()));
        QVERIFY2(refused.startsWith(QStringLiteral("无法写入 ") + taken), qPrintable(refused));
        QVERIFY(!QFile::exists(taken + QStringLiteral(".part")));
    }

#ifndef _WIN32
    // The exports write files only: 通讯记录 saved as CSV over a symbolic link
    // writes the file it names (the link stays), over a file keeps its mode,
    // over a pipe is refused in the operator's language and leaves the pipe.
    void exportsWriteFilesOnly() {
        Ui::TrafficWindow& traffic = d().ShowTraffic();
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.csv"));
        const QString link = dir.filePath(QStringLiteral("link.csv"));
        const QString fifo = dir.filePath(QStringLiteral("fifo.csv"));
        {
            QFile file(real);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        QVERIFY(
            QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(QFile::link(QStringLiteral("real.csv"), link));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);

        QCOMPARE(traffic.SaveCsv(link), std::string());
        QVERIFY(QFileInfo(link).isSymLink());
        QFile file(real);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF"));  // the CSV's byte-order mark
        QCOMPARE(QFile::permissions(real) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

        const QString refused = QString::fromStdString(traffic.SaveCsv(fifo));
        QVERIFY2(refused.startsWith(QStringLiteral("无法写入 ") + fifo), qPrintable(refused));
        QVERIFY2(refused.contains(QStringLiteral("不是普通文件")), qPrintable(refused));
        QVERIFY(Ui::SetLanguage(Ui::Language::English));
        const QString english = QString::fromStdString(traffic.SaveCsv(fifo));
        QVERIFY2(english.startsWith(QStringLiteral("Cannot write ") + fifo), qPrintable(english));
        QVERIFY2(!HasChinese(english), qPrintable(english));
        QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("fifo.csv"), QStringLiteral("link.csv"),
                              QStringLiteral("real.csv")}));
    }
#endif

    // The form's own log: nothing on disk until it is started; then every
    // poll of the monitoring a row in the bus monitor's format, the header
    // first, the file, its size and rows in the status line; 停止记录 ends it.
    void formLogHoldsEveryPoll() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("monitor.csv"));
        OpenWithFixedReading();
        w().Command4->click();
        QTRY_VERIFY_WITH_TIMEOUT(w().StatusBar->Model().Polls() >= 1, kPollTimeoutMs);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(w().StatusBar->Log->isHidden());
        QCOMPARE(Action("PollLogAction")->text(), QStringLiteral("开始记录(&G)…"));

        Commission::PollLogOptions options;
        options.path = std::filesystem::path(path.toStdU16String());
        QCOMPARE(d().StartPollLog(options), std::string());
        const std::uint64_t pollsBefore = w().StatusBar->Model().Polls();
        QCOMPARE(Action("PollLogAction")->text(), QStringLiteral("停止记录(&G)"));
        QVERIFY(!w().StatusBar->Log->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(w().StatusBar->Model().Polls() >= pollsBefore + 3,
                                 3 * kPollTimeoutMs);
        w().Command4->click();  // the stop waits out the poll in flight
        const std::uint64_t polls = w().StatusBar->Model().Polls() - pollsBefore;
        const QString shown = w().StatusBar->Log->text();
        QVERIFY2(shown.startsWith(QStringLiteral("记录：monitor.csv，")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("，%1 行").arg(polls)), qPrintable(shown));
        Action("PollLogAction")->trigger();  // 停止记录
        QCOMPARE(Action("PollLogAction")->text(), QStringLiteral("开始记录(&G)…"));
        QVERIFY(w().StatusBar->Log->isHidden());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), static_cast<qsizetype>(polls) + 1);
        QCOMPARE(lines[0] + QLatin1Char('\n'),
                 QString::fromLatin1(Commission::kPollLogHeader.data(),
                                     static_cast<qsizetype>(Commission::kPollLogHeader.size())));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(QLatin1Char(','));
            QCOMPARE(fields.mid(1),
                     (QStringList{"1", "12345", "123.45", "KPA", "answered", "answered"}));
        }
    }

    // From the menu: the save dialog offers a time-stamped name, the next
    // question how to divide the file; a file a day gives NAME-YYYYMMDD.csv.
    void formLogFromTheMenu() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("daily.csv"));
        QString offered;
        QStringList rotations;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                if (offered.isEmpty()) offered = files->selectedFiles().value(0);
                // The path typed into the name field, as an operator would:
                // selectFile() leaves the field alone once it has the focus
                // (the dialog became active first), and the answer never came.
                if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(path);
                if (files->selectedFiles().value(0) == path)
                    QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
            } else if (auto* choice = qobject_cast<QInputDialog*>(modal)) {
                rotations = choice->comboBoxItems();
                choice->setTextValue(rotations.value(1));
                choice->accept();
            }
        });
        answer.start();
        OpenWithFixedReading();
        Action("PollLogAction")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(d().PollLog() != nullptr, 10000);
        answer.stop();
        static const QRegularExpression stamped(
            QStringLiteral("监测记录-\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.csv$"));
        QVERIFY2(stamped.match(offered).hasMatch(), qPrintable(offered));
        QCOMPARE(rotations, (QStringList{QStringLiteral("不分文件"), QStringLiteral("每天一个文件"),
                                         QStringLiteral("每 10 MB 一个文件")}));
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        QCOMPARE(QString::fromStdString(d().PollLog()->Log().CurrentPath().filename().string()),
                 QStringLiteral("daily-%1.csv").arg(today));
        Action("PollLogAction")->trigger();
        QVERIFY(d().PollLog() == nullptr);
    }

#ifndef _WIN32
    // A log is written to regular files only: a folder, a pipe or a device is
    // refused at the start, in the operator's language, and nothing is logged.
    void formLogRefusesWhatIsNoFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("device") << "device";
    }
    void formLogRefusesWhatIsNoFile() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("log.csv"));
        if (kind == QStringLiteral("folder")) QVERIFY(QDir(dir.path()).mkdir("log.csv"));
        if (kind == QStringLiteral("pipe"))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
        if (kind == QStringLiteral("device")) path = QStringLiteral("/dev/null");
        Commission::PollLogOptions options;
        options.path = path.toStdString();
        const QString refused = QString::fromStdString(d().StartPollLog(options));
        QVERIFY2(refused.startsWith(QStringLiteral("无法写入 ") + path), qPrintable(refused));
        QVERIFY(d().PollLog() == nullptr);
        QCOMPARE(Action("PollLogAction")->text(), QStringLiteral("开始记录(&G)…"));
        QVERIFY(w().StatusBar->Log->isHidden());
    }
#endif

    // With RS485_SCREENSHOT_DIR set: a minute of monitoring through a few line
    // faults, then a picture of each tool window (for the documentation).
    void screenshots() {
        const QString out = qEnvironmentVariable("RS485_SCREENSHOT_DIR");
        if (out.isEmpty()) QSKIP("RS485_SCREENSHOT_DIR not set");
        OpenWithFixedReading();
        h->sim.Set("value", "wave");
        Ui::TrafficWindow& traffic = d().ShowTraffic();
        Ui::TrendWindow& trend = d().ShowTrend();
        trend.SetSpan(std::chrono::minutes(1));
        w().Command4->click();
        w().Command15->click();
        for (const char* fault : {"none", "bad-crc", "none", "exception:2", "none", "silent",
                                  "none", "truncated", "none"}) {
            h->sim.Set("fault", fault);
            const std::size_t size = Modbus::WindowTraffic().Size();
            const int polls = std::string(fault) == "none" ? 5 : 1;
            QTRY_VERIFY_WITH_TIMEOUT(Modbus::WindowTraffic().Size() >= size + polls, 20000);
        }
        QTest::qWait(400);
        traffic.Table()->scrollToBottom();
        QVERIFY(traffic.grab().save(out + QStringLiteral("/traffic-window.png")));
        QVERIFY(trend.grab().save(out + QStringLiteral("/trend-window.png")));
    }

    // With RS485_SCREENSHOT_DIR set: the record of a short session with a
    // zero, as PDF (its first page, made a picture with pdftoppm, is in the
    // documentation).
    void recordExample() {
        const QString out = qEnvironmentVariable("RS485_SCREENSHOT_DIR");
        if (out.isEmpty()) QSKIP("RS485_SCREENSHOT_DIR not set");
        h->sim.Set("reg.5", "-100");
        h->sim.Set("reg.6", "2500");
        OpenWithFixedReading();
        w().Command11->click();  // 通信设置 读取
        w().Command15->click();  // 仪表信息 读取
        w().Command2->click();   // 仪表调零
        w().Command15->click();
        QCOMPARE(d().ExportRecord(out + QStringLiteral("/record-example.pdf"),
                                  QStringLiteral("现场 A 线，第 2 台；调零后读数已核对。")),
                 std::string());
    }
};

QTEST_MAIN(ToolWindowsTest)
#include "tool_windows_test.moc"
