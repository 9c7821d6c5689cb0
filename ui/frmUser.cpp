// frmUser: layout, menus and texts, Load and Unload, the progress line, and the
// runner that keeps the handlers from overlapping.
#include "ui/frmUser.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include "modbus/SysData.h"
#include "modbus/TrafficLog.h"
#include "serial/HartDll.h"
#include "transmitter/Registers.h"
#include "ui/BuildInfo.h"
#include "ui/FormLayout.h"
#include "ui/Language.h"
#include "ui/QtToolkit.h"
#include "ui/Resources.h"
#include "ui/StatusLine.h"
#include "ui/ToolWindows.h"

namespace Ui {
namespace {

constexpr int kProBarX1 = 120;
constexpr int kProBarY = 7680;
constexpr int kProBarPixels = 9;
constexpr int kTimerIntervalMs = 1200;

const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);

// The translation context of the window's texts.
constexpr const char* kContext = "Ui::frmUser";
// Where a control keeps the Chinese source of the text it shows.
constexpr const char* kSourceProperty = "rs485SourceText";
constexpr const char* kCommentProperty = "rs485SourceComment";
// Where a list entry keeps its Chinese source.
constexpr int kSourceRole = Qt::UserRole + 1;

const char* const kWindowTitle = QT_TRANSLATE_NOOP("Ui::frmUser", "485调试软件");
// The reading's accessible name.
const char* const kReadingName = QT_TRANSLATE_NOOP("Ui::frmUser", "读数");

// The form's client area. The progress line is drawn on it, under the frames.
class ClientArea final : public QWidget {
  public:
    ClientArea(QWidget* parent, std::function<void(QWidget*)> paint)
        : QWidget(parent), paint_(std::move(paint)) {}

  protected:
    void paintEvent(QPaintEvent*) override { paint_(this); }

  private:
    std::function<void(QWidget*)> paint_;
};

// An entry of the 工具 menu: a tool window's caption (its source text), the
// action's object name and the member that opens it. The tool windows are
// listed here, in menu order, and nowhere else; the menu is there as soon as
// the list has an entry.
struct ToolEntry {
    const char* caption;
    const char* name;
    void (frmUser::*open)();
};
constexpr const char* kToolsMenu = QT_TRANSLATE_NOOP("Ui::frmUser", "工具(&T)");
constexpr ToolEntry kTools[] = {
    {QT_TRANSLATE_NOOP("Ui::frmUser", "通讯记录(&L)…"), "TrafficAction",
     &frmUser::ShowTrafficWindow},
    {QT_TRANSLATE_NOOP("Ui::frmUser", "趋势曲线(&R)…"), "TrendAction", &frmUser::ShowTrendWindow},
    {QT_TRANSLATE_NOOP("Ui::frmUser", "导出调试记录(&E)…"), "ExportRecordAction",
     &frmUser::ExportCommissioningRecord},
    {QT_TRANSLATE_NOOP("Ui::frmUser", "设备搜索(&S)…"), "SearchAction", &frmUser::ShowSearchWindow},
    {QT_TRANSLATE_NOOP("Ui::frmUser", "批量调试(&B)…"), "BatchAction", &frmUser::ShowBatchWindow},
    {QT_TRANSLATE_NOOP("Ui::frmUser", "多台监测(&M)…"), "BusAction", &frmUser::ShowBusWindow},
    {QT_TRANSLATE_NOOP("Ui::frmUser", "线路设置(&I)…"), "LineSettingsAction",
     &frmUser::ShowLineSettings},
    {QT_TRANSLATE_NOOP("Ui::frmUser", "开始记录(&G)…"), "PollLogAction", &frmUser::TogglePollLog},
    {QT_TRANSLATE_NOOP("Ui::frmUser", "网络串口(&N)…"), "NetworkPortAction",
     &frmUser::ShowNetworkPortDialog},
};
constexpr std::span<const ToolEntry> kToolEntries{kTools};

// The typeface of the reading and of the frame texts, with the CJK faces that
// stand in for it where it is not installed.
const QString kSongTi = QStringLiteral("宋体");

QFont SongTi(int points, bool bold) {
    QFont font(kSongTi, points);
    font.setBold(bold);
    return font;
}

std::array<std::string_view, Transmitter::kAddressCount> AddressTexts() {
    static const std::array<std::string, Transmitter::kAddressCount> texts = [] {
        std::array<std::string, Transmitter::kAddressCount> all;
        for (int i = 0; i < Transmitter::kAddressCount; ++i)
            all[static_cast<std::size_t>(i)] = std::to_string(i);
        return all;
    }();
    std::array<std::string_view, Transmitter::kAddressCount> views;
    for (std::size_t i = 0; i < texts.size(); ++i) views[i] = texts[i];
    return views;
}

}  // namespace

