/*
 * Runs batch commissioning of transmitters from one window: the operator connects a device,
 * presses a button, and a worker thread finds, sets, checks and records it. ReadProfile turns the
 * fields into a profile, StartBatch uses it to take the port and build line_ and run_, and
 * StartStep runs one device on worker_. The worker reports back through queued calls to OnStage,
 * OnWaiting and OnStepDone, so widgets and list_ change on the window's thread alone. ShowState
 * derives the buttons and texts from that state after each change. EndBatch must stop the worker
 * before it frees run_ and line_.
 */
#include "ui/BatchWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <string>

#include "commission/CommissioningRecord.h"
#include "commission/PortLine.h"
#include "modbus/TrafficLog.h"
#include "serial/HartDll.h"
#include "serial/PortNames.h"
#include "transmitter/Registers.h"
#include "ui/BuildInfo.h"
#include "ui/QtToolkit.h"
#include "ui/RecordExport.h"
#include "ui/ToolWindowCommon.h"
#include "ui/ToolWindows.h"
#include "ui/Widgets.h"
#include "ui/frmUser.h"

namespace Ui {
namespace {

// The runtime lookup needs the same context string as the QT_TRANSLATE_NOOP marks below. Those
// must spell it out as a literal, because the extraction tool reads source text and not constants.
constexpr const char* kContext = "Ui::BatchWindow";

// The lookup happens at each call, so a text set again after a language change comes out in the
// new language. A source with no translation comes back unchanged.
QString BatchTr(const char* source) { return QCoreApplication::translate(kContext, source); }

// These constants hold the source text and are only marked for extraction. They go through BatchTr
// where they are shown, since a translation stored here would be fixed before any language is
// chosen.
constexpr const char* kTitle = QT_TRANSLATE_NOOP("Ui::BatchWindow", "批量调试");
constexpr const char* kPortInUse = QT_TRANSLATE_NOOP("Ui::BatchWindow", "批量调试正在使用串口");
constexpr const char* kPrompt = QT_TRANSLATE_NOOP("Ui::BatchWindow", "接入下一台变送器后按 下一台");

// The parities as the connection panel names them (its translations).
constexpr const char* kParityNames[] = {QT_TRANSLATE_NOOP("Ui::frmUser", "无校验"),
                                        QT_TRANSLATE_NOOP("Ui::frmUser", "奇校验"),
                                        QT_TRANSLATE_NOOP("Ui::frmUser", "偶校验")};

// The enum's value is the index into kParityNames, so the names must stay in the order of
// Commission::Parity and cover each of its values.
QString ParityText(Commission::Parity parity) {
    return QCoreApplication::translate("Ui::frmUser", kParityNames[static_cast<int>(parity)]);
}

// Address 1 at 9600 baud without parity gives "地址 1，9600，无校验" in the source language.
QString SettingText(int address, const Commission::LineSetting& setting) {
    return BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "地址 %1，%2，%3"))
        .arg(address)
        .arg(setting.baud)
        .arg(ParityText(setting.parity));
}

// What a stage of the step is doing, for the operator.
QString StageText(Commission::BatchStage stage) {
    // There is no default case, so a compiler that checks switches can point out a stage added to
    // the enum without a text here. A value outside the enum falls through to the empty string
    // below.
    switch (stage) {
        case Commission::BatchStage::Find:
            return BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "正在查找变送器…"));
        case Commission::BatchStage::ReadBefore:
            return BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "正在读取原设置…"));
        case Commission::BatchStage::WriteInstrument:
            return BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "正在写入单位、小数点和量程…"));
        case Commission::BatchStage::WriteAddress:
            return BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "正在写入地址和波特率…"));
        case Commission::BatchStage::Verify:
            return BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "正在回读核对…"));
        case Commission::BatchStage::Zero:
            return BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "正在调零…"));
        case Commission::BatchStage::Record:
            return BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "正在写入记录…"));
    }
    return {};
}

// A field of the profile as the window names it, beside the profile's own name.
QString FieldLabel(const std::string& field) {
    // The key is the profile's own field name and must match what ReadProfile and the profile
    // check pass in. The label is source text, translated at lookup.
    struct Name {
        const char* field;
        const char* label;
    };
    static const Name kNames[] = {
        {"address.first", QT_TRANSLATE_NOOP("Ui::BatchWindow", "起始地址")},
        {"address.step", QT_TRANSLATE_NOOP("Ui::BatchWindow", "地址步长")},
        {"baud", QT_TRANSLATE_NOOP("Ui::BatchWindow", "波特率")},
        {"range.low", QT_TRANSLATE_NOOP("Ui::BatchWindow", "量程下限")},
        {"range.high", QT_TRANSLATE_NOOP("Ui::BatchWindow", "量程上限")},
        {"decimals", QT_TRANSLATE_NOOP("Ui::BatchWindow", "小数点")},
        {"unit", QT_TRANSLATE_NOOP("Ui::BatchWindow", "单位")},
        {"delivered.address", QT_TRANSLATE_NOOP("Ui::BatchWindow", "出厂地址")},
        {"delivered.baud", QT_TRANSLATE_NOOP("Ui::BatchWindow", "出厂波特率")},
        {"delivered.parity", QT_TRANSLATE_NOOP("Ui::BatchWindow", "出厂校验")},
        {"tag", QT_TRANSLATE_NOOP("Ui::BatchWindow", "标签")},
    };
    // A match gives the label with the key behind it, so "baud" becomes "波特率 (baud)" and the
    // operator can find the entry in a profile file too. An unknown key is returned as it is, so a
    // problem never loses its field name.
    for (const Name& name : kNames)
        if (field == name.field)
            return QStringLiteral("%1 (%2)").arg(BatchTr(name.label),
                                                 QString::fromStdString(field));
    return QString::fromStdString(field);
}

