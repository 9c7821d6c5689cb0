#include "ui/StartUp.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serial/HartDll.h"
#include "serial/SerialPort.h"
#include "toolkit/Toolkit.h"
#include "transmitter/Presentation.h"
#include "ui/CaretBlink.h"
#include "ui/Language.h"
#include "ui/PortProbe.h"
#include "ui/QtToolkit.h"
#include "ui/Resources.h"
#include "ui/frmUser.h"

namespace Ui {

int StartUp(QApplication& app) { return StartUp(app, QCoreApplication::arguments()); }

int StartUp(QApplication& app, const QStringList& arguments) {
    // A time-out, Ctrl+C or a logout that ends the window leaves no lock on the
    // port behind.
    SerialPort::GiveBackOnTermination();
    static QtToolkit toolkit;
    toolkit.SetPrintMessages(qEnvironmentVariableIsSet(kPrintMessagesVariable));
    Toolkit::Install(&toolkit);
    InitResources();
    app.setWindowIcon(QIcon(QString::fromLatin1(kIconResource)));

    // The language: --lang, else the system's. Qt's standard buttons follow
    // it (确定 or OK), also in the boxes below.
    const QStringList system = QLocale::system().uiLanguages();
    const auto language = LanguageFromArguments(arguments, system);
    SetLanguage(language.value_or(LanguageForSystem(system)));
    constexpr const char* kErrorTitle = QT_TRANSLATE_NOOP("Ui::QtToolkit", "错误！");
    if (!language) {
        const QString text = QCoreApplication::translate(
                                 "Ui::QtToolkit", "选项 %1 的值无效：应为 zh 或 en。程序退出。")
                                 .arg(QString::fromLatin1(kLanguageOption));
        Toolkit::Current().MessageBox(text.toStdString(), Toolkit::kStyleCritical, kErrorTitle);
        return kExitBadSetting;
    }

    // One instance per user.
    const InstanceGuard instance;
    if (!instance.Held()) {
        Toolkit::Current().MessageBox(QT_TRANSLATE_NOOP("Ui::QtToolkit", "程序已经运行！"),
                                      Toolkit::kStyleCritical, kErrorTitle);
        return kExitOk;
    }

    const auto zeroCommand = Transmitter::ZeroCommandFromEnvironment();
    if (!zeroCommand) {
        const QString text =
            QCoreApplication::translate("Ui::QtToolkit",
                                        "环境变量 %1 的值无效：应为 0 到 65535 的十进制数或 0x "
                                        "开头的十六进制数。程序退出。")
                .arg(QString::fromLatin1(Transmitter::kZeroCommandVariable));
        Toolkit::Current().MessageBox(text.toStdString(), Toolkit::kStyleCritical, kErrorTitle);
        return kExitBadSetting;
    }

    PortProbe ports;
    // The window decides when the process may end: after its Unload, once no
    // handler is waiting on the stack any more.
    app.setQuitOnLastWindowClosed(false);
    // The menu bar is part of the form (the window is as tall as it and the
    // client area together), never a desktop's global menu; and without one
    // Qt does not ask the session bus for it, a wait of milliseconds.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    CaretBlinkTimeout caretBlink;  // an idle window wakes only for its polls
    frmUser window(*zeroCommand);
    QObject::connect(
        &window, &frmUser::Finished, &app, [] { QCoreApplication::exit(kExitOk); },
        Qt::QueuedConnection);
    window.Load([&ports](Toolkit::ListControl& list) { ports.ListInto(list); });
    window.show();
    toolkit.SetOwner(&window);
    const int code = QApplication::exec();
    toolkit.SetOwner(nullptr);
    Toolkit::Install(nullptr);
    return code;
}

}  // namespace Ui
