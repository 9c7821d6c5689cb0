#include "ui/StartUp.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStandardPaths>
#include <string>

#include "serial/Toolkit.h"
#include "transmitter/Presentation.h"
#include "ui/CaretBlink.h"
#include "ui/InstanceLock.h"
#include "ui/QtToolkit.h"
#include "ui/frmUser.h"

namespace Ui {

QString InstanceLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QString name = QStringLiteral("rs485-debugger.lock");
    if (dir.isEmpty()) {
        // The temp folder may be shared between users: the lock names its user.
        dir = QDir::tempPath();
        const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
        name = QStringLiteral("rs485-debugger-%1.lock").arg(user);
    }
    return QDir(dir).filePath(name);
}

int StartUp(QApplication& app) {
    static QtToolkit toolkit;
    toolkit.SetPrintMessages(qEnvironmentVariableIsSet(kPrintMessagesVariable));
    Toolkit::Install(&toolkit);
    app.setWindowIcon(QIcon(QStringLiteral(":/rs485-debugger.png")));

    // One instance per user.
    InstanceLock lock(InstanceLockPath());
    if (!lock.TryLock()) {
        Toolkit::Current().MessageBox("程序已经运行！", Toolkit::kStyleCritical, "错误！");
        return kExitOk;
    }

    const auto zeroCommand = Transmitter::ZeroCommandFromEnvironment();
    if (!zeroCommand) {
        const std::string text = std::string("环境变量 ") + Transmitter::kZeroCommandVariable +
                                 " 的值无效：应为 0 到 65535 的十进制数或 0x 开头的十六进制数。"
                                 "程序退出。";
        Toolkit::Current().MessageBox(text, Toolkit::kStyleCritical, "错误！");
        return kExitBadSetting;
    }

    // The window decides when the process may end: after its Unload, once no
    // handler is waiting on the stack any more.
    app.setQuitOnLastWindowClosed(false);
    CaretBlinkTimeout caretBlink;  // an idle window wakes only for its polls
    frmUser window(*zeroCommand);
    QObject::connect(
        &window, &frmUser::Finished, &app, [] { QCoreApplication::exit(kExitOk); },
        Qt::QueuedConnection);
    window.Load();
    window.show();
    const int code = QApplication::exec();
    Toolkit::Install(nullptr);
    return code;
}

}  // namespace Ui