frmUser::frmUser(std::uint16_t zeroCommand, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      zeroCommand_(zeroCommand) {
    QFont::insertSubstitutions(
        kSongTi, {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                  // Windows without SimSun (some language editions)
                  QStringLiteral("Microsoft YaHei"), QStringLiteral("SimHei"),
                  QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                  QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Droid Sans Fallback")});
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QCoreApplication::translate(kContext, kWindowTitle));
    // The application's icon when the start-up has set it (a window without
    // one of its own shows that): no second decoding of the image.
    InitResources();
    if (QApplication::windowIcon().isNull())
        setWindowIcon(QIcon(QString::fromLatin1(kIconResource)));
    setFont(SongTi(9, false));

    // The menu bar on top, the client area of the form's size below it; the
    // window takes the size of both and keeps it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Client = new ClientArea(this, [this](QWidget* client) { PaintProgressLine(client); });
    Client->setObjectName(QStringLiteral("Client"));
    Client->setFixedSize(Twips(kClientWidth), Twips(kClientHeight));
    layout->addWidget(Client);
    StatusBar = new StatusLine(this);
    StatusBar->setFixedHeight(Twips(kStatusHeight));
    layout->addWidget(StatusBar);
    BuildMenus();
    layout->setMenuBar(MenuBar);
    BuildLayout();
    ShowLinkToolTips();
    layout->activate();
    // The trend and the session record follow the window's exchanges from
    // the start, whether their windows are ever opened or not.
    Diagnostics::Of(*this);
    // A box or dialog waits while a handler holds the line (see OpenOutsideWaits);
    // the one showing its own validation message holds nothing.
    SetLineHeld([this] {
        return handlers_.Running() != Handler::None && handlers_.Running() != messageOpenIn_;
    });
}

frmUser::~frmUser() { SetLineHeld(nullptr); }

int frmUser::Twips(int twips) const {
    return static_cast<int>(std::lround(twips * logicalDpiX() / 1440.0));
}

QColor frmUser::MenuBackgroundColor() {
    return QApplication::palette("QMenu").color(QPalette::Window);
}

QColor frmUser::ButtonFaceColor() { return QApplication::palette().color(QPalette::Button); }

void frmUser::Place(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(Twips(left), Twips(top), Twips(width), Twips(height));
}

void frmUser::SetText(QWidget* control, const char* source, const char* comment) {
    control->setProperty(kSourceProperty, QByteArray(source));
    control->setProperty(kCommentProperty, comment != nullptr ? QByteArray(comment) : QByteArray());
    const QString text = QCoreApplication::translate(kContext, source, comment);
    if (auto* frame = qobject_cast<QGroupBox*>(control)) {
        frame->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    }
}

void frmUser::SetText(QAction* action, const char* source) {
    action->setProperty(kSourceProperty, QByteArray(source));
    action->setText(QCoreApplication::translate(kContext, source));
}

QByteArray frmUser::SourceText(const QWidget* control) {
    return control->property(kSourceProperty).toByteArray();
}

bool frmUser::Shows(const QWidget* control, const char* source) {
    return SourceText(control) == source;
}

void frmUser::BuildMenus() {
    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));

    // The tool windows, when there are any.
    if (!kToolEntries.empty()) {
        QMenu* tools = ToolsMenu = MenuBar->addMenu(QString());
        tools->setObjectName(QStringLiteral("ToolsMenu"));
        SetText(tools->menuAction(), kToolsMenu);
        for (const ToolEntry& entry : kToolEntries) {
            QAction* action = tools->addAction(QString());
            action->setObjectName(QLatin1String(entry.name));
            SetText(action, entry.caption);
            connect(action, &QAction::triggered, this, entry.open);
        }
        tools->addSeparator();
        RefreshPortsAction = tools->addAction(QString());
        RefreshPortsAction->setObjectName(QStringLiteral("RefreshPortsAction"));
        SetText(RefreshPortsAction, QT_TRANSLATE_NOOP("Ui::frmUser", "刷新串口列表(&P)"));
        RefreshPortsAction->setShortcut(QKeySequence(Qt::Key_F5));
        connect(RefreshPortsAction, &QAction::triggered, this, &frmUser::RefreshPorts);
    }

    // The language, named in both: whoever reads only one of them finds it.
    LanguageMenu = MenuBar->addMenu(QStringLiteral("语言/&Language"));
    LanguageMenu->setObjectName(QStringLiteral("LanguageMenu"));
    auto* languages = new QActionGroup(this);
    languages->setExclusive(true);
    ChineseAction = LanguageMenu->addAction(QStringLiteral("中文"));
    EnglishAction = LanguageMenu->addAction(QStringLiteral("English"));
    for (QAction* action : {ChineseAction, EnglishAction}) {
        action->setCheckable(true);
        languages->addAction(action);
    }
    ChineseAction->setChecked(CurrentLanguage() == Language::Chinese);
    EnglishAction->setChecked(CurrentLanguage() == Language::English);
    ChineseAction->setObjectName(QStringLiteral("ChineseAction"));
    EnglishAction->setObjectName(QStringLiteral("EnglishAction"));
    connect(ChineseAction, &QAction::triggered, this, [] { SetLanguage(Language::Chinese); });
    connect(EnglishAction, &QAction::triggered, this, [] { SetLanguage(Language::English); });

    HelpMenu = MenuBar->addMenu(QString());
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    SetText(HelpMenu->menuAction(), QT_TRANSLATE_NOOP("Ui::frmUser", "帮助(&H)"));
    AboutAction = HelpMenu->addAction(QString());
    AboutAction->setObjectName(QStringLiteral("AboutAction"));
    SetText(AboutAction, QT_TRANSLATE_NOOP("Ui::frmUser", "关于(&A)…"));
    AboutAction->setMenuRole(QAction::AboutRole);
    connect(AboutAction, &QAction::triggered, this, &frmUser::ShowAbout);
}

