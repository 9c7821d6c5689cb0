/*
 * Watches several transmitters on one serial line: a worker thread runs the monitor, and the
 * window shows its figures in a table, its readings in a trend and, if asked, has its rows written
 * to a CSV log. Start reads the input, takes the port from the form and starts the thread. There
 * OnRow writes the log and leaves the news in handover_; Collect, queued to the window's thread,
 * moves that news into the model, the trends and the labels. handover_ is shared under mutex_ and
 * pollLog_ under logMutex_, while the widgets are left to the window's thread. Table rows, trends
 * and the entries of handover_ share one index, the device's place in the address list. A run ends
 * by cancelled_, a join and OnFinished, which gives the port button back.
 */
#include "ui/BusWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "commission/PortLine.h"
#include "commission/Search.h"
#include "modbus/TrafficTexts.h"
#include "serial/HartDll.h"
#include "serial/PortNames.h"
#include "transmitter/Registers.h"
#include "ui/QtToolkit.h"
#include "ui/ToolWindowCommon.h"
#include "ui/ToolWindows.h"
#include "ui/TrendWindow.h"
#include "ui/Widgets.h"
#include "ui/frmUser.h"

namespace Ui {
namespace {

// Must equal the context written out in the QT_TRANSLATE_NOOP marks below: the translation tools
// take the context from those literals, and a lookup under another one finds no translation.
constexpr const char* kContext = "Ui::BusWindow";

QString BusTr(const char* source) { return QCoreApplication::translate(kContext, source); }

// Kept as source text and translated at each use through BusTr, so a change of language takes
// effect without a restart.
constexpr const char* kTitle = QT_TRANSLATE_NOOP("Ui::BusWindow", "多台监测");
constexpr const char* kPortInUse = QT_TRANSLATE_NOOP("Ui::BusWindow", "多台监测正在使用串口");

// The parities as the connection panel names them (its translations).
constexpr const char* kParityNames[] = {QT_TRANSLATE_NOOP("Ui::frmUser", "无校验"),
                                        QT_TRANSLATE_NOOP("Ui::frmUser", "奇校验"),
                                        QT_TRANSLATE_NOOP("Ui::frmUser", "偶校验")};

// The enum's value is the index into kParityNames, so the names must stay in the enum's order. A
// parity beyond the three named ones falls back to the untranslated ParityName.
QString ParityText(Commission::Parity parity) {
    const int index = static_cast<int>(parity);
    return index < 3 ? QCoreApplication::translate("Ui::frmUser", kParityNames[index])
                     : QString::fromLatin1(Commission::ParityName(parity).data());
}

// The cycles offered, in milliseconds; 0: as fast as the line allows.
constexpr int kCycles[] = {0, 200, 500, 1000, 2000, 5000, 10000, 60000};
// Must be one of kCycles: the constructor looks it up with findData, which gives -1 for a value
// not offered and would leave the box without a choice.
constexpr int kDefaultCycle = 1000;
// The trend's spans, as the trend window offers them.
constexpr int kSpans[] = {60, 600, 3600};
// At most this often the table and the trend take the monitor's news: once
// a second, as the trend keeps a point a second, however fast the bus goes.
constexpr int kCollectEveryMs = 1000;
// Rows selected for the trend when a run starts.
constexpr int kPlottedAtStart = 4;

// 0 has to be tested first, or it would read as "0 秒". Whole minutes come from an integer
// division, so 60000 gives 1; below that the 'g' format drops needless zeros: 200 becomes 0.2 and
// 1000 becomes 1, with the locale's decimal sign.
QString CycleText(int ms) {
    if (ms == 0) return BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "尽快"));
    if (ms >= 60000) return BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "%1 分钟")).arg(ms / 60000);
    return BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "%1 秒"))
        .arg(QLocale().toString(ms / 1000.0, 'g', 3));
}

// The three icons are drawn once, at the first call, and then shared by the cells. They are
// statics of the function and not of the file because a QPixmap needs the GUI application to
// exist.
QIcon LampIcon(Commission::Lamp lamp) {
    static const auto make = [](const QColor& fill) {
        QPixmap pixmap(12, 12);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(90, 90, 90));
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
        return QIcon(pixmap);
    };
    static const QIcon off = make(QColor(200, 200, 200));
    static const QIcon green = make(QColor(0, 255, 0));
    static const QIcon red = make(QColor(255, 0, 0));
    switch (lamp) {
        case Commission::Lamp::Green:
            return green;
        case Commission::Lamp::Red:
            return red;
        default:
            return off;
    }
}

// "1-10,17": the addresses as the search's list takes them.
QString AddressList(const std::vector<int>& addresses) {
    // Consecutive addresses are folded: i stands at the start of a run and j goes to its end.
    // 1,2,3,5,6,9 gives "1-3", then "5,6" (a run of two is not shortened by a dash), then "9".
    // Runs are found in ascending lists without repeats; a repeated or smaller address starts a
    // new part.
    QStringList parts;
    for (std::size_t i = 0; i < addresses.size();) {
        std::size_t j = i;
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1) ++j;
        parts << (j == i       ? QString::number(addresses[i])
                  : j == i + 1 ? QStringLiteral("%1,%2").arg(addresses[i]).arg(addresses[j])
                               : QStringLiteral("%1-%2").arg(addresses[i]).arg(addresses[j]));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

// Counts in steps of 1024, as StartLog does for the size limit, so the size shown and the limit
// chosen can be compared: 1536 bytes show as 1.5 KB, and a file of 10485760 bytes as 10.0 MB.
QString SizeText(std::uint64_t bytes) {
    if (bytes < 1024) return BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "%1 字节")).arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

}  // namespace

