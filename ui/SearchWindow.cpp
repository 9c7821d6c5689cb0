/*
 * Searches a serial port for devices on a worker thread and lists those that answer, so that one
 * can be opened in the main form or several handed to bus monitoring. Start reads the options,
 * takes the port from the form and starts the worker. The worker touches no widget: it posts
 * traffic records, progress, found devices, readings and the summary to the window's thread as
 * queued calls, where the model and the stored state are changed. cancelled_ is the flag that goes
 * the other way, from the window to the search. OnFinished is the common end: it stores the
 * summary and gives the controls back, whether the search ran out, was cancelled or was stopped by
 * StopAndWait.
 */
#include "ui/SearchWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "commission/PortLine.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "serial/HartDll.h"
#include "serial/PortNames.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"
#include "ui/BusWindow.h"
#include "ui/QtToolkit.h"
#include "ui/ToolWindowCommon.h"
#include "ui/ToolWindows.h"
#include "ui/Widgets.h"
#include "ui/frmUser.h"

namespace Ui {
namespace {

// Must be the same context as in the QT_TRANSLATE_NOOP marks below: a text marked under one
// context and looked up under another is not found and stays Chinese.
constexpr const char* kContext = "Ui::SearchWindow";

QString SearchTr(const char* source) { return QCoreApplication::translate(kContext, source); }

// The parities as the connection panel names them (its translations).
constexpr const char* kParityNames[] = {QT_TRANSLATE_NOOP("Ui::frmUser", "无校验"),
                                        QT_TRANSLATE_NOOP("Ui::frmUser", "奇校验"),
                                        QT_TRANSLATE_NOOP("Ui::frmUser", "偶校验")};

// The enum's value is the index, so kParityNames has to stay in the order of Commission::Parity;
// nothing checks the range here.
QString ParityText(Commission::Parity parity) {
    return QCoreApplication::translate("Ui::frmUser", kParityNames[static_cast<int>(parity)]);
}

constexpr const char* kTitle = QT_TRANSLATE_NOOP("Ui::SearchWindow", "设备搜索");
// Compared with the button's SourceText and not shown by this window, hence no translation mark.
// Use tells by it whether the form has the port open.
constexpr const char* kClosedCaption = "关闭串口";  // Command3 while the port is open
constexpr const char* kPortInUse = QT_TRANSLATE_NOOP("Ui::SearchWindow", "设备搜索正在使用串口");

// Rounds up to whole seconds, so that time left does not read 0 before it is over: 1 ms gives 1
// second, and 59001 ms gives 60, shown as 1 minute 0 seconds.
QString SecondsText(std::chrono::milliseconds time) {
    const long long seconds = (time.count() + 999) / 1000;
    if (seconds < 60) return SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "%1 秒")).arg(seconds);
    return SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "%1 分 %2 秒"))
        .arg(seconds / 60)
        .arg(seconds % 60);
}

// The search's line over the serial driver, each exchange reported to the
// traffic history. The history belongs to the window's thread: the record is
// appended there, in the order of the exchanges.
class ReportingLine final : public Commission::PortLine {
  public:
    // The line has the window's echo setting (线路设置).
    ReportingLine(std::int32_t port, QObject* context)
        : PortLine(port, HartDll::EchoSetting()), context_(context) {}

    // Runs on the search's thread. The result goes back to the search unchanged; the history gets
    // its own record of it.
    Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request,
                                    const Modbus::ExchangeTimeouts& timeouts) override {
        // Made before the exchange, since the record is drawn up from this clock once the reply is
        // in.
        const Modbus::ExchangeClock clock;
        Modbus::ExchangeReport report = PortLine::Exchange(request, timeouts);
        const Modbus::TrafficEntry record = clock.Record(request, report, Modbus::kSearchOrigin);
        // The record is captured by value because this function has returned by the time the
        // queued call runs. Calls queued to one object run in the order they were posted, which
        // keeps the history in the order of the exchanges.
        QMetaObject::invokeMethod(
            context_, [record] { Modbus::WindowTraffic().Append(record); }, Qt::QueuedConnection);
        return report;
    }

  private:
    // Not owned. Its thread runs the queued appends, and Qt drops those still pending if it is
    // destroyed, so the window delivers them in StopAndWait first.
    QObject* context_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Results

SearchResultsModel::SearchResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

// A table has no child rows: Qt asks with a valid parent as well, and the answer must then be 0.
int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(devices_.size());
}

int SearchResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Throws std::out_of_range for a row that is not there. The reference points into devices_, so
// copy what is needed before anything that may add or clear rows.
const Commission::FoundDevice& SearchResultsModel::Device(int row) const {
    return devices_.at(static_cast<std::size_t>(row));
}

