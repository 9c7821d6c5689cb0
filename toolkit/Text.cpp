/*
 * Looks a core text up in the installed toolkit's translation and puts arguments into a format's
 * numbered places.
 */
#include "toolkit/Text.h"

#include <cstddef>

#include "toolkit/Toolkit.h"

namespace Toolkit {

std::string TranslatedText(std::string_view source) { return Current().Translate(source); }

std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string text;
    text.reserve(format.size() + 16);
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] >= '1' &&
            format[i + 1] <= '9') {
            // %1 is index 0. Only one digit is read, so %12 is the first argument followed by a 2.
            const auto n = static_cast<std::size_t>(format[i + 1] - '1');
            if (n < args.size()) {
                // The argument goes straight to the output and is not scanned, so a %2 inside it
                // stays as text.
                text += *(args.begin() + static_cast<std::ptrdiff_t>(n));
                ++i;
                continue;
            }
        }
        text += format[i];
    }
    return text;
}

}  // namespace Toolkit