// Copies out what the table shows and leaves the device's trend behind. OnRow calls it on the
// monitor's thread, so the window gets a value of its own and does not read the monitor's devices
// while they change.
BusDeviceRow RowOf(const Commission::MonitoredDevice& device) {
    BusDeviceRow row;
    row.address = device.address;
    row.reading = device.reading;
    row.lamp = device.lamp;
    row.lastGood = device.lastGood;
    row.polls = device.polls;
    row.failures = device.failures;
    row.unit = device.unit;
    row.decimals = device.decimals;
    row.min = device.min;
    row.max = device.max;
    row.lastCause = device.lastCause;
    row.failurePercent = device.FailurePercent();
    return row;
}

// ---------------------------------------------------------------------------
// Table

BusTableModel::BusTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// A table has no rows below a cell, so a valid parent gives 0; Qt's views and models ask in this
// way to tell a table from a tree. columnCount follows the same rule.
int BusTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BusTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// at() throws for a row out of range, so callers check the row first, as data and Update do.
const BusDeviceRow& BusTableModel::Device(int row) const {
    return rows_.at(static_cast<std::size_t>(row));
}

// The text of a cell for display, and also what Update compares to find the changed cells.
// Whatever a column shows as text must therefore come from here, or a change of it would not be
// repainted.
QString BusTableModel::Text(int row, int column) const {
    const BusDeviceRow& d = Device(row);
    const auto value = [&d](const std::optional<double>& v) {
        if (!v) return QStringLiteral("—");
        // Missing decimals count as 0, and the clamp keeps a device's odd value within 0 to 15
        // places. With one decimal 12.34 shows as 12.3, followed by the unit if it is known.
        return QString::number(*v, 'f', std::clamp<int>(d.decimals.value_or(0), 0, 15)) +
               (d.unit ? Q(Transmitter::UnitText(*d.unit)) : QString());
    };
    switch (column) {
        case Address:
            return QString::number(d.address);
        case Reading:
            if (d.reading.empty()) return QStringLiteral("—");
            // The form's overflow text, in the language chosen.
            if (d.reading == "溢出") return QCoreApplication::translate("Ui::frmUser", "溢出");
            return Q(d.reading);
        // The lamp is drawn as an icon by data, so the column has no text; Update has to compare
        // the lamp itself for that reason.
        case Lamp:
            return {};
        case LastGood:
            // The local time begins with a date of ten characters and a space, so the eight
            // characters from position 11 are the hours, minutes and seconds.
            return d.lastGood ? Q(Modbus::LocalTimeText(*d.lastGood).substr(11, 8))
                              : QStringLiteral("—");
        case Failures:
            // A device not polled yet gets a dash, which keeps "no figures so far" apart from a
            // true failure rate of 0.0 %.
            return d.polls == 0 ? QStringLiteral("—")
                                : QStringLiteral("%1 %").arg(d.failurePercent, 0, 'f', 1);
        case Min:
            return value(d.min);
        case Max:
            return value(d.max);
        case Cause:
            return Q(d.lastCause);
        default:
            return {};
    }
}

QVariant BusTableModel::data(const QModelIndex& index, int role) const {
    // The row is checked before Device is called, whose at() would throw for an index left from a
    // longer table.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const BusDeviceRow& d = Device(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return Text(index.row(), index.column());
        case Qt::DecorationRole:
            // Inside this class Lamp is the column; the lamp's state has to be written
            // Commission::Lamp.
            return index.column() == Lamp ? QVariant(LampIcon(d.lamp)) : QVariant();
        case Qt::TextAlignmentRole:
            return index.column() == Cause || index.column() == Reading
                       ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                       : QVariant(Qt::AlignCenter);
        case Qt::ToolTipRole:
            if (index.column() == Failures && d.polls > 0)
                return BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "%1 次失败 / %2 次轮询"))
                    .arg(d.failures)
                    .arg(d.polls);
            if (index.column() == Lamp)
                return d.lamp == Commission::Lamp::Green
                           ? BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "上次轮询正常"))
                       : d.lamp == Commission::Lamp::Red
                           ? BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "上次轮询失败"))
                           : BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "尚未轮询"));
            return {};
        default:
            return {};
    }
}

QVariant BusTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    // One text for each column in the order of the Column enum; a column added there needs its
    // header at the same place here. The section is checked against ColumnCount before the array
    // is read.
    static const char* const kHeaders[] = {QT_TRANSLATE_NOOP("Ui::BusWindow", "地址"),
                                           QT_TRANSLATE_NOOP("Ui::BusWindow", "读数"),
                                           QT_TRANSLATE_NOOP("Ui::BusWindow", "状态"),
                                           QT_TRANSLATE_NOOP("Ui::BusWindow", "上次正常"),
                                           QT_TRANSLATE_NOOP("Ui::BusWindow", "失败率"),
                                           QT_TRANSLATE_NOOP("Ui::BusWindow", "最小"),
                                           QT_TRANSLATE_NOOP("Ui::BusWindow", "最大"),
                                           QT_TRANSLATE_NOOP("Ui::BusWindow", "上次原因")};
    if (section < 0 || section >= ColumnCount) return {};
    return BusTr(kHeaders[section]);
}

void BusTableModel::Reset(std::vector<BusDeviceRow> rows) {
    // A reset tells the views to forget what they hold, the selection among it, which is why Start
    // selects its rows after calling this and not before.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void BusTableModel::Update(int row, BusDeviceRow device) {
    if (row < 0 || row >= rowCount()) return;
    // Only the cells whose text or lamp changed are painted again: most polls
    // change a reading and a time, not the whole row. A tool tip (the
    // failures' counts) is asked for when it shows and needs no repaint.
    QStringList before;
    // Texts and lamp are taken before the row is overwritten, as nothing else keeps the old state.
    // Comparing texts and not fields also catches indirect changes: a new unit or number of
    // decimals changes the minimum and maximum cells though their values stay the same.
    for (int column = 0; column < ColumnCount; ++column) before << Text(row, column);
    const Commission::Lamp lamp = Device(row).lamp;
    rows_[static_cast<std::size_t>(row)] = std::move(device);
    for (int column = 0; column < ColumnCount; ++column) {
        const bool changed =
            column == Lamp ? lamp != Device(row).lamp : before[column] != Text(row, column);
        if (changed) emit dataChanged(index(row, column), index(row, column));
    }
}

