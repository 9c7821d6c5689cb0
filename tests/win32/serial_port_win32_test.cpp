// The Windows serial driver: the line settings it forces, its result numbers
// with and without an open port, and real transfers with the simulated
// transmitter on the ports that RS485_TEST_WIN_COM (10 or more) and
// RS485_TEST_WIN_SHORT_COM (below 10) name; scripts/test-windows.sh maps both,
// under Wine, to one simulator's pseudo-terminal.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "serial/PortNames.h"
#include "serial/SerialPort.h"
#include "serial/SerialPortWin32.h"
#include "tests/support/Win32Probe.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace SerialPort;

// Read holding registers 2..4 of slave 1: the simulator answers with 11 bytes.
constexpr std::array<std::uint8_t, 8> kReadRequest{0x01, 0x03, 0x00, 0x02, 0x00, 0x03, 0xA4, 0x0B};
// One address byte, one function byte, one byte count, three registers of two bytes and a two-byte
// CRC: 1 + 1 + 1 + 6 + 2 = 11.
constexpr std::int32_t kAnswerLength = 11;
// Fills a buffer before a call, so that a byte still holding it afterwards was not written. The
// byte just past an answer is checked against it as well.
constexpr std::uint8_t kUntouched = 0xEE;

// Wine's ntdll exports wine_get_version and the one of Windows does not, so looking the name up is
// enough; nothing is called.
bool RunningUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A port number from the environment; 0 when the variable is not set.
int PortNumberFromEnvironment(const char* name) {
    char value[16] = {};
    // The call returns the length without the terminator when the value fits, but the size it
    // needs when it does not. A length of 16 or more therefore means that value[] holds no usable
    // text, and 0 is returned as for an unset variable.
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value) return 0;
    int number = 0;
    // Stops at the first character that is no digit: "12" gives 12, while "COM12" gives 0, which
    // the tests below take as no port.
    for (const char* c = value; *c >= '0' && *c <= '9'; ++c) number = number * 10 + (*c - '0');
    return number;
}

// Uses the steady clock, so a change of the system time during a test cannot falsify the limits
// checked against it. Parts of a millisecond are cut off.
long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// True for an empty buffer too, which the bad-transfer cases of size 0 rely on.
bool AllUntouched(const std::vector<std::uint8_t>& buffer) {
    for (const std::uint8_t b : buffer)
        if (b != kUntouched) return false;
    return true;
}

TEST(Win32ConfigurationText, KeepsTheShortComPrefixForEveryNumber) {
    EXPECT_EQ(Win32::ConfigurationText(9, "9600,n,8,1"), "COM9:9600,n,8,1");
    EXPECT_EQ(Win32::ConfigurationText(10, "9600,n,8,1"), "COM10:9600,n,8,1");
    EXPECT_EQ(Win32::ConfigurationText(12, "19200,e,8,1"), "COM12:19200,e,8,1");
}

// Numbers outside the range, here 0 and 31, give an empty text and not a made-up name.
TEST(Win32PortNames, EveryNumberInRangeStandsForItsDevice) {
    EXPECT_EQ(DevicePath(3), "COM3");
    EXPECT_EQ(DevicePath(12), "\\\\.\\COM12");
    EXPECT_EQ(DevicePath(0), "");
    EXPECT_EQ(DevicePath(31), "");
    // rfind with position 0 can match at the very start only, so this asks whether the description
    // begins with COM3; what follows the name is left open.
    EXPECT_EQ(DeviceDescription(3).rfind("COM3", 0), 0u);
    EXPECT_EQ(DeviceDescription(31), "");
}

// A DCB as a port might hand it over: every flag set, odd values everywhere.
DCB PortStateFullOfSurprises() {
    DCB dcb;
    // Setting every bit makes a flag or special character that ForceLineFields forgets show up as
    // a wrong value; a zeroed DCB would hide it.
    std::memset(&dcb, 0xFF, sizeof dcb);
    // The fill has overwritten the length as well, so it has to be set again before the structure
    // is used.
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = 4800;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    return dcb;
}

// One settings text and what the DCB must hold after parsing and forcing.
struct LineCase {
    const char* settings;
    DWORD baud;
    BYTE parity;
    // The expected words differ in one bit: 0x1083 - 0x1081 = 2, set in the cases with odd or even
    // parity and clear in those with none.
    std::uint32_t flagWord;
};

// gtest prints a failing parameter through this operator; without it the message would show the
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.settings; }

