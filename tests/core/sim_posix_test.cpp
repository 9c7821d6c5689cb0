// The simulated transmitter seen from outside: through libmodbus as the
// client and through raw bytes on its terminal, never through this project's
// own Modbus code, so that the two stacks check each other.
//
// Raw lines are configured with the kernel's termios2 (exact and arbitrary
// rates), so this file does not include <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SimProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using TestSupport::SimOptions;
using TestSupport::SimProcess;

// CRC-16/MODBUS, written here from its definition (reflected 0xA001, start
// 0xFFFF, low byte first) so that no project code builds the test frames.
Bytes WithCrc(Bytes frame) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : frame) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
    }
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

// Read 3 registers from 2 at slave 1, and the device's answer to it with the
// start values unit 5, decimals 2 and the value fixed at 12345.
const Bytes kReadRequest = {0x01, 0x03, 0x00, 0x02, 0x00, 0x03, 0xA4, 0x0B};
const Bytes kGoodAnswer = {0x01, 0x03, 0x06, 0x00, 0x05, 0x00, 0x02, 0x30, 0x39, 0x98, 0xA7};

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The tool's end of the line, byte by byte.
class RawLine {
  public:
    // standardRate: set the rate with its Bnnn code instead of BOTHER.
    RawLine(const std::string& device, unsigned baud = 9600, char parity = 'n',
            bool standardRate = false) {
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ok_ = Configure(baud, parity, standardRate);
    }
    // New line settings, the input kept.
    bool Configure(unsigned baud, char parity, bool standardRate = false) {
        termios2 tio{};
        if (fd_ < 0 || ::ioctl(fd_, TCGETS2, &tio) != 0) return false;
        tio.c_iflag = 0;
        tio.c_oflag = 0;
        tio.c_lflag = 0;
        tio.c_cflag = CS8 | CREAD | CLOCAL;
        if (parity != 'n') tio.c_cflag |= PARENB;
        if (parity == 'o') tio.c_cflag |= PARODD;
        if (standardRate) {
            tio.c_cflag |= baud == 9600 ? B9600 : baud == 19200 ? B19200 : B1200;
            tio.c_ispeed = tio.c_ospeed = 0;  // the kernel fills them in
        } else {
            tio.c_cflag |= BOTHER;
            tio.c_ispeed = tio.c_ospeed = baud;
        }
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        return ::ioctl(fd_, TCSETS2, &tio) == 0 && (ok_ || ::ioctl(fd_, TCFLSH, TCIOFLUSH) == 0);
    }
    ~RawLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    bool ok() const { return ok_; }

    void Send(const Bytes& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        sentAt_ = Clock::now();
    }

    // Everything that arrives until the line has been quiet for `quiet` after
    // the last byte; nothing if no byte comes within `firstByte`.
    Bytes Collect(std::chrono::milliseconds firstByte = 3000ms,
                  std::chrono::milliseconds quiet = 250ms) {
        Bytes bytes;
        auto deadline = Clock::now() + firstByte;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) return bytes;
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
            std::uint8_t buffer[512];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) continue;
            if (bytes.empty()) firstByteAt_ = Clock::now();
            lastByteAt_ = Clock::now();
            bytes.insert(bytes.end(), buffer, buffer + n);
            deadline = Clock::now() + quiet;
        }
    }

    std::chrono::milliseconds FirstByteDelay() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(firstByteAt_ - sentAt_);
    }
    std::chrono::milliseconds LastByteDelay() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(lastByteAt_ - sentAt_);
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
    Clock::time_point sentAt_, firstByteAt_, lastByteAt_;
};

// A libmodbus master on the simulator's terminal.
class Client {
  public:
    explicit Client(const std::string& device, int baud = 9600, char parity = 'N', int slave = 1)
        : ctx_(modbus_new_rtu(device.c_str(), baud, parity, 8, 1)) {
        if (ctx_ == nullptr) return;
        modbus_set_slave(ctx_, slave);
        modbus_set_response_timeout(ctx_, 1, 0);
        connected_ = modbus_connect(ctx_) == 0;
        if (connected_) modbus_flush(ctx_);
    }
    ~Client() {
        if (ctx_ == nullptr) return;
        if (connected_) modbus_close(ctx_);
        modbus_free(ctx_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return connected_; }
    modbus_t* ctx() const { return ctx_; }
    void Slave(int slave) { modbus_set_slave(ctx_, slave); }

    // The registers read, or empty (and the errno in error) on failure.
    std::vector<std::int16_t> Read(int address, int count) {
        std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
        if (modbus_read_registers(ctx_, address, count, words.data()) != count) {
            error = errno;
            return {};
        }
        return {words.begin(), words.end()};
    }
    bool Write(int address, int value) {
        const bool done =
            modbus_write_register(ctx_, address, static_cast<std::uint16_t>(value)) == 1;
        error = done ? 0 : errno;
        return done;
    }

    int error = 0;

  private:
    modbus_t* ctx_;
    bool connected_ = false;
};

std::vector<std::int16_t> Values(std::initializer_list<int> list) {
    std::vector<std::int16_t> values;
    for (int v : list) values.push_back(static_cast<std::int16_t>(v));
    return values;
}

// One simulator for the suite, with the measured value fixed so that answers
// are known bytes; every test starts from its start configuration.
class SimTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { sim = new SimProcess(SimOptions{7, 1, {"--value", "12345"}}); }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sim->ok()) << sim->error();
        // A late answer of the previous test must not land in this one.
        ASSERT_TRUE(WaitFor([] { return sim->Counter("busy") == 0; }));
        sim->Set("reset", "all");
    }

    static SimProcess* sim;
};
SimProcess* SimTest::sim = nullptr;

