// What the tool windows' files share: their texts' translation, the atomic
// write of an export and its failure box, the set-up of a tool window, and the
// box of a label whose text changes at every poll. For ui/ToolWindows.cpp,
// RecordExport.cpp, TrafficWindow.cpp and TrendWindow.cpp only.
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
#include <string>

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