// Puts one problem on each line. An empty list gives an empty string, which ReadProfile takes to
// mean that the profile passed.
QString ProblemsText(const std::vector<Commission::ProfileProblem>& problems) {
    QStringList lines;
    // Each problem is copied, not referenced, because its field is replaced by the label before
    // the description is built. The caller's list keeps the plain keys.
    for (Commission::ProfileProblem problem : problems) {
        if (!problem.field.empty()) problem.field = FieldLabel(problem.field).toStdString();
        lines << FromUtf8(Commission::DescribeProblem(problem));
    }
    return lines.join(QLatin1Char('\n'));
}

// Changes the one palette role that a label's text uses and keeps the rest. The colour stays until
// it is set again, which is why ShowState restores the normal one before it decides on red.
void SetColour(QLabel* label, const QColor& colour) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

}  // namespace

// ---------------------------------------------------------------------------
// List

BatchListModel::BatchListModel(const Commission::BatchList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

// A table's cells have no children, so a valid parent must report zero rows. Otherwise a view
// could treat each cell as the root of another table.
int BatchListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list_.Rows().size());
}

int BatchListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BatchListModel::data(const QModelIndex& index, int role) const {
    // A view may still hold an index from before the list was cleared. This check keeps such a row
    // from reading past the end of Rows().
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Commission::BatchList::Row& row = list_.Rows()[static_cast<std::size_t>(index.row())];
    // Green stands for a device whose settings were verified, red for every other row, whatever
    // the reason it was not.
    if (role == Qt::ForegroundRole && index.column() == Result)
        return row.device.verified() ? QColor(0, 128, 0) : QColor(192, 0, 0);
    if (role == Qt::TextAlignmentRole && (index.column() == Sequence || index.column() == Took))
        return QVariant(Qt::AlignCenter);
    // The tooltip carries the same text as the cell, so a long failure that is cut off in the
    // Result column can be read in full by pointing at it.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const Commission::BatchRowText text = Commission::RowText(row);
    switch (index.column()) {
        case Sequence:
            return FromUtf8(text.sequence);
        case Tag:
            return FromUtf8(text.tag);
        case Time:
            return FromUtf8(text.time);
        case Before:
            return FromUtf8(text.before);
        case After:
            return FromUtf8(text.after);
        case Result:
            return FromUtf8(text.result);
        case Zero:
            return FromUtf8(text.zero);
        case Took:
            return FromUtf8(text.took);
        default:
            return {};
    }
}

QVariant BatchListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    // The headers are indexed by the column number, so their order and count must follow the
    // model's column enum, as the switch in data() does by name.
    static const char* const kHeaders[] = {
        QT_TRANSLATE_NOOP("Ui::BatchWindow", "序号"),
        QT_TRANSLATE_NOOP("Ui::BatchWindow", "标签"),
        QT_TRANSLATE_NOOP("Ui::BatchWindow", "时间"),
        QT_TRANSLATE_NOOP("Ui::BatchWindow", "调试前（地址 @ 波特率，单位，小数点，量程）"),
        QT_TRANSLATE_NOOP("Ui::BatchWindow", "调试后（回读）"),
        QT_TRANSLATE_NOOP("Ui::BatchWindow", "结果"),
        QT_TRANSLATE_NOOP("Ui::BatchWindow", "调零前 → 后"),
        QT_TRANSLATE_NOOP("Ui::BatchWindow", "用时")};
    if (section < 0 || section >= ColumnCount) return QString();
    return BatchTr(kHeaders[section]);
}

// A full reset makes the view ask again for the row count and each cell, so one call serves an
// added, skipped or cleared row and a change of language. It also drops the table's selection.
void BatchListModel::Refresh() {
    beginResetModel();
    endResetModel();
}

// ---------------------------------------------------------------------------
// Window

