// A blinking caret repaints its box twice a second for as long as the box has
// the focus, the only thing that wakes an otherwise idle window between polls.
// As desktops do to save power, the caret stops blinking (and stays on) once
// nothing was typed or clicked for a while, and blinks again at the next key
// press, click or change of focus.
#pragma once

#include <QObject>
#include <QTimer>

namespace Ui {

class CaretBlinkTimeout : public QObject {
  public:
    static constexpr int kDefaultIdleMs = 10000;

    // Watches the application's input from now on; the system's blink time is
    // restored on destruction.
    explicit CaretBlinkTimeout(int idleMs = kDefaultIdleMs);
    ~CaretBlinkTimeout() override;
    CaretBlinkTimeout(const CaretBlinkTimeout&) = delete;
    CaretBlinkTimeout& operator=(const CaretBlinkTimeout&) = delete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Resume();

    int flashTimeMs_;  // the system's, 0 when it never blinks
    bool stopped_ = false;
    QTimer idle_;
};

}  // namespace Ui
