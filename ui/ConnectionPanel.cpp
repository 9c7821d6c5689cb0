// frmUser, connection panel: opening and closing the port, and the copies of the
// chosen address and baud rate into the transmitter settings panel.
#include <QEvent>
#include <QPointer>
#include <functional>
#include <string>
#include <utility>

#include "modbus/SysData.h"
#include "serial/HartDll.h"
#include "serial/PortNames.h"
#include "ui/PortProbe.h"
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

// Runs `changed` whenever the watched widget is enabled or disabled.
class EnabledWatcher final : public QObject {
  public:
    EnabledWatcher(QObject* watched, std::function<void()> changed)
        : QObject(watched), changed_(std::move(changed)) {
        watched->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) changed_();
        return false;
    }

  private:
    std::function<void()> changed_;
};

}  // namespace

// 刷新串口列表 runs as a handler: a click of 打开串口 during the probe waits for
// its turn, and the device search finds the line busy meanwhile.
void frmUser::RefreshPorts() {
    if (unloading_ || !RefreshPortsAction->isEnabled()) return;
    handlers_.Run(
        Handler::PortList, [this] { ListPortsAgain(); },
        [this] { return RefreshPortsAction->isEnabled(); });
}

// The probe of load again, on a thread of its own while the events go on;
// the port picked stays picked when it is still there.
void frmUser::ListPortsAgain() {
    if (unloading_ || HartDll::PortOpen() || !Command3->isEnabled()) return;
    probingPorts_ = true;
    UpdateRefreshPorts();
    const QString picked = ComboCom->currentText();
    {
        PortProbe probe;
        while (!probe.Done()) Toolkit::Current().ProcessEvents(10);
        if (!unloading_) {
            ComboCom->clear();
            PortListAdapter ports(*ComboCom);
            probe.ListInto(ports);
        }
    }
    probingPorts_ = false;
    if (unloading_) return;
    const int kept = ComboCom->findText(picked, Qt::MatchExactly);
    if (kept >= 0)
        ComboCom->Select(kept);
    else if (ComboCom->count() == 0)
        ComboCom->SetTextWithoutSelection(picked);
    ShowPortDetails(*ComboCom);
    UpdateRefreshPorts();
}

void frmUser::UpdateRefreshPorts() {
    if (RefreshPortsAction == nullptr) return;
    // The device search disables 打开串口 while it holds the port: so is this.
    const QString watcher = QStringLiteral("RefreshPortsWatcher");
    if (Command3->findChild<QObject*>(watcher, Qt::FindDirectChildrenOnly) == nullptr)
        (new EnabledWatcher(Command3, [this] { UpdateRefreshPorts(); }))->setObjectName(watcher);
    RefreshPortsAction->setEnabled(!probingPorts_ && !HartDll::PortOpen() && Command3->isEnabled());
}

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
