/*
 * Checks the wait that keeps events flowing, the opening and closing of the serial port, and the
 * listing of free ports. The wait runs on a fake toolkit whose clock can move with each round of
 * events, so ticks and rounds can be counted exactly. The port tests are built only off Windows
 * and link pseudo-terminals to port numbers, with file locks playing a port in use. The open flag,
 * the port number and the connection generation are shared by the whole process, so the fixture
 * resets them before and after each test.
 */
#include "serial/HartDll.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "serial/Connection.h"
#include "serial/SerialPort.h"
#include "tests/support/FakeToolkit.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/support/Pty.h"
#endif

namespace {

using TestSupport::FakeToolkit;
using TestSupport::Message;

// ---- Delay ----------------------------------------------------------------------

struct DelayCase {
    const char* name;
    std::uint32_t startTick;
    // How far the fake clock moves in one round of events.
    std::uint32_t stepMs;
    std::int32_t waitMs;
    // The wait divided by the step, rounded up, and at least 1. 1200 ms in steps of 70 needs 18
    // rounds, as 17 reach only 1190.
    int expectedRounds;
};

// Lets a failing case be printed by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const DelayCase& c) { return out << c.name; }

class DelayTest : public testing::TestWithParam<DelayCase> {};

TEST_P(DelayTest, ProcessesEventsUntilTheWaitHasPassed) {
    const DelayCase& c = GetParam();
    FakeToolkit toolkit(FakeToolkit::Clock::Fake);
    toolkit.fakeTick = c.startTick;
    toolkit.fakeStepMs = c.stepMs;
    HartDll::Delay(c.waitMs);
    EXPECT_EQ(toolkit.processEventsCalls, c.expectedRounds);
    // Zero and negative waits are left out because the casts below would turn -5 into 4294967291.
    // For them the round count is the whole check.
    if (c.waitMs > 0) {
        // Unsigned subtraction stays right across the wrap: from 0xFFFFFFFF - 500 the tick ends at
        // 699, and the difference is still 1200.
        const std::uint32_t elapsed = toolkit.fakeTick - c.startTick;
        EXPECT_GE(elapsed, static_cast<std::uint32_t>(c.waitMs));
        // The wait may overshoot by less than one step: 1260 ms for 1200 in steps of 70.
        EXPECT_LT(elapsed, static_cast<std::uint32_t>(c.waitMs) + c.stepMs);
    }
}

// Zero and negative waits still process events once. The late start ticks carry the clock past its
// wrap to 0 and past 2^31, where a comparison of signed ticks would change its sign.
INSTANTIATE_TEST_SUITE_P(
    Table, DelayTest,
    testing::Values(DelayCase{"Zero", 1000, 100, 0, 1}, DelayCase{"Negative", 1000, 100, -5, 1},
                    DelayCase{"Plain", 1000, 100, 1200, 12},
                    DelayCase{"UnevenSteps", 1000, 70, 1200, 18},
                    DelayCase{"AcrossTheWrap", 0xFFFFFFFFu - 500u, 100, 1200, 12},
                    DelayCase{"AcrossTwoToThe31", 0x7FFFFFFFu - 500u, 100, 1200, 12},
                    DelayCase{"StartsAtTheLastTick", 0xFFFFFFFFu, 100, 1200, 12}),
    [](const auto& param) { return std::string(param.param.name); });

// Records the longest wait each round is offered; the clock moves at most
// 300 ms a round, as if an event came in between.
class RecordingToolkit final : public Toolkit::Services {
  public:
    // Installs itself for the whole process and takes itself out in the destructor, so it must
    // outlive every Delay call made in the test.
    RecordingToolkit() { Toolkit::Install(this); }
    ~RecordingToolkit() override { Toolkit::Install(nullptr); }
    void MessageBox(std::string_view, int, std::string_view) override {}
    void ProcessEvents(std::uint32_t maxWaitMs) override {
        offered.push_back(maxWaitMs);
        tick += std::min<std::uint32_t>(maxWaitMs, 300);
    }
    std::uint32_t TickCount() override { return tick; }