TEST_F(SimTest, PublishesItsTerminalAndAnswersWithTheStartValues) {
    const fs::path link = fs::path(sim->portDir()) / "COM7";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), sim->devicePath());

    Client client(sim->devicePath());
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.Read(2, 3), Values({5, 2, 12345}));
    EXPECT_EQ(client.Read(0, 7), Values({1, 3, 5, 2, 12345, 0, 10000}));
    EXPECT_EQ(sim->Counter("requests"), 2);
    EXPECT_EQ(sim->Counter("answered"), 2);
}

TEST(SimStartTest, OptionsSetTheStartValuesEvenInvalidOnes) {
    SimProcess sim(
        SimOptions{5,
                   3,
                   {"--unit", "13", "--decimals", "9", "--range-low", "-5", "--range-high", "123",
                    "--baud-index", "4", "--parity", "e", "--value", "-7"}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    Client client(sim.devicePath(), 19200, 'E', 3);
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.Read(0, 7), Values({3, 4, 13, 9, -7, -5, 123}));
}

TEST_F(SimTest, WritesChangeTheRegisters) {
    Client client(sim->devicePath());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.Write(5, -200));
    EXPECT_EQ(sim->Register(5), -200);

    std::vector<std::uint16_t> values;
    for (int i = 1; i <= 12; ++i) values.push_back(static_cast<std::uint16_t>(i * 100));
    ASSERT_EQ(modbus_write_registers(client.ctx(), 20, 12, values.data()), 12);
    EXPECT_EQ(sim->Register(31), 1200);

    const auto all = client.Read(0, 48);  // the largest read the tool makes
    ASSERT_EQ(all.size(), 48u);
    EXPECT_EQ(all[5], -200);
    EXPECT_EQ(all[20], 100);
    EXPECT_EQ(all[31], 1200);
    EXPECT_EQ(all[32], 0);
}

TEST_F(SimTest, WritesToTheMeasuredValueChangeNothing) {
    Client client(sim->devicePath());
    ASSERT_TRUE(client.ok());
    // The instrument-information write stores the decimals into register 4 too.
    const std::vector<std::uint16_t> block = {7, 3, 3, 10, 2000};
    ASSERT_EQ(modbus_write_registers(client.ctx(), 2, 5, block.data()), 5);
    EXPECT_EQ(client.Read(2, 5), Values({7, 3, 12345, 10, 2000}));
}

// A device that does not take a setting: every write is answered as done, the
// zero command included, and nothing changes.
TEST_F(SimTest, IgnoredWritesAreAnsweredAndChangeNothing) {
    sim->Set("ignore_writes", "1");
    Client client(sim->devicePath());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.Write(5, -200));
    const std::vector<std::uint16_t> block = {9, 3};
    ASSERT_EQ(modbus_write_registers(client.ctx(), 0, 2, block.data()), 2);
    ASSERT_TRUE(client.Write(13, 1));
    EXPECT_EQ(client.Read(0, 7), Values({1, 3, 5, 2, 12345, 0, 10000}));

    sim->Set("ignore_writes", "0");
    ASSERT_TRUE(client.Write(5, -200));
    EXPECT_EQ(sim->Register(5), -200);
}

// Requests the device refuses, and the exception each one answers.
struct Refusal {
    const char* name;
    std::function<int(modbus_t*)> call;  // the libmodbus call; -1 expected
    int error;                           // its errno
};

