/*
 * Keeps the state behind a status line and turns it into text on request. The event methods store
 * raw values and set event_, which picks the one sentence Message builds, so a later event
 * replaces the earlier one, except that a lost device outlasts exchanges that fail on the closed
 * port. The poll counts, the open flag and the time of the last good poll live beside event_, and
 * Texts joins both parts. Exchanges and writes share exchange_, so each must set it.
 */
#include "modbus/LinkStatus.h"

#include "modbus/TrafficTexts.h"
#include "serial/HartDll.h"
#include "toolkit/Text.h"

namespace Modbus {
namespace {

std::string Tr(std::string_view source) { return Toolkit::TranslatedText(source); }
using Toolkit::Format;

std::string OpenFailureText(std::string_view port, const SerialPort::OpenFailure& why) {
    using SerialPort::OpenFailureKind;
    // The port with the device it stands for: "COM7 (/dev/ttyUSB0)".
    std::string name(port);
    // The device is added only when it tells more than the port: "/dev/ttyUSB0" standing for
    // itself is not shown twice.
    if (!why.device.empty() && why.device != port) {
        name += " (";
        name += why.device;
        name += ')';
    }
    switch (why.kind) {
        case OpenFailureKind::NoDevice:
            return Format(Tr("打开串口失败：%1 不存在（设备未连接或已拔出）"), {name});
        case OpenFailureKind::NoPermission:
            return Format(Tr("打开串口失败：无权访问 %1，请把用户加入 dialout 组并重新登录"),
                          {name});
        case OpenFailureKind::InUse:
            if (why.holder.empty()) return Format(Tr("打开串口失败：%1 正被其他程序占用"), {name});
            return Format(Tr("打开串口失败：%1 正被其他程序（%2）占用"), {name, why.holder});
    }
    return Tr("打开串口失败");
}

}  // namespace

void LinkStatus::Opened(std::string_view port, std::string_view baud, std::string_view parity) {
    event_ = Event::Opened;
    open_ = true;
    port_ = port;
    baud_ = baud;
    parity_ = parity;
    // Only the counts restart; lastGood_ keeps its time from before the reopening.
    polls_ = 0;
    failures_ = 0;
}

void LinkStatus::OpenFailed(std::string_view port,
                            const std::optional<SerialPort::OpenFailure>& why) {
    event_ = Event::OpenFailed;
    port_ = port;
    openFailure_ = why;
}

// event_ stays, so Message still gives the last sentence while Texts leaves the other two empty.
void LinkStatus::Closed() { open_ = false; }

void LinkStatus::Exchange(const TrafficEntry& record) {
    if (record.origin == kSearchOrigin) return;
    // Counted before the early return below, so polls that fail after a lost device still raise
    // both counts while the port is open.
    if (record.origin == kPollOrigin && open_) {
        ++polls_;
        if (!record.ok()) ++failures_;
    }
    if (record.ok() && record.origin == kPollOrigin) lastGood_ = record.time;
    // Once the device is gone, the exchanges that still run into it say less
    // than the explanation already shown.
    if (event_ == Event::DeviceLost && record.cause == Outcome::PortClosed) return;
    event_ = Event::Exchange;
    exchange_ = record;
}

void LinkStatus::DeviceLost() { event_ = Event::DeviceLost; }

void LinkStatus::Written(std::vector<WrittenField> fields, const TrafficEntry* exchange) {
    event_ = Event::Written;
    written_ = std::move(fields);
    // Without the reset, Message would judge this write by the outcome of an older exchange.
    if (exchange != nullptr)
        exchange_ = *exchange;
    else
        exchange_.reset();
}

std::string LinkStatus::Message() const {
    switch (event_) {
        case Event::None:
            return {};
        case Event::Opened:
            return Format(Tr("串口已打开：%1，%2，%3"), {port_, baud_, Tr(parity_)});
        case Event::OpenFailed:
            return openFailure_ ? OpenFailureText(port_, *openFailure_) : Tr("打开串口失败");
        case Event::DeviceLost:
            return Tr(HartDll::kDeviceLostText);
        case Event::Exchange:
            return exchange_ ? LampToolTip(*exchange_, baud_, Tr(parity_)) : std::string();
        case Event::Written: {
            std::string fields;
            for (const WrittenField& field : written_) {
                // Empty only before the first field, so the separator falls between fields and
                // never in front.
                if (!fields.empty()) fields += Tr("，");
                fields += Format("%1 %2", {Tr(field.label), field.value});
            }
            if (!exchange_) return Format(Tr("未写入 %1"), {fields});
            if (exchange_->cause == Outcome::Answered)
                return Format(Tr("已写入 %1：应答已确认"), {fields});
            if (exchange_->cause == Outcome::Sent)
                return Format(Tr("已广播 %1：广播无应答，无法确认"), {fields});
            return Format(Tr("写入 %1 未得到确认：%2"), {fields, CauseText(*exchange_)});
        }
    }
    return {};
}

LinkStatusTexts LinkStatus::Texts(Clock::time_point now) const {
    LinkStatusTexts texts;
    texts.message = Message();
    if (!open_) return texts;
    texts.lastGood = lastGood_ ? Format(Tr("最后一次成功读取：%1"), {AgoText(now - *lastGood_)})
                               : Tr("尚未成功读取");
    texts.counts =
        Format(Tr("轮询 %1，失败 %2"), {std::to_string(polls_), std::to_string(failures_)});
    return texts;
}

std::string AgoText(std::chrono::system_clock::duration age) {
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(age).count();
    // The system clock can be set back, which puts the last reading in the future; that shows as 0
    // seconds.
    if (seconds < 0) return Format(Tr("%1 秒前"), {"0"});
    if (seconds < 60) return Format(Tr("%1 秒前"), {std::to_string(seconds)});
    // Whole division rounds down: 119 s gives 1 minute, 3599 s gives 59, and 7199 s gives 1 hour
    // below.
    if (seconds < 3600) return Format(Tr("%1 分钟前"), {std::to_string(seconds / 60)});
    return Format(Tr("%1 小时前"), {std::to_string(seconds / 3600)});
}

}  // namespace Modbus
