// Exchanges with the simulated transmitter on a virtual serial port: the
// register operations, the traffic log, the response check and the guard
// against overlapping exchanges.
#include "modbus/Transaction.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "modbus/SysData.h"
#include "serial/HartDll.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/SharedSim.h"
#include "tests/support/SimProcess.h"

namespace {

using HartDll::TransactStatus;
using TestSupport::FakeToolkit;
using TestSupport::SimProcess;

// Fixture for the exchange tests: SetUp puts the simulator, the driver and the log into one known
// state and opens the port, a test then runs exchanges through mSysData, and TearDown closes the
// port. Results are checked from both ends: ok, the log and the last status on the caller's side,
// registers and counters on the simulator's.
class TransactionTest : public TestSupport::SharedSimTest {
  protected:
    void SetUp() override {
        SharedSimTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // test the lines below would go on to use sim.
        if (HasFatalFailure()) return;
        // TearDown does no more than close the port, so a fault set by an earlier test on the same
        // simulator has to be cleared here.
        sim->Set("fault", "none");
        // This value is read back as register 4, so a read of three registers from 2 gives 5, 2,
        // 12345.
        sim->Set("value", "fixed:12345");
        sim->Set("reg.2", "5");
        sim->Set("reg.3", "2");
        HartDll::ResetForTests();
        mSysData::ResetForTests();
        ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(sim->comNumber()), "9600,n,8,1"));
        // Cleared last, so that the tests count only messages shown by their own exchanges.
        toolkit.messages.clear();
    }
    void TearDown() override { HartDll::CloseComm(); }

    // Each byte is logged as two hex digits and two spaces, four characters in all: an 8-byte
    // request gives 32 characters.
    static std::string Traffic(bool request) {
        std::string tx, rx;
        mSysData::FormatTraffic(tx, rx);
        return request ? tx : rx;
    }

    FakeToolkit toolkit;  // real clock: the simulator lives in real time
};

TEST_F(TransactionTest, ReadDecodesTheTransmitterRegistersAndLogsBothFrames) {
    std::array<std::int16_t, 3> block{};
    bool ok = false;
    mSysData::ReadRegisters(1, 2, 3, block, ok);

    ASSERT_TRUE(ok);
    EXPECT_EQ(block, (std::array<std::int16_t, 3>{5, 2, 12345}));
    EXPECT_EQ(Traffic(true), "01  03  00  02  00  03  A4  0B  ");
    // 01 03 06, then 5, 2, 12345 (0x3039), then the CRC: 11 bytes.
    EXPECT_EQ(Traffic(false).substr(0, 36), "01  03  06  00  05  00  02  30  39  ");
    EXPECT_EQ(Traffic(false).size(), 44u);
    EXPECT_TRUE(toolkit.messages.empty());
}