void frmUser::ColourReading() {
    // The reading: green on the system's menu-text colour, which is dark in a
    // light palette. In a dark one the window's colour is the dark one; green
    // on anything lighter than a dark grey is hard to read, so black then.
    const QPalette system = QApplication::palette();
    QColor back = system.color(QPalette::WindowText);
    if (system.color(QPalette::Window).lightness() < back.lightness())
        back = system.color(QPalette::Window);
    const auto luminance = [](const QColor& c) {
        const auto linear = [](float v) {
            return v <= 0.04045F ? v / 12.92F : std::pow((v + 0.055F) / 1.055F, 2.4F);
        };
        return 0.2126F * linear(c.redF()) + 0.7152F * linear(c.greenF()) +
               0.0722F * linear(c.blueF());
    };
    if (luminance(back) > 0.12F) back = Qt::black;  // below 4.5 : 1 against the green
    QPalette palette = Label14->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, kGreen);
        palette.setColor(group, QPalette::Window, back);
    }
    Label14->setPalette(palette);
}

void frmUser::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) RetranslateUi();
    if (event->type() == QEvent::PaletteChange && Label14 != nullptr) ColourReading();
    QWidget::changeEvent(event);
}

void frmUser::RetranslateUi() {
    setWindowTitle(QCoreApplication::translate(kContext, kWindowTitle));
    for (QWidget* control : Client->findChildren<QWidget*>()) {
        const QByteArray source = SourceText(control);
        const QByteArray comment = control->property(kCommentProperty).toByteArray();
        if (!source.isEmpty())
            SetText(control, source.constData(), comment.isEmpty() ? nullptr : comment.constData());
    }
    for (QAction* action : MenuBar->findChildren<QAction*>()) {
        const QByteArray source = action->property(kSourceProperty).toByteArray();
        if (!source.isEmpty()) SetText(action, source.constData());
    }
    const Language language = CurrentLanguage();
    ChineseAction->setChecked(language == Language::Chinese);
    EnglishAction->setChecked(language == Language::English);

    // The lists' entries; a box showing an entry's text without a selection
    // (before the first pick) shows the new one.
    for (ComboBox* box : Client->findChildren<ComboBox*>()) {
        const QString shown = box->currentText();
        const bool withoutSelection = box->currentIndex() < 0;
        for (int i = 0; i < box->count(); ++i) {
            const QByteArray source = box->itemData(i, kSourceRole).toByteArray();
            if (source.isEmpty()) continue;
            const QString before = box->itemText(i);
            box->setItemText(i, QCoreApplication::translate(kContext, source.constData()));
            if (withoutSelection && shown == before) box->SetTextWithoutSelection(box->itemText(i));
        }
    }
    Label14->setAccessibleName(QCoreApplication::translate(kContext, kReadingName));
    if (!reading_.text.empty()) ShowReading(reading_);
    ShowLinkToolTips();
}

