// 工具 → 网络串口…: a port reached over TCP (on 127.0.0.1 only) added to the
// port box after the COM ports, then opened, monitored and searched as a COM
// port, over both kinds (the simulator as an RTU-over-TCP server and as a
// Modbus TCP gateway); a server that goes away is told as a pulled adapter,
// and the port opens again once it is back.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "modbus/TrafficLog.h"
#include "serial/HartDll.h"
#include "serial/NetworkPorts.h"
#include "tests/ui/UiHarness.h"
#include "ui/Language.h"
#include "ui/NetworkPortDialog.h"
#include "ui/SearchWindow.h"
#include "ui/ToolWindows.h"

using Ui::frmUser;
using UiTest::Harness;

namespace {
const QColor kGreen(0, 255, 0);
constexpr int kPollTimeoutMs = 8000;
constexpr int kSearchTimeoutMs = 20000;
}  // namespace

class NetworkPortTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestSupport::SimProcess> server;  // serves over TCP
    QString address;
    frmUser& w() { return *h->window; }

    // A simulator of the kind (the row's) over TCP: started here at the TCP
    // port given (0: any), or under Wine the test script's.
    void Serve(const QString& kind, int port) {
        const char* variable =
            kind == QLatin1String("modbus") ? "RS485_TEST_SIM_MODBUS_TCP" : "RS485_TEST_SIM_TCP";
        if (const char* given = std::getenv(variable); given != nullptr && port == 0) {
            address = QString::fromUtf8(given);
            return;
        }
        server.reset();
        server = std::make_unique<TestSupport::SimProcess>(TestSupport::SimOptions{
            24,
            1,
            {kind == QLatin1String("modbus") ? "--listen-modbus-tcp" : "--listen-tcp",
             std::to_string(port), "--value", "2500"}});
        QVERIFY2(server->ok(), server->error().c_str());
        address = QString::fromStdString(server->devicePath());
    }

    // The dialog as the operator fills it in from the address.
    void AddThroughTheDialog(const QString& text) {
        const QAction* entry = w().findChild<QAction*>(QStringLiteral("NetworkPortAction"));
        QVERIFY(entry != nullptr);
        QCOMPARE(w().ToolsMenu->actions().contains(const_cast<QAction*>(entry)), true);
        const_cast<QAction*>(entry)->trigger();
        auto* dialog = w().findChild<Ui::NetworkPortDialog*>(QStringLiteral("NetworkPortDialog"));
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY(dialog->isVisible());
        std::string why;
        const auto endpoint = SerialPort::ParseNetworkAddress(text.toStdString(), why);
        QVERIFY2(endpoint.has_value(), why.c_str());
        dialog->Kind->setCurrentIndex(endpoint->kind == SerialPort::NetworkKind::ModbusTcp ? 1 : 0);
        dialog->Host->setText(QString::fromStdString(endpoint->host));
        dialog->Port->setValue(endpoint->port);
        dialog->Add->click();
        QTRY_VERIFY(w().findChild<Ui::NetworkPortDialog*>() == nullptr);  // closed and gone
    }

    void Kinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("rtu-over-tcp") << QStringLiteral("rtu");
        QTest::newRow("modbus-tcp") << QStringLiteral("modbus");
    }

  private slots:
    void init() {
        Modbus::WindowTraffic().Clear();
        h = std::make_unique<Harness>();  // a COM port in the list, as the form lists it
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
    }
    void cleanup() {
        h.reset();
        server.reset();
        SerialPort::ForgetNetworkPorts();
        Ui::SetLanguage(Ui::Language::Chinese);
    }

    void addedAfterTheComPortsThenOpenedAndMonitored_data() { Kinds(); }
    void addedAfterTheComPortsThenOpenedAndMonitored() {
        QFETCH(QString, kind);
        Serve(kind, 0);
        QStringList before;
        for (int i = 0; i < w().ComboCom->count(); ++i) before << w().ComboCom->itemText(i);
        QVERIFY(!before.isEmpty());
        AddThroughTheDialog(address);
        QStringList after;
        for (int i = 0; i < w().ComboCom->count(); ++i) after << w().ComboCom->itemText(i);
        QCOMPARE(after, before + QStringList{address});
        QCOMPARE(w().ComboCom->currentText(), address);
        // Added again: still one entry.
        AddThroughTheDialog(address);
        QCOMPARE(w().ComboCom->count(), after.size());

        QVERIFY(h->Open());
        QCOMPARE(w().Command3->text(), QStringLiteral("关闭串口"));
        w().Command4->click();
        QCOMPARE(w().Shape1->FillColor(), kGreen);
        QTRY_VERIFY_WITH_TIMEOUT(w().Label14->text().endsWith(QStringLiteral("KPA")),
                                 kPollTimeoutMs);
        if (server) QCOMPARE(w().Label14->text(), QStringLiteral("25.00KPA"));
        QVERIFY(Modbus::WindowTraffic().Size() > 0);
        QVERIFY(h->toolkit.messages.empty());
        w().Command4->click();
    }

    void serverGoneThenBack_data() { Kinds(); }
    void serverGoneThenBack() {
        QFETCH(QString, kind);
        if (std::getenv("RS485_TEST_SIM_TCP") != nullptr)
            QSKIP("the script's simulator cannot be stopped");
        Serve(kind, 0);
        AddThroughTheDialog(address);
        QVERIFY(h->Open());
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("25.00KPA"), kPollTimeoutMs);
        const int tcpPort = address.section(QLatin1Char(':'), -1).toInt();
        server->Stop();
        // Told as a pulled adapter, and the window closes the port.
        QTRY_VERIFY_WITH_TIMEOUT(!h->toolkit.messages.empty(), kPollTimeoutMs);
        QCOMPARE(h->toolkit.messages.front().text, std::string(HartDll::kDeviceLostText));
        QTRY_COMPARE_WITH_TIMEOUT(w().Command3->text(), QStringLiteral("打开串口"), kPollTimeoutMs);
        QVERIFY(!HartDll::PortOpen());

        Serve(kind, tcpPort);
        QCOMPARE(w().ComboCom->currentText(), address);
        QVERIFY(h->Open());
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Shape1->FillColor(), kGreen, kPollTimeoutMs);
        w().Command4->click();
    }

    void searchFindsTheDeviceOverTheNetwork_data() { Kinds(); }
    void searchFindsTheDeviceOverTheNetwork() {
        QFETCH(QString, kind);
        Serve(kind, 0);
        AddThroughTheDialog(address);
        Ui::SearchWindow& search = Ui::Diagnostics::Of(w()).ShowSearch();
        search.Addresses()->setText(QStringLiteral("1-4"));
        QSignalSpy finished(&search, &Ui::SearchWindow::Finished);
        search.StartButton()->click();
        QVERIFY(search.Running());
        QVERIFY(finished.wait(kSearchTimeoutMs) || finished.count() > 0);
        QCOMPARE(search.Results()->rowCount(), 1);
        QCOMPARE(search.Results()->Device(0).found.address, 1);
        // The four addresses at the form's one setting, every rate and parity left out.
        QCOMPARE(Modbus::WindowTraffic().Size(),
                 std::size_t{4 + 1});  // and the read of the one found
    }

    void refusesAnEmptyHostAndAddsNothing() {
        const int count = w().ComboCom->count();
        w().ShowNetworkPortDialog();
        auto* dialog = w().findChild<Ui::NetworkPortDialog*>(QStringLiteral("NetworkPortDialog"));
        QVERIFY(dialog != nullptr);
        dialog->Host->setText(QStringLiteral("  "));
        dialog->Add->click();
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->Problem->isVisible());
        QCOMPARE(dialog->Problem->text(), QStringLiteral("请输入主机地址"));
        QCOMPARE(w().ComboCom->count(), count);
        // The kind's usual TCP port follows the kind until another is chosen.
        QCOMPARE(dialog->Port->value(), 4001);
        dialog->Kind->setCurrentIndex(1);
        QCOMPARE(dialog->Port->value(), 502);
        dialog->Cancel->click();
        QTRY_VERIFY(w().findChild<Ui::NetworkPortDialog*>() == nullptr);
    }

    void englishTexts() {
        Ui::SetLanguage(Ui::Language::English);
        QAction* entry = w().findChild<QAction*>(QStringLiteral("NetworkPortAction"));
        QCOMPARE(entry->text(), QStringLiteral("&Network port…"));
        w().ShowNetworkPortDialog();
        auto* dialog = w().findChild<Ui::NetworkPortDialog*>(QStringLiteral("NetworkPortDialog"));
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Network port"));
        QCOMPARE(dialog->Kind->itemText(1), QStringLiteral("Modbus TCP gateway"));
        for (const QWidget* child : dialog->findChildren<QWidget*>()) {
            if (const auto* label = qobject_cast<const QLabel*>(child))
                QVERIFY2(!UiTest::HasChinese(label->text()), qPrintable(label->text()));
            if (const auto* button = qobject_cast<const QPushButton*>(child))
                QVERIFY2(!UiTest::HasChinese(button->text()), qPrintable(button->text()));
        }
        dialog->Cancel->click();
    }
};

QTEST_MAIN(NetworkPortTest)
#include "network_port_test.moc"
