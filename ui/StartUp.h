// The start-up routine of the program.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QApplication;

namespace Ui {

// Chooses the language (--lang zh|en in `arguments`, else the system's),
// refuses a second instance, checks the zero-command setting, shows the
// window and runs until it is closed. Returns the process's exit code.
int StartUp(QApplication& app, const QStringList& arguments);
// The same with the application's own arguments.
int StartUp(QApplication& app);

// Where the single-instance lock lives on POSIX systems: a per-user runtime
// (or temp) folder.
QString InstanceLockPath();

// Holds the one-instance-per-user claim while it lives: a lock file on POSIX
// systems (InstanceLockPosix.cpp), a named mutex of the session on Windows
// (InstanceLockWin32.cpp); CMake builds the one of the platform.
class InstanceGuard {
  public:
    InstanceGuard();
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Whether this process got the claim.
    bool Held() const { return held_; }
    // Whether another live process holds the claim now.
    static bool AnotherHolds();

  private:
    struct Claim;  // the platform's
    std::unique_ptr<Claim> claim_;
    bool held_ = false;
};

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBadSetting = 2;

// When this variable is set, message boxes are printed to stdout instead of
// being shown (for scripted runs).
inline constexpr const char* kPrintMessagesVariable = "RS485_PRINT_MESSAGES";

}  // namespace Ui
