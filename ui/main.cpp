#include <QApplication>

#include "ui/StartUp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rs485-debugger"));
    return Ui::StartUp(app);
}
