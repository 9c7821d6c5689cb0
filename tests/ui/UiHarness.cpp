/*
 * Wires a real window to a simulated transmitter for one test. The harness's members start the
 * simulator and install the recording toolkit first; its constructor then resets the process-wide
 * serial and Modbus state, loads the window and shortens its timings. Teardown goes the other way,
 * with the window gone before the toolkit and the simulator it uses.
 */
#include "tests/ui/UiHarness.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <sstream>

#include "modbus/SysData.h"
#include "serial/HartDll.h"
#include "transmitter/Presentation.h"
#include "ui/ToolWindows.h"

namespace UiTest {

RecordingToolkit::RecordingToolkit() { Toolkit::Install(this); }

RecordingToolkit::~RecordingToolkit() { Toolkit::Install(nullptr); }

void RecordingToolkit::MessageBox(std::string_view text, int style, std::string_view title) {
    messages.push_back({std::string(text), style,
                        std::string(title.empty() ? Toolkit::kApplicationTitle : title)});
    if (onMessage) {
        // A copy, because the callback may bring up another box, and the growing vector would
        // invalidate a reference into it.
        const TestSupport::Message shown = messages.back();
        onMessage(shown);
    }
}

void RecordingToolkit::ProcessEvents(std::uint32_t maxWaitMs) {
    if (onEvents) onEvents();
    qt_.ProcessEvents(maxWaitMs);
}

std::uint32_t RecordingToolkit::TickCount() { return qt_.TickCount(); }

Ui::Diagnostics& ToolWindowFixture::d() { return Ui::Diagnostics::Of(w()); }

void ToolWindowFixture::Make(TestSupport::SimOptions options) {
    h = std::make_unique<Harness>(std::move(options));
    QVERIFY2(h->SimOk(), h->sim.error().c_str());
}

TestSupport::SimOptions SimWith(const char* value, std::vector<std::string> args) {
    TestSupport::SimOptions options;
    options.extraArgs = {"--value", value};
    options.extraArgs.insert(options.extraArgs.end(), args.begin(), args.end());
    return options;
}

// With devices "2@9600n" and "3@9600n" the arguments become --value 12345 --device 2@9600n
// --device 3@9600n.
TestSupport::SimOptions SimBus(std::initializer_list<const char*> devices, const char* value) {
    std::vector<std::string> args;
    for (const char* device : devices) {
        args.push_back("--device");
        args.push_back(device);
    }
    return SimWith(value, std::move(args));
}

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    // A modal box runs its own event loop inside the call that opened it, so a timer still fires
    // there and can answer while the test's code is blocked.
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        // Read before the click, which closes the box.
        texts << box->text();
        if (QAbstractButton* button = box->button(answer_)) {
            button->click();
        } else {
            box->accept();
        }
    });
    timer_.start();
}

Harness::Harness(TestSupport::SimOptions options) : sim(std::move(options)) {
    // This state outlives a window, so it is reset before the new one is made, or an earlier test
    // would leak into it.
    HartDll::ResetForTests();
    mSysData::ResetForTests();
    window = std::make_unique<Ui::frmUser>(
        Transmitter::ZeroCommandFromEnvironment().value_or(Transmitter::kDefaultZeroCommand));
    window->Load();
    // Saved before the test values replace them, so that UseProductPollInterval() and
    // UseProductWaits() can restore them.
    productPollIntervalMs = window->Timer1->interval();
    productWaits = window->GetWaits();
#ifndef Q_OS_WIN
    window->Timer1->setInterval(kTestPollIntervalMs);
    window->SetWaits(kTestWaits);
#endif
    window->show();
}

Harness::~Harness() {
    // The callbacks may refer to locals of a test that has ended, and closing the window may still
    // pump events or raise a box.
    toolkit.onEvents = nullptr;
    toolkit.onMessage = nullptr;
    window->close();
    window.reset();
    HartDll::ResetForTests();
}

void Harness::UseProductPollInterval() { window->Timer1->setInterval(productPollIntervalMs); }

void Harness::UseProductWaits() { window->SetWaits(productWaits); }

bool Harness::Open() {
    window->Command3->click();
    // The click returns nothing, so success is read from the port's state.
    return HartDll::PortOpen();
}

void DeliverPostedEvents(int settleMs) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QTest::qWait(settleMs);
}

bool HasChinese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The first range runs from CJK punctuation through the unified ideographs, the second
        // holds the full-width forms: "，" (U+FF0C) counts, "…" (U+2026) and "→" (U+2192) do not.
        if ((u >= 0x3000 && u <= 0x9fff) || (u >= 0xff00 && u <= 0xffef)) return true;
    }
    return false;
}

// Splits at any whitespace and puts two spaces after each byte, the last included, so "01 03"
// gives eight characters and an empty input an empty string.
std::string Hex(std::string_view spacedHex) {
    std::istringstream in{std::string(spacedHex)};
    std::string byte;
    std::string text;
    while (in >> byte) text += byte + "  ";
    return text;
}

}  // namespace UiTest