// Cells are worked out from the stored device at each request, so a change of language or a late
// reading needs a dataChanged signal but no stored text to update.
QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Commission::FoundDevice& device = Device(index.row());
    const Commission::Found& found = device.found;
    if (role == Qt::TextAlignmentRole && index.column() != Parity && index.column() != Reading)
        return QVariant(Qt::AlignCenter);
    if (role == Qt::ToolTipRole && index.column() == Reading) {
        // Why there is no reading, as the traffic history says it.
        if (found.exception) {
            // An entry with just the cause and the code filled in, enough to borrow the history's
            // wording for an exception reply.
            Modbus::TrafficEntry record;
            record.cause = Modbus::Outcome::Exception;
            record.exceptionCode = found.exceptionCode;
            return FromUtf8(Modbus::CauseText(record));
        }
        if (!device.poll) return FromUtf8(Modbus::CauseName(device.pollOutcome));
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Address:
            return found.address;
        case Baud:
            return static_cast<int>(found.setting.baud);
        case Parity:
            return ParityText(found.setting.parity);
        case Unit:
            // The poll's first value gives the unit and its second the decimals. Both cells stay
            // empty until a poll has succeeded.
            return device.poll ? FromUtf8(Transmitter::UnitText((*device.poll)[0])) : QString();
        case Decimals:
            return device.poll ? QVariant(static_cast<int>((*device.poll)[1]))
                               : QVariant(QString());
        case Reading: {
            // The order of these tests matters. An exception reply is final, so it comes first; a
            // row still being read has no poll yet either, so the test for reading must come
            // before the one for failure, or each new row would show as failed.
            if (found.exception)
                return SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "异常应答 (%1)"))
                    .arg(found.exceptionCode);
            if (reading_[static_cast<std::size_t>(index.row())])
                return SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "读取中…"));
            if (!device.poll) return SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "读取失败"));
            const Transmitter::ScaledReading reading = Commission::ScaledReadingOf(device);
            return reading.overflow ? QCoreApplication::translate("Ui::frmUser", "溢出")
                                    : FromUtf8(reading.text);
        }
        default:
            return {};
    }
}

QVariant SearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    static const char* const kHeaders[] = {QT_TRANSLATE_NOOP("Ui::SearchWindow", "地址"),
                                           QT_TRANSLATE_NOOP("Ui::SearchWindow", "波特率"),
                                           QT_TRANSLATE_NOOP("Ui::SearchWindow", "校验"),
                                           QT_TRANSLATE_NOOP("Ui::SearchWindow", "单位"),
                                           QT_TRANSLATE_NOOP("Ui::SearchWindow", "小数点"),
                                           QT_TRANSLATE_NOOP("Ui::SearchWindow", "读数")};
    // The buttons' column has no heading. kHeaders needs one entry for each column before Use, in
    // the order of the column enum.
    if (section < 0 || section >= Use) return QString();
    return SearchTr(kHeaders[section]);
}

// Appends a row, with reading telling whether a poll is still to come. devices_ and reading_ grow
// together, because data() looks up both with the same row.
void SearchResultsModel::Add(Commission::FoundDevice device, bool reading) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    devices_.push_back(std::move(device));
    // Asks the stored copy, as device was moved from in the line above. A device that answered
    // with an exception is not marked as being read: its cell shows the exception.
    reading_.push_back(reading && !devices_.back().found.exception);
    endInsertRows();
}

// Replaces the row that Add made for this device with the one that carries the poll, and ends its
// reading state. A device with no such row is added as a finished one.
void SearchResultsModel::Complete(Commission::FoundDevice device) {
    // From the newest row back, since the device just read is normally the last one listed.
    for (int row = rowCount() - 1; row >= 0; --row) {
        const Commission::Found& found = devices_[static_cast<std::size_t>(row)].found;
        // Address and line setting together identify a row: address 5 answering at two baud rates
        // makes two rows, and the reading must reach the right one.
        if (found.address != device.found.address || !(found.setting == device.found.setting))
            continue;
        devices_[static_cast<std::size_t>(row)] = std::move(device);
        reading_[static_cast<std::size_t>(row)] = false;
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        return;
    }
    Add(std::move(device));
}

// The reset has effects outside the model: the view discards the buttons it held for the rows, and
// the window disables its button for adding to the bus.
void SearchResultsModel::Clear() {
    beginResetModel();
    devices_.clear();
    reading_.clear();
    endResetModel();
}

