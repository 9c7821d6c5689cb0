// The master's exchange against the simulated transmitter: it ends as soon as
// the answer is complete, sorts every simulator fault into its outcome, and
// reads the answer's length from the answer's own first bytes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "modbus/Codec.h"
#include "modbus/MasterExchange.h"
#include "serial/HartDll.h"
#include "serial/SerialPort.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/SharedSim.h"
#include "tests/support/SimProcess.h"

namespace {

using Modbus::Outcome;
using TestSupport::FakeToolkit;
using TestSupport::SimProcess;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const Bytes kReadRequest = {0x01, 0x03, 0x00, 0x02, 0x00, 0x03, 0xA4, 0x0B};

class MasterExchangeTest : public TestSupport::SharedSimTest {
  protected:
    // Tests here leave their fault set, so the simulator's fault, value and registers are put back
    // before each one. The port is opened last, once the simulator is ready.
    void SetUp() override {
        SharedSimTest::SetUp();
        // A failed ASSERT returns only from the function it stands in, so a failure in the base
        // SetUp must be asked for here, or the lines below would use a simulator that may not have
        // started.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitUntilIdle());
        sim->Set("fault", "none");
        sim->Set("fault_every", "1");
        sim->Set("value", "fixed:12345");
        sim->Set("reg.2", "5");
        sim->Set("reg.3", "2");
        HartDll::ResetForTests();
        ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(sim->comNumber()), "9600,n,8,1"));
    }
    void TearDown() override { HartDll::CloseComm(); }

    static Modbus::ExchangeReport Run(const Bytes& request, std::int32_t totalMs = 1000) {
        return Modbus::Exchange(request, Modbus::ExchangeTimeouts{totalMs, 50});
    }

    FakeToolkit toolkit;
};

TEST_F(MasterExchangeTest, ReadEndsWithTheAnswersLastByte) {
    const auto report = Run(kReadRequest);
    ASSERT_EQ(report.outcome, Outcome::Answered) << Modbus::Describe(report);
    // The three registers are those prepared in SetUp: 5, 2 and 12345, which is 0x3039. The length
    // is 3 leading bytes, 6 data bytes and 2 of CRC, 11 in all.
    EXPECT_EQ(report.answer,
              (Bytes{0x01, 0x03, 0x06, 0x00, 0x05, 0x00, 0x02, 0x30, 0x39, 0x98, 0xA7}));
    EXPECT_EQ(report.expectedLength, 11u);
    EXPECT_GE(report.firstByte.count(), 0);
    EXPECT_GE(report.lastByte, report.firstByte);
}

TEST_F(MasterExchangeTest, WritesAndTheirEchoes) {
    Bytes frame(Modbus::kWriteBufferSize);
    const auto length = Modbus::BuildWriteRegisterRequest(frame, 1, 5, -200);
    frame.resize(static_cast<std::size_t>(length));
    const auto report = Run(frame);
    ASSERT_EQ(report.outcome, Outcome::Answered) << Modbus::Describe(report);
    // A single register write is answered by an echo, so the answer must match the request byte
    // for byte; the register read from the simulator then shows that the negative value survived.
    EXPECT_EQ(report.answer, frame);
    EXPECT_EQ(sim->Register(5), -200);
}

