#include "ui/TrafficWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "modbus/TrafficTexts.h"
#include "ui/QtToolkit.h"
#include "ui/ToolWindowCommon.h"

namespace Ui {
namespace {

// Several exchanges close together cost one refresh: a refresh comes at the
// end of the event loop's pass that brought the exchange (with the poll's own
// paints), or this long after the one before, whichever is later.
constexpr int kRefreshDelayMs = 200;

QString Milliseconds(std::chrono::microseconds duration) {
    return QString::number(static_cast<double>(duration.count()) / 1000.0, 'f', 1);
}

// The traffic table's scroll bar. Every new row changes its range, and
// QScrollBar repaints the whole bar for each change (with the Fusion style's
// gradients, the costliest paint of a poll); this one repaints only where its
// handle was and is, and nothing when the handle stays where it was.
class RowsScrollBar final : public QScrollBar {
  public:
    explicit RowsScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

  protected:
    void sliderChange(SliderChange change) override {
        const Look now = Current();
        const bool handleOnly = (change == SliderRangeChange || change == SliderValueChange) &&
                                now.handle.isValid() && shown_.handle.isValid() &&
                                !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
        if (!handleOnly) {
            shown_ = now;
            QScrollBar::sliderChange(change);
            return;
        }
        QRegion changed;
        if (now.handle != shown_.handle) changed += Moved(shown_.handle, now.handle);
        // At either end a style may show that arrow disabled.
        if (now.atMinimum != shown_.atMinimum || now.atMaximum != shown_.atMaximum)
            changed += now.arrows;
        if (!changed.isEmpty()) update(changed);
        shown_ = now;
    }
    void paintEvent(QPaintEvent* event) override {
        shown_ = Current();
        QScrollBar::paintEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QScrollBar::resizeEvent(event);
        shown_ = Look();  // repainted whole, as after any other change
    }

  private:
    // Where the handle's move or new length changes the picture. The Fusion
    // style draws a vertical handle alike all along its length, so only the
    // strips about its ends change; other styles repaint both places whole.
    QRegion Moved(const QRect& was, const QRect& now) const {
        if (orientation() != Qt::Vertical ||
            style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            return QRegion(was.united(now));
        constexpr int kEdge = 3;  // the handle's outline and rounded ends
        const auto strip = [&](int from, int to) {
            return QRect(0, std::min(from, to) - kEdge, width(),
                         std::abs(from - to) + 2 * kEdge + 1);
        };
        return QRegion(strip(was.top(), now.top())) + strip(was.bottom(), now.bottom());
    }

    struct Look {
        QRect handle;
        QRegion arrows;
        bool atMinimum = false;
        bool atMaximum = false;
    };
    Look Current() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const auto rect = [&](QStyle::SubControl part) {
            return style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
        };
        return {rect(QStyle::SC_ScrollBarSlider),
                QRegion(rect(QStyle::SC_ScrollBarAddLine)) + rect(QStyle::SC_ScrollBarSubLine),
                value() == minimum(), value() == maximum()};
    }
    Look shown_;
};

// The table's cells, drawn as the style draws an item's text (background,
// colour, margins, elision, focus), with the text laid out once: the style
// lays each cell's text out four times (its size for three parts of the
// item, then the drawing), the costliest part of a new row's paint.
class CellDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget* widget = item.widget;
        const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        if (!item.icon.isNull() || (item.features & QStyleOptionViewItem::HasCheckIndicator)) {
            style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
            return;
        }
        painter->save();
        painter->setClipRect(item.rect);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
        QPalette::ColorGroup group =
            item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(item.state & QStyle::State_Active))
            group = QPalette::Inactive;
        if (!item.text.isEmpty()) {
            painter->setPen(item.palette.color(group, item.state & QStyle::State_Selected
                                                          ? QPalette::HighlightedText
                                                          : QPalette::Text));
            const int margin =
                style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
            const QRect area = item.rect.adjusted(margin, 0, -margin, 0);
            QTextOption text;
            text.setWrapMode(QTextOption::NoWrap);
            text.setTextDirection(item.direction);
            text.setAlignment(QStyle::visualAlignment(item.direction, item.displayAlignment));
            QTextLayout layout(item.text, item.font);
            layout.setTextOption(text);
            layout.setCacheEnabled(true);  // else drawing shapes the text again
            QTextLine line = LayOut(layout, area.width());
            if (line.naturalTextWidth() > area.width()) {
                layout.setText(
                    item.fontMetrics.elidedText(item.text, item.textElideMode, area.width()));
                line = LayOut(layout, area.width());
            }
            const QRect bounds = QStyle::alignedRect(
                item.direction, item.displayAlignment & Qt::AlignVertical_Mask,
                QSize(area.width(), static_cast<int>(std::ceil(line.height()))), area);
            layout.draw(painter, bounds.topLeft());
        }
        if (item.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(item);
            focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &item, widget);
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
            focus.backgroundColor =
                item.palette.color(group, item.state & QStyle::State_Selected ? QPalette::Highlight
                                                                              : QPalette::Window);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
        painter->restore();
    }

  private:
    static QTextLine LayOut(QTextLayout& layout, int width) {
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(std::max(0, width));
        layout.endLayout();
        return line;
    }
};