void BusTableModel::Retranslate() {
    // Header texts are translated when asked for, so it is enough to have the views ask again. The
    // cells need it too, for the overflow text of a reading is translated. Without rows there is
    // no valid first or last index to name, hence the check.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// ---------------------------------------------------------------------------
// Window

BusWindow::BusWindow(frmUser& window, QWidget* parent)
    : QWidget(parent, Qt::Window), window_(window), command3_(window.Command3) {
    setObjectName(QStringLiteral("BusWindow"));
    // Closing hides the window and keeps the object with its table, trends and address list;
    // closeEvent therefore has to end the run and the log itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowModality(Qt::NonModal);

    addressLabel_ = new QLabel(this);
    addresses_ = new QLineEdit(this);
    addresses_->setObjectName(QStringLiteral("Addresses"));
    addressLabel_->setBuddy(addresses_);
    inputError_ = new QLabel(this);
    inputError_->setObjectName(QStringLiteral("InputError"));
    inputError_->setWordWrap(true);
    {
        QPalette colours = inputError_->palette();
        colours.setColor(QPalette::WindowText, QColor(192, 0, 0));
        inputError_->setPalette(colours);
    }
    inputError_->hide();
    cycleLabel_ = new QLabel(this);
    cycle_ = new QComboBox(this);
    cycle_->setObjectName(QStringLiteral("Cycle"));
    // The items carry the milliseconds as data and get their texts from RetranslateUi. ReadOptions
    // reads the data, so the wording can change freely.
    for (const int ms : kCycles) cycle_->addItem(QString(), ms);
    cycle_->setCurrentIndex(cycle_->findData(kDefaultCycle));
    cycleLabel_->setBuddy(cycle_);
    start_ = new QPushButton(this);
    start_->setObjectName(QStringLiteral("StartBus"));
    start_->setDefault(true);
    stop_ = new QPushButton(this);
    stop_->setObjectName(QStringLiteral("StopBus"));
    stop_->setEnabled(false);
    lineText_ = new QLabel(this);
    lineText_->setObjectName(QStringLiteral("BusLine"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("BusStatus"));
    status_->setWordWrap(true);

    log_ = new QPushButton(this);
    log_->setObjectName(QStringLiteral("StartLog"));
    stopLog_ = new QPushButton(this);
    stopLog_->setObjectName(QStringLiteral("StopLog"));
    stopLog_->setEnabled(false);
    rotationLabel_ = new QLabel(this);
    rotation_ = new QComboBox(this);
    rotation_->setObjectName(QStringLiteral("Rotation"));
    // Three empty items whose positions are the values of Rotation: StartLog casts the current
    // index to that enum, and RetranslateUi fills in the names in the same order.
    for (int i = 0; i < 3; ++i) rotation_->addItem(QString());
    rotationLabel_->setBuddy(rotation_);
    size_ = new QSpinBox(this);
    size_->setObjectName(QStringLiteral("RotationSize"));
    size_->setRange(1, 2048);
    size_->setValue(10);
    size_->setSuffix(QStringLiteral(" MB"));
    size_->setEnabled(false);
    logText_ = new QLabel(this);
    logText_->setObjectName(QStringLiteral("LogText"));
    // Room below the baseline for an underscore of the file's name.
    logText_->setContentsMargins(0, 2, 0, 2);

    model_ = new BusTableModel(this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("BusTable"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);

    spanLabel_ = new QLabel(this);
    span_ = new QComboBox(this);
    span_->setObjectName(QStringLiteral("BusSpan"));
    for (const int seconds : kSpans) span_->addItem(QString(), seconds);
    // The middle span, 600 seconds.
    span_->setCurrentIndex(1);
    plot_ = new TrendPlot(this);
    plot_->setMinimumSize(480, 220);

    auto* list = new QGridLayout;
    list->addWidget(addressLabel_, 0, 0);
    list->addWidget(addresses_, 0, 1);
    list->addWidget(cycleLabel_, 0, 2);
    list->addWidget(cycle_, 0, 3);
    list->addWidget(start_, 0, 4);
    list->addWidget(stop_, 0, 5);
    list->addWidget(inputError_, 1, 1, 1, 5);
    list->setColumnStretch(1, 1);
    auto* line = new QHBoxLayout;
    line->addWidget(lineText_);
    line->addStretch();
    auto* logging = new QHBoxLayout;
    logging->addWidget(rotationLabel_);
    logging->addWidget(rotation_);
    logging->addWidget(size_);
    logging->addWidget(log_);
    logging->addWidget(stopLog_);
    logging->addWidget(new SteadyBox(logText_, this), 1);
    auto* trendBar = new QHBoxLayout;
    trendBar->addWidget(spanLabel_);
    trendBar->addWidget(span_);
    trendBar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(list);
    layout->addLayout(line);
    // The texts that change at every round repaint their label only.
    layout->addWidget(new SteadyBox(status_, this));
    layout->addLayout(logging);
    layout->addWidget(table_, 3);
    layout->addLayout(trendBar);
    layout->addWidget(plot_, 2);

    // Start may ask whether to take the port, 开始记录 asks for a file: not
    // inside a handler's wait (see OpenOutsideWaits).
    connect(start_, &QPushButton::clicked, this,
            [this] { OpenOutsideWaits(this, [this] { Start(); }); });
    connect(addresses_, &QLineEdit::returnPressed, this, [this] {
        OpenOutsideWaits(this, [this] {
            if (!Running()) Start();
        });
    });
    connect(stop_, &QPushButton::clicked, this, &BusWindow::Stop);
    connect(log_, &QPushButton::clicked, this,
            [this] { OpenOutsideWaits(this, [this] { AskAndStartLog(); }); });
    connect(stopLog_, &QPushButton::clicked, this, &BusWindow::StopLog);
    // The size counts only when rotating by size, and it stays locked while a log is being
    // written, since the log was given its limit when it began.
    connect(rotation_, &QComboBox::currentIndexChanged, this, [this](int index) {
        size_->setEnabled(index == static_cast<int>(Rotation::Size) && !Logging());
    });
    // textEdited comes from the user's typing and not from setText, so a list put in by the
    // program does not hide the message; AddAddresses hides it itself.
    connect(addresses_, &QLineEdit::textEdited, inputError_, &QLabel::hide);
    // A change of selection is what brings a new set of curves. Start relies on this too: it
    // selects rows and leaves the plot to this connection.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ShowPlot(); });
    connect(span_, &QComboBox::currentIndexChanged, this, [this] { ShowPlot(); });
    // The form's choices are followed so that the line shown is the one the next run would use.
    // During a run ShowLine goes by port_ and setting_ instead, and these calls change nothing on
    // screen.
    connect(window_.ComboCom, &QComboBox::currentTextChanged, this, [this] { ShowLine(); });
    connect(window_.Combobps, &QComboBox::currentTextChanged, this, [this] { ShowLine(); });
    connect(window_.ComboPary, &QComboBox::currentTextChanged, this, [this] { ShowLine(); });

    sinceCollect_.start();
    // Has to come after all widgets, the model and the layout exist: it fills in their texts and
    // refreshes the columns, the labels and the plot.
    RetranslateUi();
    resize(780, 640);
}

BusWindow::~BusWindow() {
    // The form may be going too: only the port button, guarded, is touched.
    if (Running()) {
        cancelled_ = true;
        // The thread uses this object's flags, mutexes and hand-over, so it must have ended before
        // they are destroyed. The OnFinished it queued is not delivered any more, since Qt drops
        // the events posted to a destroyed object; this is why the button is given back by hand
        // here.
        worker_.join();
        if (command3_) {
            command3_->setEnabled(true);
            command3_->setToolTip(command3ToolTip_);
        }
    }
    StopLog();
}

const Commission::TrendSeries& BusWindow::Trend(int row) const {
    return *trends_.at(static_cast<std::size_t>(row));
}

Commission::TrendSeries& BusWindow::Trend(int row) {
    return *trends_.at(static_cast<std::size_t>(row));
}

// Sets every text of the window again and is called both by the constructor and at each change of
// language. The order matters at the end: the columns are fitted after the headers have their new
// texts, because a header may need more room than its cells.
void BusWindow::RetranslateUi() {
    setWindowTitle(BusTr(kTitle));
    addressLabel_->setText(BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "地址(&A)：")));
    addresses_->setPlaceholderText(BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "如 1-10,17")));
    addresses_->setToolTip(BusTr(QT_TRANSLATE_NOOP(
        "Ui::BusWindow", "要监测的地址：单个地址或范围，用逗号分开，如 1-10,17（1–255）")));
    cycleLabel_->setText(BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "周期(&Y)：")));
    for (int i = 0; i < cycle_->count(); ++i)
        cycle_->setItemText(i, CycleText(cycle_->itemData(i).toInt()));
    cycle_->setToolTip(BusTr(QT_TRANSLATE_NOOP(
        "Ui::BusWindow", "一轮轮询开始到下一轮开始的时间；“尽快”：线路允许多快就多快")));
    start_->setText(BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "开始监测(&S)")));
    stop_->setText(BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "停止监测(&T)")));
    rotationLabel_->setText(BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "记录文件轮换：")));
    static const char* const kRotations[] = {QT_TRANSLATE_NOOP("Ui::BusWindow", "不轮换"),
                                             QT_TRANSLATE_NOOP("Ui::BusWindow", "每天一个文件"),
                                             QT_TRANSLATE_NOOP("Ui::BusWindow", "按大小")};
    for (int i = 0; i < rotation_->count(); ++i) rotation_->setItemText(i, BusTr(kRotations[i]));
    size_->setToolTip(BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "文件超过此大小时换到下一个文件")));
    log_->setText(BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "开始记录(&L)…")));
    stopLog_->setText(BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "停止记录(&O)")));
    spanLabel_->setText(Tr(QT_TRANSLATE_NOOP("Ui::ToolWindows", "时间范围：")));
    static const char* const kSpanTexts[] = {QT_TRANSLATE_NOOP("Ui::ToolWindows", "1 分钟"),
                                             QT_TRANSLATE_NOOP("Ui::ToolWindows", "10 分钟"),
                                             QT_TRANSLATE_NOOP("Ui::ToolWindows", "60 分钟")};
    // kSpanTexts runs parallel to kSpans (60, 600 and 3600 seconds); the two must be changed
    // together.
    for (int i = 0; i < span_->count(); ++i) span_->setItemText(i, Tr(kSpanTexts[i]));
    if (Running() && command3_) command3_->setToolTip(BusTr(kPortInUse));
    model_->Retranslate();
    FitColumns();
    ShowLine();
    ShowStatus();
    ShowLog();
    ShowPlot();
}