void SearchResultsModel::Retranslate() {
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    // With no rows the last index would be for row -1, so the signal is sent just when there is
    // something to refresh.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// ---------------------------------------------------------------------------
// Window

SearchWindow::SearchWindow(frmUser& window, QWidget* parent)
    : QWidget(parent, Qt::Window), window_(window), command3_(window.Command3) {
    setObjectName(QStringLiteral("SearchWindow"));
    // Closing hides the window and keeps its results; closeEvent therefore has to leave it fit for
    // another search.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowModality(Qt::NonModal);

    lists_ = new QGroupBox(this);
    addressLabel_ = new QLabel(lists_);
    addresses_ = new QLineEdit(QStringLiteral("1-247"), lists_);
    addresses_->setObjectName(QStringLiteral("Addresses"));
    addressLabel_->setBuddy(addresses_);
    inputError_ = new QLabel(lists_);
    inputError_->setObjectName(QStringLiteral("InputError"));
    inputError_->setWordWrap(true);
    {
        QPalette colours = inputError_->palette();
        colours.setColor(QPalette::WindowText, QColor(192, 0, 0));
        inputError_->setPalette(colours);
    }
    inputError_->hide();
    baudLabel_ = new QLabel(lists_);
    // One box for each rate, in the order of kBaudRates. BaudBox and ReadOptions go from box to
    // rate by position, so the two lists must not be ordered apart.
    for (const std::uint32_t baud : Commission::kBaudRates) {
        auto* box = new QCheckBox(QString::number(baud), lists_);
        box->setObjectName(QStringLiteral("Baud%1").arg(baud));
        box->setChecked(true);
        bauds_.push_back(box);
    }
    parityLabel_ = new QLabel(lists_);
    // In the order of kParities, which ReadOptions relies on. ParityBox uses the enum's value as
    // the index instead, so kParities must also follow the enum's order.
    for (const Commission::Parity parity : Commission::kParities) {
        auto* box = new QCheckBox(lists_);
        box->setObjectName(
            QStringLiteral("Parity_%1").arg(QLatin1String(Commission::ParityName(parity).data())));
        box->setChecked(true);
        parities_.push_back(box);
    }

    auto* grid = new QGridLayout(lists_);
    grid->addWidget(addressLabel_, 0, 0);
    grid->addWidget(addresses_, 0, 1, 1, 4);
    grid->addWidget(inputError_, 1, 1, 1, 4);
    grid->addWidget(baudLabel_, 2, 0);
    // Four boxes to a row from grid row 2: the sixth (i = 5) lands in row 3, column 2. The
    // parities start at row 4, so there is room for eight rates before the two would overlap.
    for (std::size_t i = 0; i < bauds_.size(); ++i)
        grid->addWidget(bauds_[i], 2 + static_cast<int>(i / 4), 1 + static_cast<int>(i % 4));
    grid->addWidget(parityLabel_, 4, 0);
    for (std::size_t i = 0; i < parities_.size(); ++i)
        grid->addWidget(parities_[i], 4, 1 + static_cast<int>(i));
    grid->setColumnStretch(5, 1);

    start_ = new QPushButton(this);
    start_->setObjectName(QStringLiteral("StartSearch"));
    start_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("CancelSearch"));
    // SetRunning switches this and the start button in opposite directions; this is the idle
    // state.
    cancel_->setEnabled(false);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("SearchProgress"));
    progress_->setRange(0, 1);
    progress_->setValue(0);
    portText_ = new QLabel(this);
    portText_->setObjectName(QStringLiteral("SearchPort"));
    progressText_ = new QLabel(this);
    progressText_->setObjectName(QStringLiteral("ProgressText"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("SearchStatus"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    results_ = new SearchResultsModel(this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("Found"));
    table_->setModel(results_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    {
        // Rows as tall as the button each carries.
        QPushButton sample(QStringLiteral("Use"));
        table_->verticalHeader()->setDefaultSectionSize(
            std::max(table_->fontMetrics().height() + 12, sample.sizeHint().height() + 4));
    }
    table_->horizontalHeader()->setSectionResizeMode(SearchResultsModel::Reading,
                                                     QHeaderView::Stretch);
    table_->setWordWrap(false);
    addToBus_ = new QPushButton(this);
    addToBus_->setObjectName(QStringLiteral("AddToBus"));
    addToBus_->setAutoDefault(false);
    addToBus_->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(cancel_);
    buttons->addWidget(portText_);
    buttons->addWidget(progress_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lists_);
    layout->addLayout(buttons);
    layout->addWidget(progressText_);
    layout->addWidget(status_);
    layout->addWidget(table_, 1);
    auto* below = new QHBoxLayout;
    below->addStretch();
    below->addWidget(addToBus_);
    layout->addLayout(below);

    // Start may ask whether to take the port: a question, so not inside a
    // handler's wait (see OpenOutsideWaits).
    connect(start_, &QPushButton::clicked, this,
            [this] { OpenOutsideWaits(this, [this] { Start(); }); });
    connect(cancel_, &QPushButton::clicked, this, &SearchWindow::Cancel);
    connect(addToBus_, &QPushButton::clicked, this, &SearchWindow::AddToBus);
    // Rows go in one at a time or are all cleared, so these two signals are enough to tell whether
    // there is a device to add.
    connect(results_, &QAbstractItemModel::rowsInserted, this,
            [this] { addToBus_->setEnabled(true); });
    connect(results_, &QAbstractItemModel::modelReset, this,
            [this] { addToBus_->setEnabled(false); });
    connect(addresses_, &QLineEdit::returnPressed, this, [this] {
        OpenOutsideWaits(this, [this] {
            if (!Running()) Start();
        });
    });
    // textEdited comes from typing and not from setText, so the message goes as soon as the
    // operator starts to correct the list.
    connect(addresses_, &QLineEdit::textEdited, inputError_, &QLabel::hide);
    connect(table_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { Use(index.row()); });
    // A unit or reading that came in later widens its column.
    connect(results_, &QAbstractItemModel::dataChanged, this, [this] { FitColumns(); });
    // The port named is the one the form's port box has now.
    connect(window_.ComboCom, &QComboBox::currentTextChanged, this, [this] { ShowPort(); });
    // Connected after setModel, and slots run in the order of connection: the view has already
    // taken in the new row when its button is placed.
    connect(results_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row) AddUseButton(row);
            });

    // Gives every label and button its text and fills in port, progress and status, so it has to
    // come after all the widgets have been made.
    RetranslateUi();
    resize(640, 520);
}

// The worker holds a pointer to this window, and destroying a std::thread that is still joinable
// ends the program. The search is therefore stopped and joined here; closing_ keeps OnFinished
// from putting up a message meanwhile.
SearchWindow::~SearchWindow() {
    closing_ = true;
    StopAndWait();
}

// Null for a rate that is not among kBaudRates, so callers have to check.
QCheckBox* SearchWindow::BaudBox(std::uint32_t baud) const {
    const auto at =
        std::find(std::begin(Commission::kBaudRates), std::end(Commission::kBaudRates), baud);
    if (at == std::end(Commission::kBaudRates)) return nullptr;
    return bauds_[static_cast<std::size_t>(at - std::begin(Commission::kBaudRates))];
}

QCheckBox* SearchWindow::ParityBox(Commission::Parity parity) const {
    return parities_[static_cast<std::size_t>(parity)];
}

// Null where the row has no button; the loops over rows here check for it.
QPushButton* SearchWindow::UseButton(int row) const {
    return qobject_cast<QPushButton*>(
        table_->indexWidget(results_->index(row, SearchResultsModel::Use)));
}

void SearchWindow::AddUseButton(int row) {
    auto* use = new QPushButton(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "使用")));
    use->setObjectName(QStringLiteral("Use"));
    use->setAutoDefault(false);
    // The view owns the button from here on and deletes it with the row or on a reset.
    table_->setIndexWidget(results_->index(row, SearchResultsModel::Use), use);
    FitColumns();
    // The row of the button: rows never move, they are only added or all cleared.
    connect(use, &QPushButton::clicked, this, [this, row] { Use(row); });
}

