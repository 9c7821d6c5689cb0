// The operator window: connection, live monitoring, the transmitter's settings
// and the command test, each a frame of this one window, with the menu bar
// above them.
#pragma once

#include <QAction>
#include <QByteArray>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modbus/LinkStatus.h"
#include "modbus/TrafficLog.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"
#include "ui/HandlerQueue.h"
#include "ui/Widgets.h"

namespace Ui {

class StatusLine;

class frmUser : public QWidget {
    Q_OBJECT
  public:
    // The handlers that talk to the port or wait. They run one at a time.
    // Each has its row in the handler table (frmUser::Handlers).
    enum class Handler : std::uint8_t {
        None,
        Command1,
        Command2,
        Command3,
        Command4,
        Command5,
        Command8,
        Command9,
        Command11,
        Command12,
        Command15,
        Command16,
        Timer1,
        // 刷新串口列表: the probe of the ports, no button and no exchange, so no
        // row in the handler table.
        PortList,
    };

    explicit frmUser(std::uint16_t zeroCommand = Transmitter::kDefaultZeroCommand,
                     QWidget* parent = nullptr);
    ~frmUser() override;

    // The Load event: runs once, before the window is first shown. The port
    // box gets what `listPorts` lists: the probe of COM1..COM30
    // (HartDll::ListPorts) unless the caller has probed already.
    void Load(const std::function<void(Toolkit::ListControl&)>& listPorts = {});

    // Moves the right end of the progress line: 0..100 percent.
    void SetProgress(std::int16_t percent);
    int ProBarX2() const { return proBarX2_; }  // in twips

    // The window's own waits around an exchange: the bracket before a
    // button's exchange and the stop of monitoring. These are the program's;
    // the window tests set shorter ones to wait less.
    struct Waits {
        int bracketMs = 1200;
        int stopMs = 2000;
    };
    const Waits& GetWaits() const { return waits_; }
    void SetWaits(const Waits& waits) { waits_ = waits; }

    bool LinkIdle() const { return linkIdle_; }
    bool Unloading() const { return unloading_; }
    // The value the zero command writes to register 13.
    std::uint16_t ZeroCommand() const { return zeroCommand_; }
    Handler RunningHandler() const { return handlers_.Running(); }
    std::size_t QueuedHandlers() const { return handlers_.Queued(); }

    // Twips to pixels through the screen's logical resolution.
    int Twips(int twips) const;

    // The Chinese source text a control shows in the language chosen (its
    // caption whatever the language, so handlers compare this, never the
    // text shown); empty for a control without one.
    static QByteArray SourceText(const QWidget* control);

    // The menu bar, above the form's client area and outside it. The window
    // is as tall as both; the client area keeps the form's size.
    QMenuBar* MenuBar;
    QMenu* ToolsMenu = nullptr;
    // 工具 → 刷新串口列表 (F5): probes the ports again as at load; enabled
    // while no connection is open.
    QAction* RefreshPortsAction = nullptr;
    QMenu* LanguageMenu;
    QAction* ChineseAction;
    QAction* EnglishAction;
    QMenu* HelpMenu;
    QAction* AboutAction;

    // The status line below the client area and outside it (StatusLine.h):
    // the last event of the line in words, the last good reading, the counts.
    StatusLine* StatusBar;

    // The form's client area: every frame lies in it, placed in twips from its
    // top-left corner.
    QWidget* Client;

    // The frames and controls, by their form names.
    QGroupBox* Frame1;
    QLabel* Label9;
    ComboBox* ComboCom;
    QLabel* Label11;
    ComboBox* Combobps;
    QLabel* Label32;
    ComboBox* ComboPary;
    QLabel* Label23;
    ComboBox* ComboAddr;
    QPushButton* Command3;

    QGroupBox* Frame6;
    ReadingLabel* Label14 = nullptr;
    QLabel* Label13;
    Shape* Shape1;
    QPushButton* Command4;
    QTimer* Timer1;

    QGroupBox* Frame2;
    QLabel* Label3;
    ComboBox* ComboAddr3;
    QPushButton* Command1;

    QGroupBox* Frame7;
    QLabel* Label7;
    ComboBox* Combobps2;
    QLabel* Label26;
    ComboBox* ComboAddr2;
    QPushButton* Command11;
    QPushButton* Command12;

    QGroupBox* Frame3;
    QLabel* Label16;
    QLineEdit* Text8;
    QLabel* Label12;
    QLineEdit* Text7;
    QLabel* Label4;
    ComboBox* Combo2;
    QLabel* Label15;
    ComboBox* Combo9;
    QPushButton* Command15;
    QPushButton* Command16;

    QGroupBox* Frame9;
    QLabel* Label1;
    QLineEdit* Text1;
    QLabel* Label2;
    QLineEdit* Text2;
    QPushButton* Command5;
    QPushButton* Command8;
    QPushButton* Command9;
    QPushButton* Command2;

    // The tool windows (ToolWindows.cpp, SearchWindow.cpp), as the 工具 menu
    // opens them: the traffic history, the trend, the export of the
    // commissioning record and the device search.
    void ShowTrafficWindow();
    void ShowTrendWindow();
    void ExportCommissioningRecord();
    void ShowSearchWindow();
    // 线路设置 (LineSettingsDialog.cpp): the echo setting of the line.
    void ShowLineSettings();
    void ShowBatchWindow();
    void ShowBusWindow();

