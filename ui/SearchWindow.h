// The device search (设备搜索): finds the transmitters on the form's port whose
// address, baud rate or parity nobody knows, lists them as they answer with
// what they read, and puts the settings of one of them into the connection
// panel. The search runs on a thread of its own over Commission::PortLine and
// owns the port while it runs: the form's connection is closed first (the
// operator is asked) and its port button stays disabled until the search has
// ended. Every exchange of the search goes to the traffic history, appended on
// the window's thread.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "commission/FoundDevices.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace Ui {

class frmUser;

// The rows of the found transmitters, in the order they answered.
class SearchResultsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Address, Baud, Parity, Unit, Decimals, Reading, Use, ColumnCount };

    explicit SearchResultsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A device as soon as it answered; its reading follows with Complete.
    void Add(Commission::FoundDevice device, bool reading = false);
    // The row of the device just read gets its unit, places and reading.
    void Complete(Commission::FoundDevice device);
    void Clear();
    const Commission::FoundDevice& Device(int row) const;
    // Every header and cell again, in the language chosen now.
    void Retranslate();

  private:
    std::vector<Commission::FoundDevice> devices_;
    std::vector<bool> reading_;  // per row: its read is still under way
};

class SearchWindow : public QWidget {
    Q_OBJECT
  public:
    explicit SearchWindow(frmUser& window, QWidget* parent = nullptr);
    ~SearchWindow() override;

    // 开始搜索: checks the lists, frees the port (asking first when the form's
    // connection is open) and starts the search. False when it did not start.
    bool Start();
    // 取消: asks the search to end; it does within one probe.
    void Cancel();
    // Cancels and waits until the search has ended and all its reports are in.
    void StopAndWait();
    // 使用: the settings of a found device into the connection panel, and the
    // port opened with them through the panel's own button. True when open.
    bool Use(int row);
    bool Running() const { return worker_.joinable(); }

    QLineEdit* Addresses() const { return addresses_; }
    QCheckBox* BaudBox(std::uint32_t baud) const;
    QCheckBox* ParityBox(Commission::Parity parity) const;
    QPushButton* StartButton() const { return start_; }
    QPushButton* CancelButton() const { return cancel_; }
    QProgressBar* ProgressBar() const { return progress_; }
    QLabel* ProgressText() const { return progressText_; }
    // The port the search takes: the form's choice, followed until it starts.
    QLabel* PortText() const { return portText_; }
    QLabel* Status() const { return status_; }
    QLabel* InputError() const { return inputError_; }
    QTableView* Table() const { return table_; }
    SearchResultsModel* Results() const { return results_; }
    QPushButton* UseButton(int row) const;
    // 加入监测: the selected devices (all found when none is) into the bus
    // monitor's list, its window opened.
    QPushButton* AddToBusButton() const { return addToBus_; }
    void AddToBus();
    // How the last search ended.
    const Commission::SearchSummary& Summary() const { return summary_; }

  signals:
    // The search has ended and its reports are all in.
    void Finished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    std::optional<Commission::SearchOptions> ReadOptions();
    // The form's port for the search (TakeLineFromForm, in the search's words);
    // nothing when the search may not have it now.
    std::optional<std::int16_t> TakeLine();
    void SetRunning(bool running);
    void OnProgress(const Commission::Progress& progress);
    void OnFound(const Commission::FoundDevice& device);
    void OnRead(const Commission::FoundDevice& device);
    void OnFinished(const Commission::SearchSummary& summary);
    void ShowPort();
    void ShowProgress();
    void ShowStatus();
    void AddUseButton(int row);
    void FitColumns();
    void RetranslateUi();

    frmUser& window_;
    // The form's port button; guarded, as the form may go first.
    QPointer<QPushButton> command3_;
    QString command3ToolTip_;

    QGroupBox* lists_;
    QLabel* addressLabel_;
    QLineEdit* addresses_;
    QLabel* inputError_;
    QLabel* baudLabel_;
    std::vector<QCheckBox*> bauds_;
    QLabel* parityLabel_;
    std::vector<QCheckBox*> parities_;
    QPushButton* start_;
    QPushButton* cancel_;
    QProgressBar* progress_;
    QLabel* portText_;
    QLabel* progressText_;
    QLabel* status_;
    QTableView* table_;
    SearchResultsModel* results_;
    QPushButton* addToBus_;

    std::thread worker_;
    std::atomic<bool> cancelled_{false};
    bool closing_ = false;  // no message boxes while the window goes
    bool hasSummary_ = false;
    std::int16_t port_ = 0;
    Commission::Progress lastProgress_;
    Commission::SearchSummary summary_;
};

}  // namespace Ui
