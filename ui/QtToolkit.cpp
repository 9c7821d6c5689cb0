#include "ui/QtToolkit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <cstdio>

namespace Ui {
namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void QtToolkit::MessageBox(std::string_view text, int style, std::string_view title) {
    const std::string_view shown = title.empty() ? Toolkit::kApplicationTitle : title;
    if (printMessages_) {
        std::printf("[%.*s] %.*s\n", static_cast<int>(shown.size()), shown.data(),
                    static_cast<int>(text.size()), text.data());
        std::fflush(stdout);
        return;
    }
    QWidget* owner = owner_ ? owner_.data() : QApplication::activeWindow();
    if (owner != nullptr && !owner->isVisible()) owner = nullptr;
    QMessageBox box(owner);
    box.setWindowTitle(FromUtf8(shown));
    box.setText(FromUtf8(text));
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
