// The window right after start, its layout, the connection panel, and the
// validation messages of the buttons (nothing of this waits on the line).
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>
#include <variant>

#include "modbus/SysData.h"
#include "serial/HartDll.h"
#include "tests/ui/UiHarness.h"
#include "transmitter/Registers.h"
#include "ui/FormLayout.h"
#include "ui/StatusLine.h"

using Ui::frmUser;
using UiTest::Harness;

// Qt Test runs the private slots as test functions, with init() before and cleanup() after each
// run, and once per row where a slot has a matching _data slot. So every case starts on a freshly
// made window and may leave it in whatever state it likes.
class FrmUserBasics : public QObject {
    Q_OBJECT

  private:
    // Owns the window, the simulator and the recording toolkit a test looks at; it is filled from
    // init() to cleanup().
    std::unique_ptr<Harness> h;
    // Follows h without a check, so it may be used just while a harness exists.
    frmUser& w() { return *h->window; }

  private slots:
    // A simulator that did not start fails the test here with its own error text, before the test
    // body can use the window.
    void init() {
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
    }
    // The reset has to happen here and not be left to the assignment in init(): make_unique builds
    // the new harness before the old one is released, so two harnesses would exist at once.
    void cleanup() { h.reset(); }

    // Pins the state the other tests build on: which boxes hold a selection, which frames are
    // enabled, and that no port is open and no message shown.
    void stateAfterStart() {
        // With 256 entries ending in "255" at index 255, and "1" at index 1, a box's index can be
        // read as the address itself.
        for (Ui::ComboBox* box : {w().ComboAddr, w().ComboAddr2, w().ComboAddr3}) {
            QCOMPARE(box->currentText(), QStringLiteral("1"));
            QCOMPARE(box->currentIndex(), 1);
            QCOMPARE(box->count(), 256);
            QCOMPARE(box->itemText(255), QStringLiteral("255"));
        }
        QCOMPARE(w().ComboPary->currentText(), QStringLiteral("无校验"));
        QCOMPARE(w().ComboPary->currentIndex(), 0);
        // 9600 is displayed as text while no entry is selected, so the text and the index of these
        // boxes have to be checked apart.
        for (Ui::ComboBox* box : {w().Combobps, w().Combobps2}) {
            QCOMPARE(box->currentText(), QStringLiteral("9600"));
            QCOMPARE(box->currentIndex(), -1);
        }
        // The first box has one entry more than the second: index 7 exists here and has no
        // counterpart there, which typedComboText() relies on.
        QCOMPARE(w().Combobps->count(), 8);
        QCOMPARE(w().Combobps2->count(), 7);
        QCOMPARE(w().Combo9->count(), 13);
        QCOMPARE(w().Combo9->currentIndex(), -1);
        QCOMPARE(w().Combo2->currentIndex(), -1);
#ifdef Q_OS_WIN
        // The system's ports: under Wine those the test script mapped, COM7
        // first, each once.
        QStringList ports;
        for (int i = 0; i < w().ComboCom->count(); ++i) ports << w().ComboCom->itemText(i);
        QCOMPARE(ports.first(), QStringLiteral("COM7"));
        // removeDuplicates() returns how many entries it took out, so 0 means no port was listed
        // twice.
        QCOMPARE(ports.removeDuplicates(), qsizetype{0});
#else
        // The simulator's port is the only one in its port directory.
        QCOMPARE(w().ComboCom->count(), 1);
#endif
        QCOMPARE(w().ComboCom->currentText(), QStringLiteral("COM7"));
        QVERIFY(!w().ComboCom->itemData(0, Qt::ToolTipRole).toString().isEmpty());

        QVERIFY(w().Frame1->isEnabled());
        // Everything but the connection frame is disabled until a port opens; openAndClose()
        // follows the same five frames through both changes.
        for (QGroupBox* frame : {w().Frame6, w().Frame2, w().Frame7, w().Frame3, w().Frame9})
            QVERIFY2(!frame->isEnabled(), qPrintable(frame->objectName()));
        // The lamp starts in the menu's background colour.
        QCOMPARE(w().Shape1->FillColor(), frmUser::MenuBackgroundColor());
        QCOMPARE(w().Label14->text(), QStringLiteral("100.00 kpa"));
        QCOMPARE(w().Command3->text(), QStringLiteral("打开串口"));
        QCOMPARE(w().Command4->text(), QStringLiteral("开始监测"));
        // 120 is the bar's right end at 0 percent, see setProgress_data().
        QCOMPARE(w().ProBarX2(), 120);
        QCOMPARE(mSysData::SlaveAddress(), std::int16_t{1});
        QVERIFY(!HartDll::PortOpen());
        QVERIFY(!w().LinkIdle());
        QVERIFY(!w().Timer1->isActive());
        // The product's own interval and waits, as the window is made (the
        // harness then sets the tests' shorter ones).
        QCOMPARE(h->productPollIntervalMs, 1200);
        QCOMPARE(h->productWaits.bracketMs, 1200);
        QCOMPARE(h->productWaits.stopMs, 2000);
        QVERIFY(h->toolkit.messages.empty());
    }

