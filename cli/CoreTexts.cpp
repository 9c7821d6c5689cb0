/*
 * Looks up the core's texts in a generated table and installs toolkit services that use it.
 * Message boxes are translated and then passed on to Toolkit::Console(), which also does the event
 * handling and the tick count.
 */
#include "cli/CoreTexts.h"

#include <unordered_map>

#include "toolkit/Toolkit.h"

namespace Cli {
namespace {

// Generated at build time from the translation file.
constexpr std::pair<std::string_view, std::string_view> kEnglish[] = {
#include "EnglishCoreTexts.inc"
};

class EnglishServices final : public Toolkit::Services {
  public:
    void MessageBox(std::string_view text, int style, std::string_view title) override {
        const std::string shownTitle =
            EnglishOf(title.empty() ? Toolkit::kApplicationTitle : title);
        Toolkit::Console().MessageBox(EnglishOf(text), style, shownTitle);
    }
    void ProcessEvents(std::uint32_t maxWaitMs) override {
        Toolkit::Console().ProcessEvents(maxWaitMs);
    }
    std::uint32_t TickCount() override { return Toolkit::Console().TickCount(); }
    std::string Translate(std::string_view source) override { return EnglishOf(source); }
};

}  // namespace

std::string EnglishOf(std::string_view source) {
    // Built once, on the first call. The map holds only views into kEnglish, whose static storage
    // keeps them valid.
    static const std::unordered_map<std::string_view, std::string_view> english(
        std::begin(kEnglish), std::end(kEnglish));
    const auto found = english.find(source);
    return std::string(found != english.end() ? found->second : source);
}

void SpeakEnglish() {
    // Static, because Install receives just the address and the object must outlive the call.
    static EnglishServices services;
    Toolkit::Install(&services);
}

}  // namespace Cli