void BusWindow::FitColumns() {
    // Widths are measured from sample texts and not from the rows, so the columns stay still while
    // the readings change. The value columns take "-3276.8" and the widest unit there is.
    const QFontMetrics metrics = table_->fontMetrics();
    const int margins =
        2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1) + 8;
    int unit = 0;
    for (const std::string_view text : Transmitter::kUnits)
        unit = std::max(unit, metrics.horizontalAdvance(
                                  QString::fromUtf8(text.data(), static_cast<int>(text.size()))));
    const int value = metrics.horizontalAdvance(QStringLiteral("-3276.8")) + unit;
    // One width for each column before Cause, in the order of the enum; the loop below reads as
    // many. Cause is the last column and stretches over what remains. A header wider than its
    // sample wins.
    const int widths[] = {metrics.horizontalAdvance(QStringLiteral("255")),
                          value,
                          16,
                          metrics.horizontalAdvance(QStringLiteral("00:00:00")),
                          metrics.horizontalAdvance(QStringLiteral("100.0 %")),
                          value,
                          value};
    for (int column = 0; column < BusTableModel::Cause; ++column)
        table_->setColumnWidth(column,
                               std::max(widths[column] + margins,
                                        table_->horizontalHeader()->sectionSizeHint(column)));
}

void BusWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) RetranslateUi();
    QWidget::changeEvent(event);
}

void BusWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the monitoring and the log: the port goes back to the form.
    Stop();
    StopLog();
    event->accept();
}

// Turns the input into options or shows why it cannot. A refusal changes nothing but the message,
// and an accepted input hides an earlier one. The addresses and the cycle come from this window,
// the baud rate and the parity from the form.
std::optional<Commission::BusMonitorOptions> BusWindow::ReadOptions() {
    const auto refuse = [this](const QString& why) {
        inputError_->setText(why);
        inputError_->show();
        return std::nullopt;
    };
    const std::string text = addresses_->text().trimmed().toStdString();
    if (text.empty())
        return refuse(BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "请输入要监测的地址，如 1-10,17")));
    std::string error;
    const auto addresses = Commission::ParseAddresses(text, error);
    if (!addresses) {
        QString item;
        // The whole list was refused; its parts are parsed again one at a time to name the first
        // bad one. For "1-10,x" the part "1-10" passes and "x" goes into the message.
        for (const QString& part : QString::fromStdString(text).split(QLatin1Char(','))) {
            std::string partError;
            if (!Commission::ParseAddresses(part.toStdString(), partError)) {
                item = part.trimmed();
                break;
            }
        }
        return refuse(BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow",
                                              "地址“%1”无效：应为 1–255 的地址或范围，如 1-10,17"))
                          .arg(item));
    }
    bool number = false;
    const auto baud = window_.Combobps->currentText().trimmed().toUInt(&number);
    // The position in the form's box is used as the index into kParities, so both need the same
    // order. Without a choice the index is -1, which the range check catches.
    const int parity = window_.ComboPary->currentIndex();
    if (!number || parity < 0 || parity >= 3)
        return refuse(
            BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "请先在主窗口选择波特率和奇偶校验")));
    inputError_->hide();
    Commission::BusMonitorOptions options;
    options.addresses = *addresses;
    options.setting = Commission::LineSetting{baud, Commission::kParities[parity]};
    // A cycle of 0 is passed on as it is and means no pause is asked for between the rounds.
    options.cycle = std::chrono::milliseconds(cycle_->currentData().toInt());
    // The monitor's own trend only bridges a poll to this window's trend.
    options.trendKept = std::chrono::seconds(10);
    return options;
}

// Supplies the texts for the taking of the form's port that the tool windows share, among them who
// may be holding it. An empty result means that the line was not taken, and Start then gives up
// without having changed the last run's figures.
std::optional<std::int16_t> BusWindow::TakeLine() {
    TakeLineTexts texts;
    texts.window = this;
    texts.status = status_;
    texts.title = BusTr(kTitle);
    texts.question = BusTr(QT_TRANSLATE_NOOP(
        "Ui::BusWindow", "多台监测需要独占串口：将关闭当前串口并停止监测。是否继续？"));
    texts.noPort = BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "请先在主窗口选择通讯口"));
    texts.busy = BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "串口正忙，请稍后再试"));
    texts.heldBy = {
        {LineUser::Search, BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "设备搜索正在使用串口"))},
        {LineUser::Batch, BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "批量调试正在使用串口"))}};
    return TakeLineFromForm(window_, texts);
}