// Run again whenever rows, cell contents or the language change. The order counts: the columns are
// sized first, because the table's minimum width is then added up from the sizes they ended with.
void SearchWindow::FitColumns() {
    // Each column as wide as its header and cells; the reading takes the rest;
    // the buttons' column as wide as its buttons, which the view does not measure.
    for (int column = 0; column < SearchResultsModel::Reading; ++column)
        table_->resizeColumnToContents(column);
    // The unit column fits every unit a device may have, so that it does not
    // grow row by row (a cell's text has the focus frame's margin either side).
    const int margins =
        2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1);
    int unit = table_->columnWidth(SearchResultsModel::Unit);
    for (const std::string_view text : Transmitter::kUnits)
        unit = std::max(unit, table_->fontMetrics().horizontalAdvance(
                                  QString::fromUtf8(text.data(), static_cast<int>(text.size()))) +
                                  margins);
    table_->setColumnWidth(SearchResultsModel::Unit, unit);
    int width = 0;
    for (int row = 0; row < results_->rowCount(); ++row)
        if (const QPushButton* use = UseButton(row))
            width = std::max(width, use->sizeHint().width());
    // With no rows there is no button to measure, and the column keeps the width it has.
    if (width > 0) table_->setColumnWidth(SearchResultsModel::Use, width + 8);
    // The reading takes what is left: the table is kept wide enough for the
    // longest reading listed, the window growing with it where it must.
    int fixed = 0;
    for (int column = 0; column < SearchResultsModel::ColumnCount; ++column)
        if (column != SearchResultsModel::Reading) fixed += table_->columnWidth(column);
    // Starts from the heading's own width, so that the heading stays readable when the readings
    // are shorter or there are none.
    int reading = table_->horizontalHeader()->sectionSizeHint(SearchResultsModel::Reading);
    for (int row = 0; row < results_->rowCount(); ++row)
        reading = std::max(
            reading,
            table_->sizeHintForIndex(results_->index(row, SearchResultsModel::Reading)).width());
    // The frame on both sides and the scroll bar are counted in even when the bar is hidden, so
    // that the readings still fit once the list grows long enough to scroll.
    table_->setMinimumWidth(fixed + reading + 2 * table_->frameWidth() +
                            table_->verticalScrollBar()->sizeHint().width());
}