// The traffic table. QTableView repaints its whole viewport whenever the row
// count changes; here rows appended at the bottom repaint only themselves,
// and the rest of the picture is moved (a scroll) by the rows the ring drops
// at the top and by the change of offset, so that a poll costs one row's
// painting. Any other change is laid out and repainted as usual.
class TrafficTable final : public QTableView {
  public:
    explicit TrafficTable(QWidget* parent) : QTableView(parent) {}

    void doItemsLayout() override {
        const bool cheap = model() != nullptr && !other_ && (appendedFrom_ >= 0 || removedTop_ > 0);
        const int appendedFrom = appendedFrom_;
        const int removedTop = removedTop_;
        appendedFrom_ = -1;
        removedTop_ = 0;
        other_ = false;
        if (!cheap) {
            QTableView::doItemsLayout();
            return;
        }
        if (!verticalHeader()->updatesEnabled()) verticalHeader()->setUpdatesEnabled(true);
        const int value = verticalScrollBar()->value();
        const int offset = verticalHeader()->offset();
        updateGeometries();
        if (verticalScrollBar()->value() != value) {
            // Clamped by the smaller range: the view has scrolled already.
            viewport()->update();
            return;
        }
        // The picture moves by the rows dropped above it and by the change of
        // the offset the new range brings (at the bottom the last row is
        // aligned with the view's bottom, elsewhere a row with its top).
        const int moved = offset - verticalHeader()->offset() -
                          removedTop * verticalHeader()->defaultSectionSize();
        if (moved != 0) viewport()->scroll(0, moved);
        const int last = model()->rowCount() - 1;
        if (appendedFrom >= 0 && appendedFrom <= last) {
            const int top = rowViewportPosition(appendedFrom);
            const int bottom = rowViewportPosition(last) + rowHeight(last);
            if (top < viewport()->height() && bottom > 0)
                viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
        }
    }

    // Shows the newest row: the rows appended laid out (as above), then the
    // scroll to the end, without the second pass over the geometry that
    // QAbstractItemView::scrollToBottom makes after a pending layout.
    void FollowNewest() {
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }

