// The form's layout: every frame and control of frmUser, in the order they
// are made, with its place and size in twips and its caption. BuildLayout
// makes the controls from it, `rs485-debugger --layout` prints it for the
// scripts that click the window, and the tests read it.
#pragma once

#include <QtGlobal>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "ui/frmUser.h"

namespace Ui {

// The form's client area, in twips.
inline constexpr int kClientWidth = 8145;
inline constexpr int kClientHeight = 7845;
// The status line below it, outside it, as wide (frmUser::StatusBar), in twips.
inline constexpr int kStatusHeight = 360;

// What a control is, in the order of ControlMember's alternatives.
enum class ControlKind { Frame, Label, Reading, Lamp, Combo, Button, TextBox };

// The frmUser member that holds the control; its type says the kind.
using ControlMember =
    std::variant<QGroupBox * frmUser::*, QLabel * frmUser::*, ReadingLabel * frmUser::*,
                 Shape * frmUser::*, ComboBox * frmUser::*, QPushButton * frmUser::*,
                 QLineEdit * frmUser::*>;

struct FormControl {
    std::string_view name;  // the form name: the member's and the Qt object's
    ControlMember member;
    std::string_view frame;  // the frame it lies in; empty for a frame
    // From the top-left of its frame (a frame's: of the client area), in twips.
    int left;
    int top;
    int width;
    int height;
    // The Chinese source of its text (the reading's: the text it shows until
    // the first poll, as it is); nullptr for none. The comment tells two uses
    // of one source apart.
    const char* caption = nullptr;
    const char* comment = nullptr;

