// One exchange over the real POSIX driver on a pseudo-terminal, watched through
// the system-call probe: the order and length of its waits on the fake
// toolkit's clock and the driver's own, its messages when the purge or the send
// fails, and a device that goes away and comes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "modbus/Codec.h"
#include "modbus/MasterExchange.h"
#include "modbus/SysData.h"
#include "modbus/TrafficLog.h"
#include "modbus/Transaction.h"
#include "serial/HartDll.h"
#include "serial/SerialPort.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/Pty.h"
#include "tests/support/SysProbe.h"

namespace {

using HartDll::TransactStatus;
using namespace std::chrono_literals;
using TestSupport::Message;
using TestSupport::ProbeCall;

constexpr int kCom = 7;
// Read registers 2..4 of slave 1, and the transmitter's answer (5, 2, 12345).
const std::vector<std::uint8_t> kRequest{0x01, 0x03, 0x00, 0x02, 0x00, 0x03, 0xA4, 0x0B};

std::vector<std::uint8_t> Answer() {
    std::vector<std::uint8_t> answer{0x01, 0x03, 0x06, 0x00, 0x05, 0x00, 0x02, 0x30, 0x39, 0, 0};
    Modbus::Crc16(answer, 9, answer[9], answer[10]);
    return answer;
}

const Message kSendFailed{"数据发送失败", 16, "发送错误"};
const Message kPurgeFailed{"缓冲区清除失败", 16, "错误"};
const Message kDeviceLost{std::string(HartDll::kDeviceLostText), 16, "错误"};

class ExchangeTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok()) << pty.error();
        dir.Link(kCom, pty.slavePath());
        HartDll::ResetForTests();
        mSysData::ResetForTests();
        HartDll::SetDeviceLostHandler([this] { ++lostHandlerRuns; });
        ASSERT_TRUE(HartDll::OpenComm(kCom, "9600,n,8,1"));
        probe.clock = [this] { return toolkit.fakeTick; };
    }
    void TearDown() override { HartDll::ResetForTests(); }

    // The device answers as soon as the request has arrived, during the wait.
    void AnswerDuringTheWait() {
        toolkit.onEvents = [this] {
            if (pty.Receive(kRequest.size(), 1000) == kRequest) pty.Send(Answer());
            toolkit.onEvents = nullptr;
        };
    }

    bool Read() {
        std::array<std::int16_t, 3> block{};
        bool ok = false;
        mSysData::ReadRegisters(1, 2, 3, block, ok);
        return ok;
    }

    TestSupport::FakeToolkit toolkit{TestSupport::FakeToolkit::Clock::Fake};
    TestSupport::PortDir dir;
    TestSupport::PtyPair pty;
    TestSupport::Probe probe{pty.slavePath()};
    int lostHandlerRuns = 0;
};

TEST_F(ExchangeTest, ReadsOnlyAfterTheWholeAnswerWait) {
    toolkit.fakeStepMs = 100;  // five rounds of events during the wait
    AnswerDuringTheWait();
    ASSERT_TRUE(Read());
    const auto writes = probe.Of(ProbeCall::Kind::Write);
    const auto reads = probe.Of(ProbeCall::Kind::Read);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_FALSE(reads.empty());
    // The answer was there from the first round on; the read still waited the
    // full 500 ms after the request went out.
    EXPECT_EQ(reads.front().tick - writes.front().tick, 500u);
    EXPECT_EQ(toolkit.processEventsCalls, 5);
}

// A silent line: the fixed 500 ms wait on the toolkit's clock, then the read's
// waits in the driver, which end with the port's 2000 ms read time-out (not the
// exchange's 3000 ms limit): 2500 ms in all.
TEST_F(ExchangeTest, FailedExchangeEndsAfterTheWaitAndTheReadTimeOut) {
    const std::uint32_t start = toolkit.fakeTick;
    EXPECT_FALSE(Read());
    EXPECT_EQ(HartDll::LastTransactStatus(), TransactStatus::NoAnswer);
    const std::uint32_t waitMs = toolkit.fakeTick - start;
    int readWaitMs = 0;
    for (const ProbeCall& call : probe.Of(ProbeCall::Kind::Poll))
        if ((call.pollEvents & POLLIN) != 0) readWaitMs += call.pollTimeoutMs;
    EXPECT_EQ(waitMs, 500u);
    EXPECT_EQ(readWaitMs, 2000);
    EXPECT_EQ(static_cast<int>(waitMs) + readWaitMs, 2500);
    EXPECT_THAT(toolkit.messages, testing::IsEmpty());
}

