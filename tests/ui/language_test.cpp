// The window in Chinese and in English: the choice of language, the menu that
// switches it at once, and translations that leave no Chinese in the English
// window, its message boxes and Qt's own texts.
#include "ui/Language.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>
#include <memory>
#include <optional>

#include "serial/HartDll.h"
#include "tests/ui/UiHarness.h"
#include "toolkit/Toolkit.h"
#include "ui/BuildInfo.h"
#include "ui/QtToolkit.h"
#include "ui/StatusLine.h"

using Ui::frmUser;
using Ui::Language;
using UiTest::Harness;
using UiTest::HasChinese;

// QTest keeps table cells as meta-types, so this declaration lets an optional language be a column
// of languageFromArguments, with an empty one standing for refused arguments.
Q_DECLARE_METATYPE(std::optional<Ui::Language>)

namespace {

// Shown in either language on purpose: the language menu names itself and
// Chinese in their own words.
const QStringList kBilingual = {QStringLiteral("语言/&Language"), QStringLiteral("中文")};

// Every text the window shows, each as "object: text": its title, frame
// captions, labels, buttons, the entries and edit texts of its lists, text
// boxes, tool tips and menus.
QStringList ShownTexts(frmUser& window) {
    // The title goes in first, in the same "object: text" form as the rest, because ChineseIn cuts
    // each entry at its first ": ".
    QStringList texts{QStringLiteral("title: ") + window.windowTitle()};
    // Empty texts are left out. A text that is empty in one language only therefore changes the
    // size of the list, which menuSwitchesAtOnceAndBack compares.
    auto add = [&](const QObject* owner, const QString& text) {
        if (!text.isEmpty()) texts << owner->objectName() + QStringLiteral(": ") + text;
    };
    // findChildren descends through all levels and also returns hidden widgets, so texts not
    // visible at the moment are checked too. For an unchanged window the order stays the same,
    // which lets two lists be compared entry by entry.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (auto* frame = qobject_cast<QGroupBox*>(widget)) add(frame, frame->title());
        if (auto* label = qobject_cast<QLabel*>(widget)) add(label, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button, button->text());
        if (auto* box = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < box->count(); ++i) {
                add(box, box->itemText(i));
                add(box, box->itemData(i, Qt::ToolTipRole).toString());
            }
            // Read apart from the entries, since an editable box can hold a text that is none of
            // them.
            add(box, box->currentText());
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) add(edit, edit->text());
        add(widget, widget->toolTip());
    }
    // Actions are found by their parent, so this reaches the ones owned by the menu bar or by a
    // menu below it, including the action that carries each menu's own title.
    for (QAction* action : window.MenuBar->findChildren<QAction*>()) add(action, action->text());
    return texts;
}

// Returns the whole entries and not just their texts, so that a failure message names the object
// that still shows Chinese.
QStringList ChineseIn(const QStringList& texts) {
    QStringList found;
    for (const QString& text : texts) {
        // Skips the object's name and the separator: "Command3: 关闭串口" leaves "关闭串口". Every entry
        // must contain ": "; without it indexOf gives -1 and the cut would fall after the first
        // character.
        const QString shown = text.mid(text.indexOf(QStringLiteral(": ")) + 2);
        // A bilingual text is excused only when it is the whole text shown; a longer text that
        // contains 中文 is still reported.
        if (HasChinese(shown) && !kBilingual.contains(shown)) found << text;
    }
    return found;
}

