// frmUser, the transmitter's settings: its communication settings, the
// broadcast address change, and the instrument information.
#include <QLineEdit>
#include <algorithm>
#include <array>
#include <optional>

#include "modbus/LinkStatus.h"
#include "modbus/SysData.h"
#include "modbus/TrafficLog.h"
#include "serial/HartDll.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"
#include "ui/StatusLine.h"
#include "ui/frmUser.h"

namespace Ui {
namespace {

constexpr const char* kOpenCaption = QT_TRANSLATE_NOOP("Ui::frmUser", "打开串口");

template <const Transmitter::RegisterOperation& Op>
using Block = std::array<std::int16_t, static_cast<std::size_t>(Op.count)>;

constexpr std::int16_t I16(int value) { return static_cast<std::int16_t>(value); }

// The labels of what a write carried, as the status line names them.
constexpr const char* kAddressField = QT_TRANSLATE_NOOP("Ui::QtToolkit", "地址");
constexpr const char* kBaudField = QT_TRANSLATE_NOOP("Ui::QtToolkit", "波特率");
constexpr const char* kUnitField = QT_TRANSLATE_NOOP("Ui::QtToolkit", "单位");
constexpr const char* kDecimalsField = QT_TRANSLATE_NOOP("Ui::QtToolkit", "小数点");
constexpr const char* kLowField = QT_TRANSLATE_NOOP("Ui::QtToolkit", "量程下限");
constexpr const char* kHighField = QT_TRANSLATE_NOOP("Ui::QtToolkit", "量程上限");

// The history's record of the exchange made since it counted `appends`; empty
// when none was made.
std::optional<Modbus::TrafficEntry> ExchangeSince(std::uint64_t appends) {
    const Modbus::TrafficLog& traffic = Modbus::WindowTraffic();
    if (traffic.Appends() == appends || traffic.Last() == nullptr) return std::nullopt;
    return *traffic.Last();
}

std::string Text(const QComboBox* box) { return box->currentText().toStdString(); }

}  // namespace

void frmUser::Command11_Click() {
    constexpr auto& op = Transmitter::kReadCommSettings;
    if (!BeginBracket()) return;
    Block<op> block{};
    bool ok = false;
    mSysData::ReadRegisters(mSysData::SlaveAddress(), I16(op.start), I16(op.count), block, ok);
    if (unloading_) return;
    if (ok) {
        Combobps2->Select(block[1]);
        ComboAddr2->Select(block[0]);
    }
    EndBracket();
}

void frmUser::Command12_Click() {
    constexpr auto& op = Transmitter::kWriteCommSettings;
    if (Combobps2->currentIndex() < 0) {
        ShowMessage(QT_TRANSLATE_NOOP("Ui::QtToolkit", "波特率未选择"));
        return;
    }
    if (ComboAddr2->currentIndex() < 0) {
        ShowMessage(QT_TRANSLATE_NOOP("Ui::QtToolkit", "地址未选择"));
        return;
    }
    Block<op> block{};
    block[0] = I16(ComboAddr2->currentIndex());
    block[1] = I16(Combobps2->currentIndex());
    if (!BeginBracket()) return;
    bool ok = false;
    // Whether or not the transmitter answered, the window follows the new
    // settings: the transmitter may have taken them before answering.
    const std::uint64_t appends = Modbus::WindowTraffic().Appends();
    mSysData::WriteRegisters(mSysData::SlaveAddress(), I16(op.start), I16(op.count), block, ok);
    if (unloading_) return;
    const auto written = ExchangeSince(appends);
    ComboAddr->Select(ComboAddr2->currentIndex());
    Combobps->Select(Combobps2->currentIndex());
    HartDll::CloseComm();
    if (unloading_) return;
    SetText(Command3, kOpenCaption);
    Command3_Click();
    if (unloading_) return;
    // After the reopen, which says it opened: what was written. A failed reopen's reason stays.
    if (HartDll::PortOpen())
        ReportWrite({{kAddressField, Text(ComboAddr2)}, {kBaudField, Text(Combobps2)}}, written);
    EndBracket();
}

void frmUser::Command1_Click() {
    constexpr auto& op = Transmitter::kBroadcastAddress;
    if (ComboAddr3->currentIndex() < 0) {
        ShowMessage(QT_TRANSLATE_NOOP("Ui::QtToolkit", "地址未选择"));
        return;
    }
    Block<op> block{};
    block[0] = I16(ComboAddr3->currentIndex());
    if (!BeginBracket()) return;
    bool ok = false;
    // Nobody answers a broadcast: the exchange waits out its read limit and
    // reports failure, which says nothing about whether the address was taken.
    const std::uint64_t appends = Modbus::WindowTraffic().Appends();
    mSysData::WriteRegisters(0, I16(op.start), I16(op.count), block, ok);
    if (unloading_) return;
    const auto written = ExchangeSince(appends);
    ComboAddr->Select(ComboAddr3->currentIndex());
    HartDll::CloseComm();
    if (unloading_) return;
    SetText(Command3, kOpenCaption);
    Command3_Click();
    if (unloading_) return;
    if (HartDll::PortOpen()) ReportWrite({{kAddressField, Text(ComboAddr3)}}, written);
    EndBracket();
}

void frmUser::Command15_Click() {
    constexpr auto& op = Transmitter::kReadInstrumentInfo;
    if (!BeginBracket()) return;
    Block<op> block{};
    bool ok = false;
    mSysData::ReadRegisters(mSysData::SlaveAddress(), I16(op.start), I16(op.count), block, ok);
    if (unloading_) return;
    if (ok) {
        Text8->setText(FromUtf8(Transmitter::RegisterToRangeText(block[3])));
        Text7->setText(FromUtf8(Transmitter::RegisterToRangeText(block[4])));
        Combo2->Select(block[1]);
        Combo9->Select(block[0]);
        editedInfo_.clear();  // the boxes show the device's settings again
    }
    EndBracket();
}

void frmUser::Command16_Click() {
    constexpr auto& op = Transmitter::kWriteInstrumentInfo;
    // A range box's register value; nullopt, with the message shown, when its
    // text is refused.
    const auto rangeLimit = [this](const QLineEdit* box) -> std::optional<std::int16_t> {
        const auto limit = Transmitter::RangeTextToRegister(box->text().toStdString());
        switch (limit.status) {
            case Transmitter::RangeTextStatus::Ok:
                return limit.value;
            case Transmitter::RangeTextStatus::NotANumber:
                ShowMessage(QT_TRANSLATE_NOOP("Ui::QtToolkit", "输入数据不能为空"));
                break;
            case Transmitter::RangeTextStatus::OutOfRange:
                ShowMessage(QT_TRANSLATE_NOOP("Ui::QtToolkit", "量程超出范围"));
                break;
        }
        return std::nullopt;
    };
    const auto low = rangeLimit(Text8);
    if (!low) return;
    const auto high = rangeLimit(Text7);
    if (!high) return;
    if (Combo2->currentIndex() < 0) {
        ShowMessage(QT_TRANSLATE_NOOP("Ui::QtToolkit", "未选择小数点"));
        return;
    }
    if (Combo9->currentIndex() < 0) {
        ShowMessage(QT_TRANSLATE_NOOP("Ui::QtToolkit", "未选择单位"));
        return;
    }
    Block<op> block{};
    block[0] = I16(Combo9->currentIndex());
    block[1] = I16(Combo2->currentIndex());
    block[2] = I16(Combo2->currentIndex());  // register 4 takes the decimal places again
    block[3] = *low;
    block[4] = *high;
    if (!BeginBracket()) return;
    bool ok = false;
    const std::uint64_t appends = Modbus::WindowTraffic().Appends();
    mSysData::WriteRegisters(mSysData::SlaveAddress(), I16(op.start), I16(op.count), block, ok);
    if (unloading_) return;
    if (ok) editedInfo_.clear();  // the device holds what the boxes show
    ReportWrite({{kUnitField, Text(Combo9)},
                 {kDecimalsField, Text(Combo2)},
                 // The limits as the registers took them (whole numbers).
                 {kLowField, Transmitter::RegisterToRangeText(*low)},
                 {kHighField, Transmitter::RegisterToRangeText(*high)}},
                ExchangeSince(appends));
    HartDll::Delay(100);
    if (unloading_) return;
    SetProgress(0);
    linkIdle_ = true;
}

void frmUser::ReportWrite(std::vector<Modbus::WrittenField> fields,
                          const std::optional<Modbus::TrafficEntry>& exchange) {
    StatusBar->Update([&](Modbus::LinkStatus& status) {
        status.Written(std::move(fields), exchange ? &*exchange : nullptr);
    });
}

void frmUser::WatchInfoEdits() {
    // Only the operator's own changes count: a pick from a list or typing.
    // What a read or the poll selects by code (ComboBox::Select) does not.
    const auto edited = [this](const QWidget* box) {
        if (!InfoEdited(box)) editedInfo_.push_back(box);
    };
    for (QLineEdit* box : {Text8, Text7})
        connect(box, &QLineEdit::textEdited, this, [edited, box] { edited(box); });
    for (ComboBox* box : {Combo2, Combo9}) {
        connect(box, &QComboBox::activated, this, [edited, box] { edited(box); });
        connect(box->lineEdit(), &QLineEdit::textEdited, this, [edited, box] { edited(box); });
    }
}

bool frmUser::InfoEdited(const QWidget* box) const {
    return std::find(editedInfo_.begin(), editedInfo_.end(), box) != editedInfo_.end();
}

}  // namespace Ui
