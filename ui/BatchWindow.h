// Batch commissioning (批量调试): one profile, transmitter after transmitter.
// The window edits the profile (载入/保存 a JSON file only when asked), and for
// each device the operator connects and confirms with 下一台 (or Enter) it runs
// Commission::BatchRun's step on a thread of its own: found at the delivered
// settings, given the profile's settings, read back, zeroed if asked, its
// record (PDF and JSON, as 导出调试记录 makes them, named by its tag) and its
// summary row written into the batch's folder, which the operator picks once
// per batch. A failure stops at that device until the operator says 重试 or
// 跳过. From the first device to 结束本批 the batch owns the form's port, as
// the device search does: the form's connection is closed first (the
// operator is asked) and its port button stays disabled. Every exchange goes
// to the traffic history, appended on the window's thread.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "commission/Batch.h"
#include "commission/BatchList.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace Commission {
class PortLine;
}

namespace Ui {

class frmUser;

// The rows of the batch's devices (Commission::BatchList), in their order.
class BatchListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Sequence, Tag, Time, Before, After, Result, Zero, Took, ColumnCount };

    explicit BatchListModel(const Commission::BatchList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The list has changed (a row added or replaced, a skip, a clear).
    void Refresh();

  private:
    const Commission::BatchList& list_;
};

class BatchWindow : public QWidget {
    Q_OBJECT
  public:
    explicit BatchWindow(frmUser& window, QWidget* parent = nullptr);
    ~BatchWindow() override;

    // 下一台: the next device's step. The first of a batch checks the profile,
    // asks for the batch's folder and takes the port (asking first when the
    // form's connection is open). False when no step started.
    bool Next();
    // 重试 / 跳过: the failed device again, or the batch goes on without it.
    bool Retry();
    bool Skip();
    // 取消: ends the step under way (the wait for a device among it).
    void Cancel();
    // 结束本批: ends a step under way and gives the port back to the form.
    void EndBatch();
    // Ends the step under way and waits until it has, with all its reports in.
    void StopAndWait();

    bool Running() const { return worker_.joinable(); }
    // A batch is open: it holds the port, its profile is fixed.
    bool BatchOpen() const { return run_ != nullptr; }
    const Commission::BatchList& List() const { return list_; }
    // The batch open (nullptr when none); not while a step runs.
    const Commission::BatchRun* Run() const { return run_.get(); }

    // The profile from the fields, with the problems shown; nullopt when refused.
    std::optional<Commission::BatchProfile> ReadProfile();
    void ShowProfile(const Commission::BatchProfile& profile);
    // 载入 / 保存 with the file given; the message shown when it failed.
    bool LoadProfile(const QString& path);
    bool SaveProfile(const QString& path);
    // Where a new batch's folder comes from: a folder dialog, unless a test
    // puts its own chooser here (an empty result: no batch).
    void SetFolderChooser(std::function<QString()> chooser) { chooseFolder_ = std::move(chooser); }

    QComboBox* AddressMode() const { return mode_; }
    QLineEdit* FirstAddress() const { return first_; }
    QLineEdit* AddressStep() const { return step_; }
    QComboBox* Baud() const { return baud_; }
    QLineEdit* RangeLow() const { return rangeLow_; }
    QLineEdit* RangeHigh() const { return rangeHigh_; }
    QComboBox* Decimals() const { return decimals_; }
    QComboBox* Unit() const { return unit_; }
    QCheckBox* Zero() const { return zero_; }
    QCheckBox* FindDelivered() const { return find_; }
    QLineEdit* DeliveredAddress() const { return deliveredAddress_; }
    QComboBox* DeliveredBaud() const { return deliveredBaud_; }
    QComboBox* DeliveredParity() const { return deliveredParity_; }
    QLineEdit* Tag() const { return tag_; }
    QLabel* ProfileError() const { return profileError_; }
    QLabel* Prompt() const { return prompt_; }
    QLabel* Detail() const { return detail_; }
    QLabel* Folder() const { return folder_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* RetryButton() const { return retry_; }
    QPushButton* SkipButton() const { return skip_; }
    QPushButton* EndButton() const { return end_; }
    QTableView* Table() const { return table_; }

  signals:
    // A device's step has ended and its row is in the list.
    void StepFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool StartBatch();
    void StartStep();
    void OnStage(Commission::BatchStage stage);
    void OnWaiting();
    void OnStepDone(const Commission::BatchDevice& device);
    void HoldPort(bool hold);
    void ShowState();
    void AskAndLoad();
    void AskAndSave();
    void RetranslateUi();

    frmUser& window_;
    QPointer<QPushButton> command3_;
    QString command3ToolTip_;

    QGroupBox* profileBox_;
    QLabel* modeLabel_;
    QComboBox* mode_;
    QLabel* firstLabel_;
    QLineEdit* first_;
    QLabel* stepLabel_;
    QLineEdit* step_;
    QLabel* baudLabel_;
    QComboBox* baud_;
    QLabel* rangeLowLabel_;
    QLineEdit* rangeLow_;
    QLabel* rangeHighLabel_;
    QLineEdit* rangeHigh_;
    QLabel* decimalsLabel_;
    QComboBox* decimals_;
    QLabel* unitLabel_;
    QComboBox* unit_;
    QCheckBox* zero_;
    QCheckBox* find_;
    QLabel* deliveredLabel_;
    QLineEdit* deliveredAddress_;
    QComboBox* deliveredBaud_;
    QComboBox* deliveredParity_;
    QLabel* tagLabel_;
    QLineEdit* tag_;
    QPushButton* load_;
    QPushButton* save_;
    QLabel* profileError_;

    QLabel* prompt_;
    QLabel* detail_;
    QLabel* folder_;
    QPushButton* next_;
    QPushButton* cancel_;
    QPushButton* retry_;
    QPushButton* skip_;
    QPushButton* end_;
    QLabel* summary_;
    QTableView* table_;
    BatchListModel* model_;

    std::function<QString()> chooseFolder_;
    Commission::BatchList list_;
    std::unique_ptr<Commission::PortLine> line_;
    std::unique_ptr<Commission::BatchRun> run_;
    // The batch's profile and the sequence number of its next device, as the
    // window shows them; run_ belongs to the step's thread while it runs.
    std::optional<Commission::BatchProfile> profile_;
    int nextSequence_ = 1;
    QString folderPath_;
    std::thread worker_;
    std::atomic<bool> cancelled_{false};
    std::optional<Commission::BatchStage> stage_;  // of the step under way
    bool waiting_ = false;                         // nobody answers yet at the delivered settings
    bool closing_ = false;
    bool holding_ = false;  // Command3 disabled by the batch
};

}  // namespace Ui
