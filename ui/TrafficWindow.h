// The history of the window's exchanges as a table (通讯记录): live, or a
// copy while paused, all rows or the failures only, copied or saved as CSV or
// text. It only shows what Modbus::WindowTraffic keeps; it never talks to the port.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTextLayout>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modbus/TrafficLog.h"

class QCheckBox;
class QPushButton;
class QTableView;
class QTimer;

namespace Ui {

// The rows of the traffic table: live on the history, or a copy while paused.
class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        Time,
        Origin,
        Line,  // the baud rate and parity the exchange was made at
        Slave,
        Function,
        Request,
        Response,
        Duration,
        Cause,
        ColumnCount
    };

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

// The counters above the table: a line of text whose words wrap, selectable
// with the mouse and copied with Ctrl+C or its context menu, as a selectable
// label's. Its text changes with every poll: a new text is laid out once (the
// layout kept for its paints) and repaints only the figures that changed, and
// the window is laid out again only when the text needs another number of lines.
class CountersText final : public QWidget {
    Q_OBJECT
  public:
    explicit CountersText(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QString selectedText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // Lays text_ out at the widget's width; a new number of lines asks the
    // window for another height.
    void Relayout();
    // Where the text laid out in previous_ and the one in layout_ differ.
    QRegion Changed(const QString& before) const;
    int PositionAt(const QPoint& point) const;
    void Select(int anchor, int position);
    void Copy() const;

    QString text_;
    std::unique_ptr<QTextLayout> layout_ = std::make_unique<QTextLayout>();
    std::unique_ptr<QTextLayout> previous_ = std::make_unique<QTextLayout>();  // the text before
    int lines_ = 0;
    int laidWidth_ = -1;
    int anchor_ = 0;  // the selection, anchor_ to position_ (empty when equal)
    int position_ = 0;
    bool selecting_ = false;  // the mouse button is held over the text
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
    CountersText* Counters() const { return counters_; }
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
    CountersText* counters_;
    QPushButton* pause_;
    QPushButton* clear_;
    QCheckBox* failuresOnly_;
    QPushButton* copy_;
    QPushButton* saveCsv_;
    QPushButton* saveText_;
    QTimer* refresh_;
    QElapsedTimer lastRefresh_;  // since the last refresh
    int listener_ = 0;
};

}  // namespace Ui