    // 开始记录… / 停止记录: the form's monitoring to a CSV file (ToolWindows.cpp).
    void TogglePollLog();

    // Shows a menu entry's text in the language chosen, from its Chinese source
    // (kept for a change of language).
    static void SetText(QAction* action, const char* source);
    // 网络串口 (NetworkPortDialog.cpp): adds a port reached over TCP to ComboCom.
    void ShowNetworkPortDialog();

    // What the traffic history names as the origin of a handler's exchanges.
    static std::string_view OriginOf(Handler id);

    // Lamp colours by role.
    static QColor MenuBackgroundColor();
    static QColor ButtonFaceColor();

  signals:
    // The window was unloaded and no handler is on the stack any more: the
    // process may end now.
    void Finished();
    // Monitoring (re)started (开始监测): the trend begins a new segment.
    void MonitoringStarted();
    // The window's port opened; its device went away (the form's log marks the gap).
    void PortOpened();
    void DeviceLost();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // A handler's row: its button (none for the timer), the member its click
    // runs, and what the traffic history names as the origin of its exchanges.
    struct HandlerRow {
        Handler id;
        QPushButton* frmUser::*button;
        void (frmUser::*click)();
        std::string_view origin;
    };
    // The handler table, one row for each Handler but None and PortList, in
    // its order.
    static std::span<const HandlerRow> Handlers();

    void BuildLayout();
    void BuildMenus();
    // Shows a control's text in the language chosen, from its Chinese source
    // (and the comment that tells two uses of one source apart).
    void SetText(QWidget* control, const char* source, const char* comment = nullptr);
    static bool Shows(const QWidget* control, const char* source);
    // The source text of a list's current entry (empty for one without).
    static QByteArray CurrentSource(const ComboBox* box);
    // Every text again, after the language changed.
    void RetranslateUi();
    // The reading's colours, from the application's palette.
    void ColourReading();
    void ShowAbout();
    void ShowAboutBox();
    void PaintProgressLine(QWidget* client);
    // The reading's text in the language chosen.
    void ShowReading(const Transmitter::ScaledReading& reading);
    void Place(QWidget* widget, int left, int top, int width, int height);
    // Connects the buttons' clicks and the timer's tick to their handlers.
    void ConnectHandlers();

    // Runs a handler now, or queues it behind the one that runs. A queued click
    // remembers its button and the caption the operator clicked: it is dropped
    // when its turn comes if its button (or its frame) is disabled by then, or
    // its caption says something else (打开串口 where it read 关闭串口). The
    // caption is kept as its source text: a change of language between click
    // and turn changes nothing.
    void Run(Handler id, void (frmUser::*body)(), QPushButton* button = nullptr);
    // After the last handler has ended: the boxes held meanwhile open, and an
    // unloaded window says it has finished.
    void HandlersIdle();
    void Unload();

    // The window's validation messages: plain box, the application title.
    // While the box is open its handler only waits for the operator, so the
    // monitoring poll may still run (under the box).
    void ShowMessage(std::string_view text);

    // Start of the Command bracket; false when the window was closed during the wait.
    bool BeginBracket();
    void EndBracket();
    void SetDeviceFramesEnabled(bool enabled);

    // Connection panel.
    void RefreshPorts();
    void ListPortsAgain();
    void UpdateRefreshPorts();
    void Command3_Click();
    void CloseConnection();
    void WatchForDeviceLoss();
    void CloseLostConnection();
    void ComboAddr_Click();
    void Combobps_Click();
    // Live monitoring.
    void Command4_Click();
    void Timer1_Timer();
    void Poll();
    void ShowLinkToolTips();
    // Transmitter settings.
    void Command11_Click();
    void Command12_Click();
    void Command1_Click();
    void Command15_Click();
    void Command16_Click();
    // The boxes of 仪表信息 the operator changed since the last read or write:
    // the poll leaves such a box as the operator left it.
    void WatchInfoEdits();
    // Tells the status line what a 设置 wrote and how its exchange ended.
    void ReportWrite(std::vector<Modbus::WrittenField> fields,
                     const std::optional<Modbus::TrafficEntry>& exchange);
    bool InfoEdited(const QWidget* box) const;
    // Command test.
    void Command5_Click();
    void Command8_Click();
    void Command9_Click();
    void Command2_Click();
    void RunTestCommand(const Transmitter::RegisterOperation& operation);

    std::uint16_t zeroCommand_;
    Waits waits_;
    bool linkIdle_ = false;
    bool loaded_ = false;
    bool unloading_ = false;
    bool finishedSent_ = false;
    bool probingPorts_ = false;  // 刷新串口列表's probe runs
    Transmitter::ScaledReading
        reading_;  // the last reading shown, as the core scaled it; empty: none yet
    int proBarX2_ = 120;
    HandlerQueue<Handler> handlers_{[this] { HandlersIdle(); }};
    Handler messageOpenIn_ = Handler::None;  // the handler whose validation box is open
    // The line settings the port was opened with, for the lamp's tool tip
    // (the parity as its source text).
    std::string openBaud_;
    std::string openParity_;
    // The last poll's record and when a poll last read, for the tool tips
    // (shown again in the new language after a switch).
    std::optional<Modbus::TrafficEntry> lampRecord_;
    std::optional<std::chrono::system_clock::time_point> lastGoodRead_;
    std::vector<const QWidget*> editedInfo_;  // see WatchInfoEdits
};

}  // namespace Ui
