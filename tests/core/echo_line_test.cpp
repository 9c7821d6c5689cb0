// Exchanges over the lines the simulator plays: one that echoes each request
// (a two-wire adapter without echo suppression) under each echo mode, over
// the master's exchange and the window's, and lines that deliver late, in
// chunks, lose a byte or carry noise between frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "modbus/Codec.h"
#include "modbus/MasterExchange.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "modbus/Transaction.h"
#include "serial/HartDll.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/SharedSim.h"
#include "tests/support/SimProcess.h"

namespace {

using Modbus::Outcome;
using SerialPort::EchoMode;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Read registers 2..4 of slave 1, and the transmitter's answer (5, 2, 12345).
const Bytes kReadRequest = {0x01, 0x03, 0x00, 0x02, 0x00, 0x03, 0xA4, 0x0B};
const Bytes kAnswer = {0x01, 0x03, 0x06, 0x00, 0x05, 0x00, 0x02, 0x30, 0x39, 0x98, 0xA7};

constexpr const char* kLineKeys[] = {"line_echo", "line_latency", "line_turnaround",
                                     "line_lose", "line_noise",   "line_drop_every"};

class EchoLineTest : public TestSupport::SharedSimTest {
  protected:
    void SetUp() override {
        SharedSimTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitUntilIdle());
        for (const char* key : kLineKeys) sim->Set(key, "0");
        sim->Set("fault", "none");
        sim->Set("value", "fixed:12345");
        sim->Set("reg.2", "5");
        sim->Set("reg.3", "2");
        HartDll::ResetForTests();
        Modbus::WindowTraffic().Clear();
    }
    void TearDown() override {
        HartDll::ResetForTests();
        if (sim != nullptr && sim->ok())
            for (const char* key : kLineKeys) sim->Set(key, "0");
    }

    void Open(EchoMode mode) {
        HartDll::SetEchoSetting(mode);
        ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(sim->comNumber()), "9600,n,8,1"));
    }

    static Modbus::ExchangeReport Run(const Bytes& request, std::int32_t totalMs = 1000) {
        return Modbus::Exchange(request, Modbus::ExchangeTimeouts{totalMs, 50});
    }

    // The window's exchange: its history record.
    static Modbus::TrafficEntry Transact(const Bytes& request, std::int32_t expected) {
        std::array<std::uint8_t, Modbus::kMaxFrameLength> response{};
        (void)HartDll::Transact(static_cast<std::int32_t>(request.size()), request, expected,
                                response);
        const Modbus::TrafficEntry* last = Modbus::WindowTraffic().Last();
        return last != nullptr ? *last : Modbus::TrafficEntry{};
    }

    TestSupport::FakeToolkit toolkit;
};

