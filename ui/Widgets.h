// The window's own controls: the editable drop-down combo with its Click event,
// the round status lamp, the frame, the live reading, and the port box as the
// list the port probe fills.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>
#include <span>
#include <string_view>

#include "toolkit/Toolkit.h"

namespace Ui {

// An editable drop-down combo. Click is raised whenever an entry becomes
// selected: picked from the list (with the mouse or the arrow keys) or selected
// by code (Select). Typing is never a selection, not even of a text that names
// an entry: it leaves the box without one (index -1) but keeps the text, so the
// text can still be used as it stands.
class ComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit ComboBox(QWidget* parent);

    void AddItems(std::span<const std::string_view> texts);

    // Selects entry index and raises Click. An index that names no entry (a
    // value read from the transmitter that has no meaning in this list) leaves
    // the box without a selection and with an empty text; no Click.
    void Select(int index);

    // No selection, the given text: the state of a box before anything was picked.
    void SetTextWithoutSelection(const QString& text);

  signals:
    void Click();

  private:
    void OnTextEdited(const QString& text);
};

// The status lamp: a circle inscribed in its box, centred, filled opaque.
class Shape : public QWidget {
    Q_OBJECT
  public:
    explicit Shape(QWidget* parent);
    void SetFillColor(const QColor& color);
    QColor FillColor() const { return fill_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
};

// A frame in the classic look: the caption takes the frame's first text line,
// near the left, and the border's top runs through the middle of that line,
// broken where the caption stands. Controls placed below the first line are
// thus clear of both, as the window's layout expects.
class Frame : public QGroupBox {
    Q_OBJECT
  public:
    Frame(const QString& caption, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The live reading. It is shown in its designed font whenever the text fits
// the label; a text that does not (a stand-in face with wider digits, or a
// reading with many digits) is first narrowed, down to a limit, and then set
// smaller, until all of it fits, so no sign or leading digit is ever cut.
// The text sits at the label's top; where a face's glyphs would reach below
// the label (a face with a tall line, such as Noto Sans CJK), it is raised
// just enough, and set smaller only if its glyphs are taller than the label.
// This class's setText picks the font at once; text set through a QLabel
// pointer gets its font when it is painted. The designed font is set with
// SetDesignedFont, not setFont.
class ReadingLabel : public QLabel {
    Q_OBJECT
  public:
    ReadingLabel(const QString& text, QWidget* parent);

    void SetDesignedFont(const QFont& font);
    const QFont& DesignedFont() const { return designed_; }
    void setText(const QString& text);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void FitFont();
    QFont designed_;
    // Glyphs whose ink the placement always allows for (the first text's and
    // the digits), so that readings keep one baseline.
    QString steady_;
    int raise_ = 0;  // pixels the text is drawn above the label's top
    // What the last fit was made for: the same text, fonts and room need none
    // (a new reading is fitted when it is set, and painted without a second fit).
    struct Fitted {
        QString text;
        QFont designed;
        QFont shown;
        QRect contents;
        int dpi = 0;
        bool operator==(const Fitted&) const = default;
    };
    Fitted fitted_;
};

// Sets a label's font smaller, where need be, until the font's line fits the
// label's height: a stand-in face with a taller line than 宋体's would
// otherwise lose the foot of its text.
void FitLineHeight(QLabel& label);

// The port box as the list the port probe fills; each entry gets a tool tip
// that says which device the port number stands for, and keeps that device
// (kPortDetailRole) for the drop-down, which shows it after the port's name
// (ShowPortDetails). The entry's own text stays the name, "COM3".
class PortListAdapter final : public Toolkit::ListControl {
  public:
    explicit PortListAdapter(ComboBox& box) : box_(box) {}
    static constexpr int kPortDetailRole = Qt::UserRole + 2;
    void InsertItem(int position, std::string_view text) override;
    void SelectItem(int position) override;

  private:
    ComboBox& box_;
};

// The port box's drop-down shows each entry as its name and its device:
// "COM3  /dev/ttyUSB0 (USB-Serial Controller)", as wide as its longest entry.
// Call again after the list changed.
void ShowPortDetails(ComboBox& box);

QString FromUtf8(std::string_view text);

}  // namespace Ui