bool BusWindow::Start() {
    if (Running() || window_.Unloading()) return false;
    // The input is read before the line is taken: a mistake in the address list must not cost the
    // form its open connection.
    auto options = ReadOptions();
    if (!options) {
        addresses_->setFocus();
        return false;
    }
    const std::optional<std::int16_t> taken = TakeLine();
    if (!taken) return false;
    const std::int16_t port = *taken;

    port_ = port;
    setting_ = options->setting;
    // The field shows the list as the run has it, in the short form: 1,2,3 becomes 1-3.
    addresses_->setText(AddressList(options->addresses));
    // A new run: its figures and trends start afresh.
    std::vector<BusDeviceRow> rows;
    // The new series are made here and in the same order as the rows. ShowPlot gave the plot
    // pointers to the old ones, so nothing between this line and the selection below may let the
    // window paint; the selection brings ShowPlot with the new series.
    trends_.clear();
    for (const int address : options->addresses) {
        BusDeviceRow row;
        row.address = address;
        rows.push_back(row);
        trends_.push_back(std::make_unique<Commission::TrendSeries>(Commission::kTrendKept));
    }
    {
        std::lock_guard lock(mutex_);
        // Copied here and moved into the model afterwards; the other way round the hand-over would
        // start empty. All of its lists get the length of the rows, as OnRow indexes them without
        // a check. The fields of the log are left alone, because a log begun before the run
        // continues into it.
        handover_.rows = rows;
        handover_.changed.assign(rows.size(), false);
        handover_.points.assign(rows.size(), {});
        handover_.polls = 0;
        handover_.lineLost = false;
    }
    model_->Reset(std::move(rows));
    polls_ = 0;
    lineLost_ = false;
    hasRun_ = true;
    {
        // The first rows into the trend.
        QItemSelection selection;
        // The smaller of the two: with two devices both rows are selected, with ten the first
        // four.
        const int plotted = std::min(kPlottedAtStart, model_->rowCount());
        if (plotted > 0)
            selection.select(model_->index(0, 0),
                             model_->index(plotted - 1, BusTableModel::ColumnCount - 1));
        table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // Both flags are left over from the last run and have to be cleared before the thread starts.
    // An old cancelled_ would end the monitor at once, and an old posted_ would hold back the
    // notices of the new run.
    cancelled_ = false;
    posted_ = false;
    SetRunning(true);

    // The line has the window's echo setting (线路设置), as the search's has.
    worker_ = std::thread([this, chosen = *options, port, echo = HartDll::EchoSetting()] {
        Commission::PortLine line(port, echo);
        Commission::BusMonitor monitor(line, chosen);
        // For each device, how many points its trend had received when the last one was passed on.
        // It is used on this thread alone and needs no lock.
        std::vector<std::uint64_t> added(chosen.addresses.size(), 0);
        monitor.SetRowSink([this, &monitor, &added](const Commission::PollRow& row) {
            OnRow(monitor, row, added);
        });
        monitor.Run(cancelled_);
        // The line is closed before the end is reported, so the port is free by the time
        // OnFinished enables the form's button. The report is queued and not waited for: Stop
        // blocks the window's thread in join, and a thread waiting for an answer from there would
        // never end.
        line.Close();
        QMetaObject::invokeMethod(
            this, [this] { OnFinished(); }, Qt::QueuedConnection);
    });
    return true;
}

void BusWindow::OnRow(const Commission::BusMonitor& monitor, const Commission::PollRow& row,
                      std::vector<std::uint64_t>& added) {
    // On the monitor's thread: the log first, then the news for the window.
    std::string logError;
    std::filesystem::path file;
    std::uint64_t bytes = 0, rows = 0;
    bool logged = false;
    {
        // The file is written under a lock of its own, released before mutex_ is taken. A slow
        // disk then holds up the monitor but not Collect, and as the two locks are not nested
        // here, their order cannot cause a deadlock.
        std::lock_guard lock(logMutex_);
        if (pollLog_) {
            logError = pollLog_->Write(row);
            // Asked after the write, so that name, size and row count describe the log with this
            // row in it, even if the rotation has gone on to another file.
            file = pollLog_->CurrentPath();
            bytes = pollLog_->FileBytes();
            rows = pollLog_->Rows();
            logged = true;
        }
    }
    // A row that is not a poll is news of the line itself and is passed on at once. For a poll
    // this is decided again below: the round is over when its device is the last in the list, with
    // three devices at i = 2.
    bool roundEnd = row.kind != Commission::PollRowKind::Poll;
    {
        std::lock_guard lock(mutex_);
        const auto& devices = monitor.Devices();
        if (row.kind == Commission::PollRowKind::Poll) {
            for (std::size_t i = 0; i < devices.size(); ++i) {
                if (devices[i].address != row.address) continue;
                handover_.rows[i] = RowOf(devices[i]);
                handover_.changed[i] = true;
                const Commission::TrendSeries& trend = devices[i].trend;
                // Not every poll adds a point to the trend. The running count tells whether one
                // was added since the last look, and then the newest is the one to pass on. Points
                // pile up in the hand-over until Collect takes them, whereas of the rows just the
                // latest state is kept.
                if (trend.Added() != added[i] && !trend.Points().empty()) {
                    added[i] = trend.Added();
                    handover_.points[i].push_back(trend.Points().back());
                }
                roundEnd = i + 1 == devices.size();
                break;
            }
        } else {
            // A lost line stays marked until another row that is not a poll clears it; the polls
            // themselves leave the mark as it is.
            handover_.lineLost = row.kind == Commission::PollRowKind::LineLost;
        }
        handover_.polls = monitor.Polls();
        if (logged) {
            handover_.file = file;
            handover_.fileBytes = bytes;
            handover_.logRows = rows;
            // An error stays until StartLog clears it: a later write that succeeds does not hide
            // that rows may be missing.
            if (!logError.empty()) handover_.logError = logError;
        }
    }
    // One notice a round (or at a loss of the line), not one a poll.
    if (roundEnd && !posted_.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { Collect(); }, Qt::QueuedConnection);
}

void BusWindow::Collect() {
    // Not more often than every kCollectEveryMs, however fast the bus goes.
    if (Running() && sinceCollect_.isValid() && sinceCollect_.elapsed() < kCollectEveryMs) {
        // Waits for the rest of the interval: 300 ms after the last one it comes back in 700 ms.
        // posted_ stays set meanwhile, so the rounds that end in between add no further notices;
        // their news waits in handover_.
        QTimer::singleShot(static_cast<int>(kCollectEveryMs - sinceCollect_.elapsed()), this,
                           [this] { Collect(); });
        return;
    }
    sinceCollect_.restart();
    // Cleared before the news is taken. Cleared afterwards, a round that ended in between would
    // find the flag set and send no notice, and its rows would stay in the hand-over until some
    // later round.
    posted_ = false;
    std::vector<std::pair<int, BusDeviceRow>> changed;
    bool plotted = false;
    {
        std::lock_guard lock(mutex_);
        const QModelIndexList selected = table_->selectionModel()->selectedRows();
        for (std::size_t i = 0; i < handover_.rows.size() && i < trends_.size(); ++i) {
            if (handover_.changed[i]) {
                changed.emplace_back(static_cast<int>(i), handover_.rows[i]);
                handover_.changed[i] = false;
            }
            if (handover_.points[i].empty()) continue;
            for (Commission::TrendPoint& point : handover_.points[i])
                trends_[i]->AddPoint(std::move(point));
            handover_.points[i].clear();
            // The plot is drawn again when a row in the selection has received points; news of
            // other devices does not touch it.
            for (const QModelIndex& index : selected)
                if (index.row() == static_cast<int>(i)) plotted = true;
        }
        polls_ = handover_.polls;
        lineLost_ = handover_.lineLost;
        logFile_ = handover_.file;
        logBytes_ = handover_.fileBytes;
        logRows_ = handover_.logRows;
        logError_ = handover_.logError;
    }
    // Done after the lock is released: updating the model and drawing take time, and the monitor's
    // thread would have to wait in OnRow meanwhile.
    for (auto& [row, device] : changed) model_->Update(row, std::move(device));
    if (plotted) ShowPlot();
    ShowStatus();
    ShowLog();
    emit Polled();
}

void BusWindow::Stop() {
    if (!Running()) return;
    // The window does not respond from here until the monitor has noticed the flag and its thread
    // has ended. There is no deadlock, as the thread only queues its calls to the window.
    cancelled_ = true;
    worker_.join();
    // What the monitor reported before it ended: the last rows and the end.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void BusWindow::OnFinished() {
    // After Stop the thread is already joined; when the monitor ends by itself it is joined here.
    // Either way it has to happen before a new run can assign worker_.
    if (worker_.joinable()) worker_.join();
    // Without a valid timer Collect does not put itself off, so the last rows are shown before the
    // run counts as finished.
    sinceCollect_.invalidate();
    Collect();
    {
        // The log's last rows on the disk before the port goes back.
        std::lock_guard lock(logMutex_);
        if (pollLog_) logError_ = pollLog_->Flush();
    }
    SetRunning(false);
    emit Finished();
}

// To be called in pairs, true and then false: a second true in a row would save this window's own
// tool tip as the form's, and that would be put back at the end. The buttons of the log are not
// touched, since a log can begin and end independently of a run.
void BusWindow::SetRunning(bool running) {
    start_->setEnabled(!running);
    stop_->setEnabled(running);
    addresses_->setEnabled(!running);
    cycle_->setEnabled(!running);
    // The form keeps its hands off the port meanwhile.
    if (command3_) {
        if (running) {
            command3ToolTip_ = command3_->toolTip();
            command3_->setEnabled(false);
            command3_->setToolTip(BusTr(kPortInUse));
        } else {
            command3_->setEnabled(true);
            command3_->setToolTip(command3ToolTip_);
        }
    }
    ShowLine();
    ShowStatus();
}

void BusWindow::AddAddresses(const std::vector<int>& addresses,
                             std::optional<Commission::LineSetting> setting) {
    // The set sorts the addresses and drops repeats, as AddressList needs it: 1-3 in the field and
    // 3, 4 and 9 added give 1-4,9. A field that cannot be parsed contributes nothing and is
    // replaced by the new addresses. During a run this changes the field but not the devices
    // polled.
    std::set<int> all(addresses.begin(), addresses.end());
    std::string error;
    if (const auto listed =
            Commission::ParseAddresses(addresses_->text().trimmed().toStdString(), error))
        all.insert(listed->begin(), listed->end());
    addresses_->setText(AddressList({all.begin(), all.end()}));
    inputError_->hide();
    // The form's settings are changed only while they are not in use, neither by its open port nor
    // by a run.
    if (setting && !HartDll::PortOpen() && !Running()) {
        // The monitor polls at the form's settings: a device found at others
        // puts them there, as 使用 does.
        const int baud = window_.Combobps->findText(QString::number(setting->baud));
        // A baud rate the form does not offer gives -1 and leaves its choice as it was; one
        // already chosen is not selected again.
        if (baud >= 0 && baud != window_.Combobps->currentIndex()) window_.Combobps->Select(baud);
        const int parity = static_cast<int>(setting->parity);
        if (parity < 3 && parity != window_.ComboPary->currentIndex())
            window_.ComboPary->Select(parity);
    }
    ShowLine();
}

// ---------------------------------------------------------------------------
// The log

QString BusWindow::DefaultLogName() {
    // The first 19 characters are the date and the time to the second. Colons become dashes
    // because Windows does not allow them in a file name, and the space becomes an underscore.
    return BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "多台监测-%1.csv"))
        .arg(QString::fromLatin1(
                 Modbus::LocalTimeText(std::chrono::system_clock::now()).substr(0, 19).c_str())
                 .replace(QLatin1Char(':'), QLatin1Char('-'))
                 .replace(QLatin1Char(' '), QLatin1Char('_')));
}

