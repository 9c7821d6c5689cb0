// The window's looks with the faces that stand in for 宋体 where it is missing,
// each face of the window's own list forced in turn: the live reading is shown
// whole (not cut at a side, the top or the bottom) whatever the registers
// hold, no control sits on its frame's border or caption, and every text fits
// its control in Chinese and in English. CTest runs this at 96 DPI and again
// at 144 DPI, scaled by 1.5 and unscaled.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"
#include "ui/Language.h"
#include "ui/frmUser.h"

using Ui::frmUser;

Q_DECLARE_METATYPE(Ui::Language)

namespace {

const QString kSongTi = QStringLiteral("宋体");

// Every distinct reading text the registers can produce with the given unit,
// one per shape: texts that differ only in their digits have the same shape
// ("-12.34" and "-56.78"), and of each shape the one that is widest in
// `metrics`, glyph by glyph, stands for all.
//
// Decimal places outside -16..6 need no sweep of every value: from 7 places
// up every value rounds to 0, and from -16 down every value but 0 needs more
// than 15 integer digits ("溢出"); the values at the edges of the register
// range show that for every such count.
QStringList WidestReadingPerShape(const QString& unit, const QFontMetricsF& metrics) {
    const std::string unitText = unit.toStdString();
    QHash<QChar, qreal> advance;
    QHash<QString, QPair<qreal, QString>> widest;
    auto add = [&](std::int16_t value, std::int16_t decimals) {
        const QString text =
            QString::fromStdString(Transmitter::FormatReading(value, decimals, unitText));
        QString shape = text;
        qreal width = 0;
        for (QChar& c : shape) {
            auto it = advance.find(c);
            if (it == advance.end()) it = advance.insert(c, metrics.horizontalAdvance(c));
            width += *it;
            if (c.isDigit()) c = QLatin1Char('0');
        }
        auto it = widest.find(shape);
        if (it == widest.end() || it->first < width) widest.insert(shape, {width, text});
    };
    for (int decimals = -16; decimals <= 6; ++decimals)
        for (int value = -32768; value <= 32767; ++value)
            add(static_cast<std::int16_t>(value), static_cast<std::int16_t>(decimals));
    for (int decimals = -32768; decimals <= 32767; ++decimals)
        for (int value : {-32768, -10000, -9999, -1, 0, 1, 9999, 10000, 32767})
            add(static_cast<std::int16_t>(value), static_cast<std::int16_t>(decimals));
    QStringList texts;
    for (const auto& entry : widest) texts << entry.second;
    texts.sort();
    return texts;
}

// The faces the window names to stand in for 宋体 that Debian packages, each
// with its package: the tests' set-up installs them (scripts/install-deps.sh
// test), and the Windows tests give their files (RS485_TEST_FACES_DIR).
const QHash<QString, QString> kPackagedFaces = {
    {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("fonts-wqy-zenhei")},
    {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("fonts-noto-cjk")},
    {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("fonts-noto-cjk")},
    {QStringLiteral("Droid Sans Fallback"), QStringLiteral("fonts-droid-fallback")},
};
// The faces it names that come with Windows only: checked where installed.
const QStringList kWindowsFaces = {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                   QStringLiteral("Microsoft YaHei"), QStringLiteral("SimHei")};

// `family` as the tables above spell it (Qt keeps substitutes in lower case).
QString KnownSpelling(const QString& family) {
    QStringList known = kWindowsFaces;
    known << kPackagedFaces.keys();
    for (const QString& name : known)
        if (name.compare(family, Qt::CaseInsensitive) == 0) return name;
    return family;
}

// The faces the window names for 宋体, in its order.
QStringList ListedStandIns() {
    QStringList listed;
    for (const QString& family : QFont::substitutes(kSongTi)) listed << KnownSpelling(family);
    return listed;
}

// The faces the window may end up with for 宋体: every face of its own list,
// in its order, and the general face as the last resort.
QStringList StandInFamilies() {
    // Found once, before the tests reorder the substitutes.
    static const QStringList families = [] {
        { frmUser window; }  // registers the window's substitutes
        QStringList found = ListedStandIns();
        found << QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
        found.removeDuplicates();
        return found;
    }();
    return families;
}

bool Installed(const QString& family) {
    for (const QString& known : QFontDatabase::families())
        if (known.compare(family, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Whether `family` can be checked here: a face of the tests' set-up must be
// installed, a Windows face is skipped where it is not.
#define REQUIRE_FACE(family)                                                              \
    if (!Installed(family)) {                                                             \
        if (kWindowsFaces.contains(family)) QSKIP("a face that comes with Windows only"); \
        QFAIL(qPrintable(QStringLiteral("%1 is not installed: package %2 "                \
                                        "(scripts/install-deps.sh test)")                 \
                             .arg(family, kPackagedFaces.value(family))));                \
    }

// A window whose 宋体 resolves to `family` first.
std::unique_ptr<frmUser> WindowWith(const QString& family) {
    const QStringList substitutes = QFont::substitutes(kSongTi);
    QFont::removeSubstitutions(kSongTi);
    QFont::insertSubstitution(kSongTi, family);
    QFont::insertSubstitutions(kSongTi, substitutes);
    auto window = std::make_unique<frmUser>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    return window;
}

// What a frame paints itself, children left out: true where it draws its
// border or caption. Its interior (empty, or one even tint as some styles fill
// it) is the colour met most often.
QVector<QVector<bool>> FrameInk(QWidget* frame, qreal& ratio) {
    ratio = frame->devicePixelRatioF();
    QImage image((QSizeF(frame->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    frame->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    QRgb interior = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(interior)) interior = it.key();
    QVector<QVector<bool>> ink(image.height(), QVector<bool>(image.width(), false));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            ink[y][x] = pixel != interior && qAlpha(pixel) != 0;
        }
    return ink;
}

// The first and last pixel rows of `image` that hold anything but `background`.
QPair<int, int> InkRows(const QImage& image, QRgb background) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

// Whether the label's painted text is cut at the top or bottom: ink on its
// first or last pixel row, or fewer rows of ink than the same text in the
// same font drawn on a canvas that cuts nothing (a row of slack for where
// the baseline falls between pixels).
bool CutAtTopOrBottom(QLabel* label) {
    const qreal ratio = label->devicePixelRatioF();
    const QRgb background = label->palette().color(label->backgroundRole()).rgba();
    QImage shown((QSizeF(label->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(ratio);
    label->render(&shown, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const auto [top, bottom] = InkRows(shown, background);
    if (top < 0) return true;  // nothing shown at all
    if (top == 0 || bottom == shown.height() - 1) return true;

    const QFontMetricsF metrics(label->font(), label);
    const QSizeF canvas(metrics.horizontalAdvance(label->text()) + 2 * metrics.height(),
                        3 * metrics.height());
    QImage whole((canvas * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    whole.setDevicePixelRatio(ratio);
    whole.fill(background);
    {
        QPainter painter(&whole);
        painter.setFont(label->font());
        painter.setPen(label->palette().color(label->foregroundRole()));
        painter.drawText(QPointF(metrics.height(), 2 * metrics.height()), label->text());
    }
    const auto [wholeTop, wholeBottom] = InkRows(whole, background);
    return bottom - top + 1 < wholeBottom - wholeTop;
}

// Room a QLineEdit leaves between its contents rectangle and its text, on
// either side (Qt's own margin, not a style's).
constexpr int kLineEditTextMargin = 2;

// The captions a button shows later on, beside the one it starts with.
const QHash<QString, QStringList> kLaterCaptions = {
    {QStringLiteral("Command3"), {QStringLiteral("关闭串口")}},
    {QStringLiteral("Command4"), {QStringLiteral("停止监测")}},
};

int Needed(const QFontMetricsF& metrics, const QString& text) {
    return int(std::ceil(metrics.horizontalAdvance(text)));
}

// What of the window's texts does not fit its control: "name: text (needed >
// room px)" for each.
QStringList ClippedTexts(frmUser& window) {
    QStringList clipped;
    auto check = [&](const QWidget* control, const QString& text, int needed, int room) {
        if (needed > room)
            clipped << QStringLiteral("%1: \"%2\" (%3 > %4 px)")
                           .arg(control->objectName(), text)
                           .arg(needed)
                           .arg(room);
    };
    for (QWidget* control : window.Client->findChildren<QWidget*>()) {
        const QFontMetricsF metrics(control->font(), control);
        const int lineHeight = int(std::ceil(metrics.height()));
        if (qobject_cast<Ui::ReadingLabel*>(control) != nullptr) continue;  // fits itself
        if (auto* frame = qobject_cast<Ui::Frame*>(control)) {
            // The caption as Frame::paintEvent places it, clear of the right border.
            const int pad = std::max(1, QFontMetrics(frame->font()).height() / 8);
            check(frame, frame->title(),
                  QFontMetrics(frame->font()).height() / 2 + Needed(metrics, frame->title()) +
                      2 * pad,
                  frame->width() - 1);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            check(label, label->text(), Needed(metrics, label->text()),
                  label->contentsRect().width());
            check(label, label->text() + QStringLiteral(" (height)"), lineHeight,
                  label->contentsRect().height());
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            QStringList captions{button->text()};
            for (const QString& later : kLaterCaptions.value(button->objectName()))
                captions << QCoreApplication::translate("Ui::frmUser", later.toUtf8().constData());
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect contents =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            for (const QString& caption : captions) {
                check(button, caption, Needed(metrics, caption), contents.width());
                check(button, caption + QStringLiteral(" (height)"), lineHeight, contents.height());
            }
        } else if (auto* box = qobject_cast<Ui::ComboBox*>(control)) {
            // Every entry that is a text of the window (the lists of numbers
            // and codes read the same in either language), as the edit field
            // shows it once picked: a line edit scrolls a text whose rounded
            // width plus one does not fit.
            const int room = box->lineEdit()->contentsRect().width() - 2 * kLineEditTextMargin;
            const QFontMetricsF editMetrics(box->lineEdit()->font(), box->lineEdit());
            for (int i = 0; i < box->count(); ++i) {
                if (!box->itemData(i, Qt::UserRole + 1).isValid()) continue;
                const QString entry = box->itemText(i);
                check(box, entry, qRound(editMetrics.horizontalAdvance(entry)) + 1, room);
            }
        }
    }
    // The menu bar shows every menu's title within the window's width.
    for (QAction* menu : window.MenuBar->actions()) {
        const QRect place = window.MenuBar->actionGeometry(menu);
        if (place.isEmpty() || !window.MenuBar->rect().contains(place))
            clipped << QStringLiteral("menu %1 outside the menu bar").arg(menu->text());
    }
    return clipped;
}

}  // namespace

class FrmUserLooks : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Faces given as files, where the platform does not have them (the
        // Windows tests: scripts/wine-env.sh).
        const QString dir = qEnvironmentVariable("RS485_TEST_FACES_DIR");
        if (dir.isEmpty()) return;
        const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files);
        QVERIFY2(!files.isEmpty(), qPrintable(dir));
        for (const QFileInfo& file : files)
            QVERIFY2(QFontDatabase::addApplicationFont(file.absoluteFilePath()) >= 0,
                     qPrintable(file.absoluteFilePath()));
    }

    // Each face of the window's list is one the tests install or one of
    // Windows', so none goes unchecked where the set-up was run.
    void everyStandInIsChecked() {
        StandInFamilies();  // the window's list registered
        const QStringList listed = ListedStandIns();
        QStringList unknown;
        for (const QString& family : listed)
            if (!kPackagedFaces.contains(family) && !kWindowsFaces.contains(family))
                unknown << family;
        QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QStringLiteral(", "))));
        for (auto it = kPackagedFaces.cbegin(); it != kPackagedFaces.cend(); ++it)
            QVERIFY2(listed.contains(it.key()), qPrintable(it.key()));
    }

    void readingShownWhole_data() {
        QTest::addColumn<QString>("family");
        for (const QString& family : StandInFamilies())
            QTest::newRow(family.toUtf8().constData()) << family;
    }
    void readingShownWhole() {
        QFETCH(QString, family);
        REQUIRE_FACE(family);
        const auto window = WindowWith(family);
        QVERIFY(window);
        auto* label = window->Label14;
        const QFont designed = label->DesignedFont();
        QCOMPARE(QFontInfo(designed).family(), family);
        QCOMPARE(designed.pointSize(), 36);

        const QFontMetricsF designedMetrics(designed, label);
        QString unit;
        for (std::string_view entry : Transmitter::kUnits) {
            const QString text = QString::fromUtf8(entry.data(), qsizetype(entry.size()));
            if (designedMetrics.horizontalAdvance(text) > designedMetrics.horizontalAdvance(unit))
                unit = text;
        }
        const int room = label->contentsRect().width();
        QStringList cut;
        QStringList cutVertically;
        int narrowed = 0;
        const QStringList readings = WidestReadingPerShape(unit, designedMetrics);
        for (const QString& reading : readings) {
            label->setText(reading);
            QCOMPARE(label->text(), reading);
            const int width = QFontMetrics(label->font(), label).horizontalAdvance(reading);
            if (width > room) cut << QStringLiteral("%1 (%2 px)").arg(reading).arg(width);
            if (CutAtTopOrBottom(label)) cutVertically << reading;
            if (designedMetrics.horizontalAdvance(reading) <= room) {
                // Where the designed font fits, it stays.
                QCOMPARE(label->font(), designed);
            } else {
                ++narrowed;
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1 of %2 readings cut at %3 px: %4")
                                               .arg(cut.size())
                                               .arg(readings.size())
                                               .arg(room)
                                               .arg(cut.mid(0, 8).join(QStringLiteral(", ")))));
        QVERIFY2(cutVertically.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 readings cut at the top or bottom: %3")
                                .arg(cutVertically.size())
                                .arg(readings.size())
                                .arg(cutVertically.mid(0, 8).join(QStringLiteral(", ")))));
        QVERIFY(narrowed > 0);  // the sweep did reach readings wider than the label

        // Back to a short text after a long one, the designed font is back too.
        label->setText(QStringLiteral("-327680000000000") + unit);
        label->setText(QStringLiteral("100.00 kpa"));
        if (designedMetrics.horizontalAdvance(label->text()) <= room)
            QCOMPARE(label->font(), designed);

        // Text set through a plain QLabel pointer is fitted before it is drawn.
        QLabel* plain = label;
        const QString wide = QStringLiteral("-3276.8") + unit + unit;
        plain->setText(wide);
        plain->repaint();
        QVERIFY(QFontMetrics(label->font(), label).horizontalAdvance(wide) <= room);
        QVERIFY(!CutAtTopOrBottom(label));
        // The first text, with its descender, whole too.
        label->setText(QStringLiteral("100.00 kpa"));
        QVERIFY(!CutAtTopOrBottom(label));
    }

    void controlsClearOfFrameBorderAndCaption_data() { readingShownWhole_data(); }
    void controlsClearOfFrameBorderAndCaption() {
        QFETCH(QString, family);
        REQUIRE_FACE(family);
        const auto window = WindowWith(family);
        QVERIFY(window);
        QCOMPARE(QFontInfo(window->Frame3->font()).family(), family);
        // What the CTest entry set up really took effect.
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
            QCOMPARE(window->devicePixelRatioF(),
                     qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        if (qEnvironmentVariableIsSet("QT_FONT_DPI") &&
            qEnvironmentVariable("QT_ENABLE_HIGHDPI_SCALING") == QLatin1String("0"))
            QCOMPARE(window->logicalDpiY(), qEnvironmentVariable("QT_FONT_DPI").toInt());
        QStringList collisions;
        for (QGroupBox* frame : {window->Frame1, window->Frame6, window->Frame2, window->Frame7,
                                 window->Frame3, window->Frame9}) {
            qreal ratio = 1;
            const auto ink = FrameInk(frame, ratio);
            int inkPixels = 0;
            for (const auto& row : ink) inkPixels += int(row.count(true));
            QVERIFY2(inkPixels > 0, qPrintable(frame->objectName()));
            for (QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                const QRectF area(QPointF(control->pos()) * ratio, QSizeF(control->size()) * ratio);
                const int bottom = std::min(qFloor(area.bottom()), int(ink.size()));
                const int right = std::min(qFloor(area.right()), int(ink.front().size()));
                int hits = 0;
                for (int y = std::max(0, qCeil(area.top())); y < bottom; ++y)
                    for (int x = std::max(0, qCeil(area.left())); x < right; ++x)
                        if (ink[y][x]) ++hits;
                if (hits > 0)
                    collisions << QStringLiteral("%1 on %2's border or caption (%3 px)")
                                      .arg(control->objectName(), frame->objectName())
                                      .arg(hits);
            }
        }
        QVERIFY2(collisions.isEmpty(), qPrintable(collisions.join(QStringLiteral("; "))));
    }

    // Every text within its control, in either language: labels and frame
    // captions, each caption a button shows, every entry of a list, the
    // menus. Where a translation does not fit, its wording must be shorter.
    void textsFitTheirControls_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<Ui::Language>("language");
        for (const QString& family : StandInFamilies()) {
            QTest::newRow(qPrintable(family + QStringLiteral(", Chinese")))
                << family << Ui::Language::Chinese;
            QTest::newRow(qPrintable(family + QStringLiteral(", English")))
                << family << Ui::Language::English;
        }
    }
    void textsFitTheirControls() {
        QFETCH(QString, family);
        QFETCH(Ui::Language, language);
        REQUIRE_FACE(family);
        QVERIFY(Ui::SetLanguage(language));
        const auto window = WindowWith(family);
        QVERIFY(window);
        const QString english = QStringLiteral("Open port");
        QCOMPARE(window->Command3->text() == english, language == Ui::Language::English);
        const QStringList clipped = ClippedTexts(*window);
        Ui::SetLanguage(Ui::Language::Chinese);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(FrmUserLooks)
#include "frmuser_looks_test.moc"