    constexpr ControlKind Kind() const { return static_cast<ControlKind>(member.index()); }
};

// The two frames of one Chinese caption: the computer's line settings and the
// transmitter's.
struct FrameCaption {
    const char* source;
    const char* comment;
};
inline constexpr FrameCaption kPortSettings QT_TRANSLATE_NOOP3("Ui::frmUser", "通信设置",
                                                               "the computer's port");
inline constexpr FrameCaption kDeviceSettings QT_TRANSLATE_NOOP3("Ui::frmUser", "通信设置",
                                                                 "the transmitter's");

// clang-format off
inline constexpr FormControl kFormControls[] = {
    // Connection.
    {"Frame1", &frmUser::Frame1, {}, 120, 0, 3015, 2895, kPortSettings.source, kPortSettings.comment},
    {"Label9", &frmUser::Label9, "Frame1", 240, 480, 735, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "通讯口：")},
    {"ComboCom", &frmUser::ComboCom, "Frame1", 1320, 360, 1335, 300},
    {"Label11", &frmUser::Label11, "Frame1", 240, 960, 735, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "波特率：")},
    {"Combobps", &frmUser::Combobps, "Frame1", 1320, 840, 1335, 300},
    {"Label32", &frmUser::Label32, "Frame1", 240, 1440, 975, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "奇偶校验：")},
    {"ComboPary", &frmUser::ComboPary, "Frame1", 1320, 1320, 1335, 300},
    {"Label23", &frmUser::Label23, "Frame1", 240, 1920, 735, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "地址：")},
    {"ComboAddr", &frmUser::ComboAddr, "Frame1", 1320, 1800, 1335, 300},
    {"Command3", &frmUser::Command3, "Frame1", 600, 2280, 1572, 375, QT_TRANSLATE_NOOP("Ui::frmUser", "打开串口")},

    // Live monitoring.
    {"Frame6", &frmUser::Frame6, {}, 3240, 0, 4815, 2895, QT_TRANSLATE_NOOP("Ui::frmUser", "仪表监控")},
    {"Label14", &frmUser::Label14, "Frame6", 360, 480, 4215, 855, "100.00 kpa"},
    {"Label13", &frmUser::Label13, "Frame6", 360, 1680, 975, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "通信状态：")},
    {"Shape1", &frmUser::Shape1, "Frame6", 1440, 1560, 500, 375},
    {"Command4", &frmUser::Command4, "Frame6", 1560, 2280, 1455, 375, QT_TRANSLATE_NOOP("Ui::frmUser", "开始监测")},

    // Broadcast address change.
    {"Frame2", &frmUser::Frame2, {}, 120, 2880, 1815, 2175, QT_TRANSLATE_NOOP("Ui::frmUser", "广播模式改地址")},
    {"Label3", &frmUser::Label3, "Frame2", 360, 480, 975, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "目标地址")},
    {"ComboAddr3", &frmUser::ComboAddr3, "Frame2", 360, 960, 975, 300},
    {"Command1", &frmUser::Command1, "Frame2", 360, 1560, 975, 375, QT_TRANSLATE_NOOP("Ui::frmUser", "修改地址")},

    // The transmitter's communication settings.
    {"Frame7", &frmUser::Frame7, {}, 2040, 2880, 2175, 2175, kDeviceSettings.source, kDeviceSettings.comment},
    {"Label7", &frmUser::Label7, "Frame7", 240, 480, 735, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "波特率：")},
    {"Combobps2", &frmUser::Combobps2, "Frame7", 960, 360, 975, 300},
    {"Label26", &frmUser::Label26, "Frame7", 240, 960, 615, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "地址：")},
    {"ComboAddr2", &frmUser::ComboAddr2, "Frame7", 960, 960, 975, 300},
    {"Command11", &frmUser::Command11, "Frame7", 120, 1560, 855, 375, QT_TRANSLATE_NOOP("Ui::frmUser", "读取")},
    {"Command12", &frmUser::Command12, "Frame7", 1200, 1560, 855, 375, QT_TRANSLATE_NOOP("Ui::frmUser", "设置")},

    // Instrument information.
    {"Frame3", &frmUser::Frame3, {}, 4320, 2880, 3735, 2175, QT_TRANSLATE_NOOP("Ui::frmUser", "仪表信息")},
    {"Label16", &frmUser::Label16, "Frame3", 240, 360, 855, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "量程下限")},
    {"Text8", &frmUser::Text8, "Frame3", 1080, 240, 1452, 300},
    {"Label12", &frmUser::Label12, "Frame3", 240, 840, 975, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "量程上限")},
    {"Text7", &frmUser::Text7, "Frame3", 1080, 720, 1452, 300},
    {"Label4", &frmUser::Label4, "Frame3", 240, 1300, 975, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "小数点")},
    {"Combo2", &frmUser::Combo2, "Frame3", 1080, 1200, 1455, 300},
    {"Label15", &frmUser::Label15, "Frame3", 240, 1680, 615, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "单位：")},
    {"Combo9", &frmUser::Combo9, "Frame3", 1080, 1680, 1455, 300},
    {"Command15", &frmUser::Command15, "Frame3", 2760, 480, 855, 375, QT_TRANSLATE_NOOP("Ui::frmUser", "读取")},
    {"Command16", &frmUser::Command16, "Frame3", 2760, 1200, 855, 375, QT_TRANSLATE_NOOP("Ui::frmUser", "设置")},

    // Command test.
    {"Frame9", &frmUser::Frame9, {}, 120, 5040, 7935, 2535, QT_TRANSLATE_NOOP("Ui::frmUser", "指令测试")},
    {"Label1", &frmUser::Label1, "Frame9", 240, 480, 855, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "发送指令")},
    {"Text1", &frmUser::Text1, "Frame9", 1080, 360, 6735, 375},
    {"Label2", &frmUser::Label2, "Frame9", 240, 1080, 855, 255, QT_TRANSLATE_NOOP("Ui::frmUser", "接受指令")},
    {"Text2", &frmUser::Text2, "Frame9", 1080, 960, 6735, 375},
    {"Command5", &frmUser::Command5, "Frame9", 600, 1800, 1215, 375, QT_TRANSLATE_NOOP("Ui::frmUser", "读数据")},
    {"Command8", &frmUser::Command8, "Frame9", 2400, 1800, 1215, 375, QT_TRANSLATE_NOOP("Ui::frmUser", "读小数点")},
    {"Command9", &frmUser::Command9, "Frame9", 4320, 1800, 1215, 375, QT_TRANSLATE_NOOP("Ui::frmUser", "读单位")},
    {"Command2", &frmUser::Command2, "Frame9", 6240, 1800, 1215, 375, QT_TRANSLATE_NOOP("Ui::frmUser", "仪表调零")},
};
// clang-format on

// The row of the control of that name; nullptr for none.
const FormControl* FindControl(std::string_view name);

// Where a control lies in the client area (its frame's left and top added), in twips.
struct TwipsRect {
    int left;
    int top;
    int width;
    int height;
};
TwipsRect ClientRect(const FormControl& control);

// What `--layout` prints: "Client 0 0 <width> <height>", then one line
// "<name> <left> <top> <width> <height>" per control, in twips from the
// client area's top-left corner.
inline constexpr std::string_view kLayoutOption = "--layout";
std::string LayoutText();

}  // namespace Ui
