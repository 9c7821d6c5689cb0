#include "ui/ToolWindows.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPageSize>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "commission/SearchLine.h"
#include "ui/BuildInfo.h"
#include "ui/QtToolkit.h"
#include "ui/SearchWindow.h"
#include "ui/Widgets.h"
#include "ui/frmUser.h"

namespace Ui {
namespace {

constexpr int kRefreshDelayMs = 200;  // several exchanges close together cost one refresh

QString Q(const std::string& text) { return FromUtf8(text); }

// The tool windows' texts in the language chosen.
QString Tr(const char* source) { return QCoreApplication::translate("Ui::ToolWindows", source); }

std::filesystem::path PathOf(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(path.toStdString());
#endif
}

std::string Write(const QString& path, const std::string& content) {
    return Commission::WriteFileAtomically(PathOf(path), content);
}

void ReportFailure(QWidget* parent, const std::string& why) {
    if (why.empty()) return;
    OpenOutsideWaits(parent, [parent, text = Q(why)] {
        QMessageBox::critical(parent, QCoreApplication::translate("Ui::ToolWindows", "保存失败"),
                              text);
    });
}

QString Milliseconds(std::chrono::microseconds duration) {
    return QString::number(static_cast<double>(duration.count()) / 1000.0, 'f', 1);
}

// Tool windows are windows of their own (no parent: they take no place among
// the form's children), made non-modal.
void MakeToolWindow(QWidget* window, const QString& title, QSize size) {
    window->setWindowTitle(title);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowModality(Qt::NonModal);
    window->resize(size);
}

// Shows a tool window, or brings it to the front when it is open already.
void BringUp(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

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

// ---------------------------------------------------------------------------
// Diagnostics

Diagnostics& Diagnostics::Of(frmUser& window) {
    if (auto* existing = window.findChild<Diagnostics*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new Diagnostics(window);
}

Diagnostics::Diagnostics(frmUser& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("Diagnostics"));
    listener_ = Modbus::WindowTraffic().AddListener(
        [this](const Modbus::ExchangeRecord& record) {
            // The record and the trend leave the search's exchanges out themselves.
            record_.Feed(record);
            if (trend_.Feed(record)) emit TrendChanged();
        },
        [] {});
    // The line never joins readings across a stop of the monitoring.
    connect(&window, &frmUser::MonitoringStarted, this, [this] { trend_.Restart(); });
    window.installEventFilter(this);
}

Diagnostics::~Diagnostics() {
    Modbus::WindowTraffic().RemoveListener(listener_);
    delete search_;  // ends a search still running
    delete traffic_;
    delete trendView_;
}

bool Diagnostics::eventFilter(QObject* watched, QEvent* event) {
    // The tool windows close with the main window.
    if (watched == &window_ && event->type() == QEvent::Close) {
        // The search first: it gives the port back before the form closes it.
        if (search_) search_->close();
        if (traffic_) traffic_->close();
        if (trendView_) trendView_->close();
    }
    return QObject::eventFilter(watched, event);
}

TrafficWindow& Diagnostics::ShowTraffic() {
    if (!traffic_) traffic_ = new TrafficWindow();
    BringUp(*traffic_);
    return *traffic_;
}

TrendWindow& Diagnostics::ShowTrend() {
    if (!trendView_) {
        trendView_ = new TrendWindow(trend_);
        connect(this, &Diagnostics::TrendChanged, trendView_, &TrendWindow::Refresh);
    }
    trendView_->Refresh();
    BringUp(*trendView_);
    return *trendView_;
}

SearchWindow* Diagnostics::Search() const { return search_; }

SearchWindow& Diagnostics::ShowSearch() {
    if (!search_) search_ = new SearchWindow(window_);
    BringUp(*search_);
    return *search_;
}

Commission::ExportContext Diagnostics::Context(const QString& note) const {
    Commission::ExportContext context;
    context.time = std::chrono::system_clock::now();
    context.programVersion = RS485_VERSION;
    context.port = window_.ComboCom->currentText().toStdString();
    context.baud = window_.Combobps->currentText().toStdString();
    // The parity by its name, as rs485ctl gives it: the entry chosen, or the
    // one whose text the box shows; a text typed in as it is.
    const QComboBox& parity = *window_.ComboPary;
    const int entry =
        parity.currentIndex() >= 0 ? parity.currentIndex() : parity.findText(parity.currentText());
    context.parity = entry >= 0 && entry < static_cast<int>(std::size(Commission::kParities))
                         ? std::string(Commission::ParityName(
                               Commission::kParities[static_cast<std::size_t>(entry)]))
                         : parity.currentText().toStdString();
    context.note = note.toStdString();
    return context;
}

std::string Diagnostics::ExportRecord(const QString& path, const QString& note) {
    const Commission::ExportContext context = Context(note);
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return Write(path, Commission::RecordJson(record_, context));
    // Made in memory, then written whole like the JSON.
    const QByteArray pdf = RecordPdf(Commission::RecordLines(record_, context), window_.font());
    if (pdf.isEmpty())
        return Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "无法生成 PDF")).toStdString();
    return Write(path, pdf.toStdString());
}

void Diagnostics::ExportRecordInteractively() {
    OpenOutsideWaits(this, [this] { AskAndExportRecord(); });
}

void Diagnostics::AskAndExportRecord() {
    bool ok = false;
    const QString note = QInputDialog::getMultiLineText(
        &window_, QCoreApplication::translate("Ui::ToolWindows", "导出调试记录"),
        QCoreApplication::translate("Ui::ToolWindows", "备注："), QString(), &ok);
    if (!ok) return;
    const QString name =
        QCoreApplication::translate("Ui::ToolWindows", "调试记录-%1.pdf")
            .arg(QString::fromLatin1(
                     Modbus::LocalTimeText(std::chrono::system_clock::now()).substr(0, 19).c_str())
                     .replace(QLatin1Char(':'), QLatin1Char('-'))
                     .replace(QLatin1Char(' '), QLatin1Char('_')));
    const QString pdfFilter = QStringLiteral("PDF (*.pdf)");
    const QString jsonFilter = QStringLiteral("JSON (*.json)");
    QString filter = pdfFilter;
    QString path = QFileDialog::getSaveFileName(
        &window_, QCoreApplication::translate("Ui::ToolWindows", "导出调试记录"),
        QDir::home().filePath(name), pdfFilter + QStringLiteral(";;") + jsonFilter, &filter);
    if (path.isEmpty()) return;
    // The name's extension says the format; without one, the filter chosen.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("json"))
        path += filter == jsonFilter ? QStringLiteral(".json") : QStringLiteral(".pdf");
    ReportFailure(&window_, ExportRecord(path, note));
}

// ---------------------------------------------------------------------------
// The record as PDF

QByteArray RecordPdf(const std::vector<Commission::RecordLine>& lines, const QFont& font) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setCreator(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "485调试软件")) +
                      QStringLiteral(" " RS485_VERSION));
    const auto title = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
        return line.kind == Commission::RecordLine::Kind::Title;
    });
    if (title != lines.end()) writer.setTitle(Q(title->label));

    QPainter painter;
    if (!painter.begin(&writer)) return {};
    const auto sized = [&font](double points, bool bold) {
        QFont f = font;
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    };
    const QFont titleFont = sized(16, true);
    const QFont headingFont = sized(12, true);
    const QFont bodyFont = sized(10.5, false);
    const QFont detailFont = sized(8.5, false);
    const QColor grey(100, 100, 100);
    const double mm = writer.resolution() / 25.4;
    const QRect page = painter.viewport();  // the printable area, margins off
    const int footerHeight = QFontMetrics(detailFont, &writer).height() + static_cast<int>(2 * mm);
    const int bottom = page.height() - footerHeight;

    // The label column fits the longest label; the value column after it.
    int labelWidth = 0;
    for (const auto& line : lines)
        if (line.kind == Commission::RecordLine::Kind::Field)
            labelWidth = std::max(labelWidth,
                                  QFontMetrics(bodyFont, &writer).horizontalAdvance(Q(line.label)));
    labelWidth += static_cast<int>(6 * mm);
    const int valueWidth = static_cast<int>(48 * mm);
    const int detailLeft = labelWidth + valueWidth;

    int pageNumber = 1;
    const auto footer = [&] {
        painter.setFont(detailFont);
        painter.setPen(grey);
        painter.drawText(QRect(0, bottom, page.width(), footerHeight),
                         Qt::AlignRight | Qt::AlignBottom,
                         Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "第 %1 页")).arg(pageNumber));
    };
    int y = 0;
    // Room for a block of the given height, on a new page if this one is full.
    const auto room = [&](int height) {
        if (y + height <= bottom || y == 0) return;
        footer();
        writer.newPage();
        ++pageNumber;
        y = 0;
    };
    for (const auto& line : lines) {
        switch (line.kind) {
            case Commission::RecordLine::Kind::Title: {
                painter.setFont(titleFont);
                painter.setPen(Qt::black);
                const int h = painter.fontMetrics().height();
                room(h);
                painter.drawText(QRect(0, y, page.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                                 Q(line.label));
                y += h + static_cast<int>(3 * mm);
                break;
            }
            case Commission::RecordLine::Kind::Heading: {
                painter.setFont(headingFont);
                const int h = painter.fontMetrics().height();
                y += static_cast<int>(4 * mm);
                // A heading stays with at least its first field.
                room(h + static_cast<int>(2 * mm) + QFontMetrics(bodyFont, &writer).height());
                painter.setPen(Qt::black);
                painter.drawText(QRect(0, y, page.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                                 Q(line.label));
                y += h + static_cast<int>(mm);
                painter.setPen(QPen(QColor(160, 160, 160), mm / 4));
                painter.drawLine(0, y, page.width(), y);
                y += static_cast<int>(1.5 * mm);
                break;
            }
            case Commission::RecordLine::Kind::Field: {
                painter.setFont(bodyFont);
                const int h = painter.fontMetrics().height() + static_cast<int>(mm);
                room(h);
                painter.setPen(Qt::black);
                painter.drawText(QRect(0, y, labelWidth, h), Qt::AlignLeft | Qt::AlignVCenter,
                                 Q(line.label));
                painter.drawText(QRect(labelWidth, y, valueWidth, h),
                                 Qt::AlignLeft | Qt::AlignVCenter, Q(line.value));
                if (!line.detail.empty()) {
                    painter.setFont(detailFont);
                    painter.setPen(grey);
                    painter.drawText(QRect(detailLeft, y, page.width() - detailLeft, h),
                                     Qt::AlignLeft | Qt::AlignVCenter, Q(line.detail));
                }
                y += h;
                break;
            }
            case Commission::RecordLine::Kind::Text: {
                painter.setFont(bodyFont);
                painter.setPen(Qt::black);
                // A long note goes on over as many pages as it needs, line by line.
                for (const QString& paragraph : Q(line.label).split(QLatin1Char('\n'))) {
                    QTextLayout layout(paragraph, bodyFont, &writer);
                    layout.beginLayout();
                    for (QTextLine row = layout.createLine(); row.isValid();
                         row = layout.createLine())
                        row.setLineWidth(page.width());
                    layout.endLayout();
                    if (layout.lineCount() == 0) y += QFontMetrics(bodyFont, &writer).height();
                    for (int i = 0; i < layout.lineCount(); ++i) {
                        const QTextLine row = layout.lineAt(i);
                        room(static_cast<int>(row.height()));
                        row.draw(&painter, QPointF(0, y - row.y()));
                        y += static_cast<int>(row.height());
                    }
                }
                y += static_cast<int>(mm);
                break;
            }
        }
    }
    footer();
    if (!painter.end()) return {};
    return bytes;
}

void frmUser::ShowTrafficWindow() { Diagnostics::Of(*this).ShowTraffic(); }

void frmUser::ShowTrendWindow() { Diagnostics::Of(*this).ShowTrend(); }

void frmUser::ExportCommissioningRecord() { Diagnostics::Of(*this).ExportRecordInteractively(); }

// ---------------------------------------------------------------------------
// Traffic table

TrafficModel::TrafficModel(QObject* parent) : QAbstractTableModel(parent) { Refresh(); }

int TrafficModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(paused_ ? frozen_.size() : sequences_.size());
}

int TrafficModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const Modbus::ExchangeRecord& TrafficModel::Record(int row) const {
    static const Modbus::ExchangeRecord kGone{};
    const auto at = static_cast<std::size_t>(row);
    if (paused_) return at < frozen_.size() ? frozen_[at] : kGone;
    if (at >= sequences_.size()) return kGone;
    const Modbus::ExchangeRecord* record = Modbus::WindowTraffic().Find(sequences_[at]);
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
    const Modbus::ExchangeRecord& r = Record(index.row());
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
    const Modbus::ExchangeRecord* newest = log.Last();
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
        const Modbus::ExchangeRecord& r = log.At(i - 1);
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
        if (on) std::erase_if(frozen_, [](const Modbus::ExchangeRecord& r) { return r.ok(); });
    } else {
        Reread();
    }
    endResetModel();
}

void TrafficModel::SetPaused(bool paused) {
    if (paused == paused_) return;
    if (paused) {
        // A copy: the ring goes on dropping its oldest records meanwhile.
        std::vector<Modbus::ExchangeRecord> copy;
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

std::vector<const Modbus::ExchangeRecord*> TrafficModel::Shown() const {
    std::vector<const Modbus::ExchangeRecord*> rows;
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
    counters_ = new QLabel(this);
    counters_->setObjectName(QStringLiteral("Counters"));
    counters_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    counters_->setWordWrap(true);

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
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    const int widths[] = {170, 110, 40, 55, 180, 245, 70};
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
    layout->addWidget(new SteadyBox(counters_, this));
    layout->addLayout(buttons);
    layout->addWidget(table_);

    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(kRefreshDelayMs);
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
        [this](const Modbus::ExchangeRecord&) { ScheduleRefresh(); }, [this] { RefreshNow(); });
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
    if (isVisible() && !refresh_->isActive()) refresh_->start();
}

void TrafficWindow::RefreshNow() {
    refresh_->stop();
    if (!model_->Paused()) {
        QScrollBar* bar = table_->verticalScrollBar();
        const bool atEnd = bar->value() == bar->maximum();
        model_->Refresh();
        if (atEnd) table_->scrollToBottom();
    }
    UpdateCounters();
}

void TrafficWindow::UpdateCounters() {
    const Modbus::TrafficLog& log = Modbus::WindowTraffic();
    QStringList parts;
    parts << QCoreApplication::translate("Ui::ToolWindows", "共 %1 次，失败 %2 次")
                 .arg(log.Total())
                 .arg(log.Failures());
    for (int i = 0; i <= static_cast<int>(Modbus::Outcome::PortClosed); ++i) {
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
        QDir::home().filePath(csv ? QCoreApplication::translate("Ui::ToolWindows", "通讯记录.csv")
                                  : QCoreApplication::translate("Ui::ToolWindows", "通讯记录.txt")),
        csv ? QStringLiteral("CSV (*.csv)")
            : QCoreApplication::translate("Ui::ToolWindows", "文本 (*.txt)"));
    if (path.isEmpty()) return;
    ReportFailure(this, csv ? SaveCsv(path) : SaveText(path));
}

// ---------------------------------------------------------------------------
// Trend

namespace {

const QColor kLineColour(0, 110, 200);
const QColor kGridColour(225, 225, 225);
const QColor kGapColour(220, 0, 0);
const QColor kMarkColour(150, 60, 170);
const QColor kOtherUnitColour(236, 236, 236);
constexpr int kImageMargin = 2;        // pixels around the area, for the pen's width
constexpr int kPenReach = 2;           // columns a stroke reaches beside its own
constexpr int kMarkLabelColumns = 80;  // columns a segment mark's label may cover

// The text beside a segment's mark: its unit when that changed, its places
// ("0.000") when they did; a restart is the dashed line alone.
QString MarkText(const Commission::TrendSegment& segment) {
    if (segment.why == Commission::SegmentStart::Unit) return Q(segment.unit);
    if (segment.why == Commission::SegmentStart::Decimals)
        return QString::number(0.0, 'f', std::clamp<int>(segment.decimals, 0, 15));
    return {};
}

bool SameAxis(const Commission::Axis& a, const Commission::Axis& b) {
    return a.low == b.low && a.high == b.high && a.step == b.step;
}

}  // namespace

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TrendPlot"));
    setMinimumSize(480, 260);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
}