void frmUser::ShowReading(const Transmitter::ScaledReading& reading) {
    reading_ = reading;
    Label14->setText(reading.overflow ? QCoreApplication::translate("Ui::frmUser", "溢出")
                                      : FromUtf8(reading.text));
    Label14->setAccessibleDescription(Label14->text());
}

void frmUser::ShowAbout() {
    OpenOutsideWaits(this, [this] { ShowAboutBox(); });
}

void frmUser::ShowAboutBox() {
    const QString title = QCoreApplication::translate(kContext, kWindowTitle);
    const QString commit = QStringLiteral(RS485_BUILD_COMMIT).isEmpty()
                               ? QStringLiteral("—")
                               : QStringLiteral(RS485_BUILD_COMMIT);
    const QString text =
        QCoreApplication::translate(
            "Ui::frmUser",
            "<p><b>%1</b></p><p>版本 %2<br>提交 %3<br>构建日期 %4<br>Qt %5</p>"
            "<p>许可证：MIT<br>版权所有 © 2026 rs485-debugger 的作者</p>")
            .arg(title, QStringLiteral(RS485_VERSION), commit, QStringLiteral(RS485_BUILD_DATE),
                 QString::fromLatin1(qVersion()));
    QMessageBox::about(this, QCoreApplication::translate("Ui::frmUser", "关于 %1").arg(title),
                       text);
}