// The name becomes the test's suffix, so it must be unique and hold letters, digits or underscores
// only. exceptionCode stays 0 unless the device answered with an exception.
struct FaultCase {
    const char* name;
    const char* fault;
    Outcome outcome;
    std::uint8_t exceptionCode;
    const char* description;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class MasterExchangeFaultTest : public MasterExchangeTest,
                                public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MasterExchangeFaultTest, OutcomeNamesTheFault) {
    const FaultCase& c = GetParam();
    sim->Set("fault", c.fault);
    // 400 ms keeps the silent cases short and must stay below the 700 ms of the late:700 case,
    // which would otherwise be answered in time.
    const auto report = Run(kReadRequest, 400);
    EXPECT_EQ(report.outcome, c.outcome) << Modbus::Describe(report);
    EXPECT_EQ(report.exceptionCode, c.exceptionCode);
    EXPECT_EQ(Modbus::Describe(report), c.description);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MasterExchangeFaultTest,
    ::testing::Values(FaultCase{"Silent", "silent", Outcome::NoAnswer, 0, "no answer"},
                      FaultCase{"LateBeyondTheTotal", "late:700", Outcome::NoAnswer, 0,
                                "no answer"},
                      FaultCase{"BadCrc", "bad-crc", Outcome::BadCrc, 0, "answer with a wrong CRC"},
                      FaultCase{"OtherSlave", "other-slave", Outcome::OtherSlave, 0,
                                "answer from another slave (address 2)"},
                      FaultCase{"Exception", "exception:2", Outcome::Exception, 2,
                                "Modbus exception 2 (illegal data address)"},
                      FaultCase{"UnknownException", "exception:9", Outcome::Exception, 9,
                                "Modbus exception 9 (unknown exception)"},
                      FaultCase{"Truncated", "truncated", Outcome::ShortAnswer, 0,
                                "short answer: 8 of 11 bytes"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(MasterExchangeTest, LateAnswerWithinTheTotalIsTaken) {
    sim->Set("fault", "late:150");
    const auto report = Run(kReadRequest, 1000);
    ASSERT_EQ(report.outcome, Outcome::Answered) << Modbus::Describe(report);
    EXPECT_GE(report.firstByte, 150ms);
}

TEST_F(MasterExchangeTest, NoiseBeforeTheAnswerIsNoAnswer) {
    sim->Set("fault", "noise");
    const auto report = Run(kReadRequest, 400);
    // The outcome itself is left open; what counts is that the exchange fails and still hands back
    // the bytes it received.
    EXPECT_FALSE(report.ok()) << Modbus::Describe(report);
    EXPECT_FALSE(report.answer.empty());
}

TEST_F(MasterExchangeTest, ALateAnswerOfTheLastExchangeIsNotThisOnesAnswer) {
    sim->Set("fault", "late:300");
    // The wait ends at about 100 ms, the answer comes at about 300 ms, and the 400 ms sleep below
    // covers the rest.
    EXPECT_EQ(Run(kReadRequest, 100).outcome, Outcome::NoAnswer);
    sim->Set("fault", "none");
    // The late answer arrives while nobody waits; the next exchange purges it.
    std::this_thread::sleep_for(400ms);
    Bytes frame(Modbus::kReadBufferSize);
    // Two registers instead of three give 3 + 4 + 2 = 9 bytes, so the stale 11-byte answer cannot
    // pass for this one.
    frame.resize(static_cast<std::size_t>(Modbus::BuildReadRequest(frame, 1, 0, 2)));
    const auto report = Run(frame);
    ASSERT_EQ(report.outcome, Outcome::Answered) << Modbus::Describe(report);
    EXPECT_EQ(report.answer.size(), 9u);
}

TEST_F(MasterExchangeTest, RequestTheCodecDoesNotBuildGetsItsExceptionRead) {
    // Function 4 is none the codec builds and none the device supports; it
    // answers exception 1, and the exception flag tells the answer's length.
    Bytes frame = {0x01, 0x04, 0x00, 0x00, 0x00, 0x01};
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    // The CRC covers the six bytes present now, so it is computed before either of its own bytes
    // is appended; Modbus RTU sends the low byte first.
    Modbus::Crc16(frame, static_cast<std::int16_t>(frame.size()), lo, hi);
    frame.push_back(lo);
    frame.push_back(hi);
    const auto report = Run(frame);
    EXPECT_EQ(report.outcome, Outcome::Exception) << Modbus::Describe(report);
    EXPECT_EQ(report.exceptionCode, 1);
    // Address, function with its top bit set, exception code and two CRC bytes.
    EXPECT_EQ(report.answer.size(), 5u);
}

TEST_F(MasterExchangeTest, BroadcastIsSentAndNotWaitedFor) {
    Bytes frame(Modbus::kWriteBufferSize);
    // Address 0 is the Modbus broadcast: no device answers it, so waiting would only end in a
    // time-out.
    frame.resize(static_cast<std::size_t>(Modbus::BuildWriteRegisterRequest(frame, 0, 5, 77)));
    const auto report = Run(frame);
    EXPECT_EQ(report.outcome, Outcome::Sent);
    EXPECT_TRUE(report.answer.empty());
}

TEST_F(MasterExchangeTest, ClosedPortSendsNothing) {
    HartDll::CloseComm();
    const auto report = Run(kReadRequest);
    EXPECT_EQ(report.outcome, Outcome::PortClosed);
    EXPECT_EQ(Modbus::Describe(report), "the port is closed or the device went away");
}

TEST(MasterExchangeGoneTest, DeviceThatGoesAwayIsPortClosed) {
    // This test stops the simulator, so it starts its own instead of using the shared one. The 500
    // ms delay keeps the exchange waiting when the stop comes at 100 ms.
    SimProcess own(TestSupport::SimOptions{9, 1, {"--fault", "late:500"}});
    ASSERT_TRUE(own.ok()) << own.error();
    if (own.attached()) GTEST_SKIP() << "a shared simulator cannot be stopped";
    FakeToolkit toolkit;
    HartDll::ResetForTests();
    ASSERT_TRUE(HartDll::OpenComm(9, "9600,n,8,1"));
    std::thread pull([&own] {
        std::this_thread::sleep_for(100ms);
        own.Stop();
    });
    const auto report = Modbus::Exchange(kReadRequest, Modbus::ExchangeTimeouts{2000, 50});
    // Joined before own and the thread object go out of scope: the thread uses own, and destroying
    // a joinable std::thread ends the program.
    pull.join();
    HartDll::CloseComm();
    EXPECT_EQ(report.outcome, Outcome::PortClosed) << Modbus::Describe(report);
}

TEST(AnswerLengthTest, FromTheAnswersFirstBytes) {
    struct Case {
        Bytes prefix;
        std::size_t length;
    };
    // 0 means more bytes are needed. A register read needs its third byte, the byte count: 6 gives
    // 3 + 6 + 2 = 11, 0 gives 5. A function with the top bit set is an exception of 5 bytes, known
    // from two bytes on. kLengthUnknown marks a function whose length cannot be told.
    const Case cases[] = {
        {{0x01}, 0},
        {{0x01, 0x03}, 0},
        {{0x01, 0x03, 0x06}, 11},
        {{0x01, 0x04, 0x00}, 5},
        {{0x01, 0x06}, 8},
        {{0x01, 0x10}, 8},
        {{0x01, 0x83}, 5},
        {{0x01, 0x90, 0x02}, 5},
        {{0x01, 0x16}, 10},
        {{0x01, 0x2B}, Modbus::kLengthUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Modbus::AnswerLength(c.prefix), c.length) << c.prefix.size();
}

TEST(InterCharTimeoutTest, FloorAndSlowLines) {
    EXPECT_EQ(Modbus::InterCharTimeoutMs(115200), 50);
    EXPECT_EQ(Modbus::InterCharTimeoutMs(9600), 50);
    // 50 ms is the floor, which still applies at 9600 baud; at 300 baud the characters are slow
    // enough to raise the limit.
    EXPECT_EQ(Modbus::InterCharTimeoutMs(300), 147);
}

TEST(OutcomeNameTest, StableNamesForScripts) {
    EXPECT_EQ(Modbus::OutcomeName(Outcome::NoAnswer), "no-answer");
    EXPECT_EQ(Modbus::OutcomeName(Outcome::ShortAnswer), "short-answer");
    EXPECT_EQ(Modbus::ExceptionName(4), "server device failure");
}

}  // namespace
