// The toolkit services of the core, done with Qt: modal message boxes, the event
// pump that waits without spinning, and a monotonic millisecond tick.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string_view>

#include "serial/Toolkit.h"

namespace Ui {

class QtToolkit : public Toolkit::Services {
  public:
    void MessageBox(std::string_view text, int style, std::string_view title) override;
    void ProcessEvents(std::uint32_t maxWaitMs) override;
    std::uint32_t TickCount() override;

    // Writes each message as one line "[title] text" to stdout instead of showing
    // a box (for scripted runs of the program, which no one can click through).
    void SetPrintMessages(bool print) { printMessages_ = print; }

    // The window the message boxes belong to: they are centred over it (over
    // the active window when none is set, over the screen when there is none).
    void SetOwner(QWidget* window) { owner_ = window; }

  private:
    bool printMessages_ = false;
    QPointer<QWidget> owner_;
};

}  // namespace Ui
