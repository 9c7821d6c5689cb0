// The few window-toolkit services the core needs: a modal message box, the event
// pump, the millisecond tick, the translation of the core's texts and the list
// control that the port probe fills.
// The window installs the real implementation; tests install fakes; without
// either, a plain console stand-in is used (messages go to stderr).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Toolkit {

// Message-box styles, as the classic message-box call numbers them.
inline constexpr int kStylePlain = 0;      // a single OK button, no icon
inline constexpr int kStyleCritical = 16;  // a single OK button, the stop icon

// Title of every message box that has no title of its own.
inline constexpr std::string_view kApplicationTitle = "Qarvel智能压力变送器调试软件";

class Services {
  public:
    virtual ~Services() = default;

    // Shows a modal message box and returns when the user has dismissed it.
    // An empty title stands for kApplicationTitle. The window's toolkit shows
    // a box asked for while one of its handlers holds the line once that
    // handler has ended, and returns at once.
    virtual void MessageBox(std::string_view text, int style, std::string_view title) = 0;

    // Processes every pending window event. When none is pending it waits for
    // the next one, but at most maxWaitMs (0: does not wait), so that a caller
    // can wait for a deadline without spinning the processor.
    virtual void ProcessEvents(std::uint32_t maxWaitMs) = 0;

    // Milliseconds since some fixed start, 32 bits, wrapping to 0 after 2^32.
    virtual std::uint32_t TickCount() = 0;

    // A text of the core (written in Chinese, a whole sentence or a format
    // with %1 %2 … placeholders) in the language the operator chose. Without
    // a translation it comes back unchanged.
    virtual std::string Translate(std::string_view source) { return std::string(source); }
};

// A list the port probe fills: the window's port box, or a fake in tests.
class ListControl {
  public:
    virtual ~ListControl() = default;
    virtual void InsertItem(int position, std::string_view text) = 0;
    virtual void SelectItem(int position) = 0;
};

// Installs the services the core uses from now on; nullptr restores the console
// stand-in. The caller keeps ownership and must keep them alive while installed.
void Install(Services* services);
Services& Current();
// The console stand-in (stderr for messages, a sleep for the event pump).
Services& Console();

}  // namespace Toolkit