void frmUser::BuildLayout() {
    // The frames and controls, from the layout table; a frame comes before
    // the controls in it.
    for (const FormControl& row : kFormControls) {
        QWidget* parent = Client;
        if (const FormControl* frame = row.frame.empty() ? nullptr : FindControl(row.frame))
            parent = this->*std::get<QGroupBox * frmUser::*>(frame->member);
        // A control of its member's type, a frame as the form's Frame.
        QWidget* control = std::visit(
            [&](auto member) -> QWidget* {
                using Widget =
                    std::remove_pointer_t<std::remove_reference_t<decltype(this->*member)>>;
                if constexpr (std::is_same_v<Widget, QGroupBox>)
                    return this->*member = new Frame(QString(), parent);
                else if constexpr (std::is_same_v<Widget, ReadingLabel>)
                    return this->*member = new ReadingLabel(QString::fromUtf8(row.caption), parent);
                else
                    return this->*member = new Widget(parent);
            },
            row.member);
        control->setObjectName(
            QLatin1String(row.name.data(), static_cast<qsizetype>(row.name.size())));
        if (row.caption != nullptr && row.Kind() != ControlKind::Reading)
            SetText(control, row.caption, row.comment);
        Place(control, row.left, row.top, row.width, row.height);
        if (row.Kind() == ControlKind::Label) FitLineHeight(*static_cast<QLabel*>(control));
        if (row.Kind() == ControlKind::Button)
            static_cast<QPushButton*>(control)->setAutoDefault(false);
    }
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerIntervalMs);

    // Lists and initial texts.
    ComboCom->SetTextWithoutSelection(QStringLiteral("COM1"));
    Combobps->AddItems(Transmitter::kConnectionBauds);
    Combobps->SetTextWithoutSelection(QStringLiteral("9600"));
    for (const char* parity :
         {QT_TRANSLATE_NOOP("Ui::frmUser", "无校验"), QT_TRANSLATE_NOOP("Ui::frmUser", "奇校验"),
          QT_TRANSLATE_NOOP("Ui::frmUser", "偶校验")}) {
        ComboPary->addItem(QCoreApplication::translate(kContext, parity));
        ComboPary->setItemData(ComboPary->count() - 1, QByteArray(parity), kSourceRole);
    }
    ComboPary->SetTextWithoutSelection(ComboPary->itemText(0));
    ComboAddr->SetTextWithoutSelection(QStringLiteral("1"));
    ComboAddr3->SetTextWithoutSelection(QStringLiteral("1"));
    Combobps2->AddItems(Transmitter::kDeviceBauds);
    Combobps2->SetTextWithoutSelection(QStringLiteral("9600"));
    ComboAddr2->SetTextWithoutSelection(QStringLiteral("1"));
    Combo2->AddItems(Transmitter::kDecimals);
    Combo2->SetTextWithoutSelection(QString());
    Combo9->AddItems(Transmitter::kUnits);
    Combo9->SetTextWithoutSelection(QString());

    // Looks.
    Label14->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label14->SetDesignedFont(SongTi(36, true));
    Label14->setAutoFillBackground(true);
    ColourReading();
    for (QLineEdit* box : {Text1, Text2}) {
        box->setFont(SongTi(12, true));
        QPalette palette = box->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Text, kGreen);
            palette.setColor(group, QPalette::Base, QColor(0, 0, 0));
        }
        box->setPalette(palette);
    }
    Shape1->SetFillColor(MenuBackgroundColor());
    // What a screen reader (or a test) calls them: the range boxes and the
    // lamp after their labels (not after their frame), the reading after what
    // it is, its text as its description.
    Label16->setBuddy(Text8);
    Label12->setBuddy(Text7);
    Label13->setBuddy(Shape1);
    Label14->setAccessibleName(QCoreApplication::translate(kContext, kReadingName));
    Label14->setAccessibleDescription(Label14->text());

    for (QGroupBox* device : {Frame6, Frame2, Frame7, Frame3, Frame9}) device->setEnabled(false);

    ConnectHandlers();
}