// The string literals with Chinese text in the sources below `folder`
// (comments left out).
QStringList ChineseLiterals(const QString& folder) {
    // The option lets the block comment part run over several lines. The line comment part
    // excludes the newline itself, so it still ends with its line.
    static const QRegularExpression comments(QStringLiteral("//[^\\n]*|/\\*.*?\\*/"),
                                             QRegularExpression::DotMatchesEverythingOption);
    // Between the quotes stands either a plain character or a backslash with the character after
    // it, so an escaped quote does not end the literal. Capture 1 is the text without its quotes.
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    QStringList found;
    // No Subdirectories flag is given, so only the sources directly in the folder are read.
    QDirIterator files(QStringLiteral(RS485_SOURCE_DIR "/") + folder,
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        QString code = QString::fromUtf8(file.readAll());
        // This has to come before the joining and matching below: a single quote mark left in a
        // comment would pair with one in the code and shift every literal after it.
        code.remove(comments);
        // Literals split over lines are one text.
        code.replace(QRegularExpression(QStringLiteral("\"\\s*\\n\\s*\"")), QString());
        for (auto match = literal.globalMatch(code); match.hasNext();) {
            QString text = match.next().captured(1);
            // The text itself, as the translation holds it: \" and \\ unescaped.
            static const QRegularExpression escape(QStringLiteral("\\\\([\"\\\\])"));
            text.replace(escape, QStringLiteral("\\1"));
            if (HasChinese(text)) found << text;
        }
    }
    return found;
}

// One message of a Qt translation file. Context, source and comment together are the key that
// QCoreApplication::translate looks up; translation is what it should return.
struct TsEntry {
    QString context;
    QString source;
    QString comment;
    QString translation;
    bool finished = true;
};

// Reads the file in one forward pass, carrying the current context from element to element. A file
// that cannot be opened gives an empty list, and malformed XML ends the loop with the entries read
// so far, so callers must check that something came back.
QList<TsEntry> ReadTs(const QString& path) {
    QList<TsEntry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        // A context's name stands before its messages, so each message takes the name read last.
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // The entry is added as soon as its element opens; the source, comment and translation
            // that follow inside it then fill in the last entry. A message without a comment keeps
            // an empty one.
            entries.append({context, {}, {}, {}, true});
        } else if (xml.name() == QLatin1String("source")) {
            entries.back().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("comment")) {
            entries.back().comment = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attributes must be read first, since readElementText moves the reader on to the
            // closing tag. Qt marks unfinished and obsolete translations with a type attribute,
            // and a finished one has none.
            entries.back().finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            entries.back().translation = xml.readElementText();
        }
    }
    return entries;
}

}  // namespace

// The language is one setting for the whole process, so each test starts from Chinese and may
// leave another language behind for cleanup to undo. Tests that need a simulated device build a
// Harness; the others work without one or with a window of their own.
class LanguageTest : public QObject {
    Q_OBJECT

  private:
    // Empty until a test creates it, and w() dereferences it unchecked, so w() may be used only
    // after that.
    std::unique_ptr<Harness> h;
    frmUser& w() { return *h->window; }

  private slots:
    // QTest runs this after every test and every data row, also after a failed one. The window
    // goes first, so the change back to Chinese no longer has a window to update.
    void cleanup() {
        h.reset();
        Ui::SetLanguage(Language::Chinese);
    }