    // The bar's end runs from 120 at 0 percent to 10680 at 100, a span of 10560. So 60 percent
    // gives 120 + 6336 = 6456 and 75 percent gives 120 + 7920 = 8040. Values outside 0 to 100 are
    // held at the nearer end.
    void setProgress_data() {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("x2");
        QTest::newRow("below 0") << -5 << 120;
        QTest::newRow("0") << 0 << 120;
        QTest::newRow("60") << 60 << 6456;
        QTest::newRow("75") << 75 << 8040;
        QTest::newRow("100") << 100 << 10680;
        QTest::newRow("above 100") << 150 << 10680;
    }
    void setProgress() {
        QFETCH(int, percent);
        QFETCH(int, x2);
        // SetProgress() is given a 16-bit value; the rows' numbers, -5 to 150, fit without loss.
        w().SetProgress(static_cast<std::int16_t>(percent));
        QCOMPARE(w().ProBarX2(), x2);
    }

    // Positions are relative to the control's parent, as geometry() reports them: Command3 is
    // listed at 600 within its frame, whereas the layout text in everyControlOfTheLayoutTable()
    // gives 720 for it.
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("Frame1") << "Frame1" << QRect(120, 0, 3015, 2895);
        QTest::newRow("Frame6") << "Frame6" << QRect(3240, 0, 4815, 2895);
        QTest::newRow("Frame3") << "Frame3" << QRect(4320, 2880, 3735, 2175);
        QTest::newRow("Frame9") << "Frame9" << QRect(120, 5040, 7935, 2535);
        QTest::newRow("Command3") << "Command3" << QRect(600, 2280, 1572, 375);
        QTest::newRow("Label14") << "Label14" << QRect(360, 480, 4215, 855);
        QTest::newRow("Shape1") << "Shape1" << QRect(1440, 1560, 500, 375);
        QTest::newRow("Combobps2") << "Combobps2" << QRect(960, 360, 975, 300);
        QTest::newRow("Text1") << "Text1" << QRect(1080, 360, 6735, 375);
        QTest::newRow("Command2") << "Command2" << QRect(6240, 1800, 1215, 375);
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        auto* widget = w().findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        // Left, top, width and height are each converted on their own. Converting the right and
        // bottom edges instead could round to a size one pixel off.
        const QRect expected(w().Twips(twips.x()), w().Twips(twips.y()), w().Twips(twips.width()),
                             w().Twips(twips.height()));
        QCOMPARE(widget->geometry(), expected);
        // A twip is 1/1440 inch, so this check holds at 96 dpi alone. It does the sum without
        // Twips(), so an error in that conversion cannot hide on both sides: Command3's width of
        // 1572 gives 104.8, rounded to 105 pixels, and Shape1's 500 gives 33.3, rounded to 33.
        if (w().logicalDpiX() == 96) {
            // 15 twips to the pixel.
            auto px = [](int t) { return qRound(t / 15.0); };
            QCOMPARE(widget->geometry(),
                     QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
        }
    }

