// The yardstick of the Windows start-up benchmark: a minimal Qt Widgets window
// (one label, the caption "reference"), built the same way as the program, on
// the same static Qt, shown until it is closed.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("reference"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("100.00 kpa"), &window));
    window.resize(320, 120);
    window.show();
    return QApplication::exec();
}
