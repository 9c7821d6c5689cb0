// rs485ctl speaks English: the core's texts (file and batch failures and the
// like, written in Chinese) in the English of the window's translation.
#pragma once

#include <string>
#include <string_view>

namespace Cli {

// The English of a core text; the text itself when it has none.
std::string EnglishOf(std::string_view source);

// Installs toolkit services that translate the core's texts into English and
// otherwise behave as the console stand-in. For the whole process.
void SpeakEnglish();

}  // namespace Cli