    void everyControlOfTheLayoutTable() {
        // Each row made in its frame, held by its member, named, placed and
        // captioned as the table says.
        for (const Ui::FormControl& row : Ui::kFormControls) {
            // The length is passed along with the data, so the table's name needs no terminating
            // zero.
            const QString name = QString::fromLatin1(row.name.data(), row.name.size());
            auto* control = w().findChild<QWidget*>(name);
            QVERIFY2(control != nullptr, qPrintable(name));
            // The row holds a pointer to a member of the window, of a type that differs by
            // control. The visitor turns each into a QWidget*, which proves that the member and
            // the object found by name are the same widget.
            QCOMPARE(
                std::visit([this](auto member) -> QWidget* { return w().*member; }, row.member),
                control);
            // An empty frame name means the control sits directly in the client area.
            QWidget* frame = row.frame.empty() ? w().Client
                                               : w().findChild<QWidget*>(QString::fromLatin1(
                                                     row.frame.data(), row.frame.size()));
            QCOMPARE(control->parentWidget(), frame);
            QCOMPARE(control->geometry(), QRect(w().Twips(row.left), w().Twips(row.top),
                                                w().Twips(row.width), w().Twips(row.height)));
            // A row without a caption must yield an empty source text; rows of the Reading kind
            // are left out of the comparison.
            if (row.Kind() != Ui::ControlKind::Reading)
                QCOMPARE(frmUser::SourceText(control),
                         QByteArray(row.caption != nullptr ? row.caption : ""));
        }
        // The layout the scripts read: the client area, then each control in
        // the client area's twips (a frame's left and top added).
        const QStringList lines =
            QString::fromStdString(Ui::LayoutText()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line per row of the table, plus the client area's line at the front and the status
        // bar's at the back.
        QCOMPARE(lines.size(), static_cast<qsizetype>(std::size(Ui::kFormControls)) + 2);
        QCOMPARE(lines.front(), QStringLiteral("Client 0 0 8145 7845"));
        QCOMPARE(lines.back(), QStringLiteral("StatusBar 0 7845 8145 360"));  // below it
        // Command3 lies at 600 in Frame1, whose left is 120, hence 720. Shape1 lies at 1440 in
        // Frame6, whose left is 3240, hence 4680. Both frames have top 0, so the tops are
        // unchanged.
        QVERIFY(lines.contains(QStringLiteral("Command3 720 2280 1572 375")));
        QVERIFY(lines.contains(QStringLiteral("Shape1 4680 1560 500 375")));
    }

    void windowAndLooks() {
        QCOMPARE(w().windowTitle(), QStringLiteral("485调试软件"));
        // The form's client area keeps its size; the menu bar lies above it,
        // outside it, and the window is as tall as both.
        const QSize client(w().Twips(Ui::kClientWidth), w().Twips(Ui::kClientHeight));
        // The client area begins where the menu bar ends, so its size does not depend on how tall
        // the style makes the bar.
        QCOMPARE(w().Client->geometry(), QRect(QPoint(0, w().MenuBar->height()), client));
        QVERIFY(w().MenuBar->height() > 0);
        QCOMPARE(w().MenuBar->geometry(), QRect(0, 0, client.width(), w().MenuBar->height()));
        // The status line lies below it, outside it, as wide as the form.
        QCOMPARE(w().StatusBar->height(), w().Twips(Ui::kStatusHeight));
        QCOMPARE(w().StatusBar->geometry(), QRect(0, w().MenuBar->height() + client.height(),
                                                  client.width(), w().StatusBar->height()));
        QCOMPARE(w().size(), client + QSize(0, w().MenuBar->height() + w().StatusBar->height()));
        // Equal minimum and maximum sizes mean the operator cannot resize the window.
        QCOMPARE(w().minimumSize(), w().maximumSize());
        QVERIFY(!(w().windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w().windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w().windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!w().windowIcon().isNull());

        QCOMPARE(w().Label14->font().pointSize(), 36);
        QVERIFY(w().Label14->font().bold());
        QVERIFY(w().Label14->alignment() & Qt::AlignRight);
        // The same pure green is what the dark palette test measures against the reading's
        // background.
        QCOMPARE(w().Label14->palette().color(QPalette::WindowText), QColor(0, 255, 0));
        for (QLineEdit* box : {w().Text1, w().Text2}) {
            QCOMPARE(box->font().pointSize(), 12);
            QVERIFY(box->font().bold());
            QCOMPARE(box->palette().color(QPalette::Text), QColor(0, 255, 0));
        }
        // A CJK face stands in for the classic typeface.
        QVERIFY(QFontInfo(w().Label14->font()).family() != QStringLiteral("DejaVu Sans"));
    }

    // Covers how the two baud rate boxes are tied: picking an entry in the first moves the second
    // to the same index, typing in the first does not.
    void typedComboText() {
        // Typed text is no selection, even where it names an entry; the text is kept.
        w().Combobps->Select(5);
        // With the old text selected, the first key typed replaces it; otherwise the digits would
        // be added to the entry picked before.
        w().Combobps->lineEdit()->selectAll();
        QTest::keyClicks(w().Combobps->lineEdit(), QStringLiteral("38400"));
        QCOMPARE(w().Combobps->currentIndex(), -1);
        QCOMPARE(w().Combobps->currentText(), QStringLiteral("38400"));
        QCOMPARE(w().Combobps2->currentIndex(), 5);  // left as the last pick made it
        QTest::keyClicks(w().Combobps->lineEdit(), QStringLiteral("1"));
        QCOMPARE(w().Combobps->currentIndex(), -1);
        QCOMPARE(w().Combobps->currentText(), QStringLiteral("384001"));
        // 115200 has no device index.
        w().Combobps->Select(7);
        // Index 7 is past the second box's seven entries (0 to 6), so it ends with no selection
        // and no text, not with the 5 it held before.
        QCOMPARE(w().Combobps2->currentIndex(), -1);
        QCOMPARE(w().Combobps2->currentText(), QString());
    }

    // Picking an address is mirrored to the second address box at once, but the slave address in
    // use stays 1 until the port opens, and then becomes 5.
    void openAndClose() {
        w().ComboAddr->Select(5);
        QCOMPARE(w().ComboAddr2->currentIndex(), 5);
        QCOMPARE(mSysData::SlaveAddress(), std::int16_t{1});
        w().Combobps->Select(3);
        QCOMPARE(w().Combobps2->currentIndex(), 3);

        // Moves the bar away from its start first; without this the check for 120 after opening
        // would pass even if opening never touched the bar.
        w().SetProgress(60);
        QVERIFY(h->Open());
        QCOMPARE(w().Command3->text(), QStringLiteral("关闭串口"));
        QCOMPARE(mSysData::SlaveAddress(), std::int16_t{5});
        for (QGroupBox* frame : {w().Frame6, w().Frame2, w().Frame7, w().Frame3, w().Frame9})
            QVERIFY(frame->isEnabled());
        QCOMPARE(w().ProBarX2(), 120);

        // The same button opens and closes, its caption naming what the next click does.
        w().Command3->click();
        QVERIFY(!HartDll::PortOpen());
        QCOMPARE(w().Command3->text(), QStringLiteral("打开串口"));
        for (QGroupBox* frame : {w().Frame6, w().Frame2, w().Frame7, w().Frame3, w().Frame9})
            QVERIFY(!frame->isEnabled());
        QVERIFY(h->toolkit.messages.empty());
    }

    // Text that names no entry leaves the index at -1, and opening is then refused: the port stays
    // closed, the caption and the slave address stay as they were, and one message appears.
    void openRefusedWithoutAddress() {
        w().ComboAddr->lineEdit()->clear();
        QTest::keyClicks(w().ComboAddr->lineEdit(), QStringLiteral("abc"));
        QCOMPARE(w().ComboAddr->currentIndex(), -1);
        w().SetProgress(60);
        // Clicks the button directly, since the attempt is meant to fail.
        w().Command3->click();
        QVERIFY(!HartDll::PortOpen());
        QCOMPARE(w().Command3->text(), QStringLiteral("打开串口"));
        QCOMPARE(mSysData::SlaveAddress(), std::int16_t{1});
        QCOMPARE(w().ProBarX2(), 120);  // the open path ends at 0 all the same
        const std::vector<TestSupport::Message> expected{
            {"地址未选择", Toolkit::kStylePlain, std::string(Toolkit::kApplicationTitle)}};
        // Compares the whole list, so a second message would fail the test as well.
        QCOMPARE(h->toolkit.messages, expected);
    }

    // Several rows leave more than one input wrong on purpose: the single message expected shows
    // which check comes first. An index of -1 means no selection in any of the number columns.
    void validation_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text8");
        QTest::addColumn<QString>("text7");
        QTest::addColumn<int>("decimals");  // -1: none selected
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("baud2");
        QTest::addColumn<int>("addr2");
        QTest::addColumn<int>("addr3");
        QTest::addColumn<QString>("message");
        // Command12: baud first, then address.
        QTest::newRow("12 nothing") << "Command12"
                                    << ""
                                    << "" << -1 << -1 << -1 << -1 << 1 << "波特率未选择";
        QTest::newRow("12 no address") << "Command12"
                                       << ""
                                       << "" << -1 << -1 << 3 << -1 << 1 << "地址未选择";
        QTest::newRow("1 no address") << "Command1"
                                      << ""
                                      << "" << -1 << -1 << 3 << 1 << -1 << "地址未选择";
        // Command16: Text8 number and range, Text7 number and range, decimals, unit.
        QTest::newRow("16 empty, no unit") << "Command16"
                                           << ""
                                           << "5" << -1 << -1 << 3 << 1 << 1 << "输入数据不能为空";
        // Leading digits are not enough: 12a counts as no number, and gets the same message as an
        // empty box.
        QTest::newRow("16 12a") << "Command16"
                                << "12a"
                                << "5" << 2 << 5 << 3 << 1 << 1 << "输入数据不能为空";
        // 40000 is above 32767, the largest 16-bit signed value. Text7 is empty as well, so the
        // range message shows that both checks of Text8 come before the first check of Text7.
        QTest::newRow("16 low out of range before high")
            << "Command16"
            << "40000"
            << "" << 2 << 5 << 3 << 1 << 1 << "量程超出范围";
        QTest::newRow("16 high no number") << "Command16"
                                           << "1"
                                           << "x" << 2 << 5 << 3 << 1 << 1 << "输入数据不能为空";
        // -32769 is one below the smallest 16-bit signed value. Decimals and unit are unselected,
        // so the range check is seen to come before theirs.
        QTest::newRow("16 high out of range")
            << "Command16"
            << "1"
            << "-32769" << -1 << -1 << 3 << 1 << 1 << "量程超出范围";
        // The unit is missing too; the decimals are asked for first.
        QTest::newRow("16 no decimals") << "Command16"
                                        << "1"
                                        << "2" << -1 << -1 << 3 << 1 << 1 << "未选择小数点";
        QTest::newRow("16 no unit") << "Command16"
                                    << "1"
                                    << "2" << 2 << -1 << 3 << 1 << 1 << "未选择单位";
    }
    void validation() {
        QFETCH(QString, button);
        QFETCH(QString, text8);
        QFETCH(QString, text7);
        QFETCH(int, decimals);
        QFETCH(int, unit);
        QFETCH(int, baud2);
        QFETCH(int, addr2);
        QFETCH(int, addr3);
        QFETCH(QString, message);
        // The port has to be open first: the frames are disabled while it is closed, and click()
        // does nothing on a disabled button.
        QVERIFY(h->Open());
        w().Text8->setText(text8);
        w().Text7->setText(text7);
        w().Combo2->Select(decimals);
        w().Combo9->Select(unit);
        w().Combobps2->Select(baud2);
        w().ComboAddr2->Select(addr2);
        w().ComboAddr3->Select(addr3);
        // The button column must hold the object name of a QPushButton in the window, as the
        // pointer found is used straight away.
        w().findChild<QPushButton*>(button)->click();

        const std::vector<TestSupport::Message> expected{
            {message.toStdString(), Toolkit::kStylePlain, std::string(Toolkit::kApplicationTitle)}};
        QCOMPARE(h->toolkit.messages, expected);
        // Nothing sent, the bracket never began.
        QCOMPARE(h->sim.Counter("requests"), std::int64_t{0});
        QCOMPARE(w().ProBarX2(), 120);
        QVERIFY(!w().LinkIdle());
        // A refused input leaves the connection open, so the operator can correct it and click
        // again.
        QVERIFY(HartDll::PortOpen());
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(FrmUserBasics)
#include "frmuser_basics_test.moc"