  protected:
    // Shown at its newest row, the table stays there when its height changes
    // (the counters above it on another line, the window resized): QTableView
    // keeps the value, and the new range would leave the newest rows below.
    void resizeEvent(QResizeEvent* event) override {
        QScrollBar* bar = verticalScrollBar();
        const bool atEnd = bar->value() == bar->maximum();
        QTableView::resizeEvent(event);
        if (atEnd && bar->value() != bar->maximum()) bar->setValue(bar->maximum());
    }
    void rowsInserted(const QModelIndex& parent, int start, int end) override {
        if (!parent.isValid() && end == model()->rowCount() - 1)
            appendedFrom_ = appendedFrom_ >= 0 ? std::min(appendedFrom_, start) : start;
        else
            other_ = true;
        QTableView::rowsInserted(parent, start, end);
    }
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override {
        if (!parent.isValid() && start == 0) {
            removedTop_ += end + 1;
            if (appendedFrom_ >= 0) appendedFrom_ = std::max(0, appendedFrom_ - (end + 1));
        } else {
            other_ = true;
        }
        QTableView::rowsAboutToBeRemoved(parent, start, end);
    }
    void reset() override {
        other_ = true;
        QTableView::reset();
    }

  private:
    int appendedFrom_ = -1;  // first row appended since the last layout
    int removedTop_ = 0;     // rows dropped at the top since then
    bool other_ = false;     // any other change: lay out and repaint everything
};

}  // namespace

namespace {

// What a screen reader is told of the counters: a static text, as the label
// they were, its name the text.
class CountersAccessible final : public QAccessibleWidget {
  public:
    explicit CountersAccessible(CountersText* counters)
        : QAccessibleWidget(counters, QAccessible::StaticText) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return static_cast<const CountersText*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* CountersAccessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String(CountersText::staticMetaObject.className()))
        if (auto* counters = qobject_cast<CountersText*>(object))
            return new CountersAccessible(counters);
    return nullptr;
}

}  // namespace

CountersText::CountersText(QWidget* parent) : QWidget(parent) {
    static const bool accessible = [] {
        QAccessible::installFactory(CountersAccessibleFactory);
        return true;
    }();
    (void)accessible;
    // Opaque, so the window behind it is not painted with it.
    setAutoFillBackground(true);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    // Its height is the one its width needs: a fixed policy would hold the
    // box to the height of one line (the layout's item is clamped to the size
    // hint), its second line cut off where the text wraps.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    // The glyphs kept with the lines, for the paints and the figures' places
    // (else each of them shapes the text again).
    for (QTextLayout* layout : {layout_.get(), previous_.get()}) {
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
    }
    Relayout();
}

namespace {

// Lays the lines of layout out at width; their height.
int LayOutLines(QTextLayout& layout, int width) {
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(y));
}

}  // namespace

void CountersText::setText(const QString& text) {
    if (text == text_) return;
    const bool selected = anchor_ != position_;
    const bool laidOut = laidWidth_ == width();
    const QString before = text_;
    std::swap(layout_, previous_);
    text_ = text;
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    // A new text ends the selection, unless the mouse is selecting still.
    if (selecting_) {
        anchor_ = std::min<int>(anchor_, static_cast<int>(text_.size()));
        position_ = std::min<int>(position_, static_cast<int>(text_.size()));
    } else {
        anchor_ = position_ = 0;
    }
    laidWidth_ = -1;
    Relayout();
    if (laidOut && !selected && anchor_ == position_)
        update(Changed(before));
    else
        update();
}