TEST_F(TransactionTest, WritesChangeTheTransmitterRegisters) {
    bool ok = false;
    mSysData::WriteRegister(1, 5, -200, ok);
    ASSERT_TRUE(ok);
    // Registers carry 16-bit two's complement: -200 travels as FF 38 and must come back signed.
    EXPECT_EQ(sim->Register(5), -200);
    // The answer to a single write echoes the request.
    EXPECT_EQ(Traffic(true), "01  06  00  05  FF  38  D9  E9  ");
    EXPECT_EQ(Traffic(false), Traffic(true));

    const std::array<std::int16_t, 2> range{-100, 2500};
    mSysData::WriteRegisters(1, 5, 2, range, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(sim->Register(5), -100);
    EXPECT_EQ(sim->Register(6), 2500);
    // Address, function, start (2), quantity (2), byte count, two registers (4) and CRC (2) make
    // 13 bytes. The answer carries no values, hence 8.
    EXPECT_EQ(mSysData::TxLog().size(), 13u);
    EXPECT_EQ(mSysData::RxLog().size(), 8u);
}

TEST_F(TransactionTest, LargestReadAndWriteFillTheirBuffers) {
    std::vector<std::int16_t> block(48);
    bool ok = false;
    mSysData::ReadRegisters(1, 0, 48, block, ok);
    ASSERT_TRUE(ok);
    // 3 header bytes + 48 * 2 data bytes + 2 CRC bytes = 101, logged as 101 * 4 = 404 characters.
    EXPECT_EQ(mSysData::RxLog().size(), 101u);
    EXPECT_EQ(Traffic(false).size(), 404u);

    const std::vector<std::int16_t> values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    mSysData::WriteRegisters(1, 20, 12, values, ok);
    ASSERT_TRUE(ok);
    // 7 bytes before the data + 12 * 2 + 2 CRC bytes = 33. The twelfth value lands in register 20
    // + 11 = 31.
    EXPECT_EQ(mSysData::TxLog().size(), 33u);
    EXPECT_EQ(sim->Register(31), 12);
}

TEST_F(TransactionTest, LogIsEmptyBeforeTheFirstExchangeAndKeepsTheLastGoodOne) {
    EXPECT_EQ(Traffic(true), "");
    EXPECT_EQ(Traffic(false), "");

    std::array<std::int16_t, 3> block{};
    bool ok = false;
    mSysData::ReadRegisters(1, 2, 3, block, ok);
    ASSERT_TRUE(ok);
    const std::string request = Traffic(true);
    const std::string response = Traffic(false);

    sim->Set("fault", "silent");
    // ok is still true from the read above, so the failed write has to clear it itself.
    mSysData::WriteRegister(1, 5, 300, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Traffic(true), request);
    EXPECT_EQ(Traffic(false), response);
}

// Every kind of bad answer fails the exchange like a missing one: no message,
// the caller's block and the log keep what they had.
struct FaultCase {
    // Serves three times: as the simulator's setting, as the printed parameter and, with its
    // punctuation replaced, as the test name.
    const char* fault;
    TransactStatus result;
    // googletest finds this overload through the argument's type and prints the fault's name
    // instead of the raw bytes of the struct.
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }
};

class TransactionFaultTest : public TransactionTest,
                             public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TransactionFaultTest, BadAnswerFailsTheExchangeQuietly) {
    sim->Set("fault", GetParam().fault);
    // The sevens differ from the 5, 2, 12345 of a good answer, so even a partial copy into the
    // block would show.
    std::array<std::int16_t, 3> block{7, 7, 7};
    bool ok = true;
    mSysData::ReadRegisters(1, 2, 3, block, ok);

    EXPECT_FALSE(ok);
    EXPECT_EQ(HartDll::LastTransactStatus(), GetParam().result);
    EXPECT_EQ(block, (std::array<std::int16_t, 3>{7, 7, 7}));
    EXPECT_TRUE(mSysData::TxLog().empty());
    EXPECT_TRUE(toolkit.messages.empty());
}

// An answer cut short ends like silence, as NoAnswer; the faults expected as BadAnswer do deliver
// something, which the check then rejects.
INSTANTIATE_TEST_SUITE_P(Faults, TransactionFaultTest,
                         ::testing::Values(FaultCase{"silent", TransactStatus::NoAnswer},
                                           FaultCase{"truncated", TransactStatus::NoAnswer},
                                           FaultCase{"bad-crc", TransactStatus::BadAnswer},
                                           FaultCase{"other-slave", TransactStatus::BadAnswer},
                                           FaultCase{"noise", TransactStatus::BadAnswer},
                                           FaultCase{"exception:2", TransactStatus::BadAnswer}),
                         [](const auto& testInfo) {
                             std::string name = testInfo.param.fault;
                             for (char& c : name) {
                                 // googletest accepts only letters, digits and underscores in
                                 // these names: "exception:2" becomes "exception_2".
                                 if (c == '-' || c == ':') c = '_';
                             }
                             return name;
                         });

TEST_F(TransactionTest, ExceptionAnswerIsRecognisedWithItsCode) {
    sim->Set("fault", "exception:2");
    std::array<std::int16_t, 1> block{};
    bool ok = true;
    mSysData::ReadRegisters(1, 4, 1, block, ok);
    EXPECT_FALSE(ok);
    // The transact status is BadAnswer for an exception and for a bad CRC alike; the response
    // check tells them apart and holds the code.
    EXPECT_EQ(HartDll::LastResponseCheck().status, Modbus::ResponseStatus::Exception);
    EXPECT_EQ(HartDll::LastResponseCheck().exceptionCode, 2);
}