std::span<const frmUser::HandlerRow> frmUser::Handlers() {
    // The origins are source texts: the history keeps them so and translates
    // them where it shows them (in the toolkit's context, as the core's other
    // texts).
    static constexpr HandlerRow kRows[] = {
        {Handler::Command1, &frmUser::Command1, &frmUser::Command1_Click,
         QT_TRANSLATE_NOOP("Ui::QtToolkit", "修改地址（广播）")},
        {Handler::Command2, &frmUser::Command2, &frmUser::Command2_Click,
         QT_TRANSLATE_NOOP("Ui::QtToolkit", "仪表调零")},
        {Handler::Command3, &frmUser::Command3, &frmUser::Command3_Click,
         QT_TRANSLATE_NOOP("Ui::QtToolkit", "打开串口")},
        {Handler::Command4, &frmUser::Command4, &frmUser::Command4_Click,
         QT_TRANSLATE_NOOP("Ui::QtToolkit", "开始监测")},
        {Handler::Command5, &frmUser::Command5, &frmUser::Command5_Click,
         QT_TRANSLATE_NOOP("Ui::QtToolkit", "读数据")},
        {Handler::Command8, &frmUser::Command8, &frmUser::Command8_Click,
         QT_TRANSLATE_NOOP("Ui::QtToolkit", "读小数点")},
        {Handler::Command9, &frmUser::Command9, &frmUser::Command9_Click,
         QT_TRANSLATE_NOOP("Ui::QtToolkit", "读单位")},
        {Handler::Command11, &frmUser::Command11, &frmUser::Command11_Click,
         QT_TRANSLATE_NOOP("Ui::QtToolkit", "读取（通信设置）")},
        {Handler::Command12, &frmUser::Command12, &frmUser::Command12_Click,
         QT_TRANSLATE_NOOP("Ui::QtToolkit", "设置（通信设置）")},
        {Handler::Command15, &frmUser::Command15, &frmUser::Command15_Click,
         QT_TRANSLATE_NOOP("Ui::QtToolkit", "读取（仪表信息）")},
        {Handler::Command16, &frmUser::Command16, &frmUser::Command16_Click,
         QT_TRANSLATE_NOOP("Ui::QtToolkit", "设置（仪表信息）")},
        {Handler::Timer1, nullptr, &frmUser::Timer1_Timer, Modbus::kPollOrigin},
    };
    constexpr auto inOrder = [] {
        for (std::size_t i = 0; i < std::size(kRows); ++i)
            if (kRows[i].id != static_cast<Handler>(i + 1)) return false;
        return std::size(kRows) == static_cast<std::size_t>(Handler::Timer1);
    };
    static_assert(inOrder(), "one row for each handler, in the order of Handler");
    return kRows;
}

void frmUser::ConnectHandlers() {
    for (const HandlerRow& row : Handlers()) {
        if (row.button == nullptr) continue;
        QPushButton* button = this->*row.button;
        connect(button, &QPushButton::clicked, this,
                [this, id = row.id, body = row.click, button] { Run(id, body, button); });
    }
    connect(ComboAddr, &ComboBox::Click, this, &frmUser::ComboAddr_Click);
    connect(Combobps, &ComboBox::Click, this, &frmUser::Combobps_Click);
    WatchInfoEdits();
    // Queued: the poll (and the clicks that waited for it, and their boxes)
    // runs after the timer's own activation has returned. A timer does not
    // fire again while its slot is on the stack, so a box opened there would
    // stop the monitoring until it closed.
    connect(Timer1, &QTimer::timeout, this, &frmUser::Timer1_Timer, Qt::QueuedConnection);
}

void frmUser::Load(const std::function<void(Toolkit::ListControl&)>& listPorts) {
    if (loaded_) return;
    loaded_ = true;
    PortListAdapter ports(*ComboCom);
    if (listPorts)
        listPorts(ports);
    else
        HartDll::ListPorts(ports);
    ShowPortDetails(*ComboCom);
    // Each list filled at once: one insertion of 256 rows, not 256 of one.
    const auto addresses = AddressTexts();
    for (ComboBox* box : {ComboAddr, ComboAddr2, ComboAddr3}) box->AddItems(addresses);
    ComboAddr->Select(1);
    ComboAddr2->Select(1);
    ComboAddr3->Select(1);
    ComboPary->Select(0);
    mSysData::SetSlaveAddress(1);
    HartDll::SetPortOpen(false);
    SetProgress(0);
    UpdateRefreshPorts();
}

