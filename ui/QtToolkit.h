// The toolkit services of the core, done with Qt: modal message boxes in the
// language chosen, the event pump that waits without spinning, and a
// monotonic millisecond tick.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "toolkit/Toolkit.h"

namespace Ui {

// The translation context of the message boxes' texts and titles.
inline constexpr const char* kMessageContext = "Ui::QtToolkit";

class QtToolkit : public Toolkit::Services {
  public:
    // A message box's text or title as shown: the core and the window pass
    // their Chinese texts, which are looked up in the translation of the
    // language chosen; a text without a translation is shown as it is.
    static QString Translated(std::string_view text);

    void MessageBox(std::string_view text, int style, std::string_view title) override;
    void ProcessEvents(std::uint32_t maxWaitMs) override;
    std::uint32_t TickCount() override;
    // The core's texts (cause sentences, tool tips, export headers) through
    // the same translation as its message boxes.
    std::string Translate(std::string_view source) override;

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

// Boxes and dialogs open only where no handler of the window holds the line
// below them. A box opened inside a handler's wait (a poll waiting for its
// answer) would hold that wait, and with it the monitoring, until the operator
// closed it, and the exchange would count the box's time as its own. Every box
// or dialog the window and its tool windows open goes through here: open runs
// now when the line is free, else it is held and runs from the event loop once
// the handler has ended (ReleaseHeldBoxes), unless context has gone by then.
void OpenOutsideWaits(QObject* context, std::function<void()> open);
// Whether a handler holds the line now (the window's runner tells); nullptr
// for nobody.
void SetLineHeld(std::function<bool()> held);
// A handler has ended: the boxes held meanwhile open in the next turn of the
// event loop.
void ReleaseHeldBoxes();

}  // namespace Ui