TEST_F(SimTest, RefusedRequestsAnswerTheirExceptionAndChangeNothing) {
    std::uint16_t words[4] = {};
    const std::vector<Refusal> refusals = {
        {"read beyond the map",
         [&](modbus_t* c) { return modbus_read_registers(c, 100, 1, words); }, EMBXILADD},
        {"read across the end", [&](modbus_t* c) { return modbus_read_registers(c, 99, 2, words); },
         EMBXILADD},
        {"write beyond the map", [](modbus_t* c) { return modbus_write_register(c, 100, 1); },
         EMBXILADD},
        {"input registers",
         [&](modbus_t* c) { return modbus_read_input_registers(c, 0, 1, words); }, EMBXILFUN},
        {"address 0", [](modbus_t* c) { return modbus_write_register(c, 0, 0); }, EMBXILVAL},
        {"address 248", [](modbus_t* c) { return modbus_write_register(c, 0, 248); }, EMBXILVAL},
        {"baud index 7", [](modbus_t* c) { return modbus_write_register(c, 1, 7); }, EMBXILVAL},
        {"baud index -1", [](modbus_t* c) { return modbus_write_register(c, 1, 0xFFFF); },
         EMBXILVAL},
        {"address 0 in a block",
         [](modbus_t* c) {
             const std::uint16_t block[2] = {0, 3};
             return modbus_write_registers(c, 0, 2, block);
         },
         EMBXILVAL},
    };
    Client client(sim->devicePath());
    ASSERT_TRUE(client.ok());
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        errno = 0;
        EXPECT_EQ(refusal.call(client.ctx()), -1);
        EXPECT_EQ(errno, refusal.error) << modbus_strerror(errno);
    }
    EXPECT_EQ(client.Read(0, 2), Values({1, 3}));
    EXPECT_EQ(sim->Counter("answered"), static_cast<std::int64_t>(refusals.size()) + 1);
}

TEST_F(SimTest, NewAddressAndBaudIndexTakeEffectAfterTheirAnswer) {
    {
        Client client(sim->devicePath());
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(client.Write(0, 9));  // answered by the old address
        EXPECT_TRUE(client.Read(0, 1).empty());
        EXPECT_EQ(client.error, ETIMEDOUT);
        client.Slave(9);
        EXPECT_EQ(client.Read(0, 1), Values({9}));
        EXPECT_EQ(sim->Counter("ignored"), 1);

        ASSERT_TRUE(client.Write(1, 4));  // answered at the old rate
        EXPECT_TRUE(client.Read(1, 1).empty());
    }
    Client fast(sim->devicePath(), 19200, 'N', 9);
    ASSERT_TRUE(fast.ok());
    EXPECT_EQ(fast.Read(0, 2), Values({9, 4}));
    EXPECT_EQ(sim->Counter("ignored"), 2);
}

