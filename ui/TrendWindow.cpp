#include "ui/TrendWindow.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <optional>

#include "modbus/TrafficTexts.h"
#include "ui/QtToolkit.h"
#include "ui/ToolWindowCommon.h"

namespace Ui {

namespace {

// The plot's colours: dark on white in a light palette, light on the
// palette's base in a dark one, so the text and the line keep their contrast.
struct PlotColours {
    QColor back, text, frame, grid, otherUnit, line, gap, mark;
};

QColor Blend(const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * share),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * share),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * share));
}

PlotColours ColoursFor(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    if (base.lightness() >= 128)
        return {Qt::white,
                Qt::black,
                QColor(160, 160, 160),
                QColor(225, 225, 225),
                QColor(236, 236, 236),
                QColor(0, 110, 200),
                QColor(220, 0, 0),
                QColor(150, 60, 170)};
    QColor text = palette.color(QPalette::Text);
    if (text.lightness() < 192) text = Qt::white;
    return {base,
            text,
            Blend(base, text, 0.45),
            Blend(base, text, 0.2),
            Blend(base, text, 0.1),
            QColor(90, 170, 255),
            QColor(255, 90, 90),
            QColor(215, 140, 235)};
}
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

// The series' own colour first, then others that stay apart on white.
const QColor kLineColours[] = {QColor(0, 110, 200),   QColor(230, 120, 0), QColor(0, 150, 70),
                               QColor(200, 30, 120),  QColor(110, 80, 40), QColor(0, 160, 170),
                               QColor(120, 120, 120), QColor(150, 150, 0)};

bool SameAxis(const Commission::Axis& a, const Commission::Axis& b) {
    return a.low == b.low && a.high == b.high && a.step == b.step;
}

}  // namespace

QColor TrendPlot::LineColour(std::size_t index) {
    return kLineColours[index % std::size(kLineColours)];
}

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TrendPlot"));
    setMinimumSize(480, 260);
    // paintEvent fills what it repaints in the plot's background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendPlot::Show(const Commission::TrendSeries* series, Commission::TimePoint end,
                     std::chrono::seconds span) {
    lines_.assign(1, Line{series, QColor(), {}});
    legend_ = false;
    end_ = end;
    span_ = span;
    Sync(true);
}

void TrendPlot::ShowSeveral(std::vector<Line> lines, Commission::TimePoint end,
                            std::chrono::seconds span) {
    const bool legend = !lines.empty();
    if (legend != legend_) update();
    lines_ = std::move(lines);
    legend_ = legend;
    end_ = end;
    span_ = span;
    if (lines_.empty()) {
        // Nothing to draw: the plain area and its frame.
        cache_ = QImage();
        drawnSeries_.clear();
        unit_.clear();
        segments_ = marks_ = 0;
        axis_ = Commission::NiceAxis(0, 1, 6);
        stale_ = true;
        update();
        return;
    }
    Sync(true);
    // The legend again only when it says something else.
    QString text;
    for (const Line& line : lines_)
        text += line.name + QLatin1Char('|') + line.colour.name() + QLatin1Char('|') +
                Q(line.series->Unit()) + QLatin1Char('\n');
    text += Q(unit_);
    if (text != legendText_) {
        legendText_ = text;
        update(QRect(0, 0, width(), fontMetrics().height() + 4));
    }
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
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange ||
        event->type() == QEvent::PaletteChange) {
        stale_ = true;
        update();
    }
    QWidget::changeEvent(event);
}