void TrendPlot::Show(const Commission::TrendSeries* series, Commission::TimePoint end,
                     std::chrono::seconds span) {
    series_ = series;
    end_ = end;
    span_ = span;
    Sync(true);
}

void TrendPlot::SetData(std::vector<Commission::TrendPoint> points, Commission::TimePoint end,
                        std::chrono::seconds span, std::string unit) {
    own_.Clear();
    for (auto& point : points) {
        if (point.unit.empty()) point.unit = unit;
        own_.AddPoint(std::move(point));
    }
    stale_ = true;
    Show(&own_, end, span);
}

TrendPlot::Frame TrendPlot::Layout() const {
    Frame f;
    const QFontMetrics metrics = fontMetrics();
    f.labels = metrics.horizontalAdvance(QStringLiteral("-00000.00")) + 12;
    f.area = QRect(f.labels, metrics.height() + 8, std::max(2, width() - f.labels - 16),
                   std::max(2, height() - 2 * metrics.height() - 20));
    f.image = f.area.adjusted(-kImageMargin, -kImageMargin, kImageMargin, kImageMargin);
    f.times = QRect(0, f.area.bottom() + kImageMargin + 1, width(),
                    height() - (f.area.bottom() + kImageMargin + 1));
    return f;
}

int TrendPlot::XOf(std::int64_t column) const { return static_cast<int>(column - firstColumn_); }

