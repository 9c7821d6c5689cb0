// What the tool windows' files share: their texts' translation, the atomic
// write of an export and its failure box, the set-up of a tool window, the
// box of a label whose text changes at every poll, and the taking of the
// form's line for a run of a tool window of its own. For the tool windows'
// files in ui/ only.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/Widgets.h"

namespace Ui {

inline QString Q(const std::string& text) { return FromUtf8(text); }

// The tool windows' texts in the language chosen.
inline QString Tr(const char* source) {
    return QCoreApplication::translate("Ui::ToolWindows", source);
}

// The file a save dialog offers: in the home folder, the name pattern's %1
// (a source text, translated) filled with the time, "2026-12-25_10-16-07"
// (no colon, which Windows refuses in a name), so that one save does not
// offer to overwrite the one before.
QString StampedPath(const char* namePattern,
                    std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

// Writes content to path whole (or not at all); empty on success, else the message.
std::string Write(const QString& path, const std::string& content);

// The box of a failed save; nothing when why is empty.
void ReportFailure(QWidget* parent, const std::string& why);

class frmUser;

// The tool windows that take the form's port for a run on a line of their
// own; one holds it at a time.
enum class LineUser { Search, Batch, Bus };

// What a tool window says while it takes the form's line: its own texts, in
// its own translation.
struct TakeLineTexts {
    QWidget* window = nullptr;  // the question's parent
    QLabel* status = nullptr;   // where a refusal is said
    QString title;              // the question's title
    QString question;           // whether to close the form's port and stop its monitoring
    QString noPort;             // no port chosen in the form
    QString busy;               // the form's port still open, or a handler of the form under way
    // The other tool windows this one waits for, each with the refusal while
    // it holds the line.
    std::vector<std::pair<LineUser, QString>> heldBy;
    // Runs once no other tool window holds the line, before the question;
    // false stops there (it said why).
    std::function<bool()> beforeQuestion;
};

// The form's port for a run of a tool window: the port chosen in the form,
// once no other tool window holds the line and the form's own connection is
// closed (through Command3, as the operator would, after the question when
// it is open). Nothing when the window cannot have it now (it says why in
// status) or the operator said no.
std::optional<std::int16_t> TakeLineFromForm(frmUser& form, const TakeLineTexts& texts);

// Tool windows are windows of their own (no parent: they take no place among
// the form's children), made non-modal.
void MakeToolWindow(QWidget* window, const QString& title, QSize size);

// Holds a label whose text changes at every poll (the counters, the figures):
// a new text repaints the label, but lays the window out again only when it
// needs another height (a QLabel in a layout has the whole window laid out
// for every new text).
class SteadyBox final : public QWidget {
  public:
    SteadyBox(QLabel* label, QWidget* parent) : QWidget(parent), label_(label) {
        label->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(label->sizeHint().height());
    }
    QSize sizeHint() const override { return {label_->sizeHint().width(), height()}; }
    QSize minimumSizeHint() const override { return {0, height()}; }

  protected:
    bool event(QEvent* event) override {
        // A label without a layout above it asks its parent for a layout.
        if (event->type() == QEvent::LayoutRequest) Fit();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        label_->setGeometry(rect());
        Fit();
        QWidget::resizeEvent(event);
    }

  private:
    // Measures the label again only when its width or its number of lines
    // changed (measuring a selectable label lays out a whole text document).
    void Fit() {
        int lines = 1;
        if (label_->wordWrap()) {
            const QFontMetrics metrics = label_->fontMetrics();
            const QRect text = metrics.boundingRect(QRect(0, 0, std::max(1, width()), 1 << 20),
                                                    Qt::TextWordWrap, label_->text());
            lines = std::max(1, (text.height() + metrics.leading()) / metrics.lineSpacing());
        }
        if (lines == lines_ && width() == width_) return;
        lines_ = lines;
        width_ = width();
        const int needed = label_->hasHeightForWidth() ? label_->heightForWidth(width())
                                                       : label_->sizeHint().height();
        if (needed > 0 && needed != height()) setFixedHeight(needed);
    }
    QLabel* label_;
    int lines_ = 0;
    int width_ = -1;
};

}  // namespace Ui
