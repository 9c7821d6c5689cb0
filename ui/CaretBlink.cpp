#include "ui/CaretBlink.h"

#include <QApplication>
#include <QEvent>

namespace Ui {

CaretBlinkTimeout::CaretBlinkTimeout(int idleMs) : flashTimeMs_(QApplication::cursorFlashTime()) {
    if (flashTimeMs_ <= 0) return;  // the system's caret does not blink anyway
    idle_.setSingleShot(true);
    idle_.setTimerType(Qt::CoarseTimer);
    idle_.setInterval(idleMs);
    connect(&idle_, &QTimer::timeout, this, [this] {
        stopped_ = true;
        // A flash time of 0 leaves the caret on, steadily; line edits follow
        // the change at once.
        QApplication::setCursorFlashTime(0);
    });
    qApp->installEventFilter(this);
    idle_.start();
}

CaretBlinkTimeout::~CaretBlinkTimeout() {
    if (flashTimeMs_ <= 0) return;
    qApp->removeEventFilter(this);
    if (stopped_) QApplication::setCursorFlashTime(flashTimeMs_);
}

void CaretBlinkTimeout::Resume() {
    if (stopped_) {
        stopped_ = false;
        QApplication::setCursorFlashTime(flashTimeMs_);
    }
    idle_.start();
}

bool CaretBlinkTimeout::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::FocusIn:
        case QEvent::InputMethod:
            Resume();
            break;
        default:
            break;
    }
    return false;
}

}  // namespace Ui
