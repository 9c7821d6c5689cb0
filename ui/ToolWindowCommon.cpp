#include "ui/ToolWindowCommon.h"

#include <QDir>
#include <QMessageBox>
#include <filesystem>

#include "commission/CommissioningRecord.h"
#include "modbus/TrafficTexts.h"
#include "serial/HartDll.h"
#include "serial/PortNames.h"
#include "ui/BatchWindow.h"
#include "ui/BusWindow.h"
#include "ui/QtToolkit.h"
#include "ui/SearchWindow.h"
#include "ui/ToolWindows.h"
#include "ui/frmUser.h"

namespace Ui {
namespace {

std::filesystem::path PathOf(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(path.toStdString());
#endif
}

// The tool windows that hold the form's port while they run, in the order a
// window asks them.
constexpr LineUser kLineUsers[] = {LineUser::Search, LineUser::Batch, LineUser::Bus};

bool HoldsLine(const Diagnostics& tools, LineUser user) {
    switch (user) {
        case LineUser::Search: {
            const SearchWindow* search = tools.Search();
            return search != nullptr && search->Running();
        }
        case LineUser::Batch: {
            // From its first device to 结束本批, between the devices too.
            const BatchWindow* batch = tools.Batch();
            return batch != nullptr && (batch->Running() || batch->BatchOpen());
        }
        case LineUser::Bus: {
            const BusWindow* bus = tools.Bus();
            return bus != nullptr && bus->Running();
        }
    }
    return false;
}

constexpr const char* kClosedCaption = "关闭串口";  // Command3 while the port is open

}  // namespace

std::optional<std::int16_t> TakeLineFromForm(frmUser& form, const TakeLineTexts& texts) {
    const auto refuse = [&texts](const QString& why) {
        texts.status->setText(why);
        return std::nullopt;
    };
    const std::int16_t port =
        SerialPort::PortNumberFromText(form.ComboCom->currentText().toStdString());
    if (port <= 0) return refuse(texts.noPort);
    // Another tool window that holds the line keeps it until it has ended.
    const Diagnostics& tools = Diagnostics::Of(form);
    for (const LineUser user : kLineUsers)
        for (const auto& [holder, why] : texts.heldBy)
            if (holder == user && HoldsLine(tools, user)) return refuse(why);
    if (texts.beforeQuestion && !texts.beforeQuestion()) return std::nullopt;
    if (HartDll::PortOpen()) {
        const auto answer =
            QMessageBox::question(texts.window, texts.title, texts.question,
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return std::nullopt;
        // The form's own close path: monitoring stops as the button stops it.
        if (frmUser::SourceText(form.Command3) == kClosedCaption) form.Command3->click();
    }
    // Still open, or a handler of the form is under way (its click waits its
    // turn): the line is not free yet.
    if (HartDll::PortOpen() || form.RunningHandler() != frmUser::Handler::None)
        return refuse(texts.busy);
    return port;
}

QString StampedPath(const char* namePattern, std::chrono::system_clock::time_point time) {
    const QString stamp = QString::fromStdString(Modbus::LocalTimeText(time).substr(0, 19))
                              .replace(QLatin1Char(':'), QLatin1Char('-'))
                              .replace(QLatin1Char(' '), QLatin1Char('_'));
    return QDir::home().filePath(Tr(namePattern).arg(stamp));
}

std::string Write(const QString& path, const std::string& content) {
    return Commission::WriteFileAtomically(PathOf(path), content);
}

void ReportFailure(QWidget* parent, const std::string& why) {
    if (why.empty()) return;
    OpenOutsideWaits(parent, [parent, text = Q(why)] {
        QMessageBox::critical(parent, QCoreApplication::translate("Ui::ToolWindows", "保存失败"),
                              text);
    });
}

void MakeToolWindow(QWidget* window, const QString& title, QSize size) {
    window->setWindowTitle(title);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowModality(Qt::NonModal);
    window->resize(size);
}

}  // namespace Ui
