// A toolkit stand-in for tests: records message boxes instead of showing them,
// and either runs on the real clock or on a fake one that tests move by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/Toolkit.h"

namespace TestSupport {

struct Message {
    std::string text;
    int style = 0;
    std::string title;
    bool operator==(const Message&) const = default;
};

class FakeToolkit final : public Toolkit::Services {
  public:
    enum class Clock { Real, Fake };

    // Installs itself; uninstalls on destruction.
    explicit FakeToolkit(Clock clock = Clock::Real);
    ~FakeToolkit() override;
    FakeToolkit(const FakeToolkit&) = delete;
    FakeToolkit& operator=(const FakeToolkit&) = delete;

    void MessageBox(std::string_view text, int style, std::string_view title) override;
    void ProcessEvents(std::uint32_t maxWaitMs) override;
    std::uint32_t TickCount() override;

    std::vector<Message> messages;
    int processEventsCalls = 0;

    // Fake clock: the tick value, and how far each ProcessEvents call moves it
    // (by default the whole wait it was offered, at least 1 ms).
    std::uint32_t fakeTick = 0;
    std::uint32_t fakeStepMs = 0;

    // Runs inside ProcessEvents, as a window event would (for nested handlers).
    std::function<void()> onEvents;
    // Runs when a message box comes up, after it was recorded: stands for the
    // time the box stays open.
    std::function<void(const Message&)> onMessage;

  private:
    Clock clock_;
};

}  // namespace TestSupport