QRegion CountersText::Changed(const QString& before) const {
    const QTextLayout& was = *previous_;
    const QTextLayout& now = *layout_;
    if (was.lineCount() != now.lineCount() || layoutDirection() != Qt::LeftToRight) return rect();
    // A glyph may reach a little past its advance (and kerning moves it).
    const int slack = std::max(2, fontMetrics().height() / 4);
    const auto band = [&](const QTextLine& line, qreal from, qreal to) {
        const int top = static_cast<int>(std::floor(line.y()));
        const int bottom = static_cast<int>(std::ceil(line.y() + line.height()));
        const int left = static_cast<int>(std::floor(from)) - slack;
        return QRect(left, top, static_cast<int>(std::ceil(to)) + slack - left, bottom - top);
    };
    QRegion changed;
    for (int i = 0; i < now.lineCount(); ++i) {
        const QTextLine a = was.lineAt(i);
        const QTextLine b = now.lineAt(i);
        if (a.textStart() != b.textStart() || a.y() != b.y() || a.height() != b.height())
            return changed + QRect(0, static_cast<int>(std::floor(std::min(a.y(), b.y()))), width(),
                                   height());  // this line and those below
        const int start = b.textStart();
        const int end = start + std::min(a.textLength(), b.textLength());
        const bool sameLength = a.textLength() == b.textLength();
        for (int at = start; at < end || (!sameLength && at == end);) {
            if (at < end && before[at] == text_[at]) {
                ++at;
                continue;
            }
            int to = at;
            while (to < end && before[to] != text_[to]) ++to;
            if (!sameLength || a.cursorToX(to) != b.cursorToX(to)) {
                // What follows moved: the rest of the line, and any line below
                // when the lines' lengths changed.
                changed += band(b, std::min(a.cursorToX(at), b.cursorToX(at)), width());
                if (!sameLength)
                    return changed + QRect(0, static_cast<int>(std::ceil(b.y() + b.height())),
                                           width(), height());
                break;
            }
            changed += band(b, std::min(a.cursorToX(at), b.cursorToX(at)),
                            std::max(a.cursorToX(to), b.cursorToX(to)));
            at = to;
        }
    }
    return changed & rect();
}

void CountersText::Relayout() {
    if (laidWidth_ == width()) return;
    laidWidth_ = width();
    layout_->setText(text_);
    layout_->setFont(font());
    QTextOption option = layout_->textOption();
    option.setTextDirection(layoutDirection());
    layout_->setTextOption(option);
    LayOutLines(*layout_, width());
    const int lines = std::max(1, layout_->lineCount());
    if (lines != lines_) {
        lines_ = lines;
        updateGeometry();
    }
}

int CountersText::heightForWidth(int width) const {
    if (width == laidWidth_ && layout_->lineCount() > 0) {
        const QTextLine last = layout_->lineAt(layout_->lineCount() - 1);
        return static_cast<int>(std::ceil(last.y() + last.height()));
    }
    QTextLayout layout(text_, font());
    layout.setTextOption(layout_->textOption());
    return std::max(fontMetrics().height(), LayOutLines(layout, width));
}

QSize CountersText::sizeHint() const {
    const int width = fontMetrics().horizontalAdvance(text_);
    return {width, heightForWidth(width)};
}

QSize CountersText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void CountersText::resizeEvent(QResizeEvent* event) {
    Relayout();
    QWidget::resizeEvent(event);
}

void CountersText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        laidWidth_ = -1;
        lines_ = 0;  // its height again
        Relayout();
        update();
    }
    QWidget::changeEvent(event);
}

void CountersText::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    QList<QTextLayout::FormatRange> selections;
    if (anchor_ != position_) {
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QTextLayout::FormatRange selection;
        selection.start = std::min(anchor_, position_);
        selection.length = std::abs(anchor_ - position_);
        selection.format.setBackground(palette().brush(group, QPalette::Highlight));
        selection.format.setForeground(palette().brush(group, QPalette::HighlightedText));
        selections.append(selection);
    }
    layout_->draw(&painter, QPointF(0, 0), selections, event->region().boundingRect());
}

int CountersText::PositionAt(const QPoint& point) const {
    const int count = layout_->lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout_->lineAt(i);
        if (point.y() < line.y() + line.height() || i == count - 1)
            return line.xToCursor(point.x());
    }
    return 0;
}

void CountersText::Select(int anchor, int position) {
    if (anchor == anchor_ && position == position_) return;
    anchor_ = anchor;
    position_ = position;
    update();
}

QString CountersText::selectedText() const {
    return text_.mid(std::min(anchor_, position_), std::abs(anchor_ - position_));
}

void CountersText::Copy() const {
    if (anchor_ != position_) QApplication::clipboard()->setText(selectedText());
}

