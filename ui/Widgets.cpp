#include "ui/Widgets.h"

#include <qdrawutil.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "serial/PortNames.h"

namespace Ui {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// QComboBox gives an editable box's line edit a completer of its own, unless
// it has one: a filtering model over the box's list, a good part of making
// the box, which this box would drop at once. Each box's line edit is lent
// this one, idle, and it is taken away again.
QCompleter* LentCompleter() {
    static QPointer<QCompleter> lent;
    if (lent == nullptr) lent = new QCompleter(QCoreApplication::instance());
    return lent;
}

}  // namespace

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    // Editable as setEditable(true) makes a box, step by step, but without the
    // completer: the list's scroll bar of a popup-style list, the line edit,
    // then the editable box's delegate and the popup's margins, which the box
    // sets again at a change of style.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    if (style()->styleHint(QStyle::SH_ComboBox_Popup, &option, this))
        view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* edit = new QLineEdit(this);
    edit->setPalette(palette());
    edit->setCompleter(LentCompleter());
    setLineEdit(edit);
    // No inline completion: the operator's typed text stays exactly as typed.
    setCompleter(nullptr);
    QEvent styleChange(QEvent::StyleChange);
    QComboBox::changeEvent(&styleChange);
    if (!testAttribute(Qt::WA_Resized)) adjustSize();
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, [this](int) { emit Click(); });
    connect(lineEdit(), &QLineEdit::textEdited, this, &ComboBox::OnTextEdited);
    // When the typing ends (Return, focus leaving), QComboBox itself would look
    // the text up and select the entry it names: typing is no pick, so the box
    // does not listen to the end of an edit.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
}

void ComboBox::AddItems(std::span<const std::string_view> texts) {
    // One insertion of them all: the list and its view hear of it once.
    QStringList items;
    items.reserve(static_cast<qsizetype>(texts.size()));
    for (std::string_view text : texts) items << FromUtf8(text);
    addItems(items);
}

void ComboBox::Select(int index) {
    if (index < 0 || index >= count()) {
        setCurrentIndex(-1);
        clearEditText();
        return;
    }
    setCurrentIndex(index);
    emit Click();
}

void ComboBox::SetTextWithoutSelection(const QString& text) {
    setCurrentIndex(-1);
    setEditText(text);
}

void ComboBox::OnTextEdited(const QString& text) {
    if (currentIndex() != -1) {
        // Typing leaves the entry: no selection, but the typed text stays.
        const int cursor = lineEdit()->cursorPosition();
        setCurrentIndex(-1);
        setEditText(text);
        lineEdit()->setCursorPosition(cursor);
    }
}

Shape::Shape(QWidget* parent) : QWidget(parent) {}

void Shape::SetFillColor(const QColor& color) {
    // Every good poll sets green again; only a change of colour repaints.
    if (color == fill_) return;
    fill_ = color;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int diameter = std::min(width(), height()) - 1;
    const QRectF circle((width() - 1 - diameter) / 2.0, (height() - 1 - diameter) / 2.0, diameter,
                        diameter);
    painter.setPen(QPen(QColor(64, 64, 64), 1));
    painter.setBrush(fill_);
    painter.drawEllipse(circle.translated(0.5, 0.5));
}

Frame::Frame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

void Frame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = metrics.height();
    // The caption: indented by half a line, with a little room on either side
    // where the border line stops.
    const int pad = std::max(1, lineHeight / 8);
    const QRect caption(lineHeight / 2, 0, metrics.horizontalAdvance(title()) + 2 * pad,
                        lineHeight);
    // An etched line, as classic frames have; drawn here rather than by the
    // style, since some styles move the line down below the caption.
    if (!title().isEmpty()) painter.setClipRegion(QRegion(rect()) - QRegion(caption));
    qDrawShadeRect(&painter, rect().adjusted(0, lineHeight / 2, 0, 0), palette(), true, 1, 0);
    if (title().isEmpty()) return;
    painter.setClipping(false);
    style()->drawItemText(&painter, caption.adjusted(pad, 0, -pad, 0),
                          Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), title(),
                          QPalette::WindowText);
}

namespace {

// How far a reading may be narrowed before it is set smaller instead, in
// percent of the designed width.
constexpr int kNarrowestStretch = 75;

}  // namespace

ReadingLabel::ReadingLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent), designed_(font()), steady_(text + QStringLiteral("0123456789-.")) {}

void ReadingLabel::SetDesignedFont(const QFont& font) {
    designed_ = font;
    FitFont();
}

void ReadingLabel::setText(const QString& text) {
    QLabel::setText(text);
    FitFont();
}

void ReadingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    FitFont();
}

void ReadingLabel::paintEvent(QPaintEvent* event) {
    // Text set past this class's setText (through a QLabel pointer) is fitted
    // here, before it is drawn.
    FitFont();
    if (raise_ == 0) {
        QLabel::paintEvent(event);
        return;
    }
    // As QLabel draws plain text, from a place raised above the label's top;
    // the text is clipped to the label's contents only, as it is there.
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect().adjusted(0, -raise_, 0, 0),
                          static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), text(), foregroundRole());
}