TEST_F(SimTest, BroadcastIsObeyedAndNeverAnswered) {
    RawLine line(sim->devicePath());
    ASSERT_TRUE(line.ok());
    line.Send(WithCrc({0x00, 0x10, 0x00, 0x05, 0x00, 0x02, 0x04, 0x00, 0x0B, 0x00, 0x16}));
    EXPECT_TRUE(line.Collect(600ms).empty());
    ASSERT_TRUE(WaitFor([] { return sim->Counter("broadcasts") == 1; }));
    EXPECT_EQ(sim->Register(5), 11);
    EXPECT_EQ(sim->Register(6), 22);

    // A broadcast address change applies at once: there is no answer to wait for.
    line.Send(WithCrc({0x00, 0x06, 0x00, 0x00, 0x00, 0x0C}));
    EXPECT_TRUE(line.Collect(600ms).empty());
    line.Send(WithCrc({0x0C, 0x03, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(line.Collect(), WithCrc({0x0C, 0x03, 0x02, 0x00, 0x0C}));
    EXPECT_EQ(sim->Counter("broadcasts"), 2);
    EXPECT_EQ(sim->Counter("answered"), 1);
}

TEST_F(SimTest, RequestForAnotherSlaveDoesNotSwallowTheNextOne) {
    RawLine line(sim->devicePath());
    ASSERT_TRUE(line.ok());
    line.Send(WithCrc({0x02, 0x03, 0x00, 0x02, 0x00, 0x03}));
    EXPECT_TRUE(line.Collect(400ms).empty());
    line.Send(kReadRequest);
    EXPECT_EQ(line.Collect(), kGoodAnswer);
    EXPECT_EQ(sim->Counter("ignored"), 1);
}

TEST_F(SimTest, LibmodbusRejectsABadRequestAndTheLogShowsEveryRequest) {
    RawLine line(sim->devicePath());
    ASSERT_TRUE(line.ok());
    Bytes badCrc = kReadRequest;
    badCrc.back() ^= 0x01;
    line.Send(badCrc);
    EXPECT_TRUE(line.Collect(400ms).empty());
    line.Send(kReadRequest);
    EXPECT_EQ(line.Collect(), kGoodAnswer);
    EXPECT_EQ(sim->Counter("bad_requests"), 1);
    EXPECT_EQ(sim->Counter("requests"), 2);

    const auto log = sim->RequestLog();
    ASSERT_GE(log.size(), 2u);
    const std::string& rejected = log[log.size() - 2];
    const std::string& answered = log.back();
    EXPECT_NE(rejected.find("01 03 00 02 00 03 A4 0A"), std::string::npos) << rejected;
    EXPECT_NE(rejected.find("rejected by libmodbus"), std::string::npos) << rejected;
    EXPECT_NE(answered.find("01 03 00 02 00 03 A4 0B"), std::string::npos) << answered;
    EXPECT_NE(answered.find("answer 01 03 06 00 05 00 02 30 39 98 A7"), std::string::npos)
        << answered;
}

// What each fault mode puts on the wire for the read of registers 2..4.
struct FaultCase {
    const char* fault;
    Bytes expected;      // exactly these bytes; empty: nothing at all
    bool noisePrefix;    // expected comes after 3 to 6 bytes of noise
    int minimumDelayMs;  // the answer starts no earlier
};

class SimFaultTest : public SimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimFaultTest, AnswerOnTheWire) {
    const FaultCase& c = GetParam();
    sim->Set("fault", c.fault);
    RawLine line(sim->devicePath());
    ASSERT_TRUE(line.ok());
    line.Send(kReadRequest);
    const Bytes received = line.Collect(c.expected.empty() ? 800ms : 3000ms);
    if (c.noisePrefix) {
        ASSERT_GE(received.size(), c.expected.size() + 3);
        EXPECT_LE(received.size(), c.expected.size() + 6);
        EXPECT_EQ(
            Bytes(received.end() - static_cast<std::ptrdiff_t>(c.expected.size()), received.end()),
            c.expected);
    } else {
        EXPECT_EQ(received, c.expected);
    }
    if (!received.empty()) {
        EXPECT_GE(line.FirstByteDelay().count(), c.minimumDelayMs);
    }
    EXPECT_EQ(sim->Counter("answered"), c.expected.empty() ? 0 : 1);
}

Bytes Truncated() { return Bytes(kGoodAnswer.begin(), kGoodAnswer.end() - 3); }
Bytes BadCrc() {
    Bytes bytes = kGoodAnswer;
    bytes[9] ^= 0xFF;
    bytes[10] ^= 0xFF;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SimFaultTest,
    ::testing::Values(FaultCase{"none", kGoodAnswer, false, 0}, FaultCase{"silent", {}, false, 0},
                      FaultCase{"late:400", kGoodAnswer, false, 350},
                      FaultCase{"bad-crc", BadCrc(), false, 0},
                      FaultCase{"other-slave",
                                {0x02, 0x03, 0x06, 0x00, 0x05, 0x00, 0x02, 0x30, 0x39, 0x8C, 0x57},
                                false,
                                0},
                      FaultCase{"exception:4", {0x01, 0x83, 0x04, 0x40, 0xF3}, false, 0},
                      FaultCase{"exception:200", {0x01, 0x83, 0xC8, 0x40, 0xA6}, false, 0},
                      FaultCase{"truncated", Truncated(), false, 0},
                      FaultCase{"noise", kGoodAnswer, true, 0}),
    [](const auto& param) {
        std::string name = param.param.fault;
        for (char& ch : name)
            if (ch == '-' || ch == ':') ch = '_';
        return name;
    });

TEST_F(SimTest, FaultEveryKthRequestOnly) {
    sim->Set("fault", "bad-crc");
    sim->Set("fault_every", "2");
    RawLine line(sim->devicePath());
    ASSERT_TRUE(line.ok());
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        line.Send(kReadRequest);
        EXPECT_EQ(line.Collect(), i % 2 == 0 ? BadCrc() : kGoodAnswer);
    }
}

TEST_F(SimTest, ExceptionFaultLeavesTheWriteUndone) {
    sim->Set("fault", "exception:6");
    Client client(sim->devicePath());
    ASSERT_TRUE(client.ok());
    EXPECT_FALSE(client.Write(5, 77));
    EXPECT_EQ(client.error, EMBXSBUSY);
    EXPECT_EQ(sim->Register(5), 0);
}

// The device answers only when the line runs at its own rate and parity.
struct LineCase {
    unsigned baud;
    char parity;
    bool standardRate;
    bool answered;
};

class SimLineTest : public SimTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SimLineTest, AnswersOnlyAtItsOwnLineSettings) {
    const LineCase& c = GetParam();
    RawLine line(sim->devicePath(), c.baud, c.parity, c.standardRate);
    ASSERT_TRUE(line.ok());
    line.Send(kReadRequest);
    EXPECT_EQ(line.Collect(c.answered ? 3000ms : 600ms), c.answered ? kGoodAnswer : Bytes{});
    ASSERT_TRUE(WaitFor([] { return sim->Counter("requests") == 1; }));
    EXPECT_EQ(sim->Counter("ignored"), c.answered ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, SimLineTest,
                         ::testing::Values(LineCase{9600, 'n', true, true},
                                           LineCase{9600, 'n', false, true},  // BOTHER reads back
                                           LineCase{9601, 'n', false, false},
                                           LineCase{19200, 'n', true, false},
                                           LineCase{1200, 'n', true, false},
                                           LineCase{9600, 'o', false, false}));
// Even parity against a device without parity is missing above: a Linux
// pseudo-terminal drops PARENB, so even parity reads back as none. Odd
// parity survives as PARODD.

TEST_F(SimTest, AnyLineSettingsAnswersAtEveryRate) {
    sim->Set("any_line_settings", "1");
    RawLine line(sim->devicePath(), 1200, 'o');
    ASSERT_TRUE(line.ok());
    line.Send(kReadRequest);
    EXPECT_EQ(line.Collect(), kGoodAnswer);
}

TEST_F(SimTest, AnswerIsPacedAtTheWireSpeed) {
    sim->Set("baud_index", "0");
    RawLine line(sim->devicePath(), 1200);
    ASSERT_TRUE(line.ok());
    line.Send(WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x30}));
    const Bytes answer = line.Collect();
    ASSERT_EQ(answer.size(), 101u);
    // 101 bytes of 10 bits at 1200 bit/s take 842 ms on a real line.
    EXPECT_GE(line.LastByteDelay().count(), 750);
    std::printf("101-byte answer at 1200 baud: last byte after %lld ms\n",
                static_cast<long long>(line.LastByteDelay().count()));
}