void CountersText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const int at = PositionAt(event->position().toPoint());
    selecting_ = true;
    Select(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
}

void CountersText::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return QWidget::mouseMoveEvent(event);
    Select(anchor_, PositionAt(event->position().toPoint()));
}

void CountersText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) return QWidget::mouseReleaseEvent(event);
    selecting_ = false;
    // As a selectable label does, where the system has a selection of its own (X11).
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard->supportsSelection() && anchor_ != position_)
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void CountersText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // The word under the pointer.
    const int at = PositionAt(event->position().toPoint());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text_);
    words.setPosition(at);
    const int start =
        words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            ? at
            : static_cast<int>(std::max<qsizetype>(0, words.toPreviousBoundary()));
    words.setPosition(start);
    const qsizetype end = words.toNextBoundary();
    selecting_ = true;
    Select(start, end < 0 ? static_cast<int>(text_.size()) : static_cast<int>(end));
}

void CountersText::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        Copy();
    } else if (event == QKeySequence::SelectAll) {
        Select(0, static_cast<int>(text_.size()));
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CountersText::contextMenuEvent(QContextMenuEvent* event) {
    // A selectable label's menu, in Qt's own words (its translation carries
    // them). A popup, not a menu's own event loop: it holds no wait open.
    static const char* const kContext = "QWidgetTextControl";
    const auto shortcut = [](QKeySequence::StandardKey key) {
        return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
    };
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QCoreApplication::translate(kContext, "&Copy") +
                                    shortcut(QKeySequence::Copy));
    copy->setEnabled(anchor_ != position_);
    connect(copy, &QAction::triggered, this, [this] { Copy(); });
    menu->addSeparator();
    QAction* all = menu->addAction(QCoreApplication::translate(kContext, "Select All") +
                                   shortcut(QKeySequence::SelectAll));
    all->setEnabled(!text_.isEmpty());
    connect(all, &QAction::triggered, this, [this] { Select(0, static_cast<int>(text_.size())); });
    menu->popup(event->globalPos());
}

TrafficModel::TrafficModel(QObject* parent) : QAbstractTableModel(parent) { Refresh(); }

int TrafficModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(paused_ ? frozen_.size() : sequences_.size());
}

int TrafficModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const Modbus::TrafficEntry& TrafficModel::Record(int row) const {
    static const Modbus::TrafficEntry kGone{};
    const auto at = static_cast<std::size_t>(row);
    if (paused_) return at < frozen_.size() ? frozen_[at] : kGone;
    if (at >= sequences_.size()) return kGone;
    const Modbus::TrafficEntry* record = Modbus::WindowTraffic().Find(sequences_[at]);
    return record != nullptr ? *record : kGone;
}

void TrafficModel::Reread() {
    const Modbus::TrafficLog& log = Modbus::WindowTraffic();
    sequences_.clear();
    for (const std::size_t index : log.Select(failuresOnly_))
        sequences_.push_back(log.At(index).sequence);
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Modbus::TrafficEntry& r = Record(index.row());
    if (r.sequence == 0) return {};  // dropped from the ring since the last refresh
    if (role == Qt::ForegroundRole && !r.ok() && index.column() == Cause) return QColor(192, 0, 0);
    if (role == Qt::TextAlignmentRole && (index.column() == Slave || index.column() == Duration))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // A cell too narrow for its text shows it whole as a tool tip.
    if (role == Qt::ToolTipRole) return data(index, Qt::DisplayRole);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Time:
            return Q(Modbus::LocalTimeText(r.time));
        case Origin:
            return Q(Modbus::OriginText(r.origin));
        case Line:
            return Q(Modbus::LineText(r));
        case Slave:
            return static_cast<int>(r.slave);
        case Function:
            return QStringLiteral("%1").arg(r.function, 2, 16, QLatin1Char('0')).toUpper();
        case Request:
            return Q(Modbus::HexText(r.request));
        case Response:
            return Q(Modbus::HexText(r.response));
        case Duration:
            return Milliseconds(r.duration);
        case Cause:
            return Q(Modbus::CauseText(r));
        default:
            return {};
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    static const char* const kHeaders[] = {QT_TRANSLATE_NOOP("Ui::ToolWindows", "时间"),
                                           QT_TRANSLATE_NOOP("Ui::ToolWindows", "来源"),
                                           QT_TRANSLATE_NOOP("Ui::ToolWindows", "线路"),
                                           QT_TRANSLATE_NOOP("Ui::ToolWindows", "地址"),
                                           QT_TRANSLATE_NOOP("Ui::ToolWindows", "功能码"),
                                           QT_TRANSLATE_NOOP("Ui::ToolWindows", "请求"),
                                           QT_TRANSLATE_NOOP("Ui::ToolWindows", "应答"),
                                           QT_TRANSLATE_NOOP("Ui::ToolWindows", "耗时(ms)"),
                                           QT_TRANSLATE_NOOP("Ui::ToolWindows", "结果")};
    if (section < 0 || section >= ColumnCount) return {};
    return QCoreApplication::translate("Ui::ToolWindows", kHeaders[section]);
}

