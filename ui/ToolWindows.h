// The tool windows beside the form: the traffic history (通讯记录), the trend
// of the monitored reading (趋势曲线) and the export of the commissioning record
// (导出调试记录). They only show what the core keeps (Modbus::WindowTraffic and
// the commissioning layer); none of them talks to the port. Each opens only
// when asked, is non-modal, and closes with the main window. The device search
// (SearchWindow.h), which does talk to the port, is made and closed here too.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "commission/CommissioningRecord.h"
#include "commission/TrendSeries.h"
#include "modbus/TrafficLog.h"

class QCheckBox;
class QComboBox;
class QFont;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;

namespace Ui {

class frmUser;
class SearchWindow;
class TrafficWindow;
class TrendWindow;

// The window's diagnostics: the trend series and the session record, fed by
// the traffic history, and the tool windows, made on first use. A child of
// the window, made with it (they follow its exchanges from the start); one
// per window. The 工具 menu opens the windows through frmUser's members.
class Diagnostics : public QObject {
    Q_OBJECT
  public:
    // The window's diagnostics, made at the first call.
    static Diagnostics& Of(frmUser& window);
    ~Diagnostics() override;

    TrafficWindow& ShowTraffic();
    TrendWindow& ShowTrend();
    SearchWindow& ShowSearch();
    // Asks for a note and a file name, then exports the record as PDF or JSON
    // (the save dialog's choice).
    void ExportRecordInteractively();
    // The record into path: PDF if its name ends in .pdf, else JSON; empty on
    // success, else the message shown.
    std::string ExportRecord(const QString& path, const QString& note);

    const Commission::TrendSeries& Trend() const { return trend_; }
    const Commission::SessionRecord& Record() const { return record_; }
    TrafficWindow* Traffic() const { return traffic_; }
    TrendWindow* TrendView() const { return trendView_; }
    SearchWindow* Search() const;

  signals:
    void TrendChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit Diagnostics(frmUser& window);
    void AskAndExportRecord();
    Commission::ExportContext Context(const QString& note) const;

    frmUser& window_;
    Commission::TrendSeries trend_;
    Commission::SessionRecord record_;
    int listener_ = 0;
    QPointer<TrafficWindow> traffic_;
    QPointer<TrendWindow> trendView_;
    QPointer<SearchWindow> search_;
};

// The record's lines laid out on A4 pages in font's typeface (its glyphs
// embedded, so that Chinese shows wherever the file is opened); the PDF's
// bytes, empty if Qt could not make them.
QByteArray RecordPdf(const std::vector<Commission::RecordLine>& lines, const QFont& font);

// The rows of the traffic table: live on the history, or a copy while paused.
class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Time, Origin, Slave, Function, Request, Response, Duration, Cause, ColumnCount };

    explicit TrafficModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rereads the history (not while paused).
    void Refresh();
    // Every header and cell again, in the language chosen now.
    void Retranslate();
    void SetFailuresOnly(bool on);
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }

    const Modbus::TrafficEntry& Record(int row) const;
    // The rows' cells, tab-separated, one line per row (for the clipboard).
    QString RowsText(const std::vector<int>& rows) const;
    // The rows shown, as the core exports them.
    std::string Csv() const;
    std::string Text() const;

  private:
    // The rows shown, so that the exports and the table always agree.
    std::vector<const Modbus::TrafficEntry*> Shown() const;
    void Reread();

    bool failuresOnly_ = false;
    bool paused_ = false;
    // Live rows by sequence number: a row stays the same exchange while the
    // ring drops its oldest ones, and shows blank once its record has gone.
    std::vector<std::uint64_t> sequences_;
    std::vector<Modbus::TrafficEntry> frozen_;  // paused rows
};

class TrafficWindow : public QWidget {
    Q_OBJECT
  public:
    explicit TrafficWindow(QWidget* parent = nullptr);
    ~TrafficWindow() override;

    // Exports of the rows shown; empty on success, else the message.
    std::string SaveCsv(const QString& path);
    std::string SaveText(const QString& path);
    void CopySelectedRows();

    TrafficModel* Model() const { return model_; }
    QTableView* Table() const { return table_; }
    QLabel* Counters() const { return counters_; }
    QPushButton* PauseButton() const { return pause_; }
    QPushButton* ClearButton() const { return clear_; }
    QCheckBox* FailuresOnly() const { return failuresOnly_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void RetranslateUi();
    void ScheduleRefresh();
    void RefreshNow();
    void UpdateCounters();
    void Save(bool csv);
    void AskAndSave(bool csv);

    TrafficModel* model_;
    QTableView* table_;
    QLabel* counters_;
    QPushButton* pause_;
    QPushButton* clear_;
    QCheckBox* failuresOnly_;
    QPushButton* copy_;
    QPushButton* saveCsv_;
    QPushButton* saveText_;
    QTimer* refresh_;
    int listener_ = 0;
};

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