// Sets all the texts anew from their sources and from stored state, so it can be called at any
// time, also during a search.
void SearchWindow::RetranslateUi() {
    setWindowTitle(SearchTr(kTitle));
    lists_->setTitle(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "搜索范围")));
    addressLabel_->setText(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "地址(&A)：")));
    addresses_->setPlaceholderText(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "如 1-10,17")));
    addresses_->setToolTip(SearchTr(QT_TRANSLATE_NOOP(
        "Ui::SearchWindow", "要试的地址：单个地址或范围，用逗号分开，如 1-10,17（1–255）")));
    baudLabel_->setText(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "波特率：")));
    parityLabel_->setText(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "校验：")));
    for (const Commission::Parity parity : Commission::kParities)
        ParityBox(parity)->setText(ParityText(parity));
    start_->setText(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "开始搜索(&S)")));
    cancel_->setText(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "取消(&C)")));
    addToBus_->setText(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "加入监测(&M)")));
    addToBus_->setToolTip(SearchTr(QT_TRANSLATE_NOOP(
        "Ui::SearchWindow", "把选中的设备（未选时为全部）加入 工具 → 多台监测 的地址列表")));
    // The row buttons are widgets with a text of their own, which the model's Retranslate does not
    // reach.
    for (int row = 0; row < results_->rowCount(); ++row)
        if (QPushButton* use = UseButton(row)) use->setText(SearchTr("使用"));
    if (Running() && command3_) command3_->setToolTip(SearchTr(kPortInUse));
    results_->Retranslate();
    FitColumns();
    ShowPort();
    ShowProgress();
    ShowStatus();
}

void SearchWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) RetranslateUi();
    QWidget::changeEvent(event);
}

// StopAndWait delivers OnFinished before it returns, and closing_ keeps that from opening a
// warning over a window on its way out. The flag is cleared again because the window can be shown
// and used once more.
void SearchWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the search: the port goes back to the form.
    closing_ = true;
    StopAndWait();
    closing_ = false;
    event->accept();
}

// Turns the inputs into options, or shows the first thing wrong beside them and returns nothing.
// It reads widgets of this window and of the form, so it belongs on the window's thread, before
// the worker starts.
std::optional<Commission::SearchOptions> SearchWindow::ReadOptions() {
    const auto refuse = [this](const QString& why) {
        inputError_->setText(why);
        inputError_->show();
        return std::nullopt;
    };
    Commission::SearchOptions options;
    const std::string text = addresses_->text().trimmed().toStdString();
    if (text.empty())
        return refuse(
            SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "请输入要搜索的地址，如 1-247")));
    std::string error;
    const auto addresses = Commission::ParseAddresses(text, error);
    if (!addresses) {
        // The parser names the list; the operator is shown the item it stopped at.
        QString item;
        // Parses each part on its own to find the first that fails: for "1-10,300,17" the part
        // 1-10 passes and 300 is the one named. The item stays empty if no part fails by itself.
        for (const QString& part : QString::fromStdString(text).split(QLatin1Char(','))) {
            std::string partError;
            if (!Commission::ParseAddresses(part.toStdString(), partError)) {
                item = part.trimmed();
                break;
            }
        }
        return refuse(
            SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow",
                                       "地址“%1”无效：应为 1–255 的地址或范围，如 1-10,17"))
                .arg(item));
    }
    options.addresses = *addresses;
    // The ticked boxes become rates by position, in the order of kBaudRates.
    for (std::size_t i = 0; i < bauds_.size(); ++i)
        if (bauds_[i]->isChecked()) options.bauds.push_back(Commission::kBaudRates[i]);
    if (options.bauds.empty())
        return refuse(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "请至少选择一种波特率")));
    for (std::size_t i = 0; i < parities_.size(); ++i)
        if (parities_[i]->isChecked()) options.parities.push_back(Commission::kParities[i]);
    if (options.parities.empty())
        return refuse(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "请至少选择一种校验方式")));
    inputError_->hide();

    // The form's settings are the likeliest: tried first.
    bool number = false;
    const auto baud = window_.Combobps->currentText().trimmed().toUInt(&number);
    const int parity = window_.ComboPary->currentIndex();
    // Left unset when the form's rate is not a number or no parity is chosen; the search then has
    // no setting to prefer. The form's parity list must be in the order of kParities for the index
    // to mean the same.
    if (number && parity >= 0 && parity < 3)
        options.current = Commission::LineSetting{baud, Commission::kParities[parity]};
    // An entry's index is taken as the address. Qt gives -1 when nothing is chosen, which becomes
    // 0.
    options.currentAddress = std::max(0, window_.ComboAddr->currentIndex());
    return options;
}