void TrendPlot::Sync(bool repaint) {
    if (lines_.empty()) return;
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

    // What the image shows: the values in the newest value's unit (of the
    // first series with one) set the axis.
    std::string unit;
    for (const Line& line : lines_) {
        unit = line.series->Unit();
        if (!unit.empty()) break;
    }
    double low = 0, high = 0;
    bool any = false;
    int runs = 0, marks = 0;
    std::vector<const Commission::TrendSeries*> shown;
    for (const Line& line : lines_) {
        shown.push_back(line.series);
        const auto& points = line.series->Points();
        std::uint32_t lastRun = 0;
        for (std::size_t i = line.series->IndexAt(scale.StartOf(firstColumn));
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
    }
    segments_ = runs;
    marks_ = marks;
    const Commission::Axis axis = Commission::NiceAxis(any ? low : 0, any ? high : 1, 6);

    const std::int64_t shift = endColumn - endColumn_;
    bool full = stale_ || cache_.isNull() || f.image.size() * dpr != cache_.size() ||
                cache_.devicePixelRatio() != dpr || f.area != frame_.area ||
                scale.width != scale_.width || !SameAxis(axis, axis_) || unit != unit_ ||
                shown != drawnSeries_ || shift < 0 || shift >= f.image.width();
    // The columns from which new points change the image: from the point
    // before each series' first new one (the line towards it changes too).
    std::optional<std::int64_t> changedFrom;
    for (std::size_t n = 0; !full && n < lines_.size(); ++n) {
        const Commission::TrendSeries& series = *lines_[n].series;
        const auto& points = series.Points();
        if (series.Added() < drawnAdded_[n] || series.Added() - drawnAdded_[n] > points.size()) {
            full = true;
            break;
        }
        const std::uint64_t added = series.Added() - drawnAdded_[n];
        if (added == 0) continue;
        const std::size_t index = points.size() - static_cast<std::size_t>(added);
        const auto& before = points[index > 0 ? index - 1 : 0];
        const std::int64_t from = scale.ColumnOf(before.time) - kPenReach;
        changedFrom = std::min(changedFrom.value_or(from), from);
    }
    const bool moved = full || shift != 0;
    frame_ = f;
    scale_ = scale;
    axis_ = axis;
    unit_ = unit;
    endColumn_ = endColumn;
    firstColumn_ = firstColumn;
    drawnSeries_ = std::move(shown);
    drawnAdded_.clear();
    for (const Line& line : lines_) drawnAdded_.push_back(line.series->Added());
    if (full) {
        stale_ = false;
        ++fullDraws_;
        cache_ = QImage(f.image.size() * dpr, QImage::Format_RGB32);
        cache_.setDevicePixelRatio(dpr);
        DrawColumns(firstColumn, lastColumn);
        if (repaint) update();
        return;
    }
    if (shift == 0 && !changedFrom) return;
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
    if (changedFrom) from = std::min(from, *changedFrom);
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
    const PlotColours colours = ColoursFor(palette());
    painter.fillRect(strip, colours.back);
    const int height = frame_.area.height();
    const auto yOf = [&](double value) {
        return kImageMargin + height - 1 -
               (value - axis_.low) / (axis_.high - axis_.low) * (height - 1);
    };
    // Segments in another unit: shaded, their values not against this axis
    // (a single series' only: with several, each goes its own way).
    if (lines_.size() == 1) {
        const auto& segments = lines_.front().series->Segments();
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].unit == unit_) continue;
            const std::int64_t from = scale_.ColumnOf(segments[i].start);
            const std::int64_t to = i + 1 < segments.size()
                                        ? scale_.ColumnOf(segments[i + 1].start) - 1
                                        : scale_.ColumnOf(end_);
            const std::int64_t a = std::max(from, first), b = std::min(to, last);
            if (a <= b)
                painter.fillRect(
                    QRect(XOf(a), 0, static_cast<int>(b - a + 1), frame_.image.height()),
                    colours.otherUnit);
        }
    }
    // Value grid.
    painter.setPen(colours.grid);
    for (const double tick : axis_.ticks) {
        const double y = yOf(tick);
        painter.drawLine(QPointF(strip.left(), y), QPointF(strip.right() + 1, y));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Line& line : lines_) DrawLine(painter, line, first, last);
}

