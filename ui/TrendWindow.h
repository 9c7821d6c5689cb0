// The trend of the monitored reading (趋势曲线): the plot of a
// Commission::TrendSeries over a span, its figures, paused or live, saved as
// PNG or CSV. It only shows the series the diagnostics feed; it never talks to the port.
#pragma once

#include <QImage>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "commission/TrendSeries.h"

class QComboBox;
class QLabel;
class QPushButton;

class QPainter;

namespace Ui {

// The plot itself: the points of a series within a time span, one pixel
// column at a time (at most one stroke a column and run, whatever the
// number of points), failed polls as breaks in the line, the start of each
// segment (a new unit or number of places, a restart of the monitoring) as a
// dashed line; segments in another unit than the newest value's are shaded,
// not drawn against its axis. The drawn columns are kept in an image: a new
// poll scrolls it and draws only the columns it changes, and only what
// changed is repainted.
class TrendPlot : public QWidget {
    Q_OBJECT
  public:
    explicit TrendPlot(QWidget* parent = nullptr);
    // Shows series (which must outlive the plot or the next call) up to end.
    void Show(const Commission::TrendSeries* series, Commission::TimePoint end,
              std::chrono::seconds span);
    // Shows these points, in unit where a point has none.
    void SetData(std::vector<Commission::TrendPoint> points, Commission::TimePoint end,
                 std::chrono::seconds span, std::string unit);
    // Pieces of connected line in view (a failed poll or a segment starts a new one).
    int Segments() const { return segments_; }
    // Segment starts marked in view.
    int SegmentMarks() const { return marks_; }
    // Times every column was drawn again (a new axis, size, span or unit).
    int FullDraws() const { return fullDraws_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Frame {
        QRect area;      // the values' rectangle
        QRect image;     // the cached columns: the area and a margin for the pen
        QRect times;     // the time labels below
        int labels = 0;  // width of the tick labels' column
    };
    Frame Layout() const;
    // Brings the cached columns up to date; repaint asks for what changed.
    void Sync(bool repaint);
    // What lies in one rectangle of a paint, the painter clipped to it.
    void PaintPart(QPainter& painter, const QRect& part);
    // Columns [first, last] into the image, everything else left as it was.
    void DrawColumns(std::int64_t first, std::int64_t last);
    int XOf(std::int64_t column) const;  // in the image

    const Commission::TrendSeries* series_ = nullptr;
    Commission::TrendSeries own_;
    Commission::TimePoint end_{};
    std::chrono::seconds span_{600};

    QImage cache_;
    bool stale_ = true;  // every column again
    Frame frame_;
    Commission::ColumnScale scale_;
    std::int64_t endColumn_ = 0;
    std::int64_t firstColumn_ = 0;  // of the image's left edge
    Commission::Axis axis_;
    std::string unit_;  // of the values drawn against the axis
    std::uint64_t drawnAdded_ = 0;
    const Commission::TrendSeries* drawnSeries_ = nullptr;
    int segments_ = 0;
    int marks_ = 0;
    int fullDraws_ = 0;
};

class TrendWindow : public QWidget {
    Q_OBJECT
  public:
    TrendWindow(const Commission::TrendSeries& series, QWidget* parent = nullptr);

    void Refresh();
    std::string SavePng(const QString& path);
    std::string SaveCsv(const QString& path);
    void SetSpan(std::chrono::seconds span);

    TrendPlot* Plot() const { return plot_; }
    QLabel* Figures() const { return figures_; }
    QPushButton* PauseButton() const { return pause_; }
    QComboBox* SpanBox() const { return span_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    std::chrono::seconds Span() const;
    void Save(bool png);
    void AskAndSave(bool png);
    void RetranslateUi();
    // The current, minimum and maximum value and the failed reads of the span shown.
    void ShowFigures();
    // The series shown: the live one, or its copy taken at the pause.
    const Commission::TrendSeries& Shown() const;

    const Commission::TrendSeries& series_;
    Commission::TrendSeries frozen_;
    TrendPlot* plot_;
    QLabel* figures_;
    QPushButton* pause_;
    QComboBox* span_;
    QPushButton* savePng_;
    QPushButton* saveCsv_;
    QLabel* spanLabel_;
    Commission::TimePoint end_{};
};

}  // namespace Ui
