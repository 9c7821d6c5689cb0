#include "ui/ToolWindows.h"

#include <QEvent>

#include "ui/BatchWindow.h"
#include "ui/SearchWindow.h"
#include "ui/frmUser.h"

namespace Ui {
namespace {

// Shows a tool window, or brings it to the front when it is open already.
void BringUp(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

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
        [this](const Modbus::TrafficEntry& record) {
            // The record and the trend leave the search's exchanges out
            // themselves; the batch's devices have records of their own.
            if (record.origin != Commission::kBatchOrigin) record_.Feed(record);
            if (trend_.Feed(record)) emit TrendChanged();
        },
        [] {});
    // The line never joins readings across a stop of the monitoring.
    connect(&window, &frmUser::MonitoringStarted, this, [this] { trend_.Restart(); });
    window.installEventFilter(this);
}

Diagnostics::~Diagnostics() {
    Modbus::WindowTraffic().RemoveListener(listener_);
    delete batch_;   // ends a batch still running
    delete search_;  // ends a search still running
    delete traffic_;
    delete trendView_;
}

bool Diagnostics::eventFilter(QObject* watched, QEvent* event) {
    // The tool windows close with the main window.
    if (watched == &window_ && event->type() == QEvent::Close) {
        // The search first: it gives the port back before the form closes it.
        if (batch_) batch_->close();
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

BatchWindow* Diagnostics::Batch() const { return batch_; }

BatchWindow& Diagnostics::ShowBatch() {
    if (!batch_) batch_ = new BatchWindow(window_);
    BringUp(*batch_);
    return *batch_;
}

SearchWindow& Diagnostics::ShowSearch() {
    if (!search_) search_ = new SearchWindow(window_);
    BringUp(*search_);
    return *search_;
}

void frmUser::ShowTrafficWindow() { Diagnostics::Of(*this).ShowTraffic(); }

void frmUser::ShowTrendWindow() { Diagnostics::Of(*this).ShowTrend(); }

void frmUser::ExportCommissioningRecord() { Diagnostics::Of(*this).ExportRecordInteractively(); }

}  // namespace Ui