BatchWindow::BatchWindow(frmUser& window, QWidget* parent)
    : QWidget(parent, Qt::Window), window_(window), command3_(window.Command3) {
    setObjectName(QStringLiteral("BatchWindow"));
    // Closing hides the window and does not delete it. The fields and the finished batch's rows
    // are therefore still there when it is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowModality(Qt::NonModal);

    // The profile.
    profileBox_ = new QGroupBox(this);
    // The object name gives each field a fixed handle that does not depend on the language, unlike
    // its label.
    const auto edit = [this](const char* name, const QString& text) {
        auto* field = new QLineEdit(text, profileBox_);
        field->setObjectName(QLatin1String(name));
        return field;
    };
    const auto combo = [this](const char* name) {
        auto* box = new QComboBox(profileBox_);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    modeLabel_ = new QLabel(profileBox_);
    mode_ = combo("AddressMode");
    // The items start empty and get their texts in RetranslateUi. Their positions carry the
    // meaning: 0 is a running sequence of addresses, 1 a fixed address, and both ShowProfile and
    // ReadProfile rely on that.
    mode_->addItems({QString(), QString()});
    firstLabel_ = new QLabel(profileBox_);
    first_ = edit("FirstAddress", QString());
    stepLabel_ = new QLabel(profileBox_);
    step_ = edit("AddressStep", QString());
    baudLabel_ = new QLabel(profileBox_);
    baud_ = combo("Baud");
    // The position in this box is stored as the profile's baudIndex and later used to index
    // kDeviceBauds, so the box must be filled from that table in its order and without gaps.
    for (const std::string_view baud : Transmitter::kDeviceBauds) baud_->addItem(FromUtf8(baud));
    rangeLowLabel_ = new QLabel(profileBox_);
    rangeLow_ = edit("RangeLow", QString());
    rangeHighLabel_ = new QLabel(profileBox_);
    rangeHigh_ = edit("RangeHigh", QString());
    decimalsLabel_ = new QLabel(profileBox_);
    decimals_ = combo("Decimals");
    for (const std::string_view places : Transmitter::kDecimals)
        decimals_->addItem(FromUtf8(places));
    unitLabel_ = new QLabel(profileBox_);
    unit_ = combo("Unit");
    for (const std::string_view unit : Transmitter::kUnits) unit_->addItem(FromUtf8(unit));
    zero_ = new QCheckBox(profileBox_);
    zero_->setObjectName(QStringLiteral("Zero"));
    deliveredLabel_ = new QLabel(profileBox_);
    deliveredAddress_ = edit("DeliveredAddress", QString());
    deliveredBaud_ = combo("DeliveredBaud");
    // The box is filled from kConnectionBauds, while ReadProfile uses its position to index
    // kConnectionRates. The two tables must therefore list the same rates in the same order.
    for (const std::string_view baud : Transmitter::kConnectionBauds)
        deliveredBaud_->addItem(FromUtf8(baud));
    deliveredParity_ = combo("DeliveredParity");
    // Three empty places, one for each entry of kParities; RetranslateUi fills in the names by
    // position.
    deliveredParity_->addItems({QString(), QString(), QString()});
    find_ = new QCheckBox(profileBox_);
    find_->setObjectName(QStringLiteral("FindDelivered"));
    tagLabel_ = new QLabel(profileBox_);
    tag_ = edit("Tag", QString());
    load_ = new QPushButton(profileBox_);
    load_->setObjectName(QStringLiteral("Load"));
    save_ = new QPushButton(profileBox_);
    save_->setObjectName(QStringLiteral("Save"));
    // The buttons do not take Enter for themselves, because the shortcuts further down give that
    // key to next_.
    for (QPushButton* button : {load_, save_}) button->setAutoDefault(false);
    profileError_ = new QLabel(profileBox_);
    profileError_->setObjectName(QStringLiteral("ProfileError"));
    profileError_->setWordWrap(true);
    SetColour(profileError_, QColor(192, 0, 0));
    profileError_->hide();

    auto* grid = new QGridLayout(profileBox_);
    grid->addWidget(modeLabel_, 0, 0);
    grid->addWidget(mode_, 0, 1);
    grid->addWidget(firstLabel_, 0, 2);
    grid->addWidget(first_, 0, 3);
    grid->addWidget(stepLabel_, 0, 4);
    grid->addWidget(step_, 0, 5);
    grid->addWidget(baudLabel_, 0, 6);
    grid->addWidget(baud_, 0, 7);
    grid->addWidget(rangeLowLabel_, 1, 0);
    grid->addWidget(rangeLow_, 1, 1);
    grid->addWidget(rangeHighLabel_, 1, 2);
    grid->addWidget(rangeHigh_, 1, 3);
    grid->addWidget(decimalsLabel_, 1, 4);
    grid->addWidget(decimals_, 1, 5);
    grid->addWidget(unitLabel_, 1, 6);
    grid->addWidget(unit_, 1, 7);
    grid->addWidget(deliveredLabel_, 2, 0);
    grid->addWidget(deliveredAddress_, 2, 1);
    grid->addWidget(deliveredBaud_, 2, 2, 1, 2);
    grid->addWidget(deliveredParity_, 2, 4, 1, 2);
    grid->addWidget(find_, 2, 6, 1, 2);
    grid->addWidget(tagLabel_, 3, 0);
    grid->addWidget(tag_, 3, 1);
    grid->addWidget(zero_, 3, 2, 1, 2);
    auto* files = new QHBoxLayout;
    files->addStretch(1);
    files->addWidget(load_);
    files->addWidget(save_);
    grid->addLayout(files, 3, 4, 1, 4);
    grid->addWidget(profileError_, 4, 0, 1, 8);

    // The prompt and the step's buttons.
    prompt_ = new QLabel(this);
    prompt_->setObjectName(QStringLiteral("Prompt"));
    {
        QFont big = prompt_->font();
        big.setPointSizeF(big.pointSizeF() * 1.8);
        big.setBold(true);
        prompt_->setFont(big);
    }
    prompt_->setAlignment(Qt::AlignCenter);
    prompt_->setWordWrap(true);
    detail_ = new QLabel(this);
    detail_->setObjectName(QStringLiteral("Detail"));
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    next_ = new QPushButton(this);
    next_->setObjectName(QStringLiteral("Next"));
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("Cancel"));
    retry_ = new QPushButton(this);
    retry_->setObjectName(QStringLiteral("Retry"));
    skip_ = new QPushButton(this);
    skip_->setObjectName(QStringLiteral("Skip"));
    end_ = new QPushButton(this);
    end_->setObjectName(QStringLiteral("EndBatch"));
    for (QPushButton* button : {next_, cancel_, retry_, skip_, end_}) button->setAutoDefault(false);
    {
        QFont bold = next_->font();
        bold.setBold(true);
        next_->setFont(bold);
        // The height is taken after the bold font is set, since the size hint depends on the font.
        // A hint of 24 pixels gives a minimum of 36.
        next_->setMinimumHeight(next_->sizeHint().height() * 3 / 2);
    }
    folder_ = new QLabel(this);
    folder_->setObjectName(QStringLiteral("Folder"));
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("Summary"));

    model_ = new BatchListModel(list_, this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("List"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    // Each column as wide as its texts; the result, whose failures are long,
    // takes the rest.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This must follow the call above, which sets the mode for all columns and would undo the
    // exception. Both need the model in place, because the header has no sections before that.
    table_->horizontalHeader()->setSectionResizeMode(BatchListModel::Result, QHeaderView::Stretch);
    table_->setWordWrap(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {next_, retry_, skip_, cancel_, end_}) buttons->addWidget(button);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(profileBox_);
    layout->addWidget(prompt_);
    layout->addWidget(detail_);
    layout->addLayout(buttons);
    layout->addWidget(folder_);
    layout->addWidget(summary_);
    // The stretch of 1 gives the table the window's spare height, so the prompt and buttons keep
    // their size when the window grows.
    layout->addWidget(table_, 1);

    // A click may ask (the port, the folder): a question, so not inside a
    // handler's wait (see OpenOutsideWaits).
    connect(next_, &QPushButton::clicked, this,
            [this] { OpenOutsideWaits(this, [this] { Next(); }); });
    // Retry, Skip, Cancel and EndBatch open no dialog, so they are connected directly and act at
    // once.
    connect(retry_, &QPushButton::clicked, this, &BatchWindow::Retry);
    connect(skip_, &QPushButton::clicked, this, &BatchWindow::Skip);
    connect(cancel_, &QPushButton::clicked, this, &BatchWindow::Cancel);
    connect(end_, &QPushButton::clicked, this, &BatchWindow::EndBatch);
    connect(load_, &QPushButton::clicked, this,
            [this] { OpenOutsideWaits(this, [this] { AskAndLoad(); }); });
    connect(save_, &QPushButton::clicked, this,
            [this] { OpenOutsideWaits(this, [this] { AskAndSave(); }); });
    // These two are connected only now, after the boxes are filled and all widgets exist, because
    // ShowState touches nearly all of them and would otherwise meet pointers not yet set.
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] { ShowState(); });
    connect(find_, &QCheckBox::toggled, this, [this] { ShowState(); });
    // Enter is 下一台, wherever the focus is in the window; only when it may
    // go on (never past a failure waiting for 重试 or 跳过).
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WindowShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            if (next_->isEnabled()) next_->click();
        });
    }

    // The fields start from the defaults of a new BatchProfile, so those are defined in one place.
    // RetranslateUi comes after it and fills the items that were created empty.
    ShowProfile(Commission::BatchProfile{});
    RetranslateUi();
    resize(980, 640);
}