struct EchoCase {
    const char* name;
    bool lineEchoes;
    EchoMode mode;
    Outcome outcome;
    bool echoRead;  // the request's echo was read ahead of the answer
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class EchoModeTest : public EchoLineTest, public ::testing::WithParamInterface<EchoCase> {};

const EchoCase kEchoCases[] = {
    {"EchoingLineOn", true, EchoMode::On, Outcome::Answered, true},
    {"EchoingLineAuto", true, EchoMode::Auto, Outcome::Answered, true},
    {"EchoingLineOff", true, EchoMode::Off, Outcome::Echoed, false},
    {"QuietLineOn", false, EchoMode::On, Outcome::BadEcho, false},
    {"QuietLineAuto", false, EchoMode::Auto, Outcome::Answered, false},
    {"QuietLineOff", false, EchoMode::Off, Outcome::Answered, false},
};

TEST_P(EchoModeTest, MasterExchange) {
    const EchoCase& c = GetParam();
    sim->Set("line_echo", c.lineEchoes ? "1" : "0");
    Open(c.mode);
    const auto report = Run(kReadRequest, 400);
    ASSERT_EQ(report.outcome, c.outcome) << Modbus::Describe(report);
    if (c.echoRead) {
        EXPECT_EQ(report.echo, kReadRequest);
    }
    if (c.outcome == Outcome::Answered) {
        EXPECT_EQ(report.answer, kAnswer);
    }
    // Auto said so in the one exchange that found the echo.
    EXPECT_EQ(report.echoFound, c.echoRead && c.mode == EchoMode::Auto);
}

TEST_P(EchoModeTest, WindowExchange) {
    const EchoCase& c = GetParam();
    sim->Set("line_echo", c.lineEchoes ? "1" : "0");
    Open(c.mode);
    const Modbus::TrafficEntry record = Transact(kReadRequest, 11);
    ASSERT_EQ(record.cause, c.outcome) << Modbus::CauseText(record);
    if (c.echoRead) {
        EXPECT_EQ(record.echo, kReadRequest);
    }
    if (c.outcome == Outcome::Answered) {
        EXPECT_EQ(record.response, kAnswer);
    }
    EXPECT_EQ(record.echoFound, c.echoRead && c.mode == EchoMode::Auto);
    EXPECT_EQ(HartDll::LastTransactStatus() == HartDll::TransactStatus::Ok,
              c.outcome == Outcome::Answered);
}

INSTANTIATE_TEST_SUITE_P(Modes, EchoModeTest, ::testing::ValuesIn(kEchoCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(EchoLineTest, AutoFindsTheEchoOnceAndExpectsItUntilTheConnectionCloses) {
    sim->Set("line_echo", "1");
    Open(EchoMode::Auto);
    EXPECT_TRUE(Transact(kReadRequest, 11).echoFound);
    EXPECT_TRUE(HartDll::WindowEchoSeen());
    // A write, whose answer is the request itself, reads the echo first once it is known.
    Bytes write(Modbus::kWriteBufferSize);
    write.resize(static_cast<std::size_t>(Modbus::BuildWriteRegisterRequest(write, 1, 5, -200)));
    const Modbus::TrafficEntry written = Transact(write, 8);
    EXPECT_EQ(written.cause, Outcome::Answered) << Modbus::CauseText(written);
    EXPECT_EQ(written.echo, write);
    EXPECT_FALSE(written.echoFound);
    EXPECT_EQ(sim->Register(5), -200);
    // Known now: an echo that stops coming is a missing echo, no longer an answer.
    sim->Set("line_echo", "0");
    EXPECT_EQ(Run(kReadRequest, 300).outcome, Outcome::BadEcho);
    // A new connection finds out again.
    HartDll::CloseComm();
    Open(EchoMode::Auto);
    EXPECT_FALSE(HartDll::WindowEchoSeen());
    EXPECT_EQ(Run(kReadRequest, 300).outcome, Outcome::Answered);
}

TEST_F(EchoLineTest, TheHistorySaysWhenAutoFoundTheEcho) {
    sim->Set("line_echo", "1");
    Open(EchoMode::Auto);
    const Modbus::TrafficEntry found = Transact(kReadRequest, 11);
    EXPECT_EQ(Modbus::CauseText(found), "正常应答（检测到回波，此连接已开启回波消除）");
    EXPECT_EQ(Modbus::CauseText(Transact(kReadRequest, 11)), "正常应答");
}

// The lines of a USB adapter and a slow or lossy line, with the echo and without.
struct LineCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> line;
    int quantity;  // registers read from 0
    std::int32_t totalMs;
    Outcome outcome;
    std::chrono::milliseconds firstByteAtLeast;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineModeTest : public EchoLineTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineModeTest, OutcomeOfTheExchange) {
    const LineCase& c = GetParam();
    for (const auto& [key, value] : c.line) sim->Set(key, value);
    const bool echo = std::any_of(c.line.begin(), c.line.end(), [](const auto& entry) {
        return std::string(entry.first) == "line_echo";
    });
    Open(echo ? EchoMode::On : EchoMode::Off);
    Bytes request(Modbus::kReadBufferSize);
    request.resize(static_cast<std::size_t>(Modbus::BuildReadRequest(request, 1, 0, c.quantity)));
    const auto report = Run(request, c.totalMs);
    EXPECT_EQ(report.outcome, c.outcome) << Modbus::Describe(report);
    if (c.outcome == Outcome::Answered) {
        EXPECT_EQ(report.answer.size(), 5u + 2u * static_cast<std::size_t>(c.quantity));
        EXPECT_GE(report.firstByte, c.firstByteAtLeast);
    }
    // Whatever the line left behind, the next exchange on a good line is clean.
    for (const char* key : kLineKeys)
        if (std::string(key) != "line_echo") sim->Set(key, "0");
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(Run(request).outcome, Outcome::Answered);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineModeTest,
    ::testing::Values(
        // A 16 ms latency timer (the longest of real adapters) delivers a long
        // answer in chunks 16 ms apart, well within the 50 ms between bytes.
        LineCase{
            "Latency16LongAnswer", {{"line_latency", "16"}}, 30, 1000, Outcome::Answered, 16ms},
        LineCase{"Latency16WithEcho",
                 {{"line_echo", "1"}, {"line_latency", "16"}},
                 2,
                 1000,
                 Outcome::Answered,
                 0ms},
        // A timer longer than the inter-character time-out breaks such an answer.
        LineCase{
            "Latency150LongAnswer", {{"line_latency", "150"}}, 30, 1000, Outcome::ShortAnswer, 0ms},
        LineCase{"SlowTurnaround", {{"line_turnaround", "120"}}, 2, 1000, Outcome::Answered, 120ms},
        LineCase{"SlowTurnaroundPastTheTotal",
                 {{"line_turnaround", "300"}},
                 2,
                 200,
                 Outcome::NoAnswer,
                 0ms},
        LineCase{"LostByte", {{"line_lose", "1"}}, 2, 400, Outcome::ShortAnswer, 0ms},
        LineCase{"LostByteWithEcho",
                 {{"line_echo", "1"}, {"line_lose", "1"}},
                 2,
                 400,
                 Outcome::ShortAnswer,
                 0ms},
        LineCase{"NoiseBetweenFrames", {{"line_noise", "5"}}, 2, 1000, Outcome::Answered, 0ms}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(EchoLineTest, ALineThatDropsAByteNowAndThenFailsOnlyThoseExchanges) {
    sim->Set("line_drop_every", "3");
    Open(EchoMode::Off);
    std::vector<Outcome> outcomes;
    for (int i = 0; i < 6; ++i) {
        outcomes.push_back(Run(kReadRequest, 300).outcome);
        ASSERT_TRUE(WaitUntilIdle());
    }
    EXPECT_EQ(outcomes,
              (std::vector<Outcome>{Outcome::Answered, Outcome::Answered, Outcome::ShortAnswer,
                                    Outcome::Answered, Outcome::Answered, Outcome::ShortAnswer}));
}

}  // namespace