class Win32LineFields : public ::testing::TestWithParam<LineCase> {};

// Order matters: the text is parsed into the DCB first and the forced fields are laid over it, so
// whatever the parser left or set in those fields is overruled.
TEST_P(Win32LineFields, ParsedFrameWithTheForcedFlagsAndNoSpecialCharacters) {
    const LineCase& c = GetParam();
    DCB dcb = PortStateFullOfSurprises();
    // An ASSERT, because after a refused text the comparisons below would only report the
    // surprises put in beforehand.
    ASSERT_NE(::BuildCommDCBA(Win32::ConfigurationText(12, c.settings).c_str(), &dcb), 0);
    Win32::ForceLineFields(dcb);

    // 28 is the size of the Win32 DCB, which the API uses to recognise the structure.
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, c.baud);
    EXPECT_EQ(dcb.Parity, c.parity);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(Win32::FlagWord(dcb), c.flagWord);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(dcb.wReserved, 0);
    EXPECT_EQ(dcb.XonLim, 0);
    EXPECT_EQ(dcb.XoffLim, 0);
    EXPECT_EQ(dcb.XonChar, 0);
    EXPECT_EQ(dcb.XoffChar, 0);
    EXPECT_EQ(dcb.ErrorChar, 0);
    EXPECT_EQ(dcb.EofChar, 0);
    EXPECT_EQ(dcb.EvtChar, 0);
    // Both bytes still carry the 0xFF fill, which shows that forcing does not simply clear the
    // whole structure.
    EXPECT_EQ(dcb.wReserved1, 0xFFFF);  // left as it was
}

INSTANTIATE_TEST_SUITE_P(Settings, Win32LineFields,
                         ::testing::Values(LineCase{"9600,n,8,1", 9600, NOPARITY, 0x1081},
                                           LineCase{"19200,o,8,1", 19200, ODDPARITY, 0x1083},
                                           LineCase{"115200,e,8,1", 115200, EVENPARITY, 0x1083},
                                           LineCase{"1200,n,8,1", 1200, NOPARITY, 0x1081}));

// What the parser leaves (all of it for an empty settings string on Windows;
// Wine's parser resets the stop bits to one) is the frame the port runs with.
TEST(Win32LineFieldsEmpty, ForcingKeepsTheFrameThePortHad) {
    DCB dcb = PortStateFullOfSurprises();
    Win32::ForceLineFields(dcb);
    EXPECT_EQ(dcb.BaudRate, 4800u);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    // Even parity gives the same word as the o and e cases above, although no settings text was
    // parsed here.
    EXPECT_EQ(Win32::FlagWord(dcb), 0x1083u);
}

// The errors a transfer gets from a USB port that was pulled while open, and
// some that a port still there gives.
struct GoneCase {
    // Becomes part of the test's name through the lambda below, so it must be unique and made of
    // letters, digits or underscores.
    const char* name;
    DWORD error;
    bool gone;
};

std::ostream& operator<<(std::ostream& out, const GoneCase& c) { return out << c.name; }

class Win32DeviceGoneErrors : public ::testing::TestWithParam<GoneCase> {};

TEST_P(Win32DeviceGoneErrors, TellARemovedPortFromOtherFailures) {
    EXPECT_EQ(Win32::IsDeviceGoneError(GetParam().error), GetParam().gone);
}