void TrendPlot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange) {
        stale_ = true;
        update();
    }
    QWidget::changeEvent(event);
}

void TrendPlot::Sync(bool repaint) {
    if (series_ == nullptr) return;
    const Frame f = Layout();
    const int dpr = std::max(1, qRound(devicePixelRatioF()));
    const Commission::ColumnScale scale{
        Commission::TimePoint{},
        std::chrono::duration<double, std::milli>(std::chrono::milliseconds(span_)) /
            f.area.width()};
    const std::int64_t endColumn = scale.ColumnOf(end_);
    // The newest point's column is the area's right edge.
    const std::int64_t firstColumn = endColumn - (f.area.right() - f.image.left());
    const std::int64_t lastColumn = firstColumn + f.image.width() - 1;

    // What the image shows: the values in the newest value's unit set the axis.
    const std::string unit = series_->Unit();
    const auto& points = series_->Points();
    double low = 0, high = 0;
    bool any = false;
    std::uint32_t lastRun = 0;
    int runs = 0, marks = 0;
    for (std::size_t i = series_->IndexAt(scale.StartOf(firstColumn));
         i < points.size() && points[i].time <= end_; ++i) {
        const auto& point = points[i];
        if (i > 0 && points[i - 1].segment != point.segment) ++marks;
        if (!point.value || point.unit != unit) continue;
        low = any ? std::min(low, *point.value) : *point.value;
        high = any ? std::max(high, *point.value) : *point.value;
        any = true;
        if (point.run != lastRun) ++runs;
        lastRun = point.run;
    }
    segments_ = runs;
    marks_ = marks;
    const Commission::Axis axis = Commission::NiceAxis(any ? low : 0, any ? high : 1, 6);

    const std::int64_t shift = endColumn - endColumn_;
    const std::uint64_t added = series_->Added() - drawnAdded_;
    const bool full = stale_ || cache_.isNull() || f.image.size() * dpr != cache_.size() ||
                      cache_.devicePixelRatio() != dpr || f.area != frame_.area ||
                      scale.width != scale_.width || !SameAxis(axis, axis_) || unit != unit_ ||
                      series_ != drawnSeries_ || series_->Added() < drawnAdded_ ||
                      added > points.size() || shift < 0 || shift >= f.image.width();
    const bool moved = full || shift != 0;
    frame_ = f;
    scale_ = scale;
    axis_ = axis;
    unit_ = unit;
    endColumn_ = endColumn;
    firstColumn_ = firstColumn;
    drawnSeries_ = series_;
    drawnAdded_ = series_->Added();
    if (full) {
        stale_ = false;
        ++fullDraws_;
        cache_ = QImage(f.image.size() * dpr, QImage::Format_RGB32);
        cache_.setDevicePixelRatio(dpr);
        DrawColumns(firstColumn, lastColumn);
        if (repaint) update();
        return;
    }
    if (shift == 0 && added == 0) return;
    std::int64_t from = lastColumn - shift + 1;  // the columns scrolled in
    if (shift > 0) {
        // The columns kept move left by shift.
        const auto bytes = static_cast<std::size_t>(shift * dpr) * 4;
        const auto rowBytes = static_cast<std::size_t>(cache_.width()) * 4;
        for (int y = 0; y < cache_.height(); ++y) {
            uchar* row = cache_.scanLine(y);
            std::memmove(row, row + bytes, rowBytes - bytes);
        }
    }
    if (added > 0) {
        // From the point before the first new one: the line towards it changes too.
        const std::size_t index = points.size() - static_cast<std::size_t>(added);
        const auto& before = points[index > 0 ? index - 1 : 0];
        from = std::min(from, scale.ColumnOf(before.time) - kPenReach);
    }
    from = std::max(from, firstColumn);
    DrawColumns(from, lastColumn);
    if (!repaint) return;
    // What is on screen moves with the image (the window system copies it);
    // only the columns drawn again are painted.
    if (moved) scroll(-static_cast<int>(shift), 0, f.image);
    update(QRect(f.image.left() + XOf(from), f.image.top(), static_cast<int>(lastColumn - from + 1),
                 f.image.height()));
    update(f.times);  // the span's end moved
}

