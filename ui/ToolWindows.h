// The tool windows beside the form: the traffic history (通讯记录), the trend
// of the monitored reading (趋势曲线) and the export of the commissioning record
// (导出调试记录). They only show what the core keeps (Modbus::WindowTraffic and
// the commissioning layer); none of them talks to the port. Each opens only
// when asked, is non-modal, and closes with the main window. The device search
// (SearchWindow.h) and the batch commissioning (BatchWindow.h), which do talk to
// the port, are made and closed here too.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <string>

#include "commission/CommissioningRecord.h"
#include "commission/TrendSeries.h"
#include "ui/TrafficWindow.h"
#include "ui/TrendWindow.h"

class QEvent;

namespace Ui {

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
    BatchWindow* Batch() const;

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
    QPointer<BatchWindow> batch_;
};

}  // namespace Ui
