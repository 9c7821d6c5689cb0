// frmUser, connection panel: opening and closing the port, and the copies of the
// chosen address and baud rate into the transmitter settings panel.
#include <QPointer>
#include <string>

#include "modbus/SysData.h"
#include "serial/HartDll.h"
#include "serial/PortNames.h"
#include "ui/StatusLine.h"
#include "ui/frmUser.h"

namespace Ui {
namespace {

constexpr const char* kOpenCaption = QT_TRANSLATE_NOOP("Ui::frmUser", "打开串口");
constexpr const char* kCloseCaption = QT_TRANSLATE_NOOP("Ui::frmUser", "关闭串口");
constexpr const char* kMonitoringStopCaption = QT_TRANSLATE_NOOP("Ui::frmUser", "停止监测");

// The settings string: the baud text as it stands plus the parity's suffix;
// empty when no parity entry is selected.
std::string SettingsString(const QString& baud, int parityIndex) {
    static constexpr const char* kSuffixes[] = {",n,8,1", ",o,8,1", ",e,8,1"};
    if (parityIndex < 0 || parityIndex > 2) return {};
    return baud.toStdString() + kSuffixes[parityIndex];
}

}  // namespace

void frmUser::Command3_Click() {
    if (unloading_) return;
    const bool closePath = Shows(Command3, kCloseCaption);
    const int address = ComboAddr->currentIndex();
    if (!closePath && address < 0) {
        // A typed address is no address: nothing may be opened for it. The
        // open path still ends with the progress line at 0.
        ShowMessage(QT_TRANSLATE_NOOP("Ui::QtToolkit", "地址未选择"));
        if (unloading_) return;
        SetProgress(0);
        return;
    }
    if (address >= 0) mSysData::SetSlaveAddress(static_cast<std::int16_t>(address));
    const std::int16_t port = SerialPort::PortNumberFromText(ComboCom->currentText().toStdString());
    const std::string settings = SettingsString(Combobps->currentText(), ComboPary->currentIndex());

    if (!closePath) {
        if (!HartDll::PortOpen()) {
            const std::string portName = ComboCom->currentText().toStdString();
            if (HartDll::OpenComm(port, settings)) {
                openBaud_ = Combobps->currentText().toStdString();
                openParity_ = CurrentSource(ComboPary).toStdString();
                SetText(Command3, kCloseCaption);
                SetDeviceFramesEnabled(true);
                WatchForDeviceLoss();
                StatusBar->Update([&](Modbus::LinkStatus& status) {
                    status.Opened(portName, openBaud_, openParity_);
                });
                emit PortOpened();
            } else if (!unloading_ && !HartDll::PortOpen()) {
                // The box has said that it failed; the status line says why.
                StatusBar->Update([&](Modbus::LinkStatus& status) {
                    status.OpenFailed(portName, HartDll::LastOpenFailure());
                });
            }
            if (unloading_) return;
        }
        SetProgress(0);
        return;
    }

    CloseConnection();
}

// The close path of the port button.
void frmUser::CloseConnection() {
    HartDll::CloseComm();
    if (unloading_) return;
    StatusBar->Update([](Modbus::LinkStatus& status) { status.Closed(); });
    SetText(Command3, kOpenCaption);
    SetDeviceFramesEnabled(false);
    Timer1->stop();
    if (Shows(Command4, kMonitoringStopCaption)) Command4_Click();
}

// When an exchange finds the device gone (the operator has just been told),
// the window closes the connection as the port button would, in the next turn
// of the handler runner, so that the next open finds the device once it is back.
void frmUser::WatchForDeviceLoss() {
    QPointer<frmUser> window(this);
    HartDll::SetDeviceLostHandler([window] {
        if (window) window->Run(Handler::Command3, &frmUser::CloseLostConnection);
    });
    // The explanation goes to the status line (and to a box only when the
    // exchange showed none).
    HartDll::SetDeviceLostNotice([window](std::string_view) {
        if (!window) return;
        window->StatusBar->Update([](Modbus::LinkStatus& status) { status.DeviceLost(); });
        emit window->DeviceLost();
    });
}

void frmUser::CloseLostConnection() {
    if (unloading_ || !Shows(Command3, kCloseCaption)) return;
    CloseConnection();
}

void frmUser::ComboAddr_Click() { ComboAddr2->Select(ComboAddr->currentIndex()); }

void frmUser::Combobps_Click() {
    // 115200 has no device index: Combobps2 is then left without a selection.
    Combobps2->Select(Combobps->currentIndex());
}

}  // namespace Ui