void TrendPlot::DrawColumns(std::int64_t first, std::int64_t last) {
    if (first > last) return;
    QPainter painter(&cache_);
    const QRect strip(XOf(first), 0, static_cast<int>(last - first + 1), frame_.image.height());
    painter.setClipRect(strip);
    painter.fillRect(strip, Qt::white);
    const int top = kImageMargin;
    const int height = frame_.area.height();
    const auto yOf = [&](double value) {
        return top + height - 1 - (value - axis_.low) / (axis_.high - axis_.low) * (height - 1);
    };
    const auto xOf = [&](std::int64_t column) { return XOf(column) + 0.5; };
    const auto& segments = series_->Segments();

    // Segments in another unit: shaded, their values not against this axis.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].unit == unit_) continue;
        const std::int64_t from = scale_.ColumnOf(segments[i].start);
        const std::int64_t to = i + 1 < segments.size() ? scale_.ColumnOf(segments[i + 1].start) - 1
                                                        : scale_.ColumnOf(end_);
        const std::int64_t a = std::max(from, first), b = std::min(to, last);
        if (a <= b)
            painter.fillRect(QRect(XOf(a), 0, static_cast<int>(b - a + 1), frame_.image.height()),
                             kOtherUnitColour);
    }
    // Value grid.
    painter.setPen(kGridColour);
    for (const double tick : axis_.ticks) {
        const double y = yOf(tick);
        painter.drawLine(QPointF(strip.left(), y), QPointF(strip.right() + 1, y));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Segment starts: a dashed line, and what changed beside it.
    QPen dashed(kMarkColour, 1, Qt::DashLine);
    const QFontMetrics metrics = fontMetrics();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].why == Commission::SegmentStart::First) continue;
        const std::int64_t column = scale_.ColumnOf(segments[i].start);
        if (column < first - kMarkLabelColumns || column > last + kPenReach) continue;
        const double x = xOf(column);
        painter.setPen(dashed);
        painter.drawLine(QPointF(x, top), QPointF(x, top + height));
        const QString text = MarkText(segments[i]);
        if (!text.isEmpty()) painter.drawText(QPointF(x + 3, top + metrics.ascent() + 1), text);
    }
    const Commission::TrendColumns columns =
        series_->Columns(scale_, first - kPenReach, last + kPenReach);
    // Each failed poll is marked on the axis in red.
    painter.setPen(QPen(kGapColour, 2));
    for (const std::int64_t column : columns.gaps)
        painter.drawLine(QPointF(xOf(column), top + height - 6),
                         QPointF(xOf(column), top + height));
    // The line: a stroke through each column's values, joined to the column
    // before in the same run; a lone reading is a dot.
    QPen line(kLineColour);
    line.setWidthF(1.5);
    painter.setPen(line);
    painter.setBrush(kLineColour);  // a lone reading's dot
    const auto& entries = columns.entries;
    const auto drawn = [&](const Commission::TrendColumn& entry) {
        const Commission::TrendSegment* segment = series_->Segment(entry.segment);
        return segment != nullptr && segment->unit == unit_;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (!drawn(entry)) continue;
        const double x = xOf(entry.column);
        const bool joined = i > 0 && entries[i - 1].run == entry.run;
        const bool joinsNext = i + 1 < entries.size() && entries[i + 1].run == entry.run;
        if (joined)
            painter.drawLine(QPointF(xOf(entries[i - 1].column), yOf(entries[i - 1].last)),
                             QPointF(x, yOf(entry.first)));
        if (entry.max > entry.min)
            painter.drawLine(QPointF(x, yOf(entry.min)), QPointF(x, yOf(entry.max)));
        else if (!joined && !joinsNext)
            painter.drawEllipse(QPointF(x, yOf(entry.min)), 1.5, 1.5);
    }
}

