#include <QApplication>
#include <cstdio>

#include "ui/FontWarmUp.h"
#include "ui/FormLayout.h"
#include "ui/StartUp.h"

int main(int argc, char** argv) {
    // --layout: the form's controls and their places, for scripts; no window.
    if (argc == 2 && Ui::kLayoutOption == argv[1]) {
        const std::string layout = Ui::LayoutText();
        return std::fwrite(layout.data(), 1, layout.size(), stdout) == layout.size() ? 0 : 1;
    }
    // Alongside Qt's own set-up.
    Ui::StartFontWarmUp();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rs485-debugger"));
    return Ui::StartUp(app);
}
