#include "ui/QtToolkit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>

namespace Ui {
namespace {

// The texts and titles of the core's message boxes, for the translation tools:
// the core passes them in Chinese, and they are translated here.
[[maybe_unused]] constexpr const char* kCoreTexts[] = {
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "Qarvel智能压力变送器调试软件"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "错误"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "串口已经打开"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "错误的串口号"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "串口设置错误"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "打开串口失败"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "关闭串口失败"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit",
                      "串口设备已断开（设备被拔出或已关闭），请检查设备后重新打开串口"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "当前串口已经关闭，请重新轮询仪表"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "缓冲区清除失败"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "数据发送失败"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "发送错误"),
};

// The traffic history's texts (modbus/TrafficLog.cpp): causes, exception
// names, tool tips and the exports' headers and lines, each a whole sentence
// or a format with %1 %2 …; and the origins of the window's exchanges, which
// the history keeps as these sources (frmUser::OriginOf).
[[maybe_unused]] constexpr const char* kTrafficTexts[] = {
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "正常应答"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "已发送（广播，无应答）"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "无应答"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "应答不完整：收到 %1 字节"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "应答不完整：收到 %1 / %2 字节"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "CRC 校验错误"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "其他从站应答"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "其他从站应答（地址 %1）"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "功能码或回显不符"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "Modbus 异常 %1：%2 (%3)"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "Modbus 异常"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "应答不完整"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "发送失败"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "串口已关闭或设备已断开"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "未知结果"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "非法功能"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "非法数据地址"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "非法数据值"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "从站设备故障"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "确认"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "从站设备忙"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "存储奇偶性差错"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "网关路径不可用"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "网关目标设备无响应"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "未知异常"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "%1：地址 %2，%3，%4"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "尚未成功读取"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "最后一次成功读取：%1"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit",
                      "序号,时间,来源,线路,地址,功能码,请求,应答,耗时(ms),结果,结果代码,异常码"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "%1  %2  地址 %3  功能 %4  %5  %6"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "发送: %1"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "接收: %1"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "轮询"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "设备搜索"),
    // The commissioning layer's exports and write failures (commission/).
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "时间,数值,单位,状态"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "正常"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "读取失败"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "无法写入 %1：%2"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "不是普通文件（设备、管道或套接字）"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "文件过大（超过 %1 字节）"),
    // The commissioning record's document (commission/CommissioningRecord.cpp).
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "485调试软件 调试记录"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "日期时间"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "程序版本"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "485调试软件 %1"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "串口设置"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "串口"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "波特率"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "奇偶校验"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "无校验"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "奇校验"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "偶校验"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "变送器设置"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "地址"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "量程下限"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "量程上限"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "小数点"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "单位"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "寄存器 %1 = %2，读取于 %3"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "寄存器 %1 = %2，写入于 %3"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "寄存器 %1 = %2，广播写入于 %3"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "未知代码 %1"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "未读取"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "读数"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "最后读数"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "原始值 %1，%2"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "溢出"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "调零时间"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "未调零"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "调零前读数"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "调零后读数"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "通讯统计"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "总次数"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "失败次数"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "备注"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "（无）"),
    // Batch commissioning (commission/Batch.cpp, BatchProfile.cpp, BatchList.cpp):
    // the origin of its exchanges, the failures, the profile's problems, the
    // list's texts.
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "批量调试"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "地址 %1，%2，%3"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "已核对"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "已取消"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "串口已关闭或设备已断开"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "%1 无设备应答"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "%1 有不止一台设备应答，请只接入一台"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "地址 %1（%2）已有设备应答，两台变送器不能共用一个地址"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "地址序列已超过 247"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "%1失败：%2"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "查找"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "读取原设置"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "写入单位、小数点和量程"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "写入地址和波特率"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "回读"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "调零"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "写入记录"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "回读不符：寄存器 %1 应为 %2，读到 %3"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "记录未写入：%1"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "%1 须在 %2 到 %3 之间（现为 %4）"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "%1 的值不可用：%2"),
    QT_TRANSLATE_NOOP(
        "Ui::QtToolkit",
        "标签格式 %1 不可用：须含 {n} 或 {n:03}，且不含 < > : \" / \\ | ? * （问题在 %2）"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "%1 的类型不对：%2"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "缺少 %1"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "文件不是调试配置（JSON）"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "已跳过：%1"),
    QT_TRANSLATE_NOOP("Ui::QtToolkit", "%1 秒"),
};

std::function<bool()> lineHeld;

struct HeldBox {
    QPointer<QObject> context;
    std::function<void()> open;
};
std::deque<HeldBox> heldBoxes;
bool releaseQueued = false;

bool LineHeld() { return lineHeld && lineHeld(); }

// From the event loop: each held box in turn, as long as the line stays free
// (a box's own event loop may start a poll, which holds the rest back again).
void OpenHeldBoxes() {
    releaseQueued = false;
    while (!heldBoxes.empty() && !LineHeld()) {
        HeldBox box = std::move(heldBoxes.front());
        heldBoxes.pop_front();
        if (box.context) box.open();
    }
}

}  // namespace

void OpenOutsideWaits(QObject* context, std::function<void()> open) {
    if (!LineHeld() && heldBoxes.empty()) {
        open();
        return;
    }
    heldBoxes.push_back({context, std::move(open)});
    ReleaseHeldBoxes();
}

void SetLineHeld(std::function<bool()> held) {
    lineHeld = std::move(held);
    if (!lineHeld) heldBoxes.clear();
}

void ReleaseHeldBoxes() {
    if (heldBoxes.empty() || releaseQueued || LineHeld()) return;
    // Posted, not run here: the handler's caller (a click's or the timer's
    // slot) is still on the stack.
    releaseQueued = true;
    QTimer::singleShot(0, qApp, [] { OpenHeldBoxes(); });
}

QString QtToolkit::Translated(std::string_view text) {
    const std::string source(text);
    return QCoreApplication::translate(kMessageContext, source.c_str());
}

std::string QtToolkit::Translate(std::string_view source) {
    return Translated(source).toStdString();
}

void QtToolkit::MessageBox(std::string_view text, int style, std::string_view title) {
    const QString shownTitle = Translated(title.empty() ? Toolkit::kApplicationTitle : title);
    const QString shownText = Translated(text);
    if (printMessages_) {
        std::printf("[%s] %s\n", shownTitle.toUtf8().constData(), shownText.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    // Inside a handler that holds the line (the core's messages come from the
    // handler's own exchange or connection) the box opens once that handler
    // has ended, and the call returns at once; see OpenOutsideWaits.
    OpenOutsideWaits(qApp, [owner = owner_, shownTitle, shownText, style] {
        QWidget* parent = owner ? owner.data() : QApplication::activeWindow();
        if (parent != nullptr && !parent->isVisible()) parent = nullptr;
        QMessageBox box(parent);
        box.setWindowTitle(shownTitle);
        box.setText(shownText);
        box.setIcon(style == Toolkit::kStyleCritical ? QMessageBox::Critical : QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    });
}

void QtToolkit::ProcessEvents(std::uint32_t maxWaitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (maxWaitMs == 0) return;
    // A single-shot timer bounds the wait: processEvents(WaitForMoreEvents)
    // sleeps until the first event, which is at the latest this timer's.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(static_cast<int>(maxWaitMs > 0x7fffffffU ? 0x7fffffffU : maxWaitMs));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::uint32_t QtToolkit::TickCount() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<std::uint32_t>(clock.elapsed());
}

}  // namespace Ui
