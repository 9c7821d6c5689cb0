// 线路设置: the line's settings beyond the form's, for the window's connection
// and for the device search (and whatever else opens the line for the window),
// which follow it. One for now: 回波消除, the echo of a two-wire adapter
// without echo suppression (自动, 开启, 关闭; HartDll::SetEchoSetting). A small
// modal dialog, opened through OpenOutsideWaits; 确定 applies it at once, to
// an open connection too, which then finds an echo anew.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;

namespace Ui {

class LineSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit LineSettingsDialog(QWidget* parent);

    QComboBox* EchoCombo;  // 自动, 开启, 关闭: SerialPort::EchoMode Auto, On, Off
    QLabel* EchoState;     // what the open connection found

    // Applies the choice (确定 does).
    void Apply();
};

// The echo mode's text for the operator, in the language shown: 自动, 开启, 关闭.
QString EchoModeText(int mode);

}  // namespace Ui