// With requests paced too, the answer starts only after the request would
// have been on a real line: its 8 bytes at 1200 baud take 67 ms, then come
// the frame-end silence (20 ms here) and the answer's first byte (8 ms),
// though the terminal delivered the request at once (unpaced: after 28 ms).
TEST(SimPacingTest, PacedRequestsDelayTheAnswerByTheRequestsWireTime) {
    SimProcess sim(SimOptions{7, 1, {"--value", "12345", "--baud-index", "0", "--pace-requests"}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawLine line(sim.devicePath(), 1200);
    ASSERT_TRUE(line.ok());
    line.Send(kReadRequest);
    EXPECT_EQ(line.Collect(), kGoodAnswer);
    EXPECT_GE(line.FirstByteDelay().count(), 67 + 8);
}

TEST_F(SimTest, RequestWhileTheLastOneIsStillBeingAnsweredIsAnOverlap) {
    sim->Set("fault", "late:600");
    RawLine line(sim->devicePath());
    ASSERT_TRUE(line.ok());
    line.Send(kReadRequest);
    std::this_thread::sleep_for(150ms);
    line.Send(kReadRequest);
    EXPECT_EQ(line.Collect(), kGoodAnswer);  // one answer: the second request was dropped
    EXPECT_EQ(sim->Counter("requests"), 2);
    EXPECT_EQ(sim->Counter("overlaps"), 1);
    EXPECT_EQ(sim->Counter("answered"), 1);

    sim->Set("fault", "none");
    line.Send(kReadRequest);
    EXPECT_EQ(line.Collect(), kGoodAnswer);
    EXPECT_EQ(sim->Counter("overlaps"), 1);
}

// The zero command: the word comes from the default, the option or the environment.
struct ZeroCase {
    const char* name;
    std::vector<std::string> args;
    const char* environment;  // RS485_ZERO_COMMAND, or null
    int command;
};

class SimZeroTest : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(SimZeroTest, ZeroCommandMakesTheCurrentReadingZero) {
    const ZeroCase& c = GetParam();
    if (c.environment != nullptr) ::setenv("RS485_ZERO_COMMAND", c.environment, 1);
    SimProcess sim(SimOptions{7, 1, c.args});
    ::unsetenv("RS485_ZERO_COMMAND");
    ASSERT_TRUE(sim.ok()) << sim.error();
    sim.Set("value", "fixed:500");
    Client client(sim.devicePath());
    ASSERT_TRUE(client.ok());

    ASSERT_TRUE(client.Write(13, (c.command + 1) & 0xFFFF));  // not the command word
    EXPECT_EQ(client.Read(4, 1), Values({500}));
    ASSERT_TRUE(client.Write(13, c.command));
    EXPECT_EQ(client.Read(4, 1), Values({0}));
    EXPECT_EQ(client.Read(13, 1), Values({0}));  // the command register reads 0

    // A moving value: zeroed, it stays near 0 (the wave moves 3 % of the range
    // per 10 s, the noise is 0.1 %).
    sim.Set("value", "wave");
    ASSERT_TRUE(client.Write(13, c.command));
    const auto reading = client.Read(4, 1);
    ASSERT_EQ(reading.size(), 1u);
    EXPECT_LE(std::abs(reading[0]), 150);
}

INSTANTIATE_TEST_SUITE_P(
    Words, SimZeroTest,
    ::testing::Values(ZeroCase{"Default", {}, nullptr, 1},
                      ZeroCase{"Option", {"--zero-command", "0xA55A"}, nullptr, 0xA55A},
                      ZeroCase{"Environment", {}, "0x1234", 0x1234},
                      ZeroCase{"OptionBeatsEnvironment", {"--zero-command", "77"}, "0x1234", 77}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SimTest, ControlChangesApplyBeforeSetReturnsAndBadOnesAreRefused) {
    sim->Set("reg.2", "7");
    EXPECT_EQ(sim->Register(2), 7);  // published before the acknowledgement
    Client client(sim->devicePath());
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.Read(2, 1), Values({7}));

    EXPECT_THROW(sim->Set("no_such_key", "1"), std::runtime_error);
    EXPECT_THROW(sim->Set("reg.100", "1"), std::runtime_error);
    EXPECT_THROW(sim->Set("fault", "late"), std::runtime_error);
    EXPECT_THROW(sim->Set("slave", "0"), std::runtime_error);
    EXPECT_EQ(sim->Register(0), 1);
}

// The benchmarks' readings: a steady value with whole counts of noise, and a
// value stepping between a quarter and three quarters of the range.
TEST_F(SimTest, NoisyAndSteppingReadings) {
    Client client(sim->devicePath());
    ASSERT_TRUE(client.ok());
    sim->Set("value", "noise:3");
    std::set<int> seen;
    for (int i = 0; i < 40; ++i) {
        const auto reading = client.Read(4, 1);
        ASSERT_EQ(reading.size(), 1u);
        EXPECT_GE(reading[0], 5000 - 3);
        EXPECT_LE(reading[0], 5000 + 3);
        seen.insert(reading[0]);
    }
    EXPECT_GE(seen.size(), 4u);  // it moves from read to read

    sim->Set("value", "step:1");
    std::set<bool> levels;
    for (int i = 0; i < 30 && levels.size() < 2; ++i) {
        const auto reading = client.Read(4, 1);
        ASSERT_EQ(reading.size(), 1u);
        const bool upper = std::abs(reading[0] - 7500) <= 2;
        EXPECT_TRUE(upper || std::abs(reading[0] - 2500) <= 2) << reading[0];
        levels.insert(upper);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(levels.size(), 2u);
    EXPECT_THROW(sim->Set("value", "noise:0"), std::runtime_error);
    EXPECT_THROW(sim->Set("value", "step:x"), std::runtime_error);
}

TEST(SimLifeTest, StopRemovesTheLinkAndItsFiles) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    const fs::path dir = sim.portDir();
    ASSERT_TRUE(fs::is_symlink(dir / "COM7"));
    ASSERT_TRUE(fs::exists(dir / "sim-COM7.state"));
    sim.Stop();
    EXPECT_FALSE(sim.ok());
    EXPECT_FALSE(fs::is_symlink(dir / "COM7"));
    EXPECT_FALSE(fs::exists(dir / "sim-COM7.state"));
}

TEST(SimLifeTest, PullClosesTheTerminalLikeAPulledAdapter) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    const int fd = ::open(sim.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Not through Set(): the simulator ends before any acknowledgement is read.
    {
        std::ofstream order(fs::path(sim.portDir()) / "sim-COM7.control.pull");
        order << "pull=now\nend\n";
    }
    // The user's side of the terminal fails with EIO once its far end is gone.
    EXPECT_TRUE(WaitFor([&] {
        std::uint8_t byte = 0;
        return ::write(fd, &byte, 1) < 0 && errno == EIO;
    }));
    ::close(fd);
    EXPECT_FALSE(fs::is_symlink(fs::path(sim.portDir()) / "COM7"));
}

TEST(SimLifeTest, RefusesALiveLinkAndReplacesAStaleOne) {
    SimProcess first;
    ASSERT_TRUE(first.ok()) << first.error();
    // A later --port-dir overrides the one SimProcess gives.
    SimProcess second(SimOptions{7, 1, {"--port-dir", first.portDir()}});
    EXPECT_FALSE(second.ok());
    EXPECT_NE(second.error().find("live device"), std::string::npos) << second.error();
    EXPECT_EQ(fs::read_symlink(fs::path(first.portDir()) / "COM7").string(), first.devicePath());

    const fs::path stale = fs::path(first.portDir()) / "stale";
    fs::create_directory(stale);
    fs::create_symlink("/dev/pts/999999", stale / "COM7");  // left by a simulator that died
    {
        SimProcess third(SimOptions{7, 1, {"--port-dir", stale.string()}});
        ASSERT_TRUE(third.ok()) << third.error();
        EXPECT_EQ(fs::read_symlink(stale / "COM7").string(), third.devicePath());
    }
    EXPECT_FALSE(fs::is_symlink(stale / "COM7"));
}

// Several transmitters on one line: each reads a request only at its own rate
// and parity; two that answer at once, and an answer the tool receives at
// other line settings than it was sent at, come out as garbage.
class SimBusTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sim = new SimProcess(SimOptions{
            11,
            1,
            {"--device", "1@9600n", "--device", "7@19200o", "--device", "4@9600n", "--device",
             "4@9600n", "--device", "9@9600n:late:150", "--device", "2@115200n"}});
    }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sim->ok()) << sim->error();
        ASSERT_TRUE(WaitFor([] { return sim->Counter("busy") == 0; }));
    }
    static SimProcess* sim;
};
SimProcess* SimBusTest::sim = nullptr;

