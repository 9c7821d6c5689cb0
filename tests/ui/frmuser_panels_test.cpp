// The transmitter settings panels and the command test panel against the
// simulator.
#include <QTest>
#include <array>
#include <memory>

#include "modbus/Codec.h"
#include "modbus/SysData.h"
#include "serial/HartDll.h"
#include "tests/ui/UiHarness.h"
#include "transmitter/Presentation.h"
#include "ui/StatusLine.h"

using Ui::frmUser;
using UiTest::Harness;
using UiTest::Hex;

// Clicks the buttons of the settings and command test panels and checks each exchange from several
// sides: the simulator's registers, the window's boxes and status line, and the frames and link
// state kept by mSysData and HartDll. Every test and data row starts with a new harness and an
// open port. The handlers finish inside click(), so the checks follow directly without polling.
// Where a write is read back, the boxes are emptied in between, so that the values found
// afterwards must come from the device.
class FrmUserPanels : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Harness> h;
    frmUser& w() { return *h->window; }

  private slots:
    void init() {
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
        QVERIFY(h->Open());
    }
    void cleanup() { h.reset(); }

    void communicationSettingsReadAndWrite() {
        // Shows the simulator's starting values: rate index 3 and address 1.
        w().Command11->click();
        QCOMPARE(w().Combobps2->currentIndex(), 3);
        QCOMPARE(w().ComboAddr2->currentIndex(), 1);

        w().Combobps2->Select(4);  // 19200
        w().ComboAddr2->Select(9);
        w().Command12->click();
        // Register 0 takes the address and register 1 the index of the rate in its box, here 4 for
        // 19200.
        QCOMPARE(h->sim.Register(0), 9);
        QCOMPARE(h->sim.Register(1), 4);
        // After the write the window moves its own connection to the new address and rate; the
        // port has to be open again at the end.
        QCOMPARE(w().ComboAddr->currentIndex(), 9);
        QCOMPARE(w().Combobps->currentText(), QStringLiteral("19200"));
        QCOMPARE(mSysData::SlaveAddress(), std::int16_t{9});
        QVERIFY(HartDll::PortOpen());
        QCOMPARE(w().Command3->text(), QStringLiteral("关闭串口"));
        QVERIFY(w().LinkIdle());
        QCOMPARE(w().ProBarX2(), 120);
        // What was written, confirmed by the answer (at the old settings).
        QCOMPARE(w().StatusBar->Message->text(),
                 QStringLiteral("已写入 地址 9，波特率 19200：应答已确认"));

        // The transmitter answers at its new rate and address.
        w().Combobps2->SetTextWithoutSelection(QString());
        w().ComboAddr2->SetTextWithoutSelection(QString());
        // The boxes were emptied, so 4 and 9 come from the device. A window still using address 1
        // or the old rate would get no answer here.
        w().Command11->click();
        QCOMPARE(w().Combobps2->currentIndex(), 4);
        QCOMPARE(w().ComboAddr2->currentIndex(), 9);
        QVERIFY(h->toolkit.messages.empty());
        QCOMPARE(h->sim.Counter("overlaps"), std::int64_t{0});
    }

    void broadcastAddressChange() {
        w().ComboAddr3->Select(12);
        w().Command1->click();  // waits out the read limit: nobody answers a broadcast
        // Without an answer, the register is the only proof that the broadcast arrived. The window
        // still takes over address 12 in all three address boxes.
        QCOMPARE(h->sim.Register(0), 12);
        QCOMPARE(w().ComboAddr->currentIndex(), 12);
        QCOMPARE(w().ComboAddr2->currentIndex(), 12);
        QCOMPARE(w().ComboAddr3->currentIndex(), 12);
        QCOMPARE(mSysData::SlaveAddress(), std::int16_t{12});
        QVERIFY(HartDll::PortOpen());
        QVERIFY(h->toolkit.messages.empty());
        QCOMPARE(w().StatusBar->Message->text(),
                 QStringLiteral("已广播 地址 12：广播无应答，无法确认"));

        // An ordinary request now begins with 0C, which is 12, and gets an answer. Each byte is
        // shown as four characters, so left(8) covers address and function code.
        w().Command9->click();
        QCOMPARE(w().Text1->text().left(8), QStringLiteral("0C  03  "));
        QVERIFY(!w().Text2->text().isEmpty());
    }

    void instrumentInformationWriteAndRead() {
        w().Text8->setText(QStringLiteral("12.5"));
        w().Text7->setText(QStringLiteral("-100"));
        w().Combo2->Select(3);
        w().Combo9->Select(7);
        w().Command16->click();
        QCOMPARE(h->sim.Register(2), 7);
        QCOMPARE(h->sim.Register(3), 3);
        QCOMPARE(h->sim.Register(5), 12);
        QCOMPARE(h->sim.Register(6), -100);
        // The range low as the register took it: 12, not the 12.5 typed.
        QCOMPARE(
            w().StatusBar->Message->text(),
            QStringLiteral("已写入 单位 bar，小数点 3，量程下限 12，量程上限 -100：应答已确认"));
        // Five values for registers 2..6; the third is the decimal places again.
        const std::array<std::uint8_t, 17> head{0x01, 0x10, 0x00, 0x02, 0x00, 0x05,
                                                0x0A, 0x00, 0x07, 0x00, 0x03, 0x00,
                                                0x03, 0x00, 0x0C, 0xFF, 0x9C};
        // The frame has 7 bytes of header, 10 of data and 2 of checksum, 19 in all; the checksum
        // is not compared. The value -100 travels as FF 9C, since 65536 - 100 = 65436. The size is
        // checked before std::equal, which takes its length from head and would read past the end
        // of a shorter log.
        const auto sent = mSysData::TxLog();
        QCOMPARE(sent.size(), std::size_t{19});
        QVERIFY(std::equal(head.begin(), head.end(), sent.begin()));
        QVERIFY(w().LinkIdle());
        QCOMPARE(w().ProBarX2(), 120);

        w().Text8->clear();
        w().Text7->clear();
        w().Combo2->Select(-1);
        w().Combo9->Select(-1);
        w().Command15->click();
        // The box shows 12 because the fraction was lost when the value went into its register.
        QCOMPARE(w().Text8->text(), QStringLiteral("12"));
        QCOMPARE(w().Text7->text(), QStringLiteral("-100"));
        QCOMPARE(w().Combo2->currentIndex(), 3);
        QCOMPARE(w().Combo9->currentText(), QStringLiteral("bar"));
        QVERIFY(h->toolkit.messages.empty());
    }

    // A write the device does not confirm says so, with the cause.
    void instrumentInformationWriteUnconfirmed() {
        // Set after init() has opened the port, so only the write goes unanswered. The cause
        // appears in the status line and no message box opens.
        h->sim.Set("fault", "silent");
        w().Text8->setText(QStringLiteral("0"));
        w().Text7->setText(QStringLiteral("100"));
        w().Combo2->Select(1);
        w().Combo9->Select(5);
        w().Command16->click();
        QCOMPARE(
            w().StatusBar->Message->text(),
            QStringLiteral("写入 单位 KPA，小数点 1，量程下限 0，量程上限 100 未得到确认：无应答"));
        QVERIFY(h->toolkit.messages.empty());
    }

    // Unit 13 and 7 decimal places have no entries, so both boxes are emptied; they start at 1 to
    // make that visible. The range low is still filled in: one unknown value does not end the
    // read.
    void instrumentInformationWithoutEntries() {
        h->sim.Set("reg.2", "13");
        h->sim.Set("reg.3", "7");
        w().Combo2->Select(1);
        w().Combo9->Select(1);
        w().Command15->click();
        QCOMPARE(w().Combo2->currentIndex(), -1);
        QCOMPARE(w().Combo2->currentText(), QString());
        QCOMPARE(w().Combo9->currentIndex(), -1);
        QCOMPARE(w().Combo9->currentText(), QString());
        QCOMPARE(w().Text8->text(), QStringLiteral("0"));
    }

    // The three read requests differ only in the register asked for: 4 for the data, 3 for the
    // decimal point, 2 for the unit. In 01 03 00 04 00 01, address 1 is asked by function 3 for
    // one register from 4 on.
    void commandTest_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("request");
        QTest::newRow("read data")
            << "Command5" << QString::fromStdString(Hex("01 03 00 04 00 01 C5 CB"));
        QTest::newRow("read decimal point")
            << "Command8" << QString::fromStdString(Hex("01 03 00 03 00 01 74 0A"));
        QTest::newRow("read unit")
            << "Command9" << QString::fromStdString(Hex("01 03 00 02 00 01 25 CA"));
        // The zero command: its frame depends on the zero-command setting.
        std::array<std::uint8_t, 8> frame{};
        // Built from the same setting or default, so the expected frame stays right when the
        // environment changes the word.
        const auto word =
            Transmitter::ZeroCommandFromEnvironment().value_or(Transmitter::kDefaultZeroCommand);
        Modbus::BuildWriteRegisterRequest(frame, 1, 13, static_cast<std::int16_t>(word));
        QString zero;
        // Two hex digits and two spaces per byte, the way the window shows its frames.
        for (std::uint8_t byte : frame)
            zero += QStringLiteral("%1  ").arg(byte, 2, 16, QChar('0')).toUpper();
        QTest::newRow("zero") << "Command2" << zero;
    }
    void commandTest() {
        QFETCH(QString, button);
        QFETCH(QString, request);
        w().Text1->setText(QStringLiteral("old"));
        // The button column holds object names, which findChild looks up in the window.
        w().findChild<QPushButton*>(button)->click();
        QCOMPARE(w().Text1->text(), request);
        if (button == QStringLiteral("Command2")) {
            QVERIFY(request.startsWith(QStringLiteral("01  06  00  0D  ")));
            QCOMPARE(w().Text2->text(), request);  // the echo
        } else {
            // A read of one register is answered with 7 bytes: address, function, byte count, two
            // of data and two of checksum, at four characters each.
            QCOMPARE(w().Text2->text().size(), 7 * 4);
            QVERIFY(w().Text2->text().startsWith(QStringLiteral("01  03  02  ")));
        }
        QVERIFY(w().LinkIdle());
        QCOMPARE(w().ProBarX2(), 120);
        QVERIFY(h->toolkit.messages.empty());
    }

    // With no answer both frame boxes end up empty: the old text is gone and the request that was
    // sent is not shown either.
    void commandTestWithoutAnswer() {
        h->sim.Set("fault", "silent");
        w().Text1->setText(QStringLiteral("old"));
        w().Command5->click();
        QCOMPARE(w().Text1->text(), QString());
        QCOMPARE(w().Text2->text(), QString());
        QVERIFY(h->toolkit.messages.empty());
    }
};

QTEST_MAIN(FrmUserPanels)
#include "frmuser_panels_test.moc"
