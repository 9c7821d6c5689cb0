#include "ui/ToolWindowCommon.h"

#include <QDir>
#include <QMessageBox>
#include <filesystem>

#include "commission/CommissioningRecord.h"
#include "modbus/TrafficTexts.h"
#include "ui/QtToolkit.h"

namespace Ui {
namespace {

std::filesystem::path PathOf(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(path.toStdString());
#endif
}

}  // namespace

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