// The step's thread uses this object, run_ and line_, so it has to be joined before any of them is
// destroyed. With closing_ set, EndBatch does not redraw a window that is going away.
BatchWindow::~BatchWindow() {
    closing_ = true;
    EndBatch();
}

// Fills the fields from a profile and clears an earlier error. Setting the mode or the find box
// may already trigger ShowState through their signals; the call at the end covers the case where
// neither changed.
void BatchWindow::ShowProfile(const Commission::BatchProfile& profile) {
    mode_->setCurrentIndex(
        profile.addressMode == Commission::BatchProfile::AddressMode::Sequence ? 0 : 1);
    first_->setText(QString::number(profile.firstAddress));
    step_->setText(QString::number(profile.addressStep));
    baud_->setCurrentIndex(profile.baudIndex);
    rangeLow_->setText(QString::number(profile.rangeLow));
    rangeHigh_->setText(QString::number(profile.rangeHigh));
    decimals_->setCurrentIndex(profile.decimals);
    unit_->setCurrentIndex(profile.unit);
    zero_->setChecked(profile.zero);
    find_->setChecked(profile.findDelivered);
    deliveredAddress_->setText(QString::number(profile.deliveredAddress));
    // The profile holds the delivered rate as a number and not as a position, so its entry is
    // looked up by text. A rate that is not listed gives -1, which leaves the box without a
    // choice.
    deliveredBaud_->setCurrentIndex(
        deliveredBaud_->findText(QString::number(profile.delivered.baud)));
    // Here the enum's value is used as the position, while ReadProfile goes from position to value
    // through kParities. Both agree as long as kParities lists the parities in enum order.
    deliveredParity_->setCurrentIndex(static_cast<int>(profile.delivered.parity));
    tag_->setText(FromUtf8(profile.tagPattern));
    profileError_->hide();
    ShowState();
}