// Supplies the wording and the status label; the asking and taking are TakeLineFromForm's. An
// empty result means that the port was not obtained, and Start then gives up.
std::optional<std::int16_t> SearchWindow::TakeLine() {
    TakeLineTexts texts;
    texts.window = this;
    texts.status = status_;
    texts.title = SearchTr(kTitle);
    texts.question = SearchTr(QT_TRANSLATE_NOOP(
        "Ui::SearchWindow", "搜索需要独占串口：将关闭当前串口并停止监测。是否继续？"));
    texts.noPort = SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "请先在主窗口选择通讯口"));
    texts.busy = SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "串口正忙，请稍后再试"));
    texts.heldBy = {
        {LineUser::Batch, SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "批量调试正在使用串口"))},
        {LineUser::Bus, SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "多台监测正在使用串口"))}};
    return TakeLineFromForm(window_, texts);
}

// Returns true once the worker is running. The input is checked before the port is taken, so that
// a mistyped address does not cost the operator an open connection.
bool SearchWindow::Start() {
    if (Running() || window_.Unloading()) return false;
    auto options = ReadOptions();
    if (!options) {
        addresses_->setFocus();
        return false;
    }
    const std::optional<std::int16_t> taken = TakeLine();
    if (!taken) return false;
    const std::int16_t port = *taken;
    // Adapts the options to this port, so it has to come before the total is counted and before
    // the worker gets its copy.
    Commission::FitToPort(port, *options);

    port_ = port;
    results_->Clear();
    hasSummary_ = false;
    summary_ = {};
    lastProgress_ = {};
    // Each setting is tried with each address: 2 settings and 247 addresses make 494 steps.
    // Counted here so that the bar has its full range before the first report.
    lastProgress_.total = Commission::SettingOrder(*options).size() * options->addresses.size();
    // Cleared before the thread exists; a flag left over from the last search would end this one
    // at once.
    cancelled_ = false;
    SetRunning(true);

    // The options and the port are copied into the thread, as the locals here are gone while it
    // runs. The window itself is captured by pointer, which is why it must not go before the
    // thread is joined.
    worker_ = std::thread([this, chosen = *options, port] {
        ReportingLine line(port, this);
        Commission::SearchCallbacks callbacks;
        // The callbacks run on the worker. They post copies and return without waiting, so the
        // search is not held up by the window, nor the window by the search.
        callbacks.progress = [this](const Commission::Progress& progress) {
            QMetaObject::invokeMethod(
                this, [this, progress] { OnProgress(progress); }, Qt::QueuedConnection);
        };
        // line and chosen may be captured by reference: both live in the thread's function until
        // Search has returned.
        callbacks.found = [this, &line, &chosen](const Commission::Found& found) {
            // Listed the moment it answered; then read once, at once, while
            // the line is at the device's setting.
            Commission::FoundDevice listed;
            listed.found = found;
            QMetaObject::invokeMethod(
                this, [this, listed] { OnFound(listed); }, Qt::QueuedConnection);
            // Uses the search's own line from within its callback, so the next probe waits until
            // this reading is done or has failed.
            const Commission::FoundDevice device =
                Commission::ReadFound(line, found, chosen.margin);
            QMetaObject::invokeMethod(
                this, [this, device] { OnRead(device); }, Qt::QueuedConnection);
        };
        const Commission::SearchSummary summary =
            Commission::Search(line, chosen, callbacks, &cancelled_);
        // Closed before the end is posted, so that the port is free again by the time OnFinished
        // runs and the form may open it.
        line.Close();
        QMetaObject::invokeMethod(
            this, [this, summary] { OnFinished(summary); }, Qt::QueuedConnection);
    });
    ShowPort();
    return true;
}

// Asks the search to stop and returns at once, so the window stays responsive; the controls come
// back with OnFinished. The button is disabled because a second request would add nothing.
void SearchWindow::Cancel() {
    if (!Running()) return;
    cancelled_ = true;
    cancel_->setEnabled(false);
    status_->setText(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "正在取消…")));
}

