/*
 * Builds the dialog for the echo mode. The setting itself lives in HartDll: the constructor reads
 * it to preselect the combo's item, and OK writes the chosen one back through Apply, while Cancel
 * leaves it as it was. The main window's ShowLineSettings opens the dialog and waits for it to
 * close.
 */
#include "ui/LineSettingsDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "serial/HartDll.h"
#include "ui/QtToolkit.h"
#include "ui/frmUser.h"

namespace Ui {
namespace {

// Must match the context written in each QT_TRANSLATE_NOOP below: the texts are collected under
// that one and looked up under this one, and a mismatch would show the Chinese source in English.
constexpr const char* kContext = "Ui::LineSettingsDialog";

// The combo's order.
constexpr SerialPort::EchoMode kModes[] = {SerialPort::EchoMode::Auto, SerialPort::EchoMode::On,
                                           SerialPort::EchoMode::Off};

QString Tr(const char* source) { return QCoreApplication::translate(kContext, source); }

}  // namespace

QString EchoModeText(int mode) {
    // Off leaves the switch for the last return, so a number that is no mode also reads as Off.
    switch (static_cast<SerialPort::EchoMode>(mode)) {
        case SerialPort::EchoMode::Auto:
            return Tr(QT_TRANSLATE_NOOP("Ui::LineSettingsDialog", "自动"));
        case SerialPort::EchoMode::On:
            return Tr(QT_TRANSLATE_NOOP("Ui::LineSettingsDialog", "开启"));
        case SerialPort::EchoMode::Off:
            break;
    }
    return Tr(QT_TRANSLATE_NOOP("Ui::LineSettingsDialog", "关闭"));
}

LineSettingsDialog::LineSettingsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LineSettingsDialog"));
    setWindowTitle(Tr(QT_TRANSLATE_NOOP("Ui::LineSettingsDialog", "线路设置")));
    auto* form = new QFormLayout;
    EchoCombo = new QComboBox(this);
    EchoCombo->setObjectName(QStringLiteral("EchoCombo"));
    for (const SerialPort::EchoMode mode : kModes) {
        // The mode travels as the item's data, so Apply depends neither on the combo's order nor
        // on the translated text.
        EchoCombo->addItem(EchoModeText(static_cast<int>(mode)), static_cast<int>(mode));
        // The item just added is the last one, hence count() - 1.
        if (mode == HartDll::EchoSetting()) EchoCombo->setCurrentIndex(EchoCombo->count() - 1);
    }
    form->addRow(Tr(QT_TRANSLATE_NOOP("Ui::LineSettingsDialog", "回波消除：")), EchoCombo);

    auto* note = new QLabel(
        Tr(QT_TRANSLATE_NOOP(
            "Ui::LineSettingsDialog",
            "两线制 RS-485 "
            "转换器若不消除回波，每个请求会先原样返回。开启：先读取并核对请求的回波，再读应答；自动"
            "：发现回波后对此连接开启；关闭：不读回波。设备搜索同样使用此设置。")),
        this);
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("EchoNote"));
    // Stays empty unless the mode is Auto and an echo has been seen, as read once while the dialog
    // is built.
    EchoState = new QLabel(this);
    EchoState->setObjectName(QStringLiteral("EchoState"));
    if (HartDll::EchoSetting() == SerialPort::EchoMode::Auto && HartDll::WindowEchoSeen())
        EchoState->setText(Tr(
            QT_TRANSLATE_NOOP("Ui::LineSettingsDialog", "当前连接：已检测到回波，回波消除已开启")));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("Buttons"));
    // Apply comes first, so the setting is stored by the time accept() ends exec().
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Apply();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(EchoState);
    layout->addWidget(buttons);
    setSizeGripEnabled(false);
}

void LineSettingsDialog::Apply() {
    HartDll::SetEchoSetting(static_cast<SerialPort::EchoMode>(EchoCombo->currentData().toInt()));
}

void frmUser::ShowLineSettings() {
    OpenOutsideWaits(this, [this] {
        // exec() returns only when the dialog has closed, so it can live on the stack.
        LineSettingsDialog dialog(this);
        dialog.exec();
    });
}

}  // namespace Ui