// Reads the fields into a new profile and collects every number fault before it reports, so the
// operator can correct them in one go. On failure the reasons are shown in profileError_ and
// nothing is returned; on success an old error is hidden.
std::optional<Commission::BatchProfile> BatchWindow::ReadProfile() {
    Commission::BatchProfile profile;
    QStringList faults;
    // Blanks around the number are accepted, so " 12 " reads as 12, while an empty field or "12.5"
    // is a fault. A faulty field leaves the profile's default in place, which does no harm because
    // the whole profile is then refused.
    const auto number = [&faults](QLineEdit* field, const char* name, int& into) {
        bool ok = false;
        const int value = field->text().trimmed().toInt(&ok);
        if (ok) {
            into = value;
        } else {
            faults << BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "%1 须为整数（现为“%2”）"))
                          .arg(FieldLabel(name), field->text());
        }
    };
    profile.addressMode = mode_->currentIndex() == 0
                              ? Commission::BatchProfile::AddressMode::Sequence
                              : Commission::BatchProfile::AddressMode::Fixed;
    number(first_, "address.first", profile.firstAddress);
    // With a fixed address the step is disabled and not used, so a bad text left in it must not
    // block the batch.
    if (profile.addressMode == Commission::BatchProfile::AddressMode::Sequence)
        number(step_, "address.step", profile.addressStep);
    profile.baudIndex = baud_->currentIndex();
    number(rangeLow_, "range.low", profile.rangeLow);
    number(rangeHigh_, "range.high", profile.rangeHigh);
    profile.decimals = decimals_->currentIndex();
    profile.unit = unit_->currentIndex();
    profile.zero = zero_->isChecked();
    profile.findDelivered = find_->isChecked();
    // The same holds for the delivered address when the device is to be searched for: the field is
    // disabled and its text is not read.
    if (!profile.findDelivered)
        number(deliveredAddress_, "delivered.address", profile.deliveredAddress);
    // A box without a choice reports -1, which as an unsigned index would lie far outside the
    // table. The lower limit of 0 turns it into the first entry.
    profile.delivered.baud = Transmitter::kConnectionRates[static_cast<std::size_t>(
        std::max(deliveredBaud_->currentIndex(), 0))];
    profile.delivered.parity = Commission::kParities[static_cast<std::size_t>(
        std::max(deliveredParity_->currentIndex(), 0))];
    profile.tagPattern = tag_->text().trimmed().toStdString();
    // The profile is checked as a whole only when each number was read. Otherwise the defaults
    // standing in for unread fields could hide problems or raise false ones.
    if (faults.isEmpty()) {
        const QString problems = ProblemsText(Commission::CheckProfile(profile));
        if (!problems.isEmpty()) faults << problems;
    }
    if (!faults.isEmpty()) {
        profileError_->setText(faults.join(QLatin1Char('\n')));
        profileError_->show();
        return std::nullopt;
    }
    profileError_->hide();
    return profile;
}

// The fields change only after the file has been read and parsed. A file that fails at either
// point leaves them as they were and shows the reason below them.
bool BatchWindow::LoadProfile(const QString& path) {
    // Only a file is read: a pipe or a device chosen by mistake would hold the
    // window (a pipe's open waits for a writer, /dev/zero never ends).
    std::string why;
    // The path is passed as UTF-16, which the filesystem library converts to the system's own
    // form, so names with Chinese characters survive. The size limit bounds how much of a wrongly
    // chosen file is taken in.
    const auto text = Commission::ReadRegularFile(std::filesystem::path(path.toStdU16String()),
                                                  Commission::kProfileMaxBytes, why);
    if (!text) {
        profileError_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "无法读取 %1：%2"))
                                   .arg(path, QString::fromStdString(why)));
        profileError_->show();
        return false;
    }
    const Commission::ProfileParse parsed = Commission::ParseProfileJson(*text);
    if (!parsed.profile) {
        profileError_->setText(
            BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "未载入 %1：")).arg(path) +
            QLatin1Char('\n') + ProblemsText(parsed.problems));
        profileError_->show();
        return false;
    }
    ShowProfile(*parsed.profile);
    return true;
}

// Saves what the fields hold now. Fields that do not make a valid profile are refused by
// ReadProfile, so the file is not touched in that case.
bool BatchWindow::SaveProfile(const QString& path) {
    const auto profile = ReadProfile();
    if (!profile) return false;
    // An empty string means success; any other is the error text to show.
    const std::string error =
        Commission::WriteFileAtomically(path.toStdString(), Commission::ProfileJson(*profile));
    if (!error.empty()) {
        profileError_->setText(FromUtf8(error));
        profileError_->show();
        return false;
    }
    return true;
}

void BatchWindow::AskAndLoad() {
    const QString path = QFileDialog::getOpenFileName(
        this, BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "载入调试配置")), QDir::homePath(),
        QStringLiteral("JSON (*.json)"));
    // A cancelled dialog returns an empty path, and the fields then stay as they are.
    if (!path.isEmpty()) LoadProfile(path);
}

void BatchWindow::AskAndSave() {
    // The fields are checked before a file name is asked for, so the operator does not choose a
    // name for a profile that cannot be saved. SaveProfile reads them again afterwards.
    if (!ReadProfile()) return;
    QString path = QFileDialog::getSaveFileName(
        this, BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "保存调试配置")),
        QDir::home().filePath(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "调试配置.json"))),
        QStringLiteral("JSON (*.json)"));
    if (path.isEmpty()) return;
    // The comparison ignores case, so "line2" becomes "line2.json" while "LINE2.JSON" is kept.
    if (!path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        path += QStringLiteral(".json");
    SaveProfile(path);
}