// ERROR_IO_PENDING must stay on the false side: it is the normal result of an overlapped transfer
// that has just started, and counting it as a removed port would end working links.
INSTANTIATE_TEST_SUITE_P(
    Errors, Win32DeviceGoneErrors,
    ::testing::Values(GoneCase{"DeviceRemoved", ERROR_DEVICE_REMOVED, true},
                      GoneCase{"BadCommand", ERROR_BAD_COMMAND, true},
                      GoneCase{"GenFailure", ERROR_GEN_FAILURE, true},
                      GoneCase{"OperationAborted", ERROR_OPERATION_ABORTED, true},
                      GoneCase{"FileNotFound", ERROR_FILE_NOT_FOUND, true},
                      GoneCase{"AccessDenied", ERROR_ACCESS_DENIED, true},
                      GoneCase{"DeviceNotConnected", ERROR_DEVICE_NOT_CONNECTED, true},
                      GoneCase{"IoDevice", ERROR_IO_DEVICE, true},
                      GoneCase{"NotReady", ERROR_NOT_READY, true},
                      GoneCase{"BrokenPipe", ERROR_BROKEN_PIPE, true},
                      GoneCase{"IoPending", ERROR_IO_PENDING, false},
                      GoneCase{"Timeout", ERROR_TIMEOUT, false},
                      GoneCase{"InvalidParameter", ERROR_INVALID_PARAMETER, false},
                      GoneCase{"Success", ERROR_SUCCESS, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Shared by three situations that must look the same from outside: never opened, an open that
// failed, and closed again. The empty write gives kNotOpen here, whereas with an open port the
// same arguments give kFault (see Win32BadTransfer).
void ExpectEveryOperationButOpenSaysNotOpen() {
    std::vector<std::uint8_t> buffer(8, kUntouched);
    EXPECT_FALSE(IsOpen());
    EXPECT_FALSE(DeviceGone());
    EXPECT_EQ(ClosePort(), kNotOpen);
    EXPECT_EQ(PurgeRx(), kNotOpen);
    EXPECT_EQ(PurgeTx(), kNotOpen);
    EXPECT_EQ(WritePort(buffer, 8), kNotOpen);
    EXPECT_EQ(ReadPort(buffer, 8, 100), kNotOpen);
    EXPECT_EQ(WritePort({}, 0), kNotOpen);  // the open check comes first
    EXPECT_TRUE(AllUntouched(buffer));
}

TEST(Win32NoPort, EveryOperationButOpenReturnsOne) { ExpectEveryOperationButOpenSaysNotOpen(); }

// A failed open must leave no half-open state behind, hence the full check after each number. The
// test counts on the machine having no COM29.
TEST(Win32NoPort, MissingPortCannotBeOpened) {
    for (const std::int32_t number : {29, 0, -3}) {
        // Adds the port number to failures reported from inside the helper, which would otherwise
        // look alike for all three numbers.
        SCOPED_TRACE(number);
        EXPECT_EQ(OpenPort(number, "9600,n,8,1", 1024, 512), kFault);
        ExpectEveryOperationButOpenSaysNotOpen();
    }
}

// Sends the read request and reads its whole answer.
void ExpectOneGoodExchange() {
    // Much larger than the answer, so there is room to see a write past its end. A failed ASSERT
    // in here leaves this helper only; the calling test goes on.
    std::vector<std::uint8_t> answer(101, kUntouched);
    ASSERT_EQ(WritePort(kReadRequest, 8), 8);
    ASSERT_EQ(ReadPort(answer, kAnswerLength, 3000), kAnswerLength);
    EXPECT_EQ(answer[0], 0x01);
    EXPECT_EQ(answer[1], 0x03);
    // The byte count: three registers of two bytes.
    EXPECT_EQ(answer[2], 0x06);
    // Index 11 is the first byte after the answer; it must still hold the fill.
    EXPECT_EQ(answer[kAnswerLength], kUntouched);
}

// The test port from 10 up opens as \\.\COM<n>; this one, below 10, under
// the plain name COM<n>.
TEST(Win32ShortName, PortBelowTenOpensUnderItsPlainName) {
    const int port = PortNumberFromEnvironment("RS485_TEST_WIN_SHORT_COM");
    if (port <= 0)
        GTEST_SKIP() << "RS485_TEST_WIN_SHORT_COM is not set (scripts/test-windows.sh sets it)";
    // From 10 up the device would open under the prefixed name, and the test would pass without
    // having tried the plain one.
    ASSERT_LE(port, 9);
    ASSERT_EQ(OpenPort(port, "9600,n,8,1", 1024, 512), kDone) << WindowsDeviceName(port);
    ExpectOneGoodExchange();
    EXPECT_EQ(ClosePort(), kDone);
}

// Opens the test port with the link's settings; skips without one.
class Win32PortTest : public ::testing::Test {
  protected:
    // After a skip or a failed ASSERT in here gtest leaves out the test body but still calls
    // TearDown.
    void SetUp() override {
        port = PortNumberFromEnvironment("RS485_TEST_WIN_COM");
        if (port <= 0)
            GTEST_SKIP()
                << "no test port: RS485_TEST_WIN_COM is not set (scripts/test-windows.sh sets it)";
        ASSERT_EQ(OpenPort(port, "9600,n,8,1", 1024, 512), kDone) << WindowsDeviceName(port);
    }
    void TearDown() override {
        // The open port is state shared by the whole program, not a member of the fixture. Left
        // open, it would make the OpenPort of the next test fail; the check is needed because many
        // tests close it themselves or never got it open.
        if (IsOpen()) (void)ClosePort();
    }

    // Kept for the tests that close the port and open it again.
    int port = 0;
};

TEST_F(Win32PortTest, ClosesOnceThenSaysNotOpen) {
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(ClosePort(), kDone);
    ExpectEveryOperationButOpenSaysNotOpen();
}

// SetUp has already opened the port, and an open on top of that would be refused, so it is closed
// first. The purge shows that the port opened with an empty text can be used.
TEST_F(Win32PortTest, EmptySettingsStillOpen) {
    ASSERT_EQ(ClosePort(), kDone);
    EXPECT_EQ(OpenPort(port, "", 1024, 512), kDone);
    EXPECT_EQ(PurgeRx(), kDone);
}

TEST_F(Win32PortTest, RequestAndAnswerGoThrough) {
    EXPECT_EQ(PurgeRx(), kDone);
    EXPECT_EQ(PurgeTx(), kDone);
    ExpectOneGoodExchange();
    EXPECT_FALSE(DeviceGone());
}

// Asks for 30 bytes where 11 come. The count is returned only if the port's own time-out ends the
// read before the caller's 3000 ms are over; otherwise the result would be kFault.
TEST_F(Win32PortTest, FewerBytesThanWantedGiveTheCountThatCame) {
    std::vector<std::uint8_t> answer(40, kUntouched);
    ASSERT_EQ(WritePort(kReadRequest, 8), 8);
    const auto start = Clock::now();
    EXPECT_EQ(ReadPort(answer, 30, 3000), kAnswerLength);
    EXPECT_GE(MillisecondsSince(start), 1500);  // ended by the read time-out
    EXPECT_EQ(answer[0], 0x01);
    EXPECT_EQ(answer[kAnswerLength], kUntouched);
}

// Silence ended by the port's time-out is 0 and no error, which keeps it apart from the caller's
// limit running out in the next test.
TEST_F(Win32PortTest, ReadOnASilentLineEndsByItsTimeOutWithNothing) {
    std::vector<std::uint8_t> answer(16, kUntouched);
    const auto start = Clock::now();
    EXPECT_EQ(ReadPort(answer, kAnswerLength, 3000), 0);
    EXPECT_GE(MillisecondsSince(start), 1500);
    EXPECT_TRUE(AllUntouched(answer));
}

// The caller's limit runs out before the port's time-out: -1, and the read that
// stays outstanding must not write into the buffer the caller gave up.
TEST_F(Win32PortTest, ShorterWaitLimitGivesMinusOneAndPurgeEndsTheRead) {
    std::vector<std::uint8_t> answer(16, kUntouched);
    const auto start = Clock::now();
    // The tests above put the port's time-out at 1500 ms or more, so 200 ms run out first. The
    // upper bound below shows that the call did not wait for the time-out after all.
    ASSERT_EQ(ReadPort(answer, kAnswerLength, 200), kFault);
    EXPECT_LT(MillisecondsSince(start), 1500);

    // The answer to this request arrives while that read is outstanding.
    ASSERT_EQ(WritePort(kReadRequest, 8), 8);
    // Ample time for the exchange: 8 + 11 bytes of 10 bits each take about 20 ms at 9600 baud.
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_TRUE(AllUntouched(answer));

    EXPECT_EQ(PurgeRx(), kDone);
    // Checked a second time because the purge is what ends the old read, another moment at which
    // its bytes could reach the caller's buffer.
    EXPECT_TRUE(AllUntouched(answer));
    // Would fail if the purge left bytes of the old answer in the queue, or a read that takes the
    // new ones.
    ExpectOneGoodExchange();
}

// The second read has to deal with the first one still outstanding. Both run into their own 100 ms
// limit, and neither may deliver into its buffer later.
TEST_F(Win32PortTest, NewReadWhileOneIsOutstandingStartsCleanly) {
    std::vector<std::uint8_t> first(16, kUntouched);
    std::vector<std::uint8_t> second(16, kUntouched);
    ASSERT_EQ(ReadPort(first, kAnswerLength, 100), kFault);
    EXPECT_EQ(ReadPort(second, kAnswerLength, 100), kFault);
    EXPECT_EQ(PurgeRx(), kDone);
    EXPECT_TRUE(AllUntouched(first));
    EXPECT_TRUE(AllUntouched(second));
    ExpectOneGoodExchange();
}

// After the reopening a fresh answer arrives; the buffer of the read that the close ended must not
// receive any of it.
TEST_F(Win32PortTest, CloseEndsAnOutstandingReadAndThePortOpensAgain) {
    std::vector<std::uint8_t> answer(16, kUntouched);
    ASSERT_EQ(ReadPort(answer, kAnswerLength, 100), kFault);
    EXPECT_EQ(ClosePort(), kDone);
    ASSERT_EQ(OpenPort(port, "9600,n,8,1", 1024, 512), kDone);
    ExpectOneGoodExchange();
    EXPECT_TRUE(AllUntouched(answer));
}

TEST_F(Win32PortTest, PurgeRxDropsAnAnswerThatWaits) {
    std::vector<std::uint8_t> answer(16, kUntouched);
    ASSERT_EQ(WritePort(kReadRequest, 8), 8);
    // Reading one byte proves that the answer is on its way; the pause after it lets the other 10
    // arrive, so that the purge has something to drop.
    ASSERT_EQ(ReadPort(answer, 1, 3000), 1);  // the answer has begun to arrive
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(PurgeRx(), kDone);
    // Without the purge this would return the 10 bytes left over; with it the read ends by the
    // time-out with nothing.
    EXPECT_EQ(ReadPort(answer, kAnswerLength - 1, 3000), 0);
}

// A buffer size and a count that do not fit together.
struct BadTransfer {
    const char* what;
    std::size_t bufferSize;
    std::int32_t count;
};

std::ostream& operator<<(std::ostream& out, const BadTransfer& c) { return out << c.what; }

// Built on the fixture with the open port, so that the result comes from the check of the
// arguments and not from kNotOpen.
class Win32BadTransfer : public Win32PortTest, public ::testing::WithParamInterface<BadTransfer> {};

TEST_P(Win32BadTransfer, IsAnInternalFaultAndTouchesNothing) {
    std::vector<std::uint8_t> buffer(GetParam().bufferSize, kUntouched);
    EXPECT_EQ(WritePort(buffer, GetParam().count), kFault);
    EXPECT_EQ(ReadPort(buffer, GetParam().count, 100), kFault);
    EXPECT_TRUE(AllUntouched(buffer));
    // A wrong argument fails that one call and does not cost the caller the port.
    EXPECT_TRUE(IsOpen());
}

// An empty buffer is a fault even for count 0, while ZeroCountMovesNothing gets 0 with a buffer of
// 4. No name function is given, so the texts may contain blanks and commas.
INSTANTIATE_TEST_SUITE_P(Counts, Win32BadTransfer,
                         ::testing::Values(BadTransfer{"empty buffer", 0, 0},
                                           BadTransfer{"empty buffer, count 1", 0, 1},
                                           BadTransfer{"count past the end", 4, 5},
                                           BadTransfer{"negative count", 4, -1}));

TEST_F(Win32PortTest, ZeroCountMovesNothing) {
    std::vector<std::uint8_t> buffer(4, kUntouched);
    EXPECT_EQ(WritePort(buffer, 0), 0);
    EXPECT_EQ(ReadPort(buffer, 0, 100), 0);
    EXPECT_TRUE(AllUntouched(buffer));
}

// A pulled USB adapter as real Windows reports it, through the probe: each
// call's error (or a read that never ends) must mark the device gone, and
// nothing more is sent; another error is only that transfer's failure. Closing
// gives the port back and it opens again.
enum class Step { Write, Read, Purge };

// A fault to inject, the step that meets it, that step's result and whether the device counts as
// gone afterwards.
struct PulledCase {
    const char* name;
    // A plain function pointer; the lambdas in the list convert to it because they capture
    // nothing.
    void (*fault)(TestSupport::Win32Probe&);
    bool readLeftPending;  // an earlier poll's read is still outstanding (its limit ran out)
    Step step;
    std::int32_t result;
    bool gone;
};

std::ostream& operator<<(std::ostream& out, const PulledCase& c) { return out << c.name; }

class Win32PulledDevice : public Win32PortTest, public ::testing::WithParamInterface<PulledCase> {};

TEST_P(Win32PulledDevice, MarksTheDeviceGone) {
    const PulledCase& c = GetParam();
    {
        // Lives in this block only, so that the close and the reopening below run after it has
        // been destroyed.
        TestSupport::Win32Probe probe;
        c.fault(probe);
        std::vector<std::uint8_t> answer(16, kUntouched);
        if (c.readLeftPending) {
            // The short limit leaves this read outstanding, as in the tests above, so that the
            // step below meets it with the fault already set.
            ASSERT_EQ(ReadPort(answer, kAnswerLength, 100), kFault);
        }
        switch (c.step) {
            case Step::Write:
                EXPECT_EQ(WritePort(kReadRequest, 8), c.result);
                break;
            case Step::Read:
                EXPECT_EQ(ReadPort(answer, kAnswerLength, 3000), c.result);
                break;
            case Step::Purge:
                EXPECT_EQ(PurgeRx(), c.result);
                break;
        }
        EXPECT_EQ(DeviceGone(), c.gone);
        if (c.gone) {
            // The port still counts as open, so the answer is kWriteFailed and not kNotOpen.
            EXPECT_EQ(WritePort(kReadRequest, 8), kWriteFailed);
        }
        EXPECT_TRUE(AllUntouched(answer));
    }
    EXPECT_EQ(ClosePort(), kDone);
    // The mark belongs to the open port and goes with the close; kept, it would spoil the reopened
    // one.
    EXPECT_FALSE(DeviceGone());
    ASSERT_EQ(OpenPort(port, "9600,n,8,1", 1024, 512), kDone);
    ExpectOneGoodExchange();
}

// Result and mark are listed apart because one does not follow from the other: both purge cases
// return kDone and yet mark the device gone. In the last case the error does not count as a
// removal, and the write still sends its 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Errors, Win32PulledDevice,
    ::testing::Values(
        PulledCase{"ClearCommErrorBadCommand",
                   [](TestSupport::Win32Probe& p) { p.failClearCommError = ERROR_BAD_COMMAND; },
                   false, Step::Write, kWriteFailed, true},
        PulledCase{"WriteFileGenFailure",
                   [](TestSupport::Win32Probe& p) { p.failWriteFile = ERROR_GEN_FAILURE; }, false,
                   Step::Write, kWriteFailed, true},
        PulledCase{"ReadFileDeviceRemoved",
                   [](TestSupport::Win32Probe& p) { p.failReadFile = ERROR_DEVICE_REMOVED; }, false,
                   Step::Read, kReadFailed, true},
        PulledCase{
            "ReadEndsAborted",
            [](TestSupport::Win32Probe& p) { p.failGetOverlappedResult = ERROR_OPERATION_ABORTED; },
            false, Step::Read, kReadFailed, true},
        PulledCase{
            "PendingReadEndsWithGenFailure",
            [](TestSupport::Win32Probe& p) { p.failGetOverlappedResult = ERROR_GEN_FAILURE; }, true,
            Step::Purge, kDone, true},
        PulledCase{"PendingReadNeverEnds", [](TestSupport::Win32Probe& p) { p.stuckReads = true; },
                   true, Step::Read, kReadFailed, true},
        PulledCase{"PurgeCommBadCommand",
                   [](TestSupport::Win32Probe& p) { p.failPurgeComm = ERROR_BAD_COMMAND; }, false,
                   Step::Purge, kDone, true},
        PulledCase{
            "ClearCommErrorOtherError",
            [](TestSupport::Win32Probe& p) { p.failClearCommError = ERROR_INVALID_PARAMETER; },
            false, Step::Write, 8, false}),
    [](const auto& param) { return std::string(param.param.name); });

// The refused open must neither replace nor count on top of the first: one close is enough, and
// the second finds nothing open.
TEST_F(Win32PortTest, OpenWhileOpenIsRefusedAndTheFirstPortStays) {
    EXPECT_EQ(OpenPort(port, "9600,n,8,1", 1024, 512), kFault);
    EXPECT_TRUE(IsOpen());
    ExpectOneGoodExchange();
    EXPECT_EQ(ClosePort(), kDone);
    EXPECT_EQ(ClosePort(), kNotOpen);
}

TEST_F(Win32PortTest, AnotherProgramCannotOpenThePortWhileOpen) {
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine does not refuse a second open of a serial device (Windows does, with "
                        "ERROR_ACCESS_DENIED)";
    const HANDLE second =
        ::CreateFileA(WindowsDeviceName(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    // Read before CloseHandle, which may set the thread's last error itself.
    const DWORD error = ::GetLastError();
    if (second != INVALID_HANDLE_VALUE) ::CloseHandle(second);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
