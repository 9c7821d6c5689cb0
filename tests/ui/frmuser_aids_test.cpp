// What helps the operator around the form: 工具 → 刷新串口列表 (a port plugged
// in after the start), the ports' devices in the drop-down, the names a
// screen reader gives the controls, and a dark palette that leaves the
// reading and the trend readable.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "serial/HartDll.h"
#include "tests/ui/UiHarness.h"
#include "ui/Language.h"
#include "ui/TrendWindow.h"
#include "ui/frmUser.h"

using Ui::frmUser;
using Ui::Language;
using UiTest::Harness;

Q_DECLARE_METATYPE(Ui::Language)

namespace {

// The contrast ratio of two colours (1 to 21), as the accessibility
// guidelines define it.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel of `area` has against `back`: the full
// colour of text drawn there (its antialiased edges contrast less).
double StrongestContrast(const QImage& image, const QRect& area, const QColor& back) {
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, Contrast(image.pixelColor(x, y), back));
    return best;
}

// A dark palette as desktops' dark themes have it.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), light(235, 235, 235);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, light);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, light);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, light);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, light);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    return p;
}

QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

}  // namespace

class AidsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Harness> h;
    frmUser& w() { return *h->window; }
    std::vector<std::filesystem::path> links_;

    // A second name for the simulator's device in its port directory: a port
    // that was not there when the window loaded.
    QString AddPort(int number) {
        const auto link =
            std::filesystem::path(h->sim.portDir()) / ("COM" + std::to_string(number));
        std::error_code error;
        std::filesystem::create_symlink(h->sim.devicePath(), link, error);
        if (error) return {};
        links_.push_back(link);
        return QStringLiteral("COM%1").arg(number);
    }

    void PressF5() {
        w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        QTest::keyClick(&w(), Qt::Key_F5);
    }

  private slots:
    void init() {
        h = std::make_unique<Harness>();
        if (!h->SimOk()) QSKIP(qPrintable(QString::fromStdString(h->sim.error())));
    }
    void cleanup() {
        h.reset();
        std::error_code error;
        for (const auto& link : links_) std::filesystem::remove(link, error);
        links_.clear();
        Ui::SetLanguage(Language::Chinese);
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    // F5 probes again: the port plugged in since is listed, its entry's text
    // is its name alone, its device shows in the drop-down, and the port
    // picked stays picked.
    void refreshListsPortPluggedInLater() {
        if (h->sim.attached()) QSKIP("needs a port directory of its own");
        Ui::ComboBox& ports = *w().ComboCom;
        const QString picked = QStringLiteral("COM%1").arg(h->sim.comNumber());
        QCOMPARE(ports.currentText(), picked);
        const QString added = AddPort(12);
        QVERIFY(!added.isEmpty());
        QCOMPARE(ports.findText(added), -1);  // listed once, at load
        QVERIFY(w().RefreshPortsAction->isEnabled());
        QCOMPARE(w().RefreshPortsAction->shortcut(), QKeySequence(Qt::Key_F5));

        PressF5();
        QTRY_VERIFY(ports.findText(added) >= 0);
        QTRY_COMPARE(w().RunningHandler(), frmUser::Handler::None);
        QCOMPARE(ports.count(), 2);
        QCOMPARE(ports.currentText(), picked);
        QCOMPARE(ports.lineEdit()->text(), picked);
        const int entry = ports.findText(added);
        QCOMPARE(ports.itemText(entry), added);
        // The drop-down shows the device beside the name, wide enough for it.
        const QString device =
            QString::fromStdString(std::filesystem::canonical(h->sim.devicePath()).string());
        const QString shown = ports.itemData(entry, Qt::AccessibleTextRole).toString();
        QVERIFY2(shown.startsWith(added + QStringLiteral("  ")) && shown.contains(device),
                 qPrintable(shown));
        const QFontMetrics metrics(ports.view()->font());
        QVERIFY(ports.view()->sizeHintForIndex(ports.model()->index(entry, 0)).width() >=
                metrics.horizontalAdvance(shown));
        QVERIFY(ports.view()->minimumWidth() >= metrics.horizontalAdvance(shown));
        ports.showPopup();
        QTRY_VERIFY(ports.view()->isVisible());
        QVERIFY(ports.view()->viewport()->width() >= metrics.horizontalAdvance(shown));
        ports.hidePopup();

        // The new port opens.
        ports.Select(entry);
        QVERIFY(h->Open());
        QCOMPARE(HartDll::PortNumber(), 12);
    }

    // While a connection is open the list is left alone, and F5 does nothing;
    // closed, the probe runs again and keeps the port picked.
    void refreshDisabledWhileOpen() {
        QVERIFY(h->Open());
        QVERIFY(!w().RefreshPortsAction->isEnabled());
        // Natively a port is added meanwhile; under Wine the port is shared.
        const QString added = h->sim.attached() ? QString() : AddPort(13);
        QSignalSpy triggered(w().RefreshPortsAction, &QAction::triggered);
        PressF5();
        UiTest::DeliverPostedEvents();
        QCOMPARE(triggered.count(), 0);
        if (!added.isEmpty()) QCOMPARE(w().ComboCom->findText(added), -1);
        w().Command3->click();  // close
        QVERIFY(!HartDll::PortOpen());
        QVERIFY(w().RefreshPortsAction->isEnabled());
        const QString picked = w().ComboCom->currentText();
        w().RefreshPortsAction->trigger();
        QTRY_COMPARE(w().RunningHandler(), frmUser::Handler::None);
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(w().ComboCom->currentText(), picked);
        if (!added.isEmpty()) QVERIFY(w().ComboCom->findText(added) >= 0);
        QVERIFY(w().RefreshPortsAction->isEnabled());
    }

    // The range boxes, the lamp and the reading are called after what they
    // are, in the language shown: 量程下限 and 量程上限 are told apart.
    void accessibleNames_data() {
        QTest::addColumn<Language>("language");
        QTest::newRow("zh") << Language::Chinese;
        QTest::newRow("en") << Language::English;
    }
    void accessibleNames() {
        QFETCH(Language, language);
        QVERIFY(Ui::SetLanguage(language));
        const QString low = AccessibleName(w().Text8), high = AccessibleName(w().Text7);
        QCOMPARE(low, w().Label16->text());
        QCOMPARE(high, w().Label12->text());
        QVERIFY(low != high);
        QVERIFY(low != w().Frame3->title());
        QCOMPARE(AccessibleName(w().Shape1), w().Label13->text());
        const QString reading = AccessibleName(w().Label14);
        if (language == Language::Chinese) {
            QCOMPARE(low, QStringLiteral("量程下限"));
            QCOMPARE(high, QStringLiteral("量程上限"));
            QCOMPARE(AccessibleName(w().Shape1), QStringLiteral("通信状态："));
            QCOMPARE(reading, QStringLiteral("读数"));
        } else {
            QVERIFY(!UiTest::HasChinese(low + high + reading));
            QVERIFY(!reading.isEmpty());
        }
        // The reading's text is its description.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w().Label14);
        QVERIFY(face != nullptr);
        QCOMPARE(face->text(QAccessible::Description), w().Label14->text());
    }

    // Fusion with a dark palette: the reading's green has its contrast, and
    // the trend follows the palette with text and line that stand out.
    void darkPaletteReadable() {
        h.reset();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DarkPalette());
        h = std::make_unique<Harness>();
        QVERIFY(h->SimOk());

        const QImage reading = w().Label14->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor back = reading.pixelColor(1, reading.height() - 2);
        QVERIFY2(Contrast(back, QColor(0, 255, 0)) >= 4.5,
                 qPrintable(QStringLiteral("reading on %1").arg(back.name())));
        QVERIFY(StrongestContrast(reading, reading.rect(), back) >= 4.5);  // the text is there

        Ui::TrendPlot plot;
        plot.resize(600, 300);
        const auto end = std::chrono::system_clock::now();
        std::vector<Commission::TrendPoint> points;
        for (int i = 0; i < 50; ++i) {
            Commission::TrendPoint point;
            point.time = end - std::chrono::seconds(50 - i);
            point.value = 10.0 + i % 7;
            point.segment = 1;
            point.run = 1;
            points.push_back(point);
        }
        plot.SetData(points, end, std::chrono::seconds(60), "KPA");
        const QImage image = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor plotBack = image.pixelColor(2, 2);
        QVERIFY2(plotBack.lightness() < 128,
                 qPrintable(QStringLiteral("plot background %1").arg(plotBack.name())));
        const QFontMetrics metrics = plot.fontMetrics();
        // The tick labels' column, the title's line and the time labels' line.
        const int labels = metrics.horizontalAdvance(QStringLiteral("-00000.00"));
        for (const QRect& area :
             {QRect(0, metrics.height(), labels, image.height() - 3 * metrics.height()),
              QRect(0, 0, image.width(), metrics.height() + 2),
              QRect(0, image.height() - metrics.height() - 4, image.width(), metrics.height())})
            QVERIFY2(StrongestContrast(image, area, plotBack) >= 4.5,
                     qPrintable(QStringLiteral("text at %1,%2").arg(area.x()).arg(area.y())));
        // The line, in the values' area.
        const QRect values(labels + 16, metrics.height() + 10, image.width() - labels - 36,
                           image.height() - 3 * metrics.height() - 24);
        QVERIFY(StrongestContrast(image, values, plotBack) >= 3.0);
    }
};

QTEST_MAIN(AidsTest)
#include "frmuser_aids_test.moc"