// Ends the search before returning, which blocks the window for as long as the worker needs to
// notice the flag. This cannot deadlock: the worker posts its calls and does not wait for them to
// be handled.
void SearchWindow::StopAndWait() {
    if (!Running()) return;
    cancelled_ = true;
    // Joined before the events are sent, so that nothing more can be posted afterwards. The end is
    // then among those delivered, and callers find the controls already given back.
    worker_.join();
    // What the search reported before it ended: the history's records, the
    // rows and the end itself.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// Switches the controls between searching and idle. Calls must alternate: a second true in a row
// would save the "in use" tooltip as the form's own and bring that back at the end.
void SearchWindow::SetRunning(bool running) {
    start_->setEnabled(!running);
    cancel_->setEnabled(running);
    lists_->setEnabled(!running);
    // The form keeps its hands off the port meanwhile.
    if (command3_) {
        if (running) {
            command3ToolTip_ = command3_->toolTip();
            command3_->setEnabled(false);
            command3_->setToolTip(SearchTr(kPortInUse));
        } else {
            command3_->setEnabled(true);
            command3_->setToolTip(command3ToolTip_);
        }
    }
    ShowPort();
    ShowProgress();
    ShowStatus();
}

void SearchWindow::OnProgress(const Commission::Progress& progress) {
    lastProgress_ = progress;
    ShowProgress();
}

// The row goes in as still being read; the worker posts this before it starts the reading, so
// OnRead finds the row in place.
void SearchWindow::OnFound(const Commission::FoundDevice& device) {
    results_->Add(device, true);
    if (Running()) ShowStatus();
}

void SearchWindow::OnRead(const Commission::FoundDevice& device) { results_->Complete(device); }

void SearchWindow::OnFinished(const Commission::SearchSummary& summary) {
    // The worker posts this call as its last act, so the join has next to nothing to wait for.
    // After StopAndWait the thread is already joined, hence the test.
    if (worker_.joinable()) worker_.join();
    // Stored before SetRunning, which calls ShowStatus and so needs the summary in place.
    summary_ = summary;
    hasSummary_ = true;
    SetRunning(false);
    // Sent also when the window is closing; just the message below is left out then.
    emit Finished();
    if (closing_) return;
    const QString port = FromUtf8(SerialPort::ComName(port_));
    QString warning;
    // Two ends deserve a message: the port vanished during the search, or not one probe was sent
    // because the settings were refused. A cancelled search without probes says nothing about the
    // port, so it is left out of the second.
    if (summary.lineLost) {
        warning = SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow",
                                             "%1 已断开（设备被拔出或已关闭），搜索已停止。"))
                      .arg(port);
    } else if (!summary.cancelled && summary.probes == 0 && !summary.refused.empty()) {
        warning = SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow",
                                             "无法打开 %1：串口不存在或被其他程序占用。"))
                      .arg(port);
    }
    // The text is made now and captured by value, since the box may open later, when port_ and the
    // summary could belong to another search.
    if (!warning.isEmpty())
        OpenOutsideWaits(
            this, [this, warning] { QMessageBox::warning(this, SearchTr(kTitle), warning); });
}

// During a search this names port_, the port actually held, even if another is chosen in the
// form's box meanwhile.
void SearchWindow::ShowPort() {
    if (Running()) {
        portText_->setText(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "正在搜索 %1"))
                               .arg(FromUtf8(SerialPort::ComName(port_))));
        return;
    }
    const std::int16_t port =
        SerialPort::PortNumberFromText(window_.ComboCom->currentText().toStdString());
    portText_->setText(port > 0 ? SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "将搜索 %1"))
                                      .arg(FromUtf8(SerialPort::ComName(port)))
                                : SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "未选择通讯口")));
}

// Draws the bar and its text from lastProgress_ alone, so it can be called again for a new
// language or state.
void SearchWindow::ShowProgress() {
    const Commission::Progress& p = lastProgress_;
    // The maximum is kept at 1 or more because Qt shows a bar with the range 0 to 0 as busy. The
    // value is held at the total, should more be reported as done.
    progress_->setRange(0, static_cast<int>(std::max<std::size_t>(p.total, 1)));
    progress_->setValue(static_cast<int>(std::min(p.done, p.total)));
    if (p.total == 0) {
        progressText_->setText(QString());
        return;
    }
    // Until the first report the setting and the time left are empty defaults, so the short text
    // below is used; it also serves once the search has ended.
    if (Running() && p.done > 0) {
        progressText_->setText(
            SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow",
                                       "已试 %1 / %2 种组合，正在试 %3 %4，预计还需 %5"))
                .arg(p.done)
                .arg(p.total)
                .arg(p.setting.baud)
                .arg(ParityText(p.setting.parity), SecondsText(p.left)));
        return;
    }
    progressText_->setText(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "已试 %1 / %2 种组合"))
                               .arg(p.done)
                               .arg(p.total));
}

