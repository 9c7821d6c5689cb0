#include "ui/QtToolkit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <string>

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

}  // namespace

QString QtToolkit::Translated(std::string_view text) {
    const std::string source(text);
    return QCoreApplication::translate(kMessageContext, source.c_str());
}

void QtToolkit::MessageBox(std::string_view text, int style, std::string_view title) {
    const QString shownTitle = Translated(title.empty() ? Toolkit::kApplicationTitle : title);
    const QString shownText = Translated(text);
    if (printMessages_) {
        std::printf("[%s] %s\n", shownTitle.toUtf8().constData(), shownText.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    QWidget* owner = owner_ ? owner_.data() : QApplication::activeWindow();
    if (owner != nullptr && !owner->isVisible()) owner = nullptr;
    QMessageBox box(owner);
    box.setWindowTitle(shownTitle);
    box.setText(shownText);
    box.setIcon(style == Toolkit::kStyleCritical ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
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