void BusWindow::AskAndStartLog() {
    const QString path = QFileDialog::getSaveFileName(
        this, BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "开始记录")),
        QDir::home().filePath(DefaultLogName()), QStringLiteral("CSV (*.csv)"));
    // An empty path means that the dialog was cancelled; nothing is begun and nothing reported.
    if (path.isEmpty()) return;
    const std::string why = StartLog(path);
    if (!why.empty()) ReportFailure(this, why);
}

// Returns the reason for a failure, and an empty string when the log has begun; an empty path also
// gives an empty string, without beginning one. It works with or without a run: OnRow looks for
// pollLog_ at each row and picks up the new log from there.
std::string BusWindow::StartLog(const QString& path) {
    if (path.isEmpty()) return {};
    Commission::PollLogOptions options;
    options.path = std::filesystem::path(path.toStdU16String());
    // Appends to the name itself: "run" becomes "run.csv", while a name with another extension
    // keeps it.
    if (options.path.extension().empty()) options.path += ".csv";
    const auto rotation = static_cast<Rotation>(rotation_->currentIndex());
    options.daily = rotation == Rotation::Daily;
    if (rotation == Rotation::Size)
        options.maxBytes = static_cast<std::uint64_t>(size_->value()) * 1024 * 1024;
    {
        const std::filesystem::path folder = options.path.parent_path();
        std::error_code error;
        // A bare file name has no parent folder and is let through. The form with error_code
        // returns false instead of throwing when the folder cannot be examined. The check stands
        // before the lock, so a refusal leaves a log already being written as it is.
        if (!folder.empty() && !std::filesystem::is_directory(folder, error))
            return BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "文件夹不存在：%1"))
                .arg(QString::fromStdU16String(folder.u16string()))
                .toStdString();
    }
    {
        std::lock_guard lock(logMutex_);
        // An earlier log is closed before its place is taken, under the lock that OnRow writes
        // under, so no row can be on its way into it.
        if (pollLog_) pollLog_->Close();
        pollLog_ = std::make_unique<Commission::PollLog>(options);
    }
    {
        std::lock_guard lock(mutex_);
        // The hand-over is reset along with the window's own copies below. Otherwise the next
        // Collect could bring back the name, the counts and the error of the previous log.
        handover_.file = options.path;
        handover_.fileBytes = 0;
        handover_.logRows = 0;
        handover_.logError.clear();
    }
    logPath_ = QString::fromStdU16String(options.path.u16string());
    logFile_ = options.path;
    logBytes_ = 0;
    logRows_ = 0;
    logError_.clear();
    log_->setEnabled(false);
    stopLog_->setEnabled(true);
    rotation_->setEnabled(false);
    size_->setEnabled(false);
    ShowLog();
    return {};
}

