// frmUser, live monitoring: start and stop, and the poll of unit, decimal places
// and value every tick.
#include <QCoreApplication>
#include <array>

#include "modbus/SysData.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "modbus/Transaction.h"
#include "serial/HartDll.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"
#include "ui/QtToolkit.h"
#include "ui/frmUser.h"

namespace Ui {
namespace {

constexpr const char* kStartCaption = QT_TRANSLATE_NOOP("Ui::frmUser", "开始监测");
constexpr const char* kStopCaption = QT_TRANSLATE_NOOP("Ui::frmUser", "停止监测");
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);

}  // namespace

void frmUser::Command4_Click() {
    if (unloading_) return;
    // Disabling the focused button would pass the focus on to the next control
    // in the tab order (the broadcast address box, its text selected, in
    // another panel). The focus goes nowhere while the button is disabled and
    // comes back to it afterwards, unless the operator has put it elsewhere.
    const bool hadFocus = focusWidget() == Command4;
    if (hadFocus) Command4->clearFocus();
    Command4->setEnabled(false);
    if (Shows(Command4, kStartCaption)) {
        linkIdle_ = true;
        emit MonitoringStarted();
        Timer1->start();
        SetText(Command4, kStopCaption);
        Shape1->SetFillColor(kGreen);
    } else {
        linkIdle_ = false;
        HartDll::Delay(waits_.stopMs);
        if (unloading_) return;
        Timer1->stop();
        linkIdle_ = true;
        Shape1->SetFillColor(ButtonFaceColor());
        SetText(Command4, kStartCaption);
    }
    Command4->setEnabled(true);
    if (hadFocus && focusWidget() == nullptr) Command4->setFocus(Qt::OtherFocusReason);
}

void frmUser::Timer1_Timer() {
    if (unloading_) return;
    // A tick is a queued call: one that fired in the last pump of the stop's
    // wait arrives after the stop, and monitoring is over by then.
    if (!Timer1->isActive()) return;
    // While a button or the stop of monitoring holds the link, a tick only
    // returns the progress line to 0.
    if (!linkIdle_) {
        SetProgress(0);
        return;
    }
    if (HartDll::ExchangeInFlight()) return;
    const Handler running = handlers_.Running();
    if (running != Handler::None && running == messageOpenIn_) {
        // The running handler only shows a validation message and waits for
        // the operator to close it: the line is free, the poll runs under the box.
        Modbus::OriginScope origin(OriginOf(Handler::Timer1));
        handlers_.RunInside(Handler::Timer1, [this] { Poll(); });
        ReleaseHeldBoxes();
        return;
    }
    // Nor does a poll start inside another handler: that one owns the line and
    // the progress line until it ends.
    if (running != Handler::None) return;
    Run(Handler::Timer1, &frmUser::Poll);
}

void frmUser::ShowLinkToolTips() {
    if (lampRecord_) {
        const QString parity = QCoreApplication::translate("Ui::frmUser", openParity_.c_str());
        Shape1->setToolTip(
            FromUtf8(Modbus::LampToolTip(*lampRecord_, openBaud_, parity.toStdString())));
    }
    // "尚未成功读取" until a poll has read.
    Label14->setToolTip(FromUtf8(Modbus::ReadingToolTip(lastGoodRead_)));
}

void frmUser::Poll() {
    constexpr auto& op = Transmitter::kMonitoringPoll;
    SetProgress(60);
    std::array<std::int16_t, static_cast<std::size_t>(op.count)> block{};
    bool ok = false;
    const Modbus::TrafficLog& traffic = Modbus::WindowTraffic();
    const std::uint64_t appendsBefore = traffic.Appends();
    mSysData::ReadRegisters(mSysData::SlaveAddress(), static_cast<std::int16_t>(op.start),
                            static_cast<std::int16_t>(op.count), block, ok);
    if (unloading_) return;
    // The lamp says why, in a sentence; the reading says when it was last good.
    if (const Modbus::TrafficEntry* last = traffic.Last();
        last != nullptr && traffic.Appends() != appendsBefore) {
        lampRecord_ = *last;
        if (ok) lastGoodRead_ = last->time;
        ShowLinkToolTips();
    }
    if (ok) {
        Shape1->SetFillColor(kGreen);
        // A unit code with no entry leaves the unit box empty, and the reading
        // is shown without a unit. A unit the operator has picked and not yet
        // written stays in its box; the reading shows the device's.
        if (!InfoEdited(Combo9)) Combo9->Select(block[0]);
        ShowReading(Transmitter::ScaleReading(block[2], block[1], Transmitter::UnitText(block[0])));
    } else {
        Shape1->SetFillColor(kRed);
    }
    SetProgress(0);
}

}  // namespace Ui