// The reading thread wakes only after the exchange's time-out, the whole
// answer long since in the driver's buffer (a loaded machine): the answer
// counts, where before the first byte was read and the rest left behind.
TEST_F(ExchangeTest, AnswerWaitingInTheBufferWhenTheWaitRunsOutIsRead) {
    const Modbus::ExchangeTimeouts timeouts{.totalMs = 100, .interCharMs = 50};
    bool stalled = false;
    probe.beforePoll = [&] {
        if (stalled) return;
        stalled = true;
        ASSERT_EQ(pty.Receive(kRequest.size(), 1000), kRequest);
        pty.Send(Answer());
        std::this_thread::sleep_for(std::chrono::milliseconds(timeouts.totalMs + 80));
    };
    const Modbus::ExchangeReport report = Modbus::Exchange(kRequest, timeouts);
    probe.beforePoll = nullptr;
    EXPECT_TRUE(stalled);
    EXPECT_EQ(report.outcome, Modbus::Outcome::Answered) << Modbus::Describe(report);
    EXPECT_EQ(report.answer, Answer());
}

// The driver has no port while the connection flag says open: both purges
// answer 1, and nothing goes out.
TEST_F(ExchangeTest, PurgeFailureShowsItsMessageAndSendsNothing) {
    ASSERT_EQ(SerialPort::ClosePort(), SerialPort::kDone);
    EXPECT_FALSE(Read());
    EXPECT_EQ(HartDll::LastTransactStatus(), TransactStatus::PurgeFailed);
    EXPECT_THAT(toolkit.messages, testing::ElementsAre(kPurgeFailed));
    EXPECT_EQ(pty.Receive(1, 100).size(), 0u);
    EXPECT_EQ(toolkit.processEventsCalls, 0) << "no wait either";
}

// The port fails on purpose. A send into a device that is gone shows the send
// message; the exchange still waits and reads, and then the device's loss is
// told once. Later exchanges on that connection touch nothing and say nothing.
struct LossCase {
    const char* name;
    int writeError;
    int readError;
    std::vector<Message> messages;
};

std::ostream& operator<<(std::ostream& out, const LossCase& c) { return out << c.name; }

class DeviceLossTest : public ExchangeTest, public testing::WithParamInterface<LossCase> {};

TEST_P(DeviceLossTest, ToldOnceAndNothingMoreIsSent) {
    const LossCase& c = GetParam();
    probe.failWrites = c.writeError;
    probe.failReads = c.readError;
    const std::uint32_t start = toolkit.fakeTick;
    EXPECT_FALSE(Read());
    EXPECT_EQ(HartDll::LastTransactStatus(), TransactStatus::DeviceLost);
    EXPECT_EQ(toolkit.fakeTick - start, 500u) << "the answer wait is kept all the same";
    EXPECT_FALSE(probe.Of(ProbeCall::Kind::Read).empty());
    EXPECT_EQ(toolkit.messages, c.messages);
    EXPECT_EQ(lostHandlerRuns, 1);

    probe.calls.clear();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(Read());
        EXPECT_EQ(HartDll::LastTransactStatus(), TransactStatus::DeviceLost);
    }
    EXPECT_EQ(toolkit.messages, c.messages);
    EXPECT_EQ(lostHandlerRuns, 1);
    EXPECT_THAT(probe.calls, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceLossTest,
    testing::Values(LossCase{"WriteEio", EIO, EIO, {kSendFailed, kDeviceLost}},
                    LossCase{"WriteEnodev", ENODEV, 0, {kSendFailed, kDeviceLost}},
                    LossCase{"WriteEnxio", ENXIO, 0, {kSendFailed, kDeviceLost}},
                    LossCase{"GoneDuringTheWait", 0, EIO, {kDeviceLost}}),
    [](const auto& param) { return std::string(param.param.name); });