void TrendPlot::paintEvent(QPaintEvent* event) {
    if (series_ != nullptr && (stale_ || cache_.isNull() || Layout().area != frame_.area))
        Sync(false);
    QPainter painter(this);
    const Frame& f = frame_;
    const QRect exposed = event->rect();
    const QFontMetrics metrics = painter.fontMetrics();
    if (!cache_.isNull() && exposed.intersects(f.image)) painter.drawImage(f.image, cache_);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(
        f.area.adjusted(-kImageMargin - 1, -kImageMargin - 1, kImageMargin, kImageMargin));
    painter.setPen(Qt::black);
    const QRect title(0, 2, width(), metrics.height());
    if (exposed.intersects(title))
        painter.drawText(
            title, Qt::AlignHCenter,
            unit_.empty()
                ? QCoreApplication::translate("Ui::ToolWindows", "读数")
                : QCoreApplication::translate("Ui::ToolWindows", "读数（%1）").arg(Q(unit_)));
    // Tick labels.
    if (exposed.intersects(QRect(0, 0, f.labels, height()))) {
        for (const double tick : axis_.ticks) {
            const double y = f.area.top() + f.area.height() - 1 -
                             (tick - axis_.low) / (axis_.high - axis_.low) * (f.area.height() - 1);
            painter.drawText(QRectF(0, y - metrics.height() / 2.0, f.labels - 6, metrics.height()),
                             Qt::AlignRight | Qt::AlignVCenter,
                             Q(Commission::TickText(axis_, tick)));
        }
    }
    // Time labels: the span's start, middle and end.
    if (exposed.intersects(f.times)) {
        for (int i = 0; i <= 2; ++i) {
            const auto time =
                end_ - std::chrono::duration_cast<std::chrono::system_clock::duration>(span_ *
                                                                                       (2 - i) / 2);
            const QString text = Q(Modbus::LocalTimeText(time).substr(11, 8));
            const double x = f.area.right() - (2 - i) / 2.0 * f.area.width();
            const int w = metrics.horizontalAdvance(text);
            const double at = std::clamp(x - w / 2.0, 0.0, static_cast<double>(width() - w));
            painter.drawText(QPointF(at, f.area.bottom() + metrics.ascent() + 4), text);
        }
    }
}