void TrafficModel::Refresh() {
    if (paused_) return;
    const Modbus::TrafficLog& log = Modbus::WindowTraffic();
    const Modbus::TrafficEntry* newest = log.Last();
    // After a clear the numbers start again: everything is new.
    if (!sequences_.empty() && (newest == nullptr || newest->sequence < sequences_.back())) {
        beginResetModel();
        Reread();
        endResetModel();
        return;
    }
    // Rows whose records the ring has dropped leave at the top, new records
    // come in at the bottom: the view repaints those rows only.
    std::size_t gone = 0;
    while (gone < sequences_.size() && log.Find(sequences_[gone]) == nullptr) ++gone;
    if (gone > 0) {
        beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
        sequences_.erase(sequences_.begin(),
                         sequences_.begin() + static_cast<std::ptrdiff_t>(gone));
        endRemoveRows();
    }
    std::vector<std::uint64_t> added;
    const std::uint64_t after = sequences_.empty() ? 0 : sequences_.back();
    for (std::size_t i = log.Size(); i > 0; --i) {
        const Modbus::TrafficEntry& r = log.At(i - 1);
        if (r.sequence <= after) break;
        if (!failuresOnly_ || !r.ok()) added.push_back(r.sequence);
    }
    if (added.empty()) return;
    const int first = static_cast<int>(sequences_.size());
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    sequences_.insert(sequences_.end(), added.rbegin(), added.rend());
    endInsertRows();
}

void TrafficModel::SetFailuresOnly(bool on) {
    if (on == failuresOnly_) return;
    failuresOnly_ = on;
    beginResetModel();
    if (paused_) {
        // The frozen rows are filtered in place; unfiltered again on resume.
        if (on) std::erase_if(frozen_, [](const Modbus::TrafficEntry& r) { return r.ok(); });
    } else {
        Reread();
    }
    endResetModel();
}

void TrafficModel::SetPaused(bool paused) {
    if (paused == paused_) return;
    if (paused) {
        // A copy: the ring goes on dropping its oldest records meanwhile.
        std::vector<Modbus::TrafficEntry> copy;
        copy.reserve(sequences_.size());
        for (int row = 0; row < rowCount(); ++row)
            if (Record(row).sequence != 0) copy.push_back(Record(row));
        beginResetModel();
        frozen_ = std::move(copy);
        paused_ = true;
        endResetModel();
    } else {
        beginResetModel();
        frozen_.clear();
        frozen_.shrink_to_fit();
        paused_ = false;
        Reread();
        endResetModel();
    }
}

std::vector<const Modbus::TrafficEntry*> TrafficModel::Shown() const {
    std::vector<const Modbus::TrafficEntry*> rows;
    const int count = rowCount();
    rows.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row)
        if (Record(row).sequence != 0) rows.push_back(&Record(row));
    return rows;
}