    // 256 ticks before the wrap, so the first round of 300 ms already carries the clock over to
    // 44.
    std::uint32_t tick = 0xFFFFFF00u;
    std::vector<std::uint32_t> offered;
};

// Each round must offer what is left, not the full wait again: 1000, then 700, 400 and 100 as the
// clock moves 300 at a time. The last round is cut to 100 and ends the wait exactly.
TEST(Delay, OffersTheEventPumpTheRemainingTime) {
    RecordingToolkit toolkit;
    HartDll::Delay(1000);
    EXPECT_THAT(toolkit.offered, testing::ElementsAre(1000u, 700u, 400u, 100u));
}

TEST(Delay, DoesNotSpinOnTheRealClock) {
    FakeToolkit toolkit(FakeToolkit::Clock::Real);
    const std::uint32_t start = toolkit.TickCount();
    HartDll::Delay(300);
    const std::uint32_t elapsed = toolkit.TickCount() - start;
    EXPECT_GE(elapsed, 300u);
    EXPECT_LT(elapsed, 2000u);
    // A loop that polled without sleeping would run up far more rounds than this in 300 ms.
    EXPECT_LE(toolkit.processEventsCalls, 5);
}

#if !defined(_WIN32)

// ---- OpenComm / CloseComm -------------------------------------------------------

constexpr int kPresentPort = 7;
// Shown for 0, 31 and negative numbers. 30 passes the number check and fails only at the opening,
// with the next message.
const Message kWrongNumber{"错误的串口号", 16, "串口设置错误"};
const Message kOpenFailed{"打开串口失败", 16, "错误"};
const Message kAlreadyOpen{"串口已经打开", 16, "错误"};
const Message kCloseFailed{"关闭串口失败", 16, "错误"};

class ConnectionTest : public testing::Test {
  protected:
    void SetUp() override {
        // Comes before the assertion, so the shared state is fresh even when no pseudo-terminal
        // can be had.
        HartDll::ResetForTests();
        ASSERT_TRUE(pty.ok()) << pty.error();
        dir.Link(kPresentPort, pty.slavePath());
    }
    // Runs before the members are destroyed, so the reset still finds the pseudo-terminal and the
    // toolkit in place.
    void TearDown() override { HartDll::ResetForTests(); }