void BusWindow::StopLog() {
    std::unique_ptr<Commission::PollLog> log;
    {
        std::lock_guard lock(logMutex_);
        // Taken out under the lock, so the next OnRow finds no log; flushing and closing then
        // happen without the lock and the monitor need not wait for the disk. With no log there is
        // nothing to do, which lets closeEvent and the destructor both call this.
        log = std::move(pollLog_);
    }
    if (!log) return;
    const std::string error = log->Flush();
    log->Close();
    logRows_ = log->Rows();
    if (!error.empty()) logError_ = error;
    log_->setEnabled(true);
    stopLog_->setEnabled(false);
    rotation_->setEnabled(true);
    size_->setEnabled(rotation_->currentIndex() == static_cast<int>(Rotation::Size));
    ShowLog();
}

// Takes logMutex_, so neither this nor ShowLog, which calls it, may be called with that lock held.
// It may wait briefly for a row being written.
bool BusWindow::Logging() const {
    std::lock_guard lock(logMutex_);
    return pollLog_ != nullptr;
}

// ---------------------------------------------------------------------------
// What the window shows

void BusWindow::ShowPlot() {
    std::vector<TrendPlot::Line> lines;
    QModelIndexList selected = table_->selectionModel()->selectedRows();
    // The selection comes in no dependable order; sorted by row, the curves get their colours from
    // top to bottom of the table.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    Commission::TimePoint end{};
    for (const QModelIndex& index : selected) {
        // The row is checked against the trends, as their list and the model's rows are replaced
        // one after the other in Start.
        if (index.row() >= static_cast<int>(trends_.size())) continue;
        const Commission::TrendSeries& series = *trends_[static_cast<std::size_t>(index.row())];
        lines.push_back({&series, TrendPlot::LineColour(lines.size()),
                         BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "地址 %1"))
                             .arg(model_->Device(index.row()).address)});
        // The time axis ends at the newest point of the selected devices and not at the present
        // time, so the curves stay in view after the run has stopped. With no points at all it
        // ends now.
        if (!series.Points().empty()) end = std::max(end, series.Points().back().time);
    }
    if (end == Commission::TimePoint{}) end = std::chrono::system_clock::now();
    plot_->ShowSeveral(std::move(lines), end, std::chrono::seconds(span_->currentData().toInt()));
}

// During a run it shows the port and settings the run was started with; otherwise the form's
// present choice. A port number of 0 or less counts as none chosen.
void BusWindow::ShowLine() {
    const std::int16_t port =
        Running() ? port_
                  : SerialPort::PortNumberFromText(window_.ComboCom->currentText().toStdString());
    const QString baud =
        Running() ? QString::number(setting_.baud) : window_.Combobps->currentText();
    const QString parity =
        Running() ? ParityText(setting_.parity) : window_.ComboPary->currentText();
    lineText_->setText(
        port > 0 ? BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "线路：%1，%2，%3（主窗口的设置）"))
                       .arg(FromUtf8(SerialPort::ComName(port)), baud, parity)
                 : BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "未选择通讯口")));
}

// Three cases: a run under way, with or without its line, a run that has ended, and a window that
// has not had one yet, which gets the note about the port instead.
void BusWindow::ShowStatus() {
    QString text;
    if (Running()) {
        text = lineLost_
                   ? BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow",
                                             "%1 已断开（设备被拔出或已关闭），每轮重试打开；"
                                             "已轮询 %2 次"))
                         .arg(FromUtf8(SerialPort::ComName(port_)))
                         .arg(polls_)
                   : BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "正在监测 %1 台设备，已轮询 %2 次"))
                         .arg(model_->rowCount())
                         .arg(polls_);
    } else if (hasRun_) {
        text = BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "已停止，共轮询 %1 次")).arg(polls_);
    } else {
        text = BusTr(QT_TRANSLATE_NOOP(
            "Ui::BusWindow", "监测期间本窗口独占串口；主窗口的串口若已打开，会先询问再关闭。"));
    }
    // Set only when it differs, which spares the label a repaint at each Collect.
    if (text != status_->text()) status_->setText(text);
}

void BusWindow::ShowLog() {
    // The file's name beside the buttons, its whole path in the tool tip.
    QString text;
    QString path;
    // logFile_ is kept after the log has ended, so its name and row count stay readable; the text
    // is empty until a first log has begun. An error is added in either case, whether the log is
    // still running or not.
    if (!logFile_.empty()) {
        path = QDir::toNativeSeparators(QString::fromStdU16String(logFile_.u16string()));
        const QString name = QString::fromStdU16String(logFile_.filename().u16string());
        text = Logging() ? BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "记录到 %1，%2，%3 行"))
                               .arg(name, SizeText(logBytes_))
                               .arg(logRows_)
                         : BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "已停止记录 %1，共 %2 行"))
                               .arg(name)
                               .arg(logRows_);
        if (!logError_.empty())
            text += BusTr(QT_TRANSLATE_NOOP("Ui::BusWindow", "；写入失败：%1")).arg(Q(logError_));
    }
    if (text != logText_->text()) logText_->setText(text);
    if (path != logText_->toolTip()) logText_->setToolTip(path);
}

// ---------------------------------------------------------------------------

void frmUser::ShowBusWindow() { Diagnostics::Of(*this).ShowBus(); }

}  // namespace Ui