void TrendPlot::DrawLine(QPainter& painter, const Line& line, std::int64_t first,
                         std::int64_t last) {
    const Commission::TrendSeries& series = *line.series;
    const PlotColours colours = ColoursFor(palette());
    const int top = kImageMargin;
    const int height = frame_.area.height();
    const auto yOf = [&](double value) {
        return top + height - 1 - (value - axis_.low) / (axis_.high - axis_.low) * (height - 1);
    };
    const auto xOf = [&](std::int64_t column) { return XOf(column) + 0.5; };
    const auto& segments = series.Segments();
    // Segment starts: a dashed line, and what changed beside it.
    QPen dashed(lines_.size() == 1 ? colours.mark : line.colour, 1, Qt::DashLine);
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
        series.Columns(scale_, first - kPenReach, last + kPenReach);
    // Each failed poll is marked on the axis in red.
    painter.setPen(QPen(colours.gap, 2));
    for (const std::int64_t column : columns.gaps)
        painter.drawLine(QPointF(xOf(column), top + height - 6),
                         QPointF(xOf(column), top + height));
    // The line: a stroke through each column's values, joined to the column
    // before in the same run; a lone reading is a dot.
    // The single series in the palette's line colour, several in their own.
    const QColor colour = line.colour.isValid() ? line.colour : colours.line;
    QPen pen(colour);
    pen.setWidthF(1.5);
    painter.setPen(pen);
    painter.setBrush(colour);  // a lone reading's dot
    const auto& entries = columns.entries;
    const auto drawn = [&](const Commission::TrendColumn& entry) {
        const Commission::TrendSegment* segment = series.Segment(entry.segment);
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

void TrendPlot::PaintLegend(QPainter& painter) {
    // Right-aligned on the title's row: a stroke of each line's colour and its
    // name; a series in another unit than the axis says so.
    const QFontMetrics metrics = painter.fontMetrics();
    int x = width() - 16;
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
        QString name = line->name;
        const std::string unit = line->series->Unit();
        if (!unit.empty() && unit != unit_)
            name = QCoreApplication::translate("Ui::ToolWindows", "%1（%2，未画出）")
                       .arg(name, Q(unit));
        const int w = metrics.horizontalAdvance(name);
        x -= w;
        painter.setPen(ColoursFor(palette()).text);
        painter.drawText(QPointF(x, 2 + metrics.ascent()), name);
        x -= 22;
        QPen pen(line->colour);
        pen.setWidthF(2);
        painter.setPen(pen);
        const double y = 2 + metrics.height() / 2.0;
        painter.drawLine(QPointF(x + 2, y), QPointF(x + 18, y));
        x -= 12;
    }
}

void TrendPlot::paintEvent(QPaintEvent* event) {
    if (!lines_.empty() && (stale_ || cache_.isNull() || Layout().area != frame_.area)) Sync(false);
    // Rectangle by rectangle, the painter clipped to each: under a clip of one
    // rectangle the raster engine fills and copies the image directly, where
    // under a clip of several (a poll's new columns and the times below) it
    // hands every tall fill to a pool of threads, woken at each poll.
    QPainter painter(this);
    for (const QRect& part : event->region()) {
        painter.setClipRect(part);
        PaintPart(painter, part);
    }
}

void TrendPlot::PaintPart(QPainter& painter, const QRect& exposed) {
    const Frame& f = frame_;
    const QFontMetrics metrics = painter.fontMetrics();
    const PlotColours colours = ColoursFor(palette());
    // The image covers its own rectangle: the background only around it.
    const QRegion around =
        cache_.isNull() ? QRegion(exposed) : QRegion(exposed).subtracted(f.image);
    for (const QRect& part : around) painter.fillRect(part, colours.back);
    if (!cache_.isNull() && exposed.intersects(f.image)) painter.drawImage(f.image, cache_);
    painter.setPen(colours.frame);
    painter.drawRect(
        f.area.adjusted(-kImageMargin - 1, -kImageMargin - 1, kImageMargin, kImageMargin));
    painter.setPen(colours.text);
    const QRect title(0, 2, width(), metrics.height());
    if (exposed.intersects(title) && legend_) {
        painter.drawText(
            QRect(f.labels, 2, width(), metrics.height()), Qt::AlignLeft,
            unit_.empty()
                ? QCoreApplication::translate("Ui::ToolWindows", "读数")
                : QCoreApplication::translate("Ui::ToolWindows", "读数（%1）").arg(Q(unit_)));
        PaintLegend(painter);
        painter.setPen(colours.text);
    } else if (exposed.intersects(title))
        painter.drawText(
            title, Qt::AlignHCenter,
            unit_.empty()
                ? QCoreApplication::translate("Ui::ToolWindows", "读数")
                : QCoreApplication::translate("Ui::ToolWindows", "读数（%1）").arg(Q(unit_)));
    // Tick labels, each where the paint reaches it (a poll paints new columns
    // and the times below, not the labels beside them).
    for (const double tick : axis_.ticks) {
        const double y = f.area.top() + f.area.height() - 1 -
                         (tick - axis_.low) / (axis_.high - axis_.low) * (f.area.height() - 1);
        const QRectF label(0, y - metrics.height() / 2.0, f.labels - 6, metrics.height());
        if (exposed.intersects(label.toAlignedRect().adjusted(-2, -2, 2, 2)))  // and its ink
            painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                             Q(Commission::TickText(axis_, tick)));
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
    // Opaque: its new text at every poll does not paint the window behind it.
    figures_->setAutoFillBackground(true);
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
        StampedPath(png ? QT_TRANSLATE_NOOP("Ui::ToolWindows", "趋势曲线-%1.png")
                        : QT_TRANSLATE_NOOP("Ui::ToolWindows", "趋势曲线-%1.csv")),
        png ? QStringLiteral("PNG (*.png)") : QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return;
    ReportFailure(this, png ? SavePng(path) : SaveCsv(path));
}

}  // namespace Ui
