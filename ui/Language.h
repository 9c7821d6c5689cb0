// The language of the window: Chinese (the texts as the sources write them)
// or English (the built-in translation). Chosen at start from the command line
// or the system, switched at any time from the menu; never stored.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace Ui {

enum class Language { Chinese, English };

// The command-line option that chooses the language: --lang zh|en (also
// --lang=zh).
inline constexpr const char* kLanguageOption = "--lang";

// The language a system with these UI languages (most preferred first, as
// QLocale::uiLanguages gives them) gets: English for English ("en", "en-GB",
// "en_US"), Chinese for everything else, the C locale included.
Language LanguageForSystem(const QStringList& uiLanguages);

// What the command line asks for. `arguments` are the program's (the first is
// the program itself). Without the option, the system's language; nullopt
// when the option has no value or one other than zh or en.
std::optional<Language> LanguageFromArguments(const QStringList& arguments,
                                              const QStringList& uiLanguages);

// Switches the application's texts: installs the window's English translation
// or removes it, and installs Qt's own Chinese texts (确定 on the standard
// buttons) or removes them. Every widget gets a LanguageChange event. False
// when a translation could not be loaded from the resources.
bool SetLanguage(Language language);

// The language last set; Chinese before any SetLanguage.
Language CurrentLanguage();

}  // namespace Ui
