// The start-up routine of the program.
#pragma once

#include <QString>

class QApplication;

namespace Ui {

// Refuses a second instance, checks the zero-command setting, shows the window
// and runs until it is closed. Returns the process's exit code.
int StartUp(QApplication& app);

// Where the single-instance lock lives: a per-user runtime (or temp) folder.
QString InstanceLockPath();

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBadSetting = 2;

// When this variable is set, message boxes are printed to stdout instead of
// being shown (for scripted runs).
inline constexpr const char* kPrintMessagesVariable = "RS485_PRINT_MESSAGES";

}  // namespace Ui