void frmUser::Unload() {
    if (unloading_) return;
    unloading_ = true;
    // Clicks still waiting for their turn die with the window.
    handlers_.Close();
    HartDll::CloseComm();
    HartDll::SetPortOpen(false);
    Timer1->stop();
}

void frmUser::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
    // A handler still waiting somewhere below ends on its own; the process ends
    // once it has unwound (see Run).
    if (handlers_.Running() == Handler::None && !finishedSent_) {
        finishedSent_ = true;
        emit Finished();
    }
}

void frmUser::SetProgress(std::int16_t percent) {
    const int clamped = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    const int x2 = kProBarX1 + static_cast<int>(std::lround(clamped * 105.6));
    if (x2 == proBarX2_) return;
    // Only the line's own strip is repainted: a repaint of the whole window at
    // every step of every poll is most of what monitoring costs.
    const int longer = std::max(x2, proBarX2_);
    proBarX2_ = x2;
    const int halfPen =
        static_cast<int>(std::ceil(kProBarPixels / Client->devicePixelRatioF() / 2.0)) + 1;
    const int y = Twips(kProBarY);
    Client->update(
        QRect(QPoint(Twips(kProBarX1) - 1, y - halfPen), QPoint(Twips(longer) + 1, y + halfPen)));
}

void frmUser::PaintProgressLine(QWidget* client) {
    QPainter painter(client);
    QPen pen(kBlue);
    // The line is a fixed number of device pixels thick, as on the classic form.
    pen.setWidthF(kProBarPixels / client->devicePixelRatioF());
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const int y = Twips(kProBarY);
    if (proBarX2_ > kProBarX1) painter.drawLine(Twips(kProBarX1), y, Twips(proBarX2_), y);
}

void frmUser::Run(Handler id, void (frmUser::*body)(), QPushButton* button) {
    HandlerQueue<Handler>::Meant meant;
    if (button != nullptr) {
        // isEnabled is false for a button inside a disabled frame as well.
        meant = [button, caption = SourceText(button)] {
            return button->isEnabled() && SourceText(button) == caption;
        };
    }
    handlers_.Run(
        id,
        [this, id, body] {
            Modbus::OriginScope origin(OriginOf(id));
            (this->*body)();
        },
        std::move(meant), id != Handler::Timer1);
}

void frmUser::HandlersIdle() {
    ReleaseHeldBoxes();
    if (unloading_ && !finishedSent_) {
        finishedSent_ = true;
        emit Finished();
    }
}

std::string_view frmUser::OriginOf(Handler id) {
    for (const HandlerRow& row : Handlers())
        if (row.id == id) return row.origin;
    return {};
}

QByteArray frmUser::CurrentSource(const ComboBox* box) {
    return box->itemData(box->currentIndex(), kSourceRole).toByteArray();
}

void frmUser::ShowMessage(std::string_view text) {
    const Handler outer = messageOpenIn_;
    messageOpenIn_ = handlers_.Running();
    Toolkit::Current().MessageBox(text, Toolkit::kStylePlain, {});
    messageOpenIn_ = outer;
}

bool frmUser::BeginBracket() {
    linkIdle_ = false;
    SetProgress(60);
    HartDll::Delay(waits_.bracketMs);
    return !unloading_;
}

void frmUser::EndBracket() {
    linkIdle_ = true;
    SetProgress(0);
}

void frmUser::SetDeviceFramesEnabled(bool enabled) {
    for (QGroupBox* device : {Frame6, Frame7, Frame3, Frame9, Frame2}) device->setEnabled(enabled);
    UpdateRefreshPorts();
}

}  // namespace Ui