// Goes from what is easiest to refuse to what is hardest to undo: first the profile, then the
// folder, then the port. The batch's members are set only once the port is taken, so a false
// return leaves run_ and line_ empty and the next press starts over.
bool BatchWindow::StartBatch() {
    const auto profile = ReadProfile();
    if (!profile) return false;
    // The callback below fills this local by reference, so it must be called before StartBatch
    // returns, within TakeLineFromForm.
    QString folder;
    TakeLineTexts texts;
    texts.window = this;
    texts.status = detail_;
    texts.title = BatchTr(kTitle);
    texts.question = BatchTr(QT_TRANSLATE_NOOP(
        "Ui::BatchWindow", "批量调试需要独占串口：将关闭当前串口并停止监测。是否继续？"));
    texts.noPort = BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "请先在主窗口选择通讯口"));
    texts.busy = BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "串口正忙，请稍后再试"));
    texts.heldBy = {
        {LineUser::Search,
         BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "设备搜索正在使用串口，请等它结束"))},
        {LineUser::Bus,
         BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "多台监测正在使用串口，请等它结束"))}};
    // The batch's folder is chosen before the form's port is asked for.
    texts.beforeQuestion = [this, &folder] {
        // If chooseFolder_ is set it supplies the folder and no dialog opens. An empty result
        // counts as a cancel in both cases.
        folder =
            chooseFolder_
                ? chooseFolder_()
                : QFileDialog::getExistingDirectory(
                      this, BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "选择本批记录的文件夹")),
                      QDir::homePath());
        if (folder.isEmpty()) return false;
        // mkpath makes missing parent folders too and also succeeds when the folder already
        // exists.
        if (!QDir().mkpath(folder)) {
            detail_->setText(
                BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "无法建立文件夹 %1")).arg(folder));
            return false;
        }
        return true;
    };
    const std::optional<std::int16_t> taken = TakeLineFromForm(window_, texts);
    if (!taken) return false;
    const std::int16_t port = *taken;

    Commission::BatchOptions options;
    options.waitForDevice = true;
    // The command is read from the form here, on the window's thread, so that the step's thread
    // does not have to touch the form for it.
    options.zeroCommand = window_.ZeroCommand();
    options.programVersion = RS485_VERSION;
    options.port = SerialPort::ComName(port);
    // The record as a document too, as 导出调试记录 makes it; on the step's
    // thread, which paints only its own PDF.
    options.writeDocument = [font = window_.font()](const std::filesystem::path& path,
                                                    const Commission::SessionRecord& record,
                                                    const Commission::ExportContext& context) {
        const QByteArray pdf = RecordPdf(Commission::RecordLines(record, context), font);
        // The result is an error text, empty on success, in the same way as WriteFileAtomically.
        // An empty PDF must therefore give a message, or the failure would pass for a written
        // file.
        if (pdf.isEmpty())
            return QCoreApplication::translate("Ui::ToolWindows", "无法生成 PDF").toStdString();
        return Commission::WriteFileAtomically(
            path, std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
    };
    folderPath_ = QDir::toNativeSeparators(QDir(folder).absolutePath());
    // The line has the window's echo setting (线路设置), as the search's has.
    line_ = std::make_unique<Commission::PortLine>(port, HartDll::EchoSetting());
    // run_ is built on a reference to *line_, so line_ has to exist first and outlive it; EndBatch
    // frees them in the opposite order.
    run_ = std::make_unique<Commission::BatchRun>(*line_, *profile, folder.toStdString(),
                                                  std::move(options));
    // The window keeps its own profile and sequence number, because run_ belongs to the worker
    // during a step and ShowState must not read it then.
    profile_ = *profile;
    nextSequence_ = run_->NextSequence();
    // The rows of the batch before stay readable until a new one has really begun, which is why
    // they are cleared here and not in EndBatch.
    list_.Clear();
    model_->Refresh();
    HoldPort(true);
    return true;
}

// Starts a step for the next device, and on the first press the batch as well. It refuses while a
// step runs, while the form is unloading, and while a failure still waits for Retry or Skip, so no
// device is passed over unnoticed.
bool BatchWindow::Next() {
    if (Running() || window_.Unloading() || (run_ && list_.Pending() != nullptr)) return false;
    if (!run_ && !StartBatch()) {
        ShowState();
        return false;
    }
    StartStep();
    return true;
}

// The mirror of Next: it acts only when a failure is pending. It calls StartStep without
// run_->Skip(), which is the one difference, for run_, from giving the device up.
bool BatchWindow::Retry() {
    if (Running() || !run_ || list_.Pending() == nullptr) return false;
    StartStep();
    return true;
}

// list_ is asked first, and run_ moves on only if there was a failure to skip, so the two stay in
// step. Calling run_ from here is allowed because no worker is using it.
bool BatchWindow::Skip() {
    if (Running() || !run_ || !list_.Skip()) return false;
    run_->Skip();
    nextSequence_ = run_->NextSequence();
    model_->Refresh();
    ShowState();
    return true;
}

void BatchWindow::StartStep() {
    // The state is reset before the thread starts. Set afterwards, it could wipe out a report or
    // leave the new step to see the last one's cancel and stop at once.
    cancelled_ = false;
    stage_ = Commission::BatchStage::Find;
    waiting_ = false;
    // From here until the join, run_ belongs to this thread. Its callbacks touch no widget; each
    // one posts a closure to the window's thread, where they run in the order they were posted.
    worker_ = std::thread([this] {
        Commission::BatchCallbacks callbacks;
        callbacks.stage = [this](Commission::BatchStage stage) {
            QMetaObject::invokeMethod(
                this, [this, stage] { OnStage(stage); }, Qt::QueuedConnection);
        };
        // The closure takes a copy of the record, since the reference may no longer be valid when
        // the window's thread gets to it.
        callbacks.exchange = [this](const Modbus::TrafficEntry& record) {
            QMetaObject::invokeMethod(
                this, [record] { Modbus::WindowTraffic().Append(record); }, Qt::QueuedConnection);
        };
        callbacks.waiting = [this] {
            QMetaObject::invokeMethod(
                this, [this] { OnWaiting(); }, Qt::QueuedConnection);
        };
        // The step polls cancelled_ through this pointer, so the member must stay in place until
        // the thread has been joined.
        const Commission::BatchDevice device = run_->Next(callbacks, &cancelled_);
        // This is the last thing the thread does, so the stages and traffic posted before it are
        // handled before OnStepDone.
        QMetaObject::invokeMethod(
            this, [this, device] { OnStepDone(device); }, Qt::QueuedConnection);
    });
    ShowState();
}

