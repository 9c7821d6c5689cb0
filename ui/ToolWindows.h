// The tool windows beside the form: the traffic history (通讯记录), the trend
// of the monitored reading (趋势曲线) and the export of the commissioning record
// (导出调试记录). They only show what the core keeps (Modbus::WindowTraffic and
// the commissioning layer); none of them talks to the port. Each opens only
// when asked, is non-modal, and closes with the main window. The device search
// (SearchWindow.h), the batch commissioning (BatchWindow.h) and the bus
// monitor (BusWindow.h), which do talk to the port, are made and closed here
// too.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

#include "commission/CommissioningRecord.h"
#include "commission/FormPollLog.h"
#include "commission/TrendSeries.h"
#include "ui/TrafficWindow.h"
#include "ui/TrendWindow.h"

class QEvent;

namespace Ui {

class BusWindow;
class frmUser;
class SearchWindow;
class BatchWindow;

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
    BatchWindow& ShowBatch();
    BusWindow& ShowBus();
    // Asks for a note and a file name, then exports the record as PDF or JSON
    // (the save dialog's choice).
    void ExportRecordInteractively();
    // The record into path: PDF if its name ends in .pdf, else JSON; empty on
    // success, else the message shown.
    std::string ExportRecord(const QString& path, const QString& note);

    // The form's own log (工具 → 开始记录…, then 停止记录): asks for a CSV file
    // and how to rotate it, then writes every poll of the monitoring as a row.
    void TogglePollLogInteractively();
    // Starts it on that file: empty when the file was opened, else the message.
    std::string StartPollLog(const Commission::PollLogOptions& options);
    void StopPollLog();
    const Commission::FormPollLog* PollLog() const { return pollLog_.get(); }

    const Commission::TrendSeries& Trend() const { return trend_; }
    const Commission::SessionRecord& Record() const { return record_; }
    TrafficWindow* Traffic() const { return traffic_; }
    TrendWindow* TrendView() const { return trendView_; }
    SearchWindow* Search() const;
    BatchWindow* Batch() const;
    BusWindow* Bus() const;

  signals:
    void TrendChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit Diagnostics(frmUser& window);
    void AskAndExportRecord();
    void AskAndStartPollLog();
    // The log's state in the status line and the menu; a failure of its last row.
    void ShowPollLog(const std::string& failure = {});
    Commission::ExportContext Context(const QString& note) const;

    frmUser& window_;
    Commission::TrendSeries trend_;
    Commission::SessionRecord record_;
    int listener_ = 0;
    QPointer<TrafficWindow> traffic_;
    QPointer<TrendWindow> trendView_;
    QPointer<SearchWindow> search_;
    QPointer<BatchWindow> batch_;
    QPointer<BusWindow> bus_;
    std::unique_ptr<Commission::FormPollLog> pollLog_;
};

}  // namespace Ui