QString TrafficModel::RowsText(const std::vector<int>& rows) const {
    QString text;
    for (const int row : rows) {
        QStringList cells;
        for (int column = 0; column < ColumnCount; ++column)
            cells << data(index(row, column), Qt::DisplayRole).toString();
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void TrafficModel::Retranslate() {
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

std::string TrafficModel::Csv() const { return Modbus::ToCsv(Shown()); }

std::string TrafficModel::Text() const { return Modbus::ToText(Shown()); }

TrafficWindow::TrafficWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TrafficWindow"));
    MakeToolWindow(this, QString(), QSize(1200, 520));

    model_ = new TrafficModel(this);
    counters_ = new CountersText(this);
    counters_->setObjectName(QStringLiteral("Counters"));

    pause_ = new QPushButton(this);
    pause_->setCheckable(true);
    clear_ = new QPushButton(this);
    failuresOnly_ = new QCheckBox(this);
    copy_ = new QPushButton(this);
    saveCsv_ = new QPushButton(this);
    saveText_ = new QPushButton(this);
    auto* copy = copy_;
    auto* saveCsv = saveCsv_;
    auto* saveText = saveText_;

    table_ = new TrafficTable(this);
    table_->setVerticalScrollBar(new RowsScrollBar(table_));
    table_->setModel(model_);
    table_->setItemDelegate(new CellDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    // The frames' columns fit a read and its answer; a longer frame (a write
    // of several registers, function 16) is elided in the middle, its
    // address, function and CRC in sight, and shown whole in its tool tip
    // (as every cell too narrow for its text).
    table_->setTextElideMode(Qt::ElideMiddle);
    const int widths[] = {170, 110, 95, 40, 55, 180, 245, 70};
    for (int column = 0; column < TrafficModel::Cause; ++column)
        table_->setColumnWidth(column, widths[column]);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pause_);
    buttons->addWidget(clear_);
    buttons->addWidget(failuresOnly_);
    buttons->addStretch();
    buttons->addWidget(copy);
    buttons->addWidget(saveCsv);
    buttons->addWidget(saveText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(counters_);
    layout->addLayout(buttons);
    layout->addWidget(table_);

    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    lastRefresh_.start();
    connect(refresh_, &QTimer::timeout, this, &TrafficWindow::RefreshNow);

    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        model_->SetPaused(paused);
        RetranslateUi();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        Modbus::WindowTraffic().Clear();
        if (pause_->isChecked()) pause_->setChecked(false);
        RefreshNow();
    });
    connect(failuresOnly_, &QCheckBox::toggled, this, [this](bool on) {
        model_->SetFailuresOnly(on);
        table_->scrollToBottom();
    });
    connect(copy, &QPushButton::clicked, this, &TrafficWindow::CopySelectedRows);
    auto* copyKey = new QShortcut(QKeySequence::Copy, table_);
    copyKey->setContext(Qt::WidgetShortcut);
    connect(copyKey, &QShortcut::activated, this, &TrafficWindow::CopySelectedRows);
    connect(saveCsv, &QPushButton::clicked, this, [this] { Save(true); });
    connect(saveText, &QPushButton::clicked, this, [this] { Save(false); });

    listener_ = Modbus::WindowTraffic().AddListener(
        [this](const Modbus::TrafficEntry&) { ScheduleRefresh(); }, [this] { RefreshNow(); });
    RetranslateUi();
}

void TrafficWindow::RetranslateUi() {
    setWindowTitle(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "通讯记录")));
    pause_->setText(pause_->isChecked() ? Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "继续(&P)"))
                                        : Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "暂停(&P)")));
    clear_->setText(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "清除(&C)")));
    failuresOnly_->setText(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "仅显示失败(&F)")));
    copy_->setText(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "复制所选(&Y)")));
    saveCsv_->setText(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "保存 CSV(&S)…")));
    saveText_->setText(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "保存文本(&T)…")));
    model_->Retranslate();
    UpdateCounters();
}

void TrafficWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) RetranslateUi();
    QWidget::changeEvent(event);
}

TrafficWindow::~TrafficWindow() { Modbus::WindowTraffic().RemoveListener(listener_); }

void TrafficWindow::showEvent(QShowEvent* event) {
    RefreshNow();
    // Opened, the table shows the newest rows, and so follows them.
    table_->scrollToBottom();
    QWidget::showEvent(event);
}

void TrafficWindow::ScheduleRefresh() {
    // A hidden window does nothing until it is shown again.
    if (!isVisible() || refresh_->isActive()) return;
    refresh_->start(
        static_cast<int>(std::max<qint64>(0, kRefreshDelayMs - lastRefresh_.elapsed())));
}

void TrafficWindow::RefreshNow() {
    refresh_->stop();
    lastRefresh_.start();
    if (!model_->Paused()) {
        QScrollBar* bar = table_->verticalScrollBar();
        const bool atEnd = bar->value() == bar->maximum();
        model_->Refresh();
        if (atEnd) static_cast<TrafficTable*>(table_)->FollowNewest();
    }
    UpdateCounters();
}

void TrafficWindow::UpdateCounters() {
    const Modbus::TrafficLog& log = Modbus::WindowTraffic();
    QStringList parts;
    parts << QCoreApplication::translate("Ui::ToolWindows", "共 %1 次，失败 %2 次")
                 .arg(log.Total())
                 .arg(log.Failures());
    for (int i = 0; i < static_cast<int>(Modbus::kOutcomeCount); ++i) {
        const auto cause = static_cast<Modbus::Outcome>(i);
        if (log.Count(cause) == 0) continue;
        // Causes that carry numbers are counted under their plain name.
        const QString name = Q(Modbus::CauseName(cause));
        parts << QStringLiteral("%1 %2").arg(name).arg(log.Count(cause));
    }
    const Modbus::ExchangeTimes times = log.Times();
    if (times.count > 0) {
        parts << QCoreApplication::translate("Ui::ToolWindows",
                                             "耗时 最短 %1 / 中位 %2 / 最长 %3 ms")
                     .arg(Milliseconds(times.min), Milliseconds(times.median),
                          Milliseconds(times.max));
    }
    if (model_->Paused())
        parts << QCoreApplication::translate("Ui::ToolWindows", "（已暂停，显示暂停时的记录）");
    const QString text = parts.join(QCoreApplication::translate("Ui::ToolWindows", "；"));
    if (text != counters_->text()) counters_->setText(text);
}

void TrafficWindow::CopySelectedRows() {
    std::vector<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    if (rows.empty()) return;
    QApplication::clipboard()->setText(model_->RowsText(rows));
}

std::string TrafficWindow::SaveCsv(const QString& path) { return Write(path, model_->Csv()); }

std::string TrafficWindow::SaveText(const QString& path) { return Write(path, model_->Text()); }

void TrafficWindow::Save(bool csv) {
    OpenOutsideWaits(this, [this, csv] { AskAndSave(csv); });
}

void TrafficWindow::AskAndSave(bool csv) {
    const QString path = QFileDialog::getSaveFileName(
        this,
        csv ? QCoreApplication::translate("Ui::ToolWindows", "保存 CSV")
            : QCoreApplication::translate("Ui::ToolWindows", "保存文本"),
        StampedPath(csv ? QT_TRANSLATE_NOOP("Ui::ToolWindows", "通讯记录-%1.csv")
                        : QT_TRANSLATE_NOOP("Ui::ToolWindows", "通讯记录-%1.txt")),
        csv ? QStringLiteral("CSV (*.csv)")
            : QCoreApplication::translate("Ui::ToolWindows", "文本 (*.txt)"));
    if (path.isEmpty()) return;
    ReportFailure(this, csv ? SaveCsv(path) : SaveText(path));
}

}  // namespace Ui