// A report may be delivered when the step has already ended, as when StopAndWait joins first and
// then empties the queue. It is ignored then, so that stage_ is not set without a step.
void BatchWindow::OnStage(Commission::BatchStage stage) {
    if (!Running()) return;
    stage_ = stage;
    // Any stage after Find means a device has answered. The flag must go, because ShowState puts
    // the waiting text before the stage's and would keep showing it.
    if (stage != Commission::BatchStage::Find) waiting_ = false;
    ShowState();
}

void BatchWindow::OnWaiting() {
    if (!Running()) return;
    waiting_ = true;
    ShowState();
}

void BatchWindow::OnStepDone(const Commission::BatchDevice& device) {
    // The thread may already have been joined by StopAndWait, hence the test. The join must come
    // before run_ is read below, since only then has the worker let go of it.
    if (worker_.joinable()) worker_.join();
    if (run_) nextSequence_ = run_->NextSequence();
    stage_.reset();
    waiting_ = false;
    list_.Add(device);
    model_->Refresh();
    // The newest row is at the bottom. On an empty list there is nothing to scroll to.
    if (!list_.Rows().empty()) table_->scrollToBottom();
    ShowState();
    // Sent last, so whoever listens finds the list, the buttons and the texts already up to date.
    emit StepFinished();
}

// Only raises the flag and returns; the step ends by itself and comes back through OnStepDone. The
// button is disabled at once so that it is not pressed twice, and ShowState keeps it so while
// cancelled_ is set.
void BatchWindow::Cancel() {
    if (!Running()) return;
    cancelled_ = true;
    cancel_->setEnabled(false);
}

// Blocks the window until the step has noticed the flag. The step's callbacks only post and do not
// wait for this thread, so the join does not hold them up. The posted calls are then run by hand,
// so that the last device's row is added while run_ still exists.
void BatchWindow::StopAndWait() {
    if (!Running()) return;
    cancelled_ = true;
    worker_.join();
    // What the step reported before it ended: the history's records and its row.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// The order matters: the step ends first, then the line is closed, then run_ goes before the line_
// it refers to, and the form gets its button back last. Without a batch each part does nothing, so
// the call may be repeated. The rows and the folder stay on show.
void BatchWindow::EndBatch() {
    StopAndWait();
    if (line_) line_->Close();
    run_.reset();
    line_.reset();
    profile_.reset();
    HoldPort(false);
    if (!closing_) ShowState();
}

// Repeating the same state returns early. A second hold would otherwise save the batch's own
// tooltip as the form's, and the original would be lost.
void BatchWindow::HoldPort(bool hold) {
    // The form keeps its hands off the port meanwhile.
    if (hold == holding_) return;
    holding_ = hold;
    // The button belongs to the form and may be gone by now, for example when the window is
    // destroyed after it; holding_ is still kept up to date.
    if (!command3_) return;
    if (hold) {
        command3ToolTip_ = command3_->toolTip();
        command3_->setEnabled(false);
        command3_->setToolTip(BatchTr(kPortInUse));
    } else {
        command3_->setEnabled(true);
        command3_->setToolTip(command3ToolTip_);
    }
}

// Works out each button and text anew from the current state, so it may be called at any time on
// the window's thread and in any order with other changes. It reads the window's copies and not
// run_.
void BatchWindow::ShowState() {
    const bool open = BatchOpen();
    const bool running = Running();
    // A failure waits for 重试 or 跳过 while its batch is open.
    const Commission::BatchDevice* pending = running || !open ? nullptr : list_.Pending();
    // The batch works from the profile it was started with, so the fields are locked while it is
    // open; a change would show settings that the devices do not get.
    profileBox_->setEnabled(!open);
    step_->setEnabled(mode_->currentIndex() == 0);
    deliveredAddress_->setEnabled(!find_->isChecked());
    deliveredBaud_->setEnabled(!find_->isChecked());
    deliveredParity_->setEnabled(!find_->isChecked());
    next_->setEnabled(!running && pending == nullptr);
    cancel_->setEnabled(running && !cancelled_);
    retry_->setVisible(pending != nullptr);
    skip_->setVisible(pending != nullptr);
    retry_->setEnabled(pending != nullptr);
    skip_->setEnabled(pending != nullptr);
    end_->setEnabled(open);

    // The device the batch is at, and what it will be given (from the window's
    // own copies: the step's thread has the batch meanwhile).
    const int sequence = nextSequence_;
    QString next;
    // Without an open batch there is no profile and the line stays empty. An address that cannot
    // be formed for this number shows as a dash, a tag that cannot be formed as nothing.
    if (const auto& profile = profile_) {
        const auto tag = Commission::TagFor(profile->tagPattern, sequence);
        const auto address = Commission::AddressFor(*profile, sequence);
        next = BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "第 %1 台：%2，将设为地址 %3，%4"))
                   .arg(sequence)
                   .arg(FromUtf8(tag.value_or("")))
                   .arg(address ? QString::number(*address) : QStringLiteral("—"))
                   .arg(FromUtf8(
                       Transmitter::kDeviceBauds[static_cast<std::size_t>(profile->baudIndex)]));
    }
    // Undoes the red of an earlier failure; the failure branch below sets it again if one is
    // pending.
    SetColour(detail_, palette().color(QPalette::WindowText));
    if (running) {
        prompt_->setText(next);
        // A step runs only after StartBatch has set profile_, and EndBatch clears it only after
        // the step has stopped, so it has a value here.
        const Commission::BatchProfile& profile = *profile_;
        // The order decides which text wins: a cancel over waiting, and waiting over the stage,
        // since waiting happens within the Find stage and says more.
        if (cancelled_) {
            detail_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "正在取消…")));
        } else if (waiting_) {
            detail_->setText(
                profile.findDelivered
                    ? BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "正在搜索新接入的变送器…"))
                    : BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "等待变送器在 %1 应答…"))
                          .arg(SettingText(profile.deliveredAddress, profile.delivered)));
        } else if (stage_) {
            detail_->setText(StageText(*stage_));
        }
    } else if (pending != nullptr) {
        prompt_->setText(
            BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "%1 未完成：请处理后按 重试，或按 跳过"))
                .arg(FromUtf8(pending->tag)));
        SetColour(detail_, QColor(192, 0, 0));
        detail_->setText(FromUtf8(Commission::DescribeBatchFailure(*pending)));
    } else {
        prompt_->setText(BatchTr(kPrompt));
        // Three cases share the prompt: an open batch shows the next device, an ended one is known
        // by the rows it left, and with no rows the window explains how to begin.
        if (open) {
            detail_->setText(next);
        } else if (!list_.Rows().empty()) {
            detail_->setText(BatchTr(
                QT_TRANSLATE_NOOP("Ui::BatchWindow", "本批已结束；按 下一台 开始新的一批")));
        } else {
            detail_->setText(BatchTr(
                QT_TRANSLATE_NOOP("Ui::BatchWindow",
                                  "第一台开始时选择本批记录的文件夹；批量调试期间本窗口独占串口")));
        }
    }
    folder_->setText(
        folderPath_.isEmpty()
            ? QString()
            : BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "记录文件夹：%1")).arg(folderPath_));
    const int tried = static_cast<int>(list_.Rows().size());
    // Five rows of which four passed read "本批 5 台，已核对 4 台". Before the first row the label is
    // empty, not a count of zero.
    summary_->setText(
        tried == 0 ? QString()
                   : BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "本批 %1 台，已核对 %2 台"))
                         .arg(tried)
                         .arg(list_.Verified()));
}

