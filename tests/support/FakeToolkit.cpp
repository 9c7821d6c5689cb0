/*
 * Stands in for the toolkit while the object lives: the constructor installs it and the destructor
 * installs null. Message boxes become entries in messages, and ProcessEvents runs a hook and then
 * lets time pass, by moving fakeTick or by sleeping.
 */
#include "tests/support/FakeToolkit.h"

#include <chrono>
#include <thread>

namespace TestSupport {

FakeToolkit::FakeToolkit(Clock clock) : clock_(clock) { Toolkit::Install(this); }

FakeToolkit::~FakeToolkit() { Toolkit::Install(nullptr); }

void FakeToolkit::MessageBox(std::string_view text, int style, std::string_view title) {
    messages.push_back({std::string(text), style, std::string(title)});
    if (onMessage) {
        // A copy, because the hook may bring up another box: that grows messages and could move
        // the element a reference points to.
        const Message shown = messages.back();
        onMessage(shown);
    }
}

void FakeToolkit::ProcessEvents(std::uint32_t maxWaitMs) {
    ++processEventsCalls;
    if (onEvents) {
        auto handler = onEvents;  // a handler may replace itself
        handler();
    }
    if (clock_ == Clock::Fake) {
        const std::uint32_t step = fakeStepMs != 0 ? fakeStepMs : (maxWaitMs != 0 ? maxWaitMs : 1);
        fakeTick += step;
    } else if (maxWaitMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(maxWaitMs));
    }
}

std::uint32_t FakeToolkit::TickCount() {
    if (clock_ == Clock::Fake) return fakeTick;
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace TestSupport