    TestSupport::PortDir dir;  // no test here ever sees a real port of the machine
    TestSupport::PtyPair pty;
    FakeToolkit toolkit;
};

struct OpenCase {
    const char* name;
    std::int16_t number;
    bool opens;
    // Empty means that no message box may appear at all.
    std::optional<Message> message;
};

std::ostream& operator<<(std::ostream& out, const OpenCase& c) { return out << c.name; }

// Joins the port fixture with the parameter interface, since ConnectionTest is a plain fixture
// without parameters.
class OpenCommTest : public ConnectionTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenCommTest, ResultMessageAndState) {
    const OpenCase& c = GetParam();
    EXPECT_EQ(HartDll::OpenComm(c.number, "9600,n,8,1"), c.opens);
    EXPECT_EQ(HartDll::PortOpen(), c.opens);
    EXPECT_EQ(SerialPort::IsOpen(), c.opens);
    EXPECT_EQ(HartDll::PortNumber(), c.number) << "recorded before any test";
    // The reset puts the generation at 0 and a successful open raises it to 1. A failed open
    // leaves it alone.
    EXPECT_EQ(HartDll::ConnectionGeneration(), c.opens ? 1u : 0u);
    if (c.message) {
        EXPECT_THAT(toolkit.messages, testing::ElementsAre(*c.message));
    } else {
        EXPECT_THAT(toolkit.messages, testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OpenCommTest,
                         testing::Values(OpenCase{"Present", kPresentPort, true, std::nullopt},
                                         OpenCase{"Zero", 0, false, kWrongNumber},
                                         OpenCase{"ThirtyOne", 31, false, kWrongNumber},
                                         OpenCase{"Negative", -3, false, kWrongNumber},
                                         OpenCase{"Missing", 5, false, kOpenFailed},
                                         OpenCase{"MissingThirty", 30, false, kOpenFailed}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ConnectionTest, PortHeldElsewhereFailsToOpen) {
    const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // A flock lock belongs to the open file description, so this one keeps the port taken even
    // though the same process asks for it again.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(HartDll::OpenComm(kPresentPort, "9600,n,8,1"));
    EXPECT_FALSE(HartDll::PortOpen());
    EXPECT_THAT(toolkit.messages, testing::ElementsAre(kOpenFailed));
    ::close(other);
}

TEST_F(ConnectionTest, OpenWhileOpenReportsAndLeavesThePortAlone) {
    ASSERT_TRUE(HartDll::OpenComm(kPresentPort, "9600,n,8,1"));
    // Returns true because a port is open, although not the one asked for. The message appears and
    // the number becomes 3, while port 7 stays connected and the generation does not move.
    EXPECT_TRUE(HartDll::OpenComm(3, "19200,e,8,1"));
    EXPECT_THAT(toolkit.messages, testing::ElementsAre(kAlreadyOpen));
    EXPECT_EQ(HartDll::PortNumber(), 3);
    EXPECT_TRUE(HartDll::PortOpen());
    EXPECT_EQ(HartDll::ConnectionGeneration(), 1u);
    // Still the first port, still usable.
    const std::uint8_t request[] = {1, 3, 0, 2};
    EXPECT_EQ(SerialPort::WritePort(request, 4), 4);
    // Read at the far end of port 7's pseudo-terminal, which proves where the bytes went.
    EXPECT_EQ(pty.Receive(4, 1000), std::vector<std::uint8_t>(request, request + 4));
}

// The generation counts closes as well as opens: 1 after the open, 2 after the close. The second
// close finds nothing open and changes neither the count nor the messages.
TEST_F(ConnectionTest, CloseTwiceClosesOnce) {
    ASSERT_TRUE(HartDll::OpenComm(kPresentPort, "9600,n,8,1"));
    HartDll::CloseComm();
    EXPECT_FALSE(HartDll::PortOpen());
    EXPECT_FALSE(SerialPort::IsOpen());
    EXPECT_EQ(HartDll::ConnectionGeneration(), 2u);
    HartDll::CloseComm();
    EXPECT_FALSE(HartDll::PortOpen());
    EXPECT_EQ(HartDll::ConnectionGeneration(), 2u);
    EXPECT_THAT(toolkit.messages, testing::IsEmpty());
    // The port was really let go: it opens again.
    EXPECT_TRUE(HartDll::OpenComm(kPresentPort, "9600,n,8,1"));
}

TEST_F(ConnectionTest, CloseWithoutConnectionShowsNothing) {
    HartDll::CloseComm();
    EXPECT_FALSE(HartDll::PortOpen());
    EXPECT_THAT(toolkit.messages, testing::IsEmpty());
    EXPECT_EQ(HartDll::ConnectionGeneration(), 0u);
}

// The flag must come down even when the close fails, or every later open would be told that the
// port is already open.
TEST_F(ConnectionTest, CloseThatTheDriverRefusesIsReportedAndStillClears) {
    HartDll::SetPortOpen(true);  // flag set, driver holds nothing: ClosePort gives 1
    HartDll::CloseComm();
    EXPECT_THAT(toolkit.messages, testing::ElementsAre(kCloseFailed));
    EXPECT_FALSE(HartDll::PortOpen());
}

// A connection other than the window's (the search's) holds the port: the
// window's open is refused, its close leaves the port alone, the flag stays
// up; the connection's destructor gives the port back.
TEST_F(ConnectionTest, AnotherConnectionHoldsThePortAgainstTheWindowUntilItCloses) {
    {
        // Declared inside the block so that its destructor runs before the checks that follow the
        // block.
        SerialPort::Connection search;
        ASSERT_EQ(search.Open(kPresentPort, {19200, SerialPort::Parity::Even}), SerialPort::kDone);
        // The flag is up for any connection that holds the port, not only for one made through
        // OpenComm.
        EXPECT_TRUE(HartDll::PortOpen());
        SerialPort::Connection other;
        EXPECT_EQ(other.Open(kPresentPort, {9600, SerialPort::Parity::None}), SerialPort::kFault);
        EXPECT_FALSE(other.IsOpen());

        // Gives false here, unlike an open over the window's own connection, which shows the same
        // message but gives true.
        EXPECT_FALSE(HartDll::OpenComm(kPresentPort, "9600,n,8,1"));
        HartDll::CloseComm();
        HartDll::SetPortOpen(false);
        // A single message, from the open. Neither the close nor the attempt to lower the flag
        // shows one.
        EXPECT_THAT(toolkit.messages, testing::ElementsAre(kAlreadyOpen));
        EXPECT_TRUE(search.IsOpen());
        EXPECT_TRUE(SerialPort::IsOpen());
        EXPECT_TRUE(HartDll::PortOpen());
        EXPECT_EQ(HartDll::ConnectionGeneration(), 1u);
    }
    EXPECT_FALSE(SerialPort::IsOpen());
    EXPECT_FALSE(HartDll::PortOpen());
    // The destructor counts as a close: the search's open made the generation 1, its end makes it
    // 2.
    EXPECT_EQ(HartDll::ConnectionGeneration(), 2u);
    EXPECT_TRUE(HartDll::OpenComm(kPresentPort, "9600,n,8,1"));
}

TEST_F(ConnectionTest, TheWindowsConnectionHoldsThePortAgainstAnother) {
    ASSERT_TRUE(HartDll::OpenComm(kPresentPort, "9600,n,8,1"));
    SerialPort::Connection search;
    // The refusal leaves the object usable, so the same one opens the port once the window has
    // closed it. It shows up only as a result code, without a message box.
    EXPECT_EQ(search.Open(kPresentPort, {9600, SerialPort::Parity::None}), SerialPort::kFault);
    HartDll::CloseComm();
    EXPECT_EQ(search.Open(kPresentPort, {9600, SerialPort::Parity::None}), SerialPort::kDone);
    EXPECT_THAT(toolkit.messages, testing::IsEmpty());
}

TEST(ConnectionSettings, FixedDataAndStopBits) {
    EXPECT_EQ(SerialPort::SettingsText({9600, SerialPort::Parity::None}), "9600,n,8,1");
    EXPECT_EQ(SerialPort::SettingsText({19200, SerialPort::Parity::Odd}), "19200,o,8,1");
    EXPECT_EQ(SerialPort::SettingsText({115200, SerialPort::Parity::Even}), "115200,e,8,1");
}

// ---- ListPorts ------------------------------------------------------------------

class FakeList final : public Toolkit::ListControl {
  public:
    // Really inserts, so a position must lie between 0 and the present size, and later entries
    // move back.
    void InsertItem(int position, std::string_view text) override {
        calls.push_back("insert " + std::to_string(position) + " " + std::string(text));
        items.insert(items.begin() + position, std::string(text));
    }
    void SelectItem(int position) override {
        calls.push_back("select " + std::to_string(position));
        selected = position;
    }
    std::vector<std::string> items;
    int selected = -1;
    // Keeps the order across both kinds of call, which items and selected alone would not show.
    std::vector<std::string> calls;
};

// Ports 3 and 12 are free, 5 is locked. The free ones go in at 0 and 1 in order of number, not of
// text, which would put COM12 first, and "old" moves to the end.
TEST_F(ConnectionTest, ListPortsInsertsFreePortsAheadOfExistingEntries) {
    // Drops the port linked by the fixture, which is free and would otherwise be listed too.
    dir.Remove(kPresentPort);
    TestSupport::PtyPair com3;
    TestSupport::PtyPair com12;
    TestSupport::PtyPair busy;
    ASSERT_TRUE(com3.ok() && com12.ok() && busy.ok());
    dir.Link(3, com3.slavePath());
    dir.Link(12, com12.slavePath());
    dir.Link(5, busy.slavePath());
    const int holder = ::open(busy.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    EXPECT_FALSE(HartDll::OpenComm(31, "9600,n,8,1"));  // sets PortNumber
    // The refused open left its message. Without this the last check could not tell whether
    // ListPorts had shown one.
    toolkit.messages.clear();

    FakeList list;
    list.items = {"old"};
    HartDll::ListPorts(list);
    EXPECT_THAT(list.calls, testing::ElementsAre("insert 0 COM3", "insert 1 COM12", "select 0"));
    EXPECT_THAT(list.items, testing::ElementsAre("COM3", "COM12", "old"));
    EXPECT_EQ(list.selected, 0);
    EXPECT_FALSE(HartDll::PortOpen());
    // Looking for free ports must not touch the recorded number, nor leave a port open behind it.
    EXPECT_EQ(HartDll::PortNumber(), 31);
    EXPECT_FALSE(SerialPort::IsOpen());
    EXPECT_THAT(toolkit.messages, testing::IsEmpty());
    ::close(holder);
}

// With nothing to insert, even the selection is not set, so the user's choice at 1 stays.
TEST_F(ConnectionTest, ListPortsWithNoFreePortLeavesTheListAlone) {
    dir.Remove(kPresentPort);
    FakeList list;
    list.items = {"COM9", "x"};
    list.selected = 1;
    HartDll::ListPorts(list);
    EXPECT_THAT(list.calls, testing::IsEmpty());
    EXPECT_THAT(list.items, testing::ElementsAre("COM9", "x"));
    EXPECT_EQ(list.selected, 1);
}

#endif  // !_WIN32

}  // namespace
