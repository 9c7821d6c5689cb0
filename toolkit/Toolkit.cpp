/*
 * Keeps the one pointer through which the core reaches its toolkit services. Current() reads it at
 * each call and falls back to console services while it is null, so a caller gets a usable object
 * before anything is installed and after Install(nullptr).
 */
#include "toolkit/Toolkit.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace Toolkit {
namespace {

// Used when no window is there (command-line tools, benchmarks): messages go to
// stderr, "processing events" is a plain sleep.
class ConsoleServices final : public Services {
  public:
    void MessageBox(std::string_view text, int, std::string_view title) override {
        const std::string_view shown = title.empty() ? kApplicationTitle : title;
        // A string_view need not end in a zero byte, so the lengths are passed along.
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(shown.size()), shown.data(),
                     static_cast<int>(text.size()), text.data());
    }
    void ProcessEvents(std::uint32_t maxWaitMs) override {
        if (maxWaitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(maxWaitMs));
    }
    std::uint32_t TickCount() override {
        using namespace std::chrono;
        const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        // Cutting to 32 bits gives the wrap to 0 that the interface promises.
        return static_cast<std::uint32_t>(ms);
    }
};

Services* installed = nullptr;

}  // namespace

Services& Console() {
    // Built at the first call, so it is ready however early that comes.
    static ConsoleServices console;
    return console;
}

void Install(Services* services) { installed = services; }

Services& Current() { return installed != nullptr ? *installed : Console(); }

}  // namespace Toolkit