TrendWindow::TrendWindow(const Commission::TrendSeries& series, QWidget* parent)
    : QWidget(parent, Qt::Window), series_(series) {
    setObjectName(QStringLiteral("TrendWindow"));
    MakeToolWindow(this, QString(), QSize(720, 420));
    plot_ = new TrendPlot(this);
    figures_ = new QLabel(this);
    figures_->setObjectName(QStringLiteral("Figures"));
    span_ = new QComboBox(this);
    for (const int seconds : {60, 600, 3600}) span_->addItem(QString(), seconds);
    span_->setCurrentIndex(1);
    pause_ = new QPushButton(this);
    pause_->setCheckable(true);
    savePng_ = new QPushButton(this);
    saveCsv_ = new QPushButton(this);
    spanLabel_ = new QLabel(this);
    auto* savePng = savePng_;
    auto* saveCsv = saveCsv_;

    auto* bar = new QHBoxLayout;
    bar->addWidget(spanLabel_);
    bar->addWidget(span_);
    bar->addWidget(pause_);
    bar->addStretch();
    bar->addWidget(savePng);
    bar->addWidget(saveCsv);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(new SteadyBox(figures_, this));
    layout->addWidget(plot_, 1);

    connect(span_, &QComboBox::currentIndexChanged, this, [this] {
        // A new span shows what the series holds, also while paused.
        const bool paused = pause_->isChecked();
        pause_->setChecked(false);
        Refresh();
        pause_->setChecked(paused);
    });
    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        // Paused, the plot, the figures and the CSV keep the series as it was.
        if (paused) {
            frozen_ = series_;
            plot_->Show(&frozen_, end_, Span());
        }
        RetranslateUi();
        if (!paused) Refresh();
    });
    connect(savePng, &QPushButton::clicked, this, [this] { Save(true); });
    connect(saveCsv, &QPushButton::clicked, this, [this] { Save(false); });
    RetranslateUi();
    Refresh();
}