    // Each row gives the arguments after the program's name, the system's languages in order of
    // preference, and the language expected.
    void languageFromArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<std::optional<Language>>("chosen");
        const auto zh = std::optional<Language>(Language::Chinese);
        const auto en = std::optional<Language>(Language::English);
        // An unusable --lang value gives no language at all, rather than a silent fall back to the
        // system's.
        const std::optional<Language> refused;
        const QStringList none;
        QTest::newRow("C locale") << none << QStringList{"C"} << zh;
        QTest::newRow("no languages") << none << QStringList{} << zh;
        QTest::newRow("en-US") << none << QStringList{"en-US", "en-Latn-US", "en"} << en;
        QTest::newRow("en") << none << QStringList{"en"} << en;
        QTest::newRow("en_GB") << none << QStringList{"en_GB"} << en;
        // System names are matched whatever their case, and with either a hyphen or an underscore
        // before the region.
        QTest::newRow("EN-au") << none << QStringList{"EN-au"} << en;
        QTest::newRow("zh-CN") << none << QStringList{"zh-CN", "zh"} << zh;
        // Only the system's first language decides: German comes first here, so the English after
        // it does not count and the result is Chinese.
        QTest::newRow("de before en") << none << QStringList{"de-DE", "en"} << zh;
        QTest::newRow("not en: eo") << none << QStringList{"eo"} << zh;
        // The language part must be exactly "en"; a name that merely starts with those letters is
        // not English.
        QTest::newRow("not en: enx") << none << QStringList{"enx"} << zh;
        QTest::newRow("--lang en on Chinese")
            << QStringList{"--lang", "en"} << QStringList{"zh-CN"} << en;
        QTest::newRow("--lang zh on English")
            << QStringList{"--lang", "zh"} << QStringList{"en-US"} << zh;
        QTest::newRow("--lang=en") << QStringList{"--lang=en"} << QStringList{"C"} << en;
        QTest::newRow("last one counts")
            << QStringList{"--lang", "en", "--lang=zh"} << QStringList{"C"} << zh;
        QTest::newRow("other options left alone")
            << QStringList{"-platform", "offscreen", "--lang", "en"} << QStringList{"C"} << en;
        QTest::newRow("--lang fr") << QStringList{"--lang", "fr"} << QStringList{"C"} << refused;
        // Unlike the system's names, the option's value must be in lower case.
        QTest::newRow("--lang EN") << QStringList{"--lang", "EN"} << QStringList{"C"} << refused;
        QTest::newRow("--lang without value")
            << QStringList{"--lang"} << QStringList{"C"} << refused;
        // The system is English here, so a result of English would mean that the empty value had
        // been ignored instead of refused.
        QTest::newRow("--lang=") << QStringList{"--lang="} << QStringList{"en"} << refused;
    }
    void languageFromArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, system);
        QFETCH(std::optional<Language>, chosen);
        // The program's name is put in front because an argument list starts with it. The system's
        // languages are passed in too, so the result does not depend on the machine running the
        // test.
        QCOMPARE(Ui::LanguageFromArguments(QStringList{"rs485-debugger"} + arguments, system),
                 chosen);
    }

    // The menu switches every text at once, also the captions that follow the
    // connection's state, and back to the Chinese texts byte for byte.
    void menuSwitchesAtOnceAndBack() {
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
        QVERIFY(h->Open());
        QCOMPARE(w().Command3->text(), QStringLiteral("关闭串口"));
        QVERIFY(w().ChineseAction->isChecked());
        QVERIFY(!w().EnglishAction->isChecked());
        // Taken with the port open, so the captions that depend on the connection are part of the
        // comparison.
        const QStringList chinese = ShownTexts(w());
        // Proves that the search finds Chinese where there is some; otherwise the check of the
        // English texts below could pass without testing anything.
        QVERIFY(!ChineseIn(chinese).isEmpty());

        w().EnglishAction->trigger();
        QCOMPARE(Ui::CurrentLanguage(), Language::English);
        QVERIFY(w().EnglishAction->isChecked());
        QVERIFY(!w().ChineseAction->isChecked());
        const QStringList english = ShownTexts(w());
        // Equal sizes show that no text became empty, or appeared, with the switch.
        QCOMPARE(english.size(), chinese.size());
        QVERIFY2(ChineseIn(english).isEmpty(),
                 qPrintable(ChineseIn(english).join(QStringLiteral("; "))));
        QCOMPARE(w().windowTitle(), QStringLiteral("RS-485 Debugger"));
        QCOMPARE(w().Command3->text(), QStringLiteral("Close port"));
        QCOMPARE(w().ComboPary->currentText(), QStringLiteral("None"));
        QCOMPARE(w().HelpMenu->title(), QStringLiteral("&Help"));

        w().ChineseAction->trigger();
        QCOMPARE(Ui::CurrentLanguage(), Language::Chinese);
        QCOMPARE(ShownTexts(w()), chinese);
    }

    // The buttons whose caption says what they do next keep working in
    // English: the caption is known by its source, not by its text.
    void togglingButtonsWorkInEnglish() {
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
        // Switched before the port is opened, so both the opening and the closing click meet an
        // English caption.
        w().EnglishAction->trigger();
        QCOMPARE(w().Command3->text(), QStringLiteral("Open port"));
        QVERIFY(h->Open());
        QCOMPARE(w().Command3->text(), QStringLiteral("Close port"));

        w().Command4->click();
        QCOMPARE(w().Command4->text(), QStringLiteral("Stop polling"));
        QVERIFY(w().Timer1->isActive());
        // Closing the port stops monitoring, as the caption says it runs.
        w().Command3->click();
        // Asks the serial layer itself, since the caption could change without the port being
        // closed.
        QVERIFY(!HartDll::PortOpen());
        QCOMPARE(w().Command3->text(), QStringLiteral("Open port"));
        QCOMPARE(w().Command4->text(), QStringLiteral("Start polling"));
        QVERIFY(!w().Timer1->isActive());
        QVERIFY(h->toolkit.messages.empty());
    }

    // The status line in English, and again in Chinese after a switch: the
    // open, a poll's cause, the counts, what a write carried.
    void statusLineInEnglish() {
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
        w().EnglishAction->trigger();
        QVERIFY(h->Open());
        const Ui::StatusLine& status = *w().StatusBar;
        QCOMPARE(status.Message->text(), QStringLiteral("Port open: COM7, 9600 baud, parity None"));
        QCOMPARE(status.Counts->text(), QStringLiteral("Polls 0, failed 0"));
        // The simulator stops answering, so the first poll fails and the counts go from 0 and 0 to
        // 1 and 1.
        h->sim.Set("fault", "silent");
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(status.Counts->text(), QStringLiteral("Polls 1, failed 1"), 8000);
        // The cause is compared with the lamp's tool tip instead of a fixed wording: both must
        // give the same account of the poll.
        QCOMPARE(status.Message->text(), w().Shape1->toolTip());
        QVERIFY2(!HasChinese(status.Message->text()), qPrintable(status.Message->text()));
        // Polling stops before the write, so that no later poll can replace the message about what
        // was written.
        w().Command4->click();
        h->sim.Set("fault", "none");
        w().Text8->setText(QStringLiteral("0"));
        w().Text7->setText(QStringLiteral("100"));
        // Entry 1 gives "Decimals 1" and entry 5 below gives "Unit KPA" in the message; the range
        // of 0 to 100 comes from the two text boxes.
        w().Combo2->Select(1);
        w().Combo9->Select(5);
        w().Command16->click();
        QCOMPARE(status.Message->text(),
                 QStringLiteral("Written: Unit KPA, Decimals 1, Range low 0, Range high "
                                "100, confirmed by the answer"));
        QVERIFY(!HasChinese(status.LastGood->text()));
        // Nothing is sent between the two comparisons, so the message must be put together again
        // in Chinese from the same values.
        w().ChineseAction->trigger();
        QCOMPARE(status.Message->text(),
                 QStringLiteral("已写入 单位 KPA，小数点 1，量程下限 0，量程上限 100：应答已确认"));
    }

    // A reading that cannot be shown says so in the language chosen, also
    // after a switch.
    void overflowReadingTranslated() {
        h = std::make_unique<Harness>();
        QVERIFY2(h->SimOk(), h->sim.error().c_str());
        QVERIFY(h->Open());
        h->sim.Set("value", "fixed:32767");
        // The register is an unsigned 16-bit number: 65516 is 65536 - 20, read as -20. With 32767
        // as the value, the reading would be 32767 followed by 20 zeros.
        h->sim.Set("reg.3", "65516");  // -20 decimal places
        w().Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(w().Label14->text(), QStringLiteral("溢出"), 5000);
        // The label is compared right after the trigger, without waiting, so the switch itself
        // must change it and not the next poll.
        w().EnglishAction->trigger();
        QCOMPARE(w().Label14->text(), QStringLiteral("Overflow"));
        w().ChineseAction->trigger();
        QCOMPARE(w().Label14->text(), QStringLiteral("溢出"));
    }

    // Every Chinese text of the window's sources has a finished English
    // translation without Chinese in it, and the built-in translation is
    // built from that file.
    void translationComplete() {
        const QList<TsEntry> entries = ReadTs(QStringLiteral(RS485_WINDOW_TS));
        // An unreadable file also gives an empty list, and every loop over the entries would then
        // pass unnoticed.
        QVERIFY(!entries.isEmpty());
        // Contexts are dropped here: a literal counts as covered when an entry of any context has
        // it as its source.
        QSet<QString> sources;
        QStringList faults;
        for (const TsEntry& entry : entries) {
            sources.insert(entry.source);
            if (!entry.finished || entry.translation.isEmpty() || HasChinese(entry.translation))
                faults << entry.context + QStringLiteral(" ") + entry.source;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("not translated: ") +
                                              faults.join(QStringLiteral(", "))));
        // Not texts to translate: the typeface's name, and the language menu.
        const QStringList untranslated = {QStringLiteral("宋体"), QStringLiteral("中文"),
                                          QStringLiteral("语言/&Language")};
        // The texts are gathered first and reported together, each with its folder, so one run
        // shows all that is missing.
        QStringList missing;
        for (const QString& folder :
             {QStringLiteral("ui"), QStringLiteral("serial"), QStringLiteral("modbus"),
              QStringLiteral("transmitter"), QStringLiteral("commission")})
            for (const QString& text : ChineseLiterals(folder))
                if (!sources.contains(text) && !untranslated.contains(text))
                    missing << folder + QStringLiteral(": ") + text;
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the translation: ") +
                                               missing.join(QStringLiteral(", "))));

        // The embedded translation carries every entry of the file.
        QVERIFY(Ui::SetLanguage(Language::English));
        // The lookup needs the English translation installed just above. An entry without a
        // comment is looked up with a null pointer, the way translate is called when no comment is
        // given.
        for (const TsEntry& entry : entries) {
            const QByteArray comment = entry.comment.toUtf8();
            QCOMPARE(QCoreApplication::translate(entry.context.toUtf8().constData(),
                                                 entry.source.toUtf8().constData(),
                                                 comment.isEmpty() ? nullptr : comment.constData()),
                     entry.translation);
        }
    }

    // The core's message boxes come with Chinese texts; the toolkit shows them
    // in English, and in Chinese exactly as the core wrote them.
    void coreMessagesTranslated() {
        const QStringList core =
            ChineseLiterals(QStringLiteral("serial")) + ChineseLiterals(QStringLiteral("modbus"));
        // Guards against a scan that finds few or no texts, which would leave the loops below with
        // nothing to prove.
        QVERIFY(core.size() >= 10);
        QVERIFY(Ui::SetLanguage(Language::English));
        for (const QString& text : core) {
            const QString shown = Ui::QtToolkit::Translated(text.toStdString());
            QVERIFY2(!HasChinese(shown), qPrintable(text));
        }
        // With Chinese chosen, Translated must return its input unchanged, down to the last
        // character.
        QVERIFY(Ui::SetLanguage(Language::Chinese));
        for (const QString& text : core)
            QCOMPARE(Ui::QtToolkit::Translated(text.toStdString()), text);

        // Through a real box, raised by the core.
        QVERIFY(Ui::SetLanguage(Language::English));
        // The toolkit lives on this test's stack while Toolkit keeps a pointer to it, so it is
        // uninstalled below before the test ends.
        Ui::QtToolkit toolkit;
        Toolkit::Install(&toolkit);
        QString text;
        QString title;
        // The message box blocks the call that raises it and runs an event loop of its own. This
        // timer fires inside that loop, notes the texts and accepts the box, so it must be started
        // before the call.
        QTimer dismisser;
        dismisser.setInterval(20);
        connect(&dismisser, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Ticks that come before the box is up do nothing, and the next one tries again.
            if (box == nullptr || !box->isVisible()) return;
            text = box->text();
            title = box->windowTitle();
            box->accept();
        });
        dismisser.start();
        HartDll::ResetForTests();
        // Port 99 is refused with a message box, and the call returns false once the timer has
        // accepted it.
        QVERIFY(!HartDll::OpenComm(99, "9600,n,8,1"));
        dismisser.stop();
        Toolkit::Install(nullptr);
        QCOMPARE(text, QStringLiteral("Invalid port number"));
        QCOMPARE(title, QStringLiteral("Port settings error"));
    }

    // The menu bar: the tools, language and help menus, reachable from the
    // keyboard; About names version, build and licence.
    void menusAndAbout() {
        // A plain window without a simulator is enough, since no port is opened here.
        frmUser window;
        QStringList titles;
        for (QAction* menu : window.MenuBar->actions()) titles << menu->text();
        QCOMPARE(titles, (QStringList{QStringLiteral("工具(&T)"), QStringLiteral("语言/&Language"),
                                      QStringLiteral("帮助(&H)")}));
        // value(0) gives null for an empty menu, so the comparison fails instead of reading past
        // the end of the list.
        QCOMPARE(window.HelpMenu->actions().value(0), window.AboutAction);
        QCOMPARE(window.AboutAction->text(), QStringLiteral("关于(&A)…"));
        window.show();
        window.activateWindow();
        // Alt with a letter is handled as a shortcut, and Qt matches shortcuts only in the active
        // window.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTest::keyClick(&window, Qt::Key_T, Qt::AltModifier);
        QTRY_VERIFY(window.ToolsMenu->isVisible());
        QTest::keyClick(window.ToolsMenu, Qt::Key_Escape);
        QTRY_VERIFY(!window.ToolsMenu->isVisible());
        // The menu's popup may have taken the activation, so the window asks for it again before
        // the next shortcut.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTest::keyClick(&window, Qt::Key_H, Qt::AltModifier);
        QTRY_VERIFY(window.HelpMenu->isVisible());
        QString about;
        // As with the core's box, the About box is modal and has to be read and closed from a
        // timer. Its title and text are joined so that the checks below cover both.
        QTimer dismisser;
        dismisser.setInterval(20);
        connect(&dismisser, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            about = box->windowTitle() + QLatin1Char('\n') + box->text();
            box->accept();
        });
        dismisser.start();
        QTest::keyClick(window.HelpMenu, Qt::Key_A);  // its mnemonic
        // The text is set only once the box has been seen, so the timer must keep running until
        // then.
        QTRY_VERIFY(!about.isEmpty());
        dismisser.stop();
        QVERIFY2(about.contains(QStringLiteral("关于 485调试软件")), qPrintable(about));
        QVERIFY2(about.contains(QStringLiteral("版本 " RS485_VERSION)), qPrintable(about));
        QVERIFY2(about.contains(QStringLiteral("许可证：MIT")), qPrintable(about));
        // Version, commit and build date; not the build type nor the ABI.
        QVERIFY2(about.contains(QStringLiteral("构建日期 " RS485_BUILD_DATE)), qPrintable(about));
        // A build that records no commit has nothing to look for here.
        if (!QStringLiteral(RS485_BUILD_COMMIT).isEmpty())
            QVERIFY2(about.contains(QStringLiteral("提交 " RS485_BUILD_COMMIT)), qPrintable(about));
        // This check relies on the window being in Chinese: the English name, RS-485 Debugger,
        // contains "Debug" itself.
        for (const QString& left : {QSysInfo::buildAbi(), QStringLiteral("RelWithDebInfo"),
                                    QStringLiteral("Release"), QStringLiteral("Debug")})
            QVERIFY2(!about.contains(left), qPrintable(about));

        // The language menu from the keyboard: Alt+L, down to English, Return.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_L, Qt::AltModifier);
        QTRY_VERIFY(window.LanguageMenu->isVisible());
        // Stops as soon as English is the active entry, whichever entry the menu starts on. The
        // limit of three presses keeps a menu without it from looping for ever, and the comparison
        // below then fails.
        for (int i = 0; i < 3 && window.LanguageMenu->activeAction() != window.EnglishAction; ++i)
            QTest::keyClick(window.LanguageMenu, Qt::Key_Down);
        QCOMPARE(window.LanguageMenu->activeAction(), window.EnglishAction);
        QTest::keyClick(window.LanguageMenu, Qt::Key_Return);
        // Waits, as the action may take effect only after the menu has closed.
        QTRY_COMPARE(Ui::CurrentLanguage(), Language::English);
        QCOMPARE(window.HelpMenu->title(), QStringLiteral("&Help"));
        QCOMPARE(window.AboutAction->text(), QStringLiteral("&About…"));
    }
};

// Provides the QApplication that widgets need, which a main function without a GUI would not.
QTEST_MAIN(LanguageTest)
#include "language_test.moc"
