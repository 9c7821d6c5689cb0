// The program's Qt side: the icon and Qt's own Chinese texts built into the
// window's library, and message boxes as the operator sees them once the
// start-up routine has set things up.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "toolkit/Toolkit.h"
#include "ui/StartUp.h"
#include "ui/frmUser.h"

class QtSideTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir runtimeDir_;  // the instance lock lives here
    QTemporaryDir portDir_;     // empty: no ports to probe

    struct ShownBox {
        bool seen = false;
        QRect box;
        QRect window;
        QString okText;
        QString text;
        QString title;
    };

    // Runs the start-up routine in the language given (--lang), raises one
    // message box from inside the shown window's life, records it, dismisses
    // it and closes the window.
    ShownBox RaiseBoxUnderStartUp(const QString& language = QStringLiteral("zh")) {
        qputenv("XDG_RUNTIME_DIR", runtimeDir_.path().toUtf8());
        qputenv("RS485_PORT_DIR", portDir_.path().toUtf8());
        qunsetenv("RS485_ZERO_COMMAND");
        qunsetenv(Ui::kPrintMessagesVariable);
        ShownBox shown;
        QTimer dismisser;
        dismisser.setInterval(20);
        connect(&dismisser, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            shown.seen = true;
            shown.box = box->frameGeometry();
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) shown.okText = ok->text();
            shown.text = box->text();
            shown.title = box->windowTitle();
            box->accept();
        });
        QTimer::singleShot(0, this, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<Ui::frmUser*>(top);
                if (window == nullptr || !window->isVisible()) continue;
                // Away from the middle of the screen, so that the two differ.
                window->move(0, 0);
                shown.window = window->frameGeometry();
                dismisser.start();
                Toolkit::Current().MessageBox("地址未选择", Toolkit::kStylePlain, {});
                dismisser.stop();
                window->close();
                return;
            }
        });
        const int code = Ui::StartUp(
            *qApp, {QStringLiteral("rs485-debugger"), QStringLiteral("--lang"), language});
        if (code != Ui::kExitOk) shown.seen = false;
        return shown;
    }

  private slots:
    // The window's icon is the picture in the source tree, pixel for pixel: a
    // missing resource would still give a QIcon that is not null.
    void windowIconFromTheLibrary() {
        const QImage source(QStringLiteral(RS485_ICON_SOURCE));
        QCOMPARE(source.size(), QSize(256, 256));
        Ui::frmUser window;
        const QIcon icon = window.windowIcon();
        QVERIFY(!icon.availableSizes().isEmpty());
        QCOMPARE(icon.actualSize(QSize(256, 256)), QSize(256, 256));
        const QImage shown = icon.pixmap(QSize(256, 256)).toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 source.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    // Qt's standard buttons read in Chinese: Qt's own translation is built into
    // the program (no translations folder needed) and loaded at start.
    void standardButtonsInChinese() {
        QFile embedded(QStringLiteral(":/i18n/qtbase_zh_CN.qm"));
        QFile installed(QStringLiteral(RS485_QTBASE_QM));
        QVERIFY(embedded.open(QIODevice::ReadOnly));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(embedded.readAll(), installed.readAll());

        const ShownBox shown = RaiseBoxUnderStartUp();
        QVERIFY(shown.seen);
        QCOMPARE(shown.okText, QStringLiteral("确定"));
    }

    // In English, Qt's own texts are its English ones, and the toolkit shows
    // the window's and the core's Chinese message texts translated; back in
    // Chinese, both are Chinese again.
    void messageBoxesFollowTheLanguage() {
        const ShownBox english = RaiseBoxUnderStartUp(QStringLiteral("en"));
        QVERIFY(english.seen);
        QCOMPARE(english.okText, QStringLiteral("OK"));
        QCOMPARE(english.text, QStringLiteral("No address selected"));
        QCOMPARE(english.title, QStringLiteral("RS-485 Debugger"));  // the window's own name

        const ShownBox chinese = RaiseBoxUnderStartUp(QStringLiteral("zh"));
        QVERIFY(chinese.seen);
        QCOMPARE(chinese.okText, QStringLiteral("确定"));
        QCOMPARE(chinese.text, QStringLiteral("地址未选择"));
        QCOMPARE(chinese.title, QStringLiteral("Qarvel智能压力变送器调试软件"));
    }

    void messageBoxOverTheWindow() {
        const ShownBox shown = RaiseBoxUnderStartUp();
        QVERIFY(shown.seen);
        const QPoint offset = shown.box.center() - shown.window.center();
        QVERIFY2(offset.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("box centred %1,%2 off the window's centre")
                                .arg(offset.x())
                                .arg(offset.y())));
    }
};

QTEST_MAIN(QtSideTest)
#include "qt_side_test.moc"