void TrendWindow::RetranslateUi() {
    setWindowTitle(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "趋势曲线")));
    static const char* const kSpans[] = {QT_TRANSLATE_NOOP("Ui::ToolWindows", "1 分钟"),
                                         QT_TRANSLATE_NOOP("Ui::ToolWindows", "10 分钟"),
                                         QT_TRANSLATE_NOOP("Ui::ToolWindows", "60 分钟")};
    for (int i = 0; i < span_->count(); ++i) span_->setItemText(i, Tr(kSpans[i]));
    pause_->setText(pause_->isChecked() ? Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "继续(&P)"))
                                        : Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "暂停(&P)")));
    savePng_->setText(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "保存图片(&I)…")));
    saveCsv_->setText(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "保存 CSV(&S)…")));
    spanLabel_->setText(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "时间范围：")));
    ShowFigures();
    plot_->update();
}

void TrendWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) RetranslateUi();
    QWidget::changeEvent(event);
}

std::chrono::seconds TrendWindow::Span() const {
    return std::chrono::seconds(span_->currentData().toInt());
}

void TrendWindow::SetSpan(std::chrono::seconds span) {
    const int index = span_->findData(static_cast<int>(span.count()));
    if (index >= 0) span_->setCurrentIndex(index);
}

const Commission::TrendSeries& TrendWindow::Shown() const {
    return pause_->isChecked() ? frozen_ : series_;
}

void TrendWindow::Refresh() {
    if (pause_->isChecked()) return;
    end_ =
        series_.Points().empty() ? std::chrono::system_clock::now() : series_.Points().back().time;
    ShowFigures();
    plot_->Show(&series_, end_, Span());
}

void TrendWindow::ShowFigures() {
    // The figures of the newest segment only: one unit, one number of places.
    const Commission::TrendSummary s = Shown().Summarize(end_, Span());
    const auto text = [&](const std::optional<double>& v) {
        return v ? QString::number(*v, 'f', s.decimals) + Q(s.unit) : QStringLiteral("—");
    };
    const QString figures =
        s.since ? QCoreApplication::translate(
                      "Ui::ToolWindows", "当前 %1    最小 %2    最大 %3（%5 起）    读取失败 %4 次")
                      .arg(text(s.current), text(s.min), text(s.max))
                      .arg(s.gaps)
                      .arg(Q(Modbus::LocalTimeText(*s.since).substr(11, 8)))
                : QCoreApplication::translate("Ui::ToolWindows",
                                              "当前 %1    最小 %2    最大 %3    读取失败 %4 次")
                      .arg(text(s.current), text(s.min), text(s.max))
                      .arg(s.gaps);
    if (figures != figures_->text()) figures_->setText(figures);
}

std::string TrendWindow::SavePng(const QString& path) {
    const QImage image = plot_->grab().toImage();
    // Encoded in memory, then written whole like every other export.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return QCoreApplication::translate("Ui::ToolWindows", "无法生成图片").toStdString();
    }
    return Write(path, bytes.toStdString());
}

std::string TrendWindow::SaveCsv(const QString& path) {
    return Write(path, Commission::TrendCsv(Shown().Window(end_, Span())));
}

void TrendWindow::Save(bool png) {
    OpenOutsideWaits(this, [this, png] { AskAndSave(png); });
}

void TrendWindow::AskAndSave(bool png) {
    const QString path = QFileDialog::getSaveFileName(
        this,
        png ? QCoreApplication::translate("Ui::ToolWindows", "保存图片")
            : QCoreApplication::translate("Ui::ToolWindows", "保存 CSV"),
        QDir::home().filePath(png ? QCoreApplication::translate("Ui::ToolWindows", "趋势曲线.png")
                                  : QCoreApplication::translate("Ui::ToolWindows", "趋势曲线.csv")),
        png ? QStringLiteral("PNG (*.png)") : QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return;
    ReportFailure(this, png ? SavePng(path) : SaveCsv(path));
}

}  // namespace Ui