void ReadingLabel::FitFont() {
    const QString shown = text();
    const QRect contents = contentsRect();
    const Fitted now{shown, designed_, QLabel::font(), contents, logicalDpiY()};
    if (now == fitted_) return;
    const qreal room = contents.width();
    auto width = [&](const QFont& font) {
        return QFontMetricsF(font, this).horizontalAdvance(shown);
    };
    // The ink of the text and of the steady glyphs, from the baseline; a pixel
    // is kept clear above and below it, for the glyphs' smoothed edges.
    const QString glyphs = shown + steady_;
    auto ink = [&](const QFont& font) {
        return QFontMetricsF(font, this).tightBoundingRect(glyphs);
    };
    auto tooTall = [&](const QFont& font) {
        return std::ceil(ink(font).height()) + 2 > contents.height();
    };
    QFont font = designed_;
    qreal needed = width(font);
    if (needed > room && needed > 0) {
        // Narrower first, which keeps the designed height: a first guess from
        // the widths, then a step at a time, as the face's rounding decides.
        int stretch = std::clamp(static_cast<int>(100 * room / needed), kNarrowestStretch, 99);
        font.setStretch(stretch);
        while ((needed = width(font)) > room && stretch > kNarrowestStretch)
            font.setStretch(--stretch);
    }
    if (needed > room || tooTall(font)) {
        // Then smaller, in steps of a quarter point (or a pixel for a font
        // sized in pixels).
        const bool points = designed_.pointSizeF() > 0;
        qreal size = points ? designed_.pointSizeF() : designed_.pixelSize();
        const qreal step = points ? 0.25 : 1.0;
        if (needed > room) size = std::floor(size * room / needed / step) * step;
        while ((needed > room || tooTall(font)) && size > step) {
            if (points) {
                font.setPointSizeF(size);
            } else {
                font.setPixelSize(static_cast<int>(size));
            }
            needed = width(font);
            size -= step;
        }
    }
    if (font != QLabel::font()) QLabel::setFont(font);

    // At the top as designed, unless the glyphs' feet would pass the bottom.
    // The baseline lies as far down as the tallest face the line uses (glyphs
    // a face lacks come from another one) reaches above it.
    QTextLayout layout(shown, font, this);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(std::numeric_limits<qreal>::max() / 4);
    const qreal ascent = line.ascent();
    layout.endLayout();
    const QRectF glyphInk = ink(font);
    const int below =
        static_cast<int>(std::ceil(ascent + glyphInk.bottom())) + 1 - contents.height();
    const int above = static_cast<int>(std::floor(ascent + glyphInk.top())) - 1;
    const int raise = std::max(0, std::min(below, above));
    if (raise != raise_) {
        raise_ = raise;
        update();
    }
    fitted_ = {shown, designed_, QLabel::font(), contents, logicalDpiY()};
}

void FitLineHeight(QLabel& label) {
    QFont font = label.font();
    const int room = label.contentsRect().height();
    auto tall = [&] { return std::ceil(QFontMetricsF(font, &label).height()) > room; };
    if (!tall()) return;
    if (font.pointSizeF() > 0) {
        for (qreal size = font.pointSizeF() - 0.25; tall() && size > 0; size -= 0.25)
            font.setPointSizeF(size);
    } else {
        for (int size = font.pixelSize() - 1; tall() && size > 0; --size) font.setPixelSize(size);
    }
    label.setFont(font);
}

void PortListAdapter::InsertItem(int position, std::string_view text) {
    const QString entry = FromUtf8(text);
    box_.insertItem(position, entry);
    const std::int32_t number = SerialPort::PortNumberFromText(text);
    const QString description = FromUtf8(SerialPort::DeviceDescription(number));
    box_.setItemData(position, description, Qt::ToolTipRole);
    // The description without the name it starts with ("COM3 → ").
    const QString lead = entry + QStringLiteral(" → ");
    const QString detail =
        description.startsWith(lead) ? description.mid(lead.size()) : description;
    box_.setItemData(position, detail, kPortDetailRole);
    // A screen reader says what the drop-down shows.
    if (!detail.isEmpty())
        box_.setItemData(position, entry + QStringLiteral("  ") + detail, Qt::AccessibleTextRole);
}

void PortListAdapter::SelectItem(int position) { box_.Select(position); }

namespace {

// A drop-down entry of the port box: its name, two blanks, its device.
class PortEntryDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString detail = index.data(PortListAdapter::kPortDetailRole).toString();
        if (!detail.isEmpty()) option->text += QStringLiteral("  ") + detail;
    }
};

}  // namespace

void ShowPortDetails(ComboBox& box) {
    QAbstractItemView* view = box.view();
    if (dynamic_cast<PortEntryDelegate*>(box.itemDelegate()) == nullptr)
        box.setItemDelegate(new PortEntryDelegate(&box));
    // The popup is as wide as the box unless told otherwise: wide enough for
    // the longest entry with its device, so nothing of it is cut.
    const int frame = 2 * view->frameWidth();
    const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    view->setMinimumWidth(box.count() > 0 ? view->sizeHintForColumn(0) + frame + scrollBar : 0);
}

}  // namespace Ui
