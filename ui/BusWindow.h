// Watching a whole bus (多台监测): a thin view over Commission::BusMonitor.
// The operator lists addresses (typed, "1-10,17", or added from the device
// search's results with 加入监测), sets the cycle and starts it; the monitor
// runs on a thread of its own over Commission::PortLine on the form's port at
// the form's rate and parity, and owns the port while it runs, as the search
// does: the form's connection is closed first (the operator is asked) and its
// port button stays disabled until the monitoring has ended. The table shows
// each device as the monitor keeps it; the rows selected are plotted in one
// trend (TrendPlot, several series with a legend). 开始记录 logs every poll
// through Commission::PollLog, written on the monitor's thread as each poll
// ends, so the window's own work never holds a row back.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commission/BusMonitor.h"
#include "commission/PollLog.h"
#include "commission/TrendSeries.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace Ui {

class frmUser;
class TrendPlot;

// What the table shows of one device: the monitor's figures without its trend.
struct BusDeviceRow {
    int address = 0;
    std::string reading;
    Commission::Lamp lamp = Commission::Lamp::Off;
    std::optional<Commission::TimePoint> lastGood;
    std::uint64_t polls = 0;
    std::uint64_t failures = 0;
    std::optional<std::int16_t> unit;
    std::optional<std::int16_t> decimals;
    std::optional<double> min;
    std::optional<double> max;
    std::string lastCause;
    double failurePercent = 0;
};
BusDeviceRow RowOf(const Commission::MonitoredDevice& device);

class BusTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Address, Reading, Lamp, LastGood, Failures, Min, Max, Cause, ColumnCount };

    explicit BusTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Reset(std::vector<BusDeviceRow> rows);
    void Update(int row, BusDeviceRow device);
    const BusDeviceRow& Device(int row) const;
    // A cell's text as shown (tests read the table through it).
    QString Text(int row, int column) const;
    void Retranslate();

  private:
    std::vector<BusDeviceRow> rows_;
};

class BusWindow : public QWidget {
    Q_OBJECT
  public:
    enum class Rotation { None, Daily, Size };

    explicit BusWindow(frmUser& window, QWidget* parent = nullptr);
    ~BusWindow() override;

    // 开始监测: checks the list, frees the port (asking first when the form's
    // connection is open) and starts the monitor. False when it did not start.
    bool Start();
    // 停止监测: ends the monitor and waits until its last poll is shown.
    void Stop();
    bool Running() const { return worker_.joinable(); }
    // 加入监测: addresses into the list (kept sorted, without repeats); a
    // device found at other settings than the form's puts them into the
    // connection panel while its port is closed.
    void AddAddresses(const std::vector<int>& addresses,
                      std::optional<Commission::LineSetting> setting = std::nullopt);

    // 开始记录 into path, rotated as the boxes say; empty when it started,
    // else why not. Every poll from now on is a row.
    std::string StartLog(const QString& path);
    void StopLog();
    bool Logging() const;
    // The default name of the log: 多台监测-YYYY-MM-DD_hh-mm-ss.csv.
    static QString DefaultLogName();

    QLineEdit* Addresses() const { return addresses_; }
    QLabel* InputError() const { return inputError_; }
    QComboBox* CycleBox() const { return cycle_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* StopButton() const { return stop_; }
    QPushButton* LogButton() const { return log_; }
    QPushButton* StopLogButton() const { return stopLog_; }
    QComboBox* RotationBox() const { return rotation_; }
    QSpinBox* SizeBox() const { return size_; }
    QComboBox* SpanBox() const { return span_; }
    QLabel* LogText() const { return logText_; }
    QLabel* LineText() const { return lineText_; }
    QLabel* Status() const { return status_; }
    QTableView* Table() const { return table_; }
    BusTableModel* Model() const { return model_; }
    TrendPlot* Plot() const { return plot_; }
    // The trend of a row of the table.
    const Commission::TrendSeries& Trend(int row) const;
    // The same, to add to (the benchmark puts an earlier hour into it).
    Commission::TrendSeries& Trend(int row);
    // Polls shown so far in this run.
    std::uint64_t Polls() const { return polls_; }
    bool LineLost() const { return lineLost_; }

  signals:
    // New polls are in the table (at most one signal per round).
    void Polled();
    // The monitor has ended and its last polls are shown.
    void Finished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // What the monitor's thread hands over; guarded by mutex_.
    struct Handover {
        std::vector<BusDeviceRow> rows;
        std::vector<bool> changed;
        std::vector<std::vector<Commission::TrendPoint>> points;
        std::uint64_t polls = 0;
        bool lineLost = false;
        // Of the log.
        std::filesystem::path file;
        std::uint64_t fileBytes = 0;
        std::uint64_t logRows = 0;
        std::string logError;
    };

    std::optional<Commission::BusMonitorOptions> ReadOptions();
    // The form's port for the monitor (TakeLineFromForm, in the monitor's
    // words); nothing when the monitor may not have it now.
    std::optional<std::int16_t> TakeLine();
    void SetRunning(bool running);
    void OnRow(const Commission::BusMonitor& monitor, const Commission::PollRow& row,
               std::vector<std::uint64_t>& added);
    // The monitor's news into the table, the trend and the log's figures.
    void Collect();
    void OnFinished();
    void AskAndStartLog();
    void ShowPlot();
    void ShowLine();
    void ShowLog();
    void ShowStatus();
    // Each column as wide as the widest text it may hold, so that none grows
    // poll by poll; the cause takes the rest.
    void FitColumns();
    void RetranslateUi();

    frmUser& window_;
    QPointer<QPushButton> command3_;
    QString command3ToolTip_;

    QLabel* addressLabel_;
    QLineEdit* addresses_;
    QLabel* inputError_;
    QLabel* cycleLabel_;
    QComboBox* cycle_;
    QPushButton* start_;
    QPushButton* stop_;
    QLabel* lineText_;
    QLabel* status_;
    QPushButton* log_;
    QPushButton* stopLog_;
    QLabel* rotationLabel_;
    QComboBox* rotation_;
    QSpinBox* size_;
    QLabel* logText_;
    QTableView* table_;
    BusTableModel* model_;
    QLabel* spanLabel_;
    QComboBox* span_;
    TrendPlot* plot_;

    std::thread worker_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> posted_{false};
    std::mutex mutex_;
    Handover handover_;
    // The log, written on the monitor's thread; guarded by logMutex_.
    mutable std::mutex logMutex_;
    std::unique_ptr<Commission::PollLog> pollLog_;
    QString logPath_;

    std::vector<std::unique_ptr<Commission::TrendSeries>> trends_;
    std::int16_t port_ = 0;
    Commission::LineSetting setting_;
    std::uint64_t polls_ = 0;
    bool lineLost_ = false;
    bool hasRun_ = false;
    std::filesystem::path logFile_;
    std::uint64_t logBytes_ = 0;
    std::uint64_t logRows_ = 0;
    std::string logError_;
    QElapsedTimer sinceCollect_;
};

}  // namespace Ui
