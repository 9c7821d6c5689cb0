// What the window tests share: a toolkit that records message boxes but pumps
// real Qt events, a window loaded against a fresh simulated transmitter, and
// the tool windows' tests' own line and answers to their boxes.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/FakeToolkit.h"
#include "tests/support/SimProcess.h"
#include "ui/QtToolkit.h"
#include "ui/frmUser.h"

namespace Ui {
class Diagnostics;
}

namespace UiTest {

// Records message boxes instead of showing them; events and ticks are Qt's.
class RecordingToolkit final : public Toolkit::Services {
  public:
    RecordingToolkit();
    ~RecordingToolkit() override;
    RecordingToolkit(const RecordingToolkit&) = delete;
    RecordingToolkit& operator=(const RecordingToolkit&) = delete;

    void MessageBox(std::string_view text, int style, std::string_view title) override;
    void ProcessEvents(std::uint32_t maxWaitMs) override;
    std::uint32_t TickCount() override;
    std::string Translate(std::string_view source) override { return qt_.Translate(source); }

    std::vector<TestSupport::Message> messages;  // titles resolved (empty → application title)
    // Runs at every event pump, as a window event would: lets a test act in the
    // middle of a handler's wait.
    std::function<void()> onEvents;
    // Runs when a message box comes up, after it was recorded: stands for the
    // time the box stays open (a real box pumps events until it is dismissed).
    std::function<void(const TestSupport::Message&)> onMessage;

  private:
    Ui::QtToolkit qt_;
};

// The window's poll interval in the tests natively: shorter than the
// product's 1200 ms, so that a test waiting for polls waits less, and longer
// than a good poll's exchange (its 500 ms answer wait and the answer), so that
// polls still leave idle moments between them. Under Wine, where an exchange
// takes longer, the window keeps its own interval.
constexpr int kTestPollIntervalMs = 700;
// The window's bracket before a button's exchange and its stop of monitoring
// in the tests natively: shorter than the product's 1200 ms and 2000 ms, long
// enough for a tick or a click to come inside them.
constexpr Ui::frmUser::Waits kTestWaits{400, 700};

// A simulator on COM7 and a loaded, shown window that lists it, polling every
// kTestPollIntervalMs once monitoring starts, with kTestWaits.
class Harness {
  public:
    explicit Harness(TestSupport::SimOptions options = {});
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    bool SimOk() const { return sim.ok(); }
    // Opens the port through Command3 with the window's current settings.
    bool Open();
    // Back to the interval the window was made with, for a test whose subject
    // is the poll's real cadence (a trend over time).
    void UseProductPollInterval();
    // Back to the waits the window was made with.
    void UseProductWaits();

    int productPollIntervalMs = 0;    // Timer1's as the window was made
    Ui::frmUser::Waits productWaits;  // the window's as it was made

    TestSupport::SimProcess sim;
    RecordingToolkit toolkit;
    std::unique_ptr<Ui::frmUser> window;
};

// The tool windows' tests: a window and simulator made by each test, on the
// line it needs (Make, or MAKE_OWN_LINE for a line of its own).
class ToolWindowFixture {
  protected:
    std::unique_ptr<Harness> h;
    Ui::frmUser& w() { return *h->window; }
    Ui::Diagnostics& d();
    void Make(TestSupport::SimOptions options);
};

// Under Wine the tests share the test script's one simulated transmitter: a
// test that needs a line of its own (a bus, a stream of devices, a fault)
// skips there.
#define MAKE_OWN_LINE(...)                                                 \
    do {                                                                   \
        Make(__VA_ARGS__);                                                 \
        if (h->sim.attached()) QSKIP("needs a simulated line of its own"); \
    } while (false)

// The simulator with its reading at value and the arguments given.
TestSupport::SimOptions SimWith(const char* value, std::vector<std::string> args = {});
// A simulated bus: the reading at value, a --device argument for each device
// given ("2@9600n", "3@9600n:bad-crc").
TestSupport::SimOptions SimBus(std::initializer_list<const char*> devices,
                               const char* value = "12345");

// Answers the message boxes that come up with the button given (or accepts a
// box without it), and keeps their texts.
class BoxAnswerer : public QObject {
  public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer);
    void Answer(QMessageBox::StandardButton answer) { answer_ = answer; }
    QStringList texts;

  private:
    QMessageBox::StandardButton answer_;
    QTimer timer_;
};

std::string Hex(std::string_view spacedHex);  // "01 03" → "01  03  "

// Delivers every event already posted (a queued timer tick, a deferred click),
// then pumps events for settleMs more: once it returns, what a handler left
// behind to act on the line has acted, and a request it wrote has reached the
// simulator. For checks that nothing more happens after a handler returned
// with the window's timers stopped, instead of waiting a timer's period.
void DeliverPostedEvents(int settleMs = 100);

// Whether a text holds Chinese (CJK characters or full-width punctuation).
bool HasChinese(const QString& text);

}  // namespace UiTest
