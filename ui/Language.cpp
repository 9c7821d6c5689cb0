/*
 * Picks a language from the command line or the system's list, and switches the running
 * application to it. Choosing only computes a value; SetLanguage alone changes the shared state,
 * which is the installed window translator and the current language. Chinese is the source text,
 * so it needs no window translator but does need Qt's own texts; English is the reverse.
 */
#include "ui/Language.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTranslator>

#include "ui/Resources.h"

namespace Ui {
namespace {

Language current = Language::Chinese;

std::optional<Language> FromCode(const QString& code) {
    if (code == QLatin1String("zh")) return Language::Chinese;
    if (code == QLatin1String("en")) return Language::English;
    return std::nullopt;
}

// The window's English texts, installed while the language is English.
QTranslator*& WindowTranslator() {
    // Non-null exactly while the translator is installed, so SetLanguage can tell from it what
    // there is to do.
    static QTranslator* translator = nullptr;
    return translator;
}

}  // namespace

Language LanguageForSystem(const QStringList& uiLanguages) {
    if (uiLanguages.isEmpty()) return Language::Chinese;
    const QString& first = uiLanguages.front();
    // The size is tested before first[2] is read, so a bare "en" never reads past its end. "en-GB"
    // counts as English, while a longer code such as "enm" does not.
    const bool english =
        first.startsWith(QLatin1String("en"), Qt::CaseInsensitive) &&
        (first.size() == 2 || first[2] == QLatin1Char('-') || first[2] == QLatin1Char('_'));
    return english ? Language::English : Language::Chinese;
}

std::optional<Language> LanguageFromArguments(const QStringList& arguments,
                                              const QStringList& uiLanguages) {
    const QString option = QString::fromLatin1(kLanguageOption);
    const QString prefix = option + QLatin1Char('=');
    std::optional<Language> chosen = LanguageForSystem(uiLanguages);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == option) {
            // The value is consumed here with ++i, so it is not looked at again as an argument.
            // The last option wins: "--lang en --lang zh" gives Chinese, but a bad value anywhere
            // ends the search at once.
            if (i + 1 >= arguments.size()) return std::nullopt;
            chosen = FromCode(arguments[++i]);
        } else if (argument.startsWith(prefix)) {
            chosen = FromCode(argument.mid(prefix.size()));
        } else {
            continue;
        }
        if (!chosen) return std::nullopt;
    }
    return chosen;
}

bool SetLanguage(Language language) {
    InitResources();
    QTranslator*& window = WindowTranslator();
    bool ok = true;
    if (language == Language::English) {
        UnloadQtTranslation();
        // Choosing English twice keeps the translator already installed; after a failed load the
        // pointer is still null, so the next call tries again.
        if (window == nullptr) {
            auto* translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(QString::fromLatin1(kWindowTranslationResource)) &&
                QCoreApplication::installTranslator(translator)) {
                window = translator;
            } else {
                delete translator;
                ok = false;
            }
        }
    } else {
        if (window != nullptr) {
            QCoreApplication::removeTranslator(window);
            delete window;
            window = nullptr;
        }
        ok = LoadQtTranslation();
    }
    current = language;
    // The widgets hear of the change by posted events: delivered now, every
    // window shows the new language when this returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    return ok;
}

Language CurrentLanguage() { return current; }

}  // namespace Ui