TEST_F(TransactionTest, AnswerArrivingAfterTheFixedWaitStillCounts) {
    sim->Set("fault", "late:600");
    std::array<std::int16_t, 3> block{};
    bool ok = false;
    mSysData::ReadRegisters(1, 2, 3, block, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(block[2], 12345);
}

TEST_F(TransactionTest, BroadcastIsObeyedButNeverAnsweredNorLogged) {
    bool ok = true;
    const std::array<std::int16_t, 2> range{11, 22};
    // Address 0 is the Modbus broadcast, which slaves carry out without replying. So ok == false
    // does not mean that nothing was written: registers 5 and 6 do change.
    mSysData::WriteRegisters(0, 5, 2, range, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(HartDll::LastTransactStatus(), TransactStatus::NoAnswer);
    EXPECT_TRUE(mSysData::TxLog().empty());
    EXPECT_EQ(sim->Register(5), 11);
    EXPECT_EQ(sim->Register(6), 22);
}

TEST_F(TransactionTest, ClosedPortShowsItsMessageAndSendsNothing) {
    HartDll::CloseComm();
    // Compared as a difference, since the counter need not start at zero for this test.
    const auto before = sim->Counter("requests");
    std::array<std::int16_t, 3> block{};
    bool ok = true;
    mSysData::ReadRegisters(1, 2, 3, block, ok);

    EXPECT_FALSE(ok);
    // Fatal, because messages[0] below needs an element.
    ASSERT_EQ(toolkit.messages.size(), 1u);
    EXPECT_EQ(toolkit.messages[0],
              (TestSupport::Message{"当前串口已经关闭，请重新轮询仪表", 16, "错误"}));
    EXPECT_EQ(sim->Counter("requests"), before);
}

TEST_F(TransactionTest, NestedExchangeDuringTheWaitLeavesTheOuterOneIntact) {
    bool innerOk = true;
    TransactStatus innerResult = TransactStatus::Ok;
    bool nested = false;
    toolkit.onEvents = [&] {
        if (nested) return;
        // Set before the inner read, so that further calls of the handler, even from within that
        // read, return at once.
        nested = true;  // a handler running inside the outer exchange's wait
        std::array<std::int16_t, 1> inner{};
        mSysData::ReadRegisters(1, 4, 1, inner, innerOk);
        // Taken straight away, before the outer exchange records its own status.
        innerResult = HartDll::LastTransactStatus();
    };
    std::array<std::int16_t, 3> block{};
    bool ok = false;
    mSysData::ReadRegisters(1, 2, 3, block, ok);
    // toolkit outlives this body, while the handler refers to its local variables, so it is
    // removed before they go.
    toolkit.onEvents = nullptr;

    ASSERT_TRUE(nested);
    EXPECT_FALSE(innerOk);
    EXPECT_EQ(innerResult, TransactStatus::Busy);
    EXPECT_TRUE(ok);
    EXPECT_EQ(block[2], 12345);
    EXPECT_EQ(sim->Counter("overlaps"), 0);
    EXPECT_EQ(mSysData::TxLog().size(), 8u);
}

TEST_F(TransactionTest, PortClosedDuringTheWaitIsNotReadAgain) {
    // The port is open when the exchange starts, so this ends as ConnectionChanged and without the
    // message that a port closed beforehand brings.
    toolkit.onEvents = [] { HartDll::CloseComm(); };
    std::array<std::int16_t, 3> block{};
    bool ok = true;
    mSysData::ReadRegisters(1, 2, 3, block, ok);
    toolkit.onEvents = nullptr;

    EXPECT_FALSE(ok);
    EXPECT_EQ(HartDll::LastTransactStatus(), TransactStatus::ConnectionChanged);
    EXPECT_TRUE(toolkit.messages.empty());
}

TEST_F(TransactionTest, OutOfRangeArgumentsSendNothing) {
    const auto before = sim->Counter("requests");
    // Room for 49 registers, so the second read is refused for its count and not for a short
    // block: its answer would need 3 + 98 + 2 = 103 bytes.
    std::array<std::int16_t, 49> block{};
    bool ok = true;
    mSysData::ReadRegisters(-1, 2, 3, block, ok);  // no address chosen
    EXPECT_FALSE(ok);
    mSysData::ReadRegisters(1, 0, 49, block, ok);  // beyond the 101-byte answer buffer
    EXPECT_FALSE(ok);
    mSysData::ReadRegisters(1, 0, 4, std::span(block).first(3), ok);  // block too small
    EXPECT_FALSE(ok);
    EXPECT_EQ(sim->Counter("requests"), before);
    EXPECT_TRUE(toolkit.messages.empty());
}

}  // namespace