// The read of registers 0 and 1 (address, baud index) and a device's answer.
Bytes ReadSettings(std::uint8_t slave) { return WithCrc({slave, 0x03, 0x00, 0x00, 0x00, 0x02}); }
Bytes SettingsAnswer(std::uint8_t slave, std::uint8_t baudIndex) {
    return WithCrc({slave, 0x03, 0x04, 0x00, slave, 0x00, baudIndex});
}
bool CrcFits(const Bytes& frame) {
    return frame.size() >= 4 && WithCrc(Bytes(frame.begin(), frame.end() - 2)) == frame;
}

struct BusCase {
    unsigned baud;
    char parity;
    std::uint8_t slave;
    enum { Nothing, Answer, Garbage } heard;
    std::uint8_t baudIndex;  // of the answer
};

class SimBusLineTest : public SimBusTest, public ::testing::WithParamInterface<BusCase> {};

TEST_P(SimBusLineTest, EachDeviceReadsOnlyAtItsOwnSettings) {
    const BusCase& c = GetParam();
    RawLine line(sim->devicePath(), c.baud, c.parity);
    ASSERT_TRUE(line.ok());
    line.Send(ReadSettings(c.slave));
    const Bytes heard = line.Collect(c.heard == BusCase::Nothing ? 400ms : 3000ms);
    switch (c.heard) {
        case BusCase::Nothing:
            EXPECT_EQ(heard, Bytes{});
            break;
        case BusCase::Answer:
            EXPECT_EQ(heard, SettingsAnswer(c.slave, c.baudIndex));
            break;
        case BusCase::Garbage:
            EXPECT_FALSE(heard.empty());
            EXPECT_FALSE(CrcFits(heard));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, SimBusLineTest,
                         ::testing::Values(BusCase{9600, 'n', 1, BusCase::Answer, 3},
                                           BusCase{19200, 'o', 1, BusCase::Nothing, 0},
                                           BusCase{19200, 'o', 7, BusCase::Answer, 4},
                                           BusCase{19200, 'n', 7, BusCase::Nothing, 0},
                                           BusCase{9600, 'o', 7, BusCase::Nothing, 0},
                                           BusCase{115200, 'n', 2, BusCase::Answer, 7},
                                           BusCase{9600, 'n', 2, BusCase::Nothing, 0},
                                           BusCase{9600, 'n', 4, BusCase::Garbage,
                                                   0}));  // two at address 4

TEST_F(SimBusTest, LateAnswerReceivedAtOtherSettingsIsGarbage) {
    RawLine line(sim->devicePath(), 9600, 'n');
    ASSERT_TRUE(line.ok());
    line.Send(ReadSettings(9));
    std::this_thread::sleep_for(50ms);        // the device has read the request
    ASSERT_TRUE(line.Configure(19200, 'n'));  // before its answer (150 ms late) starts
    const Bytes heard = line.Collect();
    EXPECT_EQ(heard.size(), SettingsAnswer(9, 3).size());
    EXPECT_NE(heard, SettingsAnswer(9, 3));
    EXPECT_FALSE(CrcFits(heard));

    ASSERT_TRUE(line.Configure(9600, 'n'));
    line.Send(ReadSettings(9));
    EXPECT_EQ(line.Collect(), SettingsAnswer(9, 3));
}

// A lone transmitter too: its late answer reaches a tool that has meanwhile
// reopened the line at another rate or parity as a receiver there sees it,
// never as the frame.
struct LoneLateCase {
    const char* name;
    std::vector<std::string> args;  // the device's settings
    unsigned baud;                  // the tool's, at the request
    char parity;
    unsigned laterBaud;  // the tool's, when the answer comes
    char laterParity;
    bool paced;
};

void PrintTo(const LoneLateCase& c, std::ostream* os) { *os << c.name; }

class SimLoneLateTest : public ::testing::TestWithParam<LoneLateCase> {};

TEST_P(SimLoneLateTest, LateAnswerReceivedAtOtherSettingsIsGarbage) {
    const LoneLateCase& c = GetParam();
    std::vector<std::string> args = c.args;
    for (const char* arg : {"--fault", "late:300"}) args.push_back(arg);
    if (!c.paced) args.push_back("--no-pacing");
    SimProcess sim(SimOptions{13, 1, args});
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawLine line(sim.devicePath(), c.baud, c.parity);
    ASSERT_TRUE(line.ok());
    line.Send(ReadSettings(1));
    ASSERT_TRUE(WaitFor([&] { return sim.Counter("answered") == 1; }));  // the request is read
    ASSERT_TRUE(line.Configure(c.laterBaud, c.laterParity));             // before the answer starts
    const Bytes heard = line.Collect();
    EXPECT_EQ(heard.size(), SettingsAnswer(1, 3).size());
    EXPECT_FALSE(CrcFits(heard)) << ::testing::PrintToString(heard);
    ASSERT_FALSE(heard.empty());
    EXPECT_NE(heard[0], 1) << "no byte of the answer reads as the device's address";

    // Back at the device's settings, its answers are whole again.
    ASSERT_TRUE(line.Configure(c.baud, c.parity));
    line.Send(ReadSettings(1));
    EXPECT_TRUE(CrcFits(line.Collect()));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SimLoneLateTest,
    ::testing::Values(LoneLateCase{"OtherRate", {}, 9600, 'n', 19200, 'n', true},
                      LoneLateCase{"OtherRateUnpaced", {}, 9600, 'n', 19200, 'n', false},
                      LoneLateCase{"OtherParity", {"--parity", "o"}, 9600, 'o', 9600, 'n', true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace

// A stream of transmitters, as a batch meets them: next= swaps a new device in
// at its delivered settings, add= keeps the earlier ones on the line, each with
// a reading of its own; keeps:R answers a write of R but does not take it.
TEST(SimStreamTest, NextAndAddPutNewDevicesOnTheLine) {
    SimProcess sim(SimOptions{12, 1, {"--value", "12345"}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    {
        Client client(sim.devicePath());
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(client.Write(0, 10));  // the first device moves to address 10
    }
    ASSERT_TRUE(WaitFor([&] { return sim.Counter("dev.1.slave") == 10; }));

    sim.Set("next", "1@9600n");  // in place of the first: address 10 is gone
    Client client(sim.devicePath());
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.Read(0, 5), Values({1, 3, 5, 2, 1002}));
    client.Slave(10);
    EXPECT_EQ(client.Read(0, 1), Values({})) << "the device it replaced is off the line";
    EXPECT_EQ(client.error, ETIMEDOUT);

    client.Slave(1);
    ASSERT_TRUE(client.Write(0, 11));
    sim.Set("add", "1@9600n");  // and this one stays at 11
    EXPECT_EQ(client.Read(0, 5), Values({1, 3, 5, 2, 1003}));
    client.Slave(11);
    EXPECT_EQ(client.Read(0, 5), Values({11, 3, 5, 2, 1002}));
    EXPECT_EQ(sim.Counter("devices"), 2);
    EXPECT_EQ(sim.Counter("dev.2.reg.4"), 1003);

    sim.Set("next", "none");  // the newest unplugged, nobody new yet
    client.Slave(1);
    EXPECT_EQ(client.Read(0, 1), Values({}));
    EXPECT_EQ(sim.Counter("dev.2.present"), 0);
    client.Slave(11);
    EXPECT_EQ(client.Read(0, 1), Values({11}));
}

TEST(SimStreamTest, TwoAddedAtOneAddressGarbleEachOther) {
    SimProcess sim(SimOptions{12, 1, {"--device", "20@9600n"}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    sim.Set("add", "1@9600n");
    sim.Set("add", "1@9600n");
    RawLine line(sim.devicePath());
    ASSERT_TRUE(line.ok());
    line.Send(ReadSettings(1));
    const Bytes heard = line.Collect();
    EXPECT_FALSE(heard.empty());
    EXPECT_FALSE(CrcFits(heard));
}

TEST(SimStreamTest, KeepsAnswersTheWriteButNotTheRegister) {
    SimProcess sim(SimOptions{12, 1, {"--value", "12345"}});
    ASSERT_TRUE(sim.ok()) << sim.error();
    sim.Set("next", "1@9600n:keeps:6");
    Client client(sim.devicePath());
    ASSERT_TRUE(client.ok());
    const std::uint16_t range[] = {static_cast<std::uint16_t>(-50), 1600};
    EXPECT_EQ(modbus_write_registers(client.ctx(), 5, 2, range), 2);  // answered as done
    EXPECT_EQ(client.Read(5, 2), Values({-50, 10000}));               // register 6 kept
    EXPECT_EQ(sim.Counter("dev.1.reg.6"), 10000);

    EXPECT_THROW(sim.Set("fault", "keeps:100"), std::runtime_error);  // no such register
    EXPECT_THROW(sim.Set("add", "1@9601n"), std::runtime_error);
}
