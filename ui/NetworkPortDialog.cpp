/*
 * Asks for a TCP port in a small form and makes an entry of it in the window's port box. AddPort
 * gathers the fields into an endpoint, writes it as address text and hands that to
 * AddNetworkPortEntry, which parses it again, so the form's input passes the same check as an
 * address given as text. A text that comes back is the reason for a refusal and is shown in the
 * form, which stays open; an empty one closes it.
 */
#include "ui/NetworkPortDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "serial/NetworkPorts.h"
#include "ui/QtToolkit.h"
#include "ui/frmUser.h"

namespace Ui {
namespace {

constexpr const char* kContext = "Ui::NetworkPortDialog";
constexpr int kRtuPort = 4001;  // the usual port of a device server's raw TCP mode
constexpr int kModbusPort = 502;

QString Tr(const char* source) { return QCoreApplication::translate(kContext, source); }

}  // namespace

// Parses and registers before it touches ComboCom, so a refusal leaves the list and the selection
// as they were.
QString AddNetworkPortEntry(frmUser& window, const QString& address) {
    std::string why;
    const auto endpoint = SerialPort::ParseNetworkAddress(address.toStdString(), why);
    if (!endpoint) return Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "主机地址或端口无效"));
    // 0 stands for no port number given, and the operator then reads that the limit is reached.
    if (SerialPort::AddNetworkPort(*endpoint) == 0)
        return Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "网络串口已达上限"));
    // The text is rebuilt from the parsed endpoint, so two spellings that parse alike find the
    // same entry below and are listed once.
    const QString entry = FromUtf8(SerialPort::NetworkAddress(*endpoint));
    ComboBox& ports = *window.ComboCom;
    int index = ports.findText(entry);
    if (index < 0) {
        ports.addItem(entry);
        // addItem appends, so with three entries before, the new one has index 3.
        index = ports.count() - 1;
        ports.setItemData(
            index,
            endpoint->kind == SerialPort::NetworkKind::ModbusTcp
                ? Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "Modbus TCP 网关"))
                : Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "RTU over TCP（透传）")),
            Qt::ToolTipRole);
    }
    ports.Select(index);
    return {};
}

NetworkPortDialog::NetworkPortDialog(frmUser& window) : QDialog(&window), window_(window) {
    setObjectName(QStringLiteral("NetworkPortDialog"));
    setWindowTitle(Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "网络串口")));
    // Nothing keeps a pointer to the dialog; closing it, by adding or by cancelling, also frees
    // it.
    setAttribute(Qt::WA_DeleteOnClose);

    Host = new QLineEdit(QStringLiteral("127.0.0.1"), this);
    Host->setObjectName(QStringLiteral("Host"));
    Port = new QSpinBox(this);
    Port->setObjectName(QStringLiteral("Port"));
    // Leaves out port 0, and the upper end fits the 16-bit cast in AddPort.
    Port->setRange(1, 65535);
    Port->setValue(kRtuPort);
    Kind = new QComboBox(this);
    Kind->setObjectName(QStringLiteral("Kind"));
    // The order matters: AddPort and the handler below take index 1 for Modbus TCP.
    Kind->addItem(Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "RTU over TCP（透传）")));
    Kind->addItem(Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "Modbus TCP 网关")));
    // The kind's usual port while the operator has not chosen another.
    connect(Kind, &QComboBox::currentIndexChanged, this, [this](int kind) {
        // Either usual port counts as not chosen, even when typed in: 4001 becomes 502 on a change
        // to Modbus TCP, while 5000 stays.
        if (Port->value() == kRtuPort || Port->value() == kModbusPort)
            Port->setValue(kind == 1 ? kModbusPort : kRtuPort);
    });
    Problem = new QLabel(this);
    Problem->setObjectName(QStringLiteral("Problem"));
    Problem->hide();

    auto* form = new QFormLayout;
    form->addRow(Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "主机：")), Host);
    form->addRow(Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "端口：")), Port);
    form->addRow(Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "类型：")), Kind);

    Add = new QPushButton(Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "添加")), this);
    Add->setObjectName(QStringLiteral("Add"));
    Add->setDefault(true);
    Cancel = new QPushButton(Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "取消")), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    connect(Add, &QPushButton::clicked, this, [this] { AddPort(); });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Add);
    buttons->addWidget(Cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Problem);
    layout->addLayout(buttons);
}

void NetworkPortDialog::AddPort() {
    SerialPort::NetworkEndpoint endpoint;
    endpoint.kind = Kind->currentIndex() == 1 ? SerialPort::NetworkKind::ModbusTcp
                                              : SerialPort::NetworkKind::RtuOverTcp;
    endpoint.host = Host->text().trimmed().toStdString();
    endpoint.port = static_cast<std::uint16_t>(Port->value());
    // Tested after trimming, so a host of blanks alone is caught here too, with a text of its own
    // and the focus put where the input is missing.
    if (endpoint.host.empty()) {
        Problem->setText(Tr(QT_TRANSLATE_NOOP("Ui::NetworkPortDialog", "请输入主机地址")));
        Problem->show();
        Host->setFocus();
        return;
    }
    const QString why =
        AddNetworkPortEntry(window_, FromUtf8(SerialPort::NetworkAddress(endpoint)));
    if (!why.isEmpty()) {
        Problem->setText(why);
        Problem->show();
        return;
    }
    accept();
}

void frmUser::ShowNetworkPortDialog() {
    // With the window as context, a dialog still held back when the window goes is dropped. open()
    // returns at once, so the loop over held boxes doesn't wait for this one to be closed.
    OpenOutsideWaits(this, [this] {
        auto* dialog = new NetworkPortDialog(*this);
        dialog->open();
    });
}

}  // namespace Ui