// An exchange's time ends when its answer or its failure is in: a message
// box it shows, or a nested event loop that keeps its wait from returning on
// time (2 s here, the answer long there), is not part of it. A silent line
// takes the wait and the read's 2 s time-out of its own.
struct HeldCase {
    const char* name;
    bool answered;         // the device answers during the wait
    bool holdWait;         // a nested event loop holds the wait
    bool closeDriverPort;  // the purges fail
    int readError;
    TransactStatus result;
    std::chrono::milliseconds limit;  // the exchange's own time, with room
};

std::ostream& operator<<(std::ostream& out, const HeldCase& c) { return out << c.name; }

class HeldExchangeTest : public ExchangeTest, public testing::WithParamInterface<HeldCase> {};

TEST_P(HeldExchangeTest, RecordsOnlyItsOwnTime) {
    const HeldCase& c = GetParam();
    constexpr auto kHeld = std::chrono::milliseconds(2000);
    toolkit.onEvents = [this, &c, kHeld] {
        toolkit.onEvents = nullptr;
        if (c.answered && pty.Receive(kRequest.size(), 1000) == kRequest) pty.Send(Answer());
        if (c.holdWait) std::this_thread::sleep_for(kHeld);
    };
    toolkit.onMessage = [kHeld](const Message&) { std::this_thread::sleep_for(kHeld); };
    if (c.closeDriverPort) {
        ASSERT_EQ(SerialPort::ClosePort(), SerialPort::kDone);
    }
    probe.failReads = c.readError;
    const std::uint64_t before = Modbus::WindowTraffic().Appends();
    Read();
    EXPECT_EQ(HartDll::LastTransactStatus(), c.result);
    ASSERT_EQ(Modbus::WindowTraffic().Appends(), before + 1);
    EXPECT_LT(Modbus::WindowTraffic().Last()->duration, c.limit);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldExchangeTest,
    testing::Values(
        HeldCase{"AnsweredWaitHeld", true, true, false, 0, TransactStatus::Ok, 1000ms},
        HeldCase{"SilentWaitHeld", false, true, false, 0, TransactStatus::NoAnswer, 3000ms},
        HeldCase{"PurgeFailedBox", false, false, true, 0, TransactStatus::PurgeFailed, 1000ms},
        HeldCase{"DeviceLostBox", false, false, false, EIO, TransactStatus::DeviceLost, 1000ms}),
    [](const auto& param) { return std::string(param.param.name); });

// The real thing: the device's far end goes away; once the connection is closed
// (the window does it after the message) and the device is back under the same
// COM number, the next open works and exchanges go through again.
TEST_F(ExchangeTest, DeviceThatWentAwayOpensAgainOnceItIsBack) {
    pty.CloseMaster();
    EXPECT_FALSE(Read());
    EXPECT_EQ(toolkit.messages, (std::vector<Message>{kSendFailed, kDeviceLost}));
    HartDll::CloseComm();

    TestSupport::PtyPair back;
    ASSERT_TRUE(back.ok());
    dir.Link(kCom, back.slavePath());
    toolkit.messages.clear();
    ASSERT_TRUE(HartDll::OpenComm(kCom, "9600,n,8,1"));
    toolkit.onEvents = [&] {
        if (back.Receive(kRequest.size(), 1000) == kRequest) back.Send(Answer());
        toolkit.onEvents = nullptr;
    };
    EXPECT_TRUE(Read());
    EXPECT_THAT(toolkit.messages, testing::IsEmpty());

    // A second loss on the new connection is told again.
    back.CloseMaster();
    EXPECT_FALSE(Read());
    EXPECT_EQ(toolkit.messages, (std::vector<Message>{kSendFailed, kDeviceLost}));
    EXPECT_EQ(lostHandlerRuns, 2);
}

}  // namespace
