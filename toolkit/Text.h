// The core's sentences in the operator's language: a text of the core goes
// through the installed toolkit's translation, and a format's %1 … %9 are
// filled afterwards, so that a translation may order the parts as it needs.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace Toolkit {

// A text of the core in the operator's language (Current().Translate;
// unchanged without a translation). Every sentence is one whole source text.
std::string TranslatedText(std::string_view source);

// Fills %1 … %9 of a (translated) format; a placeholder the format leaves out
// is not shown, one without an argument stays as it is.
std::string Format(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace Toolkit