// Sets each text again, both from the constructor and on a change of language. The boxes have
// their items renamed in place and not rebuilt, so the chosen positions, and with them the
// profile, are kept.
void BatchWindow::RetranslateUi() {
    setWindowTitle(BatchTr(kTitle));
    profileBox_->setTitle(
        BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "调试配置（每台变送器写入的设置）")));
    modeLabel_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "地址：")));
    mode_->setItemText(0, BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "依次递增")));
    mode_->setItemText(1, BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "固定地址")));
    firstLabel_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "起始地址：")));
    stepLabel_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "步长：")));
    baudLabel_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "波特率：")));
    rangeLowLabel_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "量程下限：")));
    rangeHighLabel_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "量程上限：")));
    // The limits are the integers that go into the registers, without the decimal point, which is
    // why ReadProfile accepts whole numbers only.
    for (QLineEdit* range : {rangeLow_, rangeHigh_})
        range->setToolTip(BatchTr(
            QT_TRANSLATE_NOOP("Ui::BatchWindow", "寄存器中的值（-32768–32767），不计小数点")));
    decimalsLabel_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "小数点：")));
    unitLabel_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "单位：")));
    zero_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "回读后调零")));
    deliveredLabel_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "出厂设置：")));
    deliveredAddress_->setToolTip(
        BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "新变送器出厂时的地址")));
    // Position i names kParities[i], the same table that ReadProfile uses to turn the position
    // back into a parity.
    for (int i = 0; i < 3; ++i)
        deliveredParity_->setItemText(
            i, ParityText(Commission::kParities[static_cast<std::size_t>(i)]));
    find_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "不确定：用设备搜索查找")));
    tagLabel_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "记录标签：")));
    tag_->setToolTip(BatchTr(QT_TRANSLATE_NOOP(
        "Ui::BatchWindow", "记录文件的名字：{n} 为序号，{n:03} 为补足三位的序号，如 PT-{n:03}")));
    load_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "载入(&L)…")));
    save_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "保存(&S)…")));
    next_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "下一台(&N)")));
    cancel_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "取消(&C)")));
    retry_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "重试(&R)")));
    skip_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "跳过(&K)")));
    end_->setText(BatchTr(QT_TRANSLATE_NOOP("Ui::BatchWindow", "结束本批(&E)")));
    // While a batch is open the form's button carries this window's tooltip, so it is translated
    // here. At other times the text belongs to the form and is left alone.
    if (BatchOpen() && command3_) command3_->setToolTip(BatchTr(kPortInUse));
    // The view keeps showing its old headers until it is told that they changed; this has it call
    // headerData again for each column.
    emit model_->headerDataChanged(Qt::Horizontal, 0, BatchListModel::ColumnCount - 1);
    model_->Refresh();
    // The prompt, detail, folder and summary depend on the state and are not set above, so
    // ShowState has to write them in the new language.
    ShowState();
}

void BatchWindow::changeEvent(QEvent* event) {
    // The event still goes on to the base class, which does its own part of the change.
    if (event->type() == QEvent::LanguageChange) RetranslateUi();
    QWidget::changeEvent(event);
}

void BatchWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the batch: the port goes back to the form.
    closing_ = true;
    // This waits for a running step to stop, so the window may take a moment to close.
    EndBatch();
    // The object lives on after a close, so the flag is taken back; left set, EndBatch would no
    // longer redraw the window when it is opened again. The redraw it left out is made up for on
    // the next line.
    closing_ = false;
    ShowState();
    event->accept();
}

// ---------------------------------------------------------------------------

void frmUser::ShowBatchWindow() { Diagnostics::Of(*this).ShowBatch(); }

}  // namespace Ui
