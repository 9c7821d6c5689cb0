#include "ui/StartUp.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serial/HartDll.h"
#include "serial/SerialPort.h"
#include "toolkit/Toolkit.h"
#include "transmitter/Presentation.h"
#include "ui/CaretBlink.h"
#include "ui/FontWarmUp.h"
#include "ui/Language.h"
#include "ui/PortProbe.h"
#include "ui/QtToolkit.h"
#include "ui/Resources.h"
#include "ui/frmUser.h"

namespace Ui {

namespace {

// The program's icon, its picture decoded on a thread of its own while the
// window is built (a good part of the start-up otherwise) and shown as a plain
// icon of that picture once Qt first asks for it, when the window is made.
class DecodedIcon final : public QIconEngine {
  public:
    explicit DecodedIcon(std::shared_future<QImage> picture) : picture_(std::move(picture)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    // Not null while it is decoded (the picture is in the program's resources):
    // asking must not wait for it.
    bool isNull() override {
        return picture_.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
               Icon().isNull();
    }
    QString key() const override { return QStringLiteral("rs485-decoded"); }
    QIconEngine* clone() const override { return new DecodedIcon(picture_); }

  private:
    const QIcon& Icon() {
        if (!icon_) icon_ = QIcon(QPixmap::fromImage(picture_.get()));
        return *icon_;
    }
    std::shared_future<QImage> picture_;
    std::optional<QIcon> icon_;
};

}  // namespace

int StartUp(QApplication& app) { return StartUp(app, QCoreApplication::arguments()); }

int StartUp(QApplication& app, const QStringList& arguments) {
    // A time-out, Ctrl+C or a logout that ends the window leaves no lock on the
    // port behind.
    SerialPort::GiveBackOnTermination();
    static QtToolkit toolkit;
    toolkit.SetPrintMessages(qEnvironmentVariableIsSet(kPrintMessagesVariable));
    Toolkit::Install(&toolkit);
    InitResources();
    app.setWindowIcon(QIcon(new DecodedIcon(std::async(std::launch::async, [] {
                                                return QImage(QString::fromLatin1(kIconResource));
                                            }).share())));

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
    AwaitFontWarmUp();             // the window's first text needs the fonts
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