// Three states in turn: searching, nothing searched yet, and the summary of the last search. The
// summary is put together from parts, each added when its case applies.
void SearchWindow::ShowStatus() {
    const int found = results_->rowCount();
    if (Running()) {
        // Cancel has set its own text, and a device that comes in late must not overwrite it.
        if (cancelled_) return;  // says it is cancelling
        status_->setText(
            SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "正在搜索 %1…已找到 %2 台设备"))
                .arg(FromUtf8(SerialPort::ComName(port_)))
                .arg(found));
        return;
    }
    if (!hasSummary_) {
        status_->setText(SearchTr(QT_TRANSLATE_NOOP(
            "Ui::SearchWindow", "搜索期间本窗口独占串口；主窗口的串口若已打开，会先询问再关闭。")));
        return;
    }
    const Commission::SearchSummary& s = summary_;
    const QString port = FromUtf8(SerialPort::ComName(port_));
    QStringList parts;
    // Milliseconds to seconds with one decimal: 12345 becomes 12.3.
    const QString seconds =
        QString::number(static_cast<double>(s.elapsed.count()) / 1000.0, 'f', 1);
    // The first case that fits is the one stated. A lost line comes before a cancel, as it
    // explains more; "finished" is what remains when nothing went wrong.
    if (s.lineLost) {
        parts << SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "%1 已断开，搜索已停止")).arg(port);
    } else if (s.cancelled) {
        parts << SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "已取消"));
    } else if (s.probes == 0 && !s.refused.empty()) {
        parts << SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "无法打开 %1")).arg(port);
    } else {
        parts << SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "搜索完成"));
    }
    parts << SearchTr(
                 QT_TRANSLATE_NOOP("Ui::SearchWindow", "找到 %1 台设备，%2 次探测，用时 %3 秒"))
                 .arg(found)
                 .arg(s.probes)
                 .arg(seconds);
    // With at least one probe sent, some settings worked and the refused ones are worth counting.
    // With none sent, the first part has already dealt with the refusal.
    if (s.probes > 0 && !s.refused.empty())
        parts << SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "%1 种设置串口不支持，未搜索"))
                     .arg(s.refused.size());
    if (!s.collisions.empty())
        parts << SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow",
                                            "%1 处应答混乱（可能有两台设备地址相同）"))
                     .arg(s.collisions.size());
    // Advice is given when a search that was neither cancelled nor cut off found nothing; in the
    // other cases an empty list proves little.
    if (found == 0 && !s.cancelled && !s.lineLost && s.echoFailures > 0) {
        // The echo setting, not the wiring, is what to look at first.
        parts << SearchTr(
                     QT_TRANSLATE_NOOP("Ui::SearchWindow",
                                       "%1 次探测因回波失败：请在“工具 → 线路设置”中设置回波消除"))
                     .arg(s.echoFailures);
    } else if (found == 0 && !s.cancelled && !s.lineLost && s.probes > 0) {
        parts << SearchTr(
            QT_TRANSLATE_NOOP("Ui::SearchWindow", "请检查接线（A、B）和供电，或扩大搜索范围"));
    }
    status_->setText(parts.join(SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "；"))));
}

// Opens the main form's connection with the address and setting of this row, and returns whether
// the port is open afterwards. It works through the form's own controls, so that the form's state
// stays in step.
bool SearchWindow::Use(int row) {
    if (row < 0 || row >= results_->rowCount()) return false;
    // A copy, not a reference: StopAndWait delivers waiting calls that may add rows and so move
    // the stored devices.
    const Commission::Found found = results_->Device(row).found;
    // The search holds the port until its worker has ended; the form could not open it before
    // that.
    StopAndWait();
    // Checked after the wait, because delivering the waiting calls may have changed what the form
    // is doing.
    if (window_.Unloading() || window_.RunningHandler() != frmUser::Handler::None) {
        status_->setText(SearchTr("串口正忙，请稍后再试"));
        return false;
    }
    // A connection already open is closed through the form's own button first.
    if (frmUser::SourceText(window_.Command3) == kClosedCaption) window_.Command3->click();
    // The click above may not have closed the port; going on would change the settings under a
    // connection still open.
    if (HartDll::PortOpen()) {
        status_->setText(SearchTr("串口正忙，请稍后再试"));
        return false;
    }
    // The three choices come before the click, which opens the port with what the boxes then show.
    // The address and the parity's value serve directly as entry numbers, as in ReadOptions.
    window_.ComboAddr->Select(found.address);
    window_.Combobps->Select(window_.Combobps->findText(QString::number(found.setting.baud)));
    window_.ComboPary->Select(static_cast<int>(found.setting.parity));
    window_.Command3->click();
    // click() returns nothing, so the outcome is read from the button's caption.
    const bool open = frmUser::SourceText(window_.Command3) == kClosedCaption;
    status_->setText(
        open ? SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "已按 地址 %1，%2，%3 打开串口"))
                   .arg(found.address)
                   .arg(found.setting.baud)
                   .arg(ParityText(found.setting.parity))
             : SearchTr(QT_TRANSLATE_NOOP("Ui::SearchWindow", "未能打开串口")));
    if (open) {
        window_.raise();
        window_.activateWindow();
    }
    return open;
}

// Hands the selected devices to the bus window, or all of them when none is selected.
void SearchWindow::AddToBus() {
    std::vector<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty())
        for (int row = 0; row < results_->rowCount(); ++row) rows.push_back(row);
    if (rows.empty()) return;
    // The selection does not come in a set order. Sorting puts the addresses in the table's order
    // and makes the topmost row supply the one line setting passed along: rows 4 and 1 become 1
    // and 4, with the setting of row 1.
    std::sort(rows.begin(), rows.end());
    std::vector<int> addresses;
    for (const int row : rows) addresses.push_back(results_->Device(row).found.address);
    Diagnostics::Of(window_).ShowBus().AddAddresses(addresses,
                                                    results_->Device(rows.front()).found.setting);
}

// ---------------------------------------------------------------------------

void frmUser::ShowSearchWindow() { Diagnostics::Of(*this).ShowSearch(); }

}  // namespace Ui
