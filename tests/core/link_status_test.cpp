// The status line's model: the last event in words with the line settings,
// the age of the last good reading, the counts since the port was opened,
// why a port would not open and what a write carried.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "modbus/LinkStatus.h"
#include "modbus/TrafficLog.h"
#include "serial/HartDll.h"
#include "serial/OpenFailure.h"

namespace {

using Modbus::LinkStatus;
using Modbus::Outcome;
using Modbus::TrafficEntry;
using namespace std::chrono_literals;

const auto kT0 = std::chrono::system_clock::time_point(std::chrono::hours(500'000));

// By default a poll of address 17. The origin decides how LinkStatus treats the record: polls are
// counted, the other origins used here are not.
TrafficEntry Exchange(Outcome cause, std::string_view origin = Modbus::kPollOrigin,
                      std::uint8_t slave = 17) {
    TrafficEntry record;
    record.time = kT0;
    record.origin = origin;
    record.slave = slave;
    record.cause = cause;
    return record;
}

TEST(LinkStatus, CauseWithLineSettingsAndCountsSinceTheOpen) {
    LinkStatus status;
    EXPECT_EQ(status.Texts(kT0).message, "");
    status.Exchange(Exchange(Outcome::Answered));  // before any open: not counted
    status.Opened("COM7", "19200", "奇校验");
    EXPECT_EQ(status.Texts(kT0).message, "串口已打开：COM7，19200，奇校验");
    EXPECT_EQ(status.Texts(kT0).counts, "轮询 0，失败 0");

    status.Exchange(Exchange(Outcome::NoAnswer));
    // 65 s after the good poll at kT0 gives 65 / 60 = 1 whole minute; the rest is cut off.
    auto texts = status.Texts(kT0 + 65s);
    EXPECT_EQ(texts.message, "无应答：地址 17，19200，奇校验");
    EXPECT_EQ(texts.counts, "轮询 1，失败 1");
    // The good poll before the open is still the last good reading.
    EXPECT_EQ(texts.lastGood, "最后一次成功读取：1 分钟前");

    TrafficEntry good = Exchange(Outcome::Answered);
    good.time = kT0 + 70s;
    status.Exchange(good);
    status.Exchange(Exchange(Outcome::BadCrc, "读数据"));  // a button's exchange: not a poll
    status.Exchange(Exchange(Outcome::NoAnswer, Modbus::kSearchOrigin));  // the search's: ignored
    // Two polls since the open, one failed. The button's bad CRC replaces the message but touches
    // neither count, and the search's silence replaces nothing. The good poll at 70 s, asked about
    // at 75 s, is 5 s old.
    texts = status.Texts(kT0 + 75s);
    EXPECT_EQ(texts.message, "CRC 校验错误：地址 17，19200，奇校验");
    EXPECT_EQ(texts.counts, "轮询 2，失败 1");
    EXPECT_EQ(texts.lastGood, "最后一次成功读取：5 秒前");

    // Closed: the message stays, the counts go; a new open counts from 0.
    status.Closed();
    texts = status.Texts(kT0 + 80s);
    EXPECT_EQ(texts.message, "CRC 校验错误：地址 17，19200，奇校验");
    EXPECT_EQ(texts.counts, "");
    EXPECT_EQ(texts.lastGood, "");
    status.Opened("COM7", "9600", "无校验");
    EXPECT_EQ(status.Polls(), 0u);
    EXPECT_EQ(status.Failures(), 0u);
}

TEST(LinkStatus, NoGoodReadingYet) {
    LinkStatus status;
    status.Opened("COM1", "9600", "无校验");
    EXPECT_EQ(status.Texts(kT0).lastGood, "尚未成功读取");
}

TEST(LinkStatus, WhyThePortWouldNotOpen) {
    using SerialPort::OpenFailure;
    using SerialPort::OpenFailureKind;
    struct Case {
        std::optional<OpenFailure> why;
        std::string expected;
    };
    // The device path follows in brackets when it differs from the port's name, so the row whose
    // path is COM3 shows the name once. The program holding the port is named only when it is
    // known, and without a reason the bare failure text is left.
    const Case cases[] = {
        {OpenFailure{OpenFailureKind::NoDevice, "/dev/ttyUSB0", ""},
         "打开串口失败：COM3 (/dev/ttyUSB0) 不存在（设备未连接或已拔出）"},
        {OpenFailure{OpenFailureKind::InUse, "/dev/ttyUSB0", "minicom"},
         "打开串口失败：COM3 (/dev/ttyUSB0) 正被其他程序（minicom）占用"},
        {OpenFailure{OpenFailureKind::InUse, "COM3", ""}, "打开串口失败：COM3 正被其他程序占用"},
        {OpenFailure{OpenFailureKind::NoPermission, "/dev/ttyUSB0", ""},
         "打开串口失败：无权访问 COM3 (/dev/ttyUSB0)，请把用户加入 dialout 组并重新登录"},
        {std::nullopt, "打开串口失败"},
    };
    for (const Case& c : cases) {
        LinkStatus status;
        status.OpenFailed("COM3", c.why);
        EXPECT_EQ(status.Texts(kT0).message, c.expected);
        EXPECT_EQ(status.Texts(kT0).counts, "") << "no counts without an open port";
    }
}

TEST(LinkStatus, ALostDeviceStaysExplained) {
    LinkStatus status;
    status.Opened("COM7", "9600", "无校验");
    status.Exchange(Exchange(Outcome::PortClosed));
    status.DeviceLost();
    // An ordinary PortClosed record would replace the message; after DeviceLost neither this one
    // nor Closed may, or the user would lose the reason.
    status.Exchange(Exchange(Outcome::PortClosed));  // later exchanges into the void
    status.Closed();
    EXPECT_EQ(status.Texts(kT0).message, HartDll::kDeviceLostText);
    // Opening again lifts that hold: the same outcome now gives the ordinary text with address and
    // settings.
    status.Opened("COM7", "9600", "无校验");
    status.Exchange(Exchange(Outcome::PortClosed));
    EXPECT_EQ(status.Texts(kT0).message, "串口已关闭或设备已断开：地址 17，9600，无校验");
}

TEST(LinkStatus, WhatAWriteCarriedAndWhetherTheAnswerConfirmedIt) {
    struct Case {
        std::optional<Outcome> exchange;
        std::string expected;
    };
    // Sent is a broadcast, which cannot be confirmed, so it reads as neither confirmed nor failed.
    // No exchange at all reads as not written.
    const Case cases[] = {
        {Outcome::Answered, "已写入 单位 bar，小数点 2：应答已确认"},
        {Outcome::Sent, "已广播 单位 bar，小数点 2：广播无应答，无法确认"},
        {Outcome::WrongFunction, "写入 单位 bar，小数点 2 未得到确认：功能码或回显不符"},
        {Outcome::NoAnswer, "写入 单位 bar，小数点 2 未得到确认：无应答"},
        {std::nullopt, "未写入 单位 bar，小数点 2"},
    };
    for (const Case& c : cases) {
        LinkStatus status;
        status.Opened("COM7", "9600", "无校验");
        // Written takes a pointer, null when no exchange took place, so the record is held here in
        // a local that outlives the call.
        const std::optional<TrafficEntry> record =
            c.exchange ? std::optional(Exchange(*c.exchange, "设置（仪表信息）")) : std::nullopt;
        status.Written({{"单位", "bar"}, {"小数点", "2"}}, record ? &*record : nullptr);
        EXPECT_EQ(status.Texts(kT0).message, c.expected);
    }
}

TEST(LinkStatus, Ages) {
    // A reading stamped later than now gives a negative age, which is shown as 0. Larger units are
    // cut, not rounded: 3599 s is 59 whole minutes, and 7200 / 3600 gives 2 hours.
    EXPECT_EQ(Modbus::AgoText(-3s), "0 秒前");
    EXPECT_EQ(Modbus::AgoText(59s), "59 秒前");
    EXPECT_EQ(Modbus::AgoText(60s), "1 分钟前");
    EXPECT_EQ(Modbus::AgoText(3599s), "59 分钟前");
    EXPECT_EQ(Modbus::AgoText(7200s), "2 小时前");
}

}  // namespace
