#include "ui/ToolWindows.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenuBar>
#include <filesystem>

#include "modbus/TrafficTexts.h"
#include "ui/BatchWindow.h"
#include "ui/BusWindow.h"
#include "ui/QtToolkit.h"
#include "ui/SearchWindow.h"
#include "ui/StatusLine.h"
#include "ui/ToolWindowCommon.h"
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
            if (pollLog_ && record.origin == Modbus::kPollOrigin)
                ShowPollLog(pollLog_->Feed(record));
        },
        [] {});
    // A pulled adapter is a gap in the log, until the port is open again.
    connect(&window, &frmUser::DeviceLost, this, [this] {
        if (pollLog_) ShowPollLog(pollLog_->LineLost(std::chrono::system_clock::now()));
    });
    connect(&window, &frmUser::PortOpened, this, [this] {
        if (pollLog_) ShowPollLog(pollLog_->LineBack(std::chrono::system_clock::now()));
    });
    // The line never joins readings across a stop of the monitoring.
    connect(&window, &frmUser::MonitoringStarted, this, [this] { trend_.Restart(); });
    window.installEventFilter(this);
}

Diagnostics::~Diagnostics() {
    Modbus::WindowTraffic().RemoveListener(listener_);
    delete batch_;   // ends a batch still running
    delete search_;  // ends a search still running
    delete bus_;     // and a bus monitor
    delete traffic_;
    delete trendView_;
}

bool Diagnostics::eventFilter(QObject* watched, QEvent* event) {
    // The tool windows close with the main window.
    if (watched == &window_ && event->type() == QEvent::Close) {
        // The search first: it gives the port back before the form closes it.
        if (batch_) batch_->close();
        if (search_) search_->close();
        if (bus_) bus_->close();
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

BusWindow* Diagnostics::Bus() const { return bus_; }

BusWindow& Diagnostics::ShowBus() {
    if (!bus_) bus_ = new BusWindow(window_);
    BringUp(*bus_);
    return *bus_;
}

SearchWindow& Diagnostics::ShowSearch() {
    if (!search_) search_ = new SearchWindow(window_);
    BringUp(*search_);
    return *search_;
}

// ---------------------------------------------------------------------------
// The form's log

namespace {
constexpr const char* kStartLogCaption = QT_TRANSLATE_NOOP("Ui::frmUser", "开始记录(&G)…");
constexpr const char* kStopLogCaption = QT_TRANSLATE_NOOP("Ui::frmUser", "停止记录(&G)");
constexpr std::uint64_t kLogFileBytes = 10ull * 1024 * 1024;
}  // namespace

void Diagnostics::TogglePollLogInteractively() {
    if (pollLog_) {
        StopPollLog();
        return;
    }
    OpenOutsideWaits(this, [this] { AskAndStartPollLog(); });
}

void Diagnostics::AskAndStartPollLog() {
    if (pollLog_) return;
    const QString title = QCoreApplication::translate("Ui::ToolWindows", "开始记录");
    QString path = QFileDialog::getSaveFileName(
        &window_, title, StampedPath(QT_TRANSLATE_NOOP("Ui::ToolWindows", "监测记录-%1.csv")),
        QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    // How the file is divided: not at all, a file a day, or a file per 10 MB.
    const QStringList rotations = {
        QCoreApplication::translate("Ui::ToolWindows", "不分文件"),
        QCoreApplication::translate("Ui::ToolWindows", "每天一个文件"),
        QCoreApplication::translate("Ui::ToolWindows", "每 10 MB 一个文件")};
    bool ok = false;
    const QString rotation = QInputDialog::getItem(
        &window_, title, QCoreApplication::translate("Ui::ToolWindows", "分文件："), rotations, 0,
        false, &ok);
    if (!ok) return;
    Commission::PollLogOptions options;
    options.path = std::filesystem::path(path.toStdU16String());
    options.daily = rotation == rotations[1];
    options.maxBytes = rotation == rotations[2] ? kLogFileBytes : 0;
    ReportFailure(&window_, StartPollLog(options));
}

std::string Diagnostics::StartPollLog(const Commission::PollLogOptions& options) {
    auto log = std::make_unique<Commission::FormPollLog>(options);
    if (std::string why = log->Open(); !why.empty()) return why;
    pollLog_ = std::move(log);
    ShowPollLog();
    return {};
}

void Diagnostics::StopPollLog() {
    pollLog_.reset();  // every row written is on the disk once it is closed
    ShowPollLog();
}

void Diagnostics::ShowPollLog(const std::string& failure) {
    QString text;
    if (pollLog_) {
        text = QString::fromStdString(pollLog_->StatusText());
        if (!failure.empty()) text += QStringLiteral(" — ") + QString::fromStdString(failure);
    }
    window_.StatusBar->SetLogText(text);
    if (auto* action = window_.MenuBar->findChild<QAction*>(QStringLiteral("PollLogAction")))
        frmUser::SetText(action, pollLog_ ? kStopLogCaption : kStartLogCaption);
}

void frmUser::TogglePollLog() { Diagnostics::Of(*this).TogglePollLogInteractively(); }

void frmUser::ShowTrafficWindow() { Diagnostics::Of(*this).ShowTraffic(); }

void frmUser::ShowTrendWindow() { Diagnostics::Of(*this).ShowTrend(); }

void frmUser::ExportCommissioningRecord() { Diagnostics::Of(*this).ExportRecordInteractively(); }

}  // namespace Ui
