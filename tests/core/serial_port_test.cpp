// The POSIX driver against pseudo-terminal pairs: the test holds the master and
// plays the device.
#include <gtest/gtest.h>

#include "serial/SerialPort.h"

// Linux: the tests use TIOCGEXCL, CMSPAR and termios2.
#if defined(__linux__)

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/LineSettings.h"
#include "serial/PortLockPosix.h"
#include "serial/SerialBaudPosix.h"
#include "serial/TermiosLine.h"
#include "tests/support/Pty.h"
#include "tests/support/SysProbe.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace SP = SerialPort;

constexpr int kCom = 7;
constexpr std::string_view kSettings = "9600,n,8,1";

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (const int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

class SerialPortTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok()) << pty.error();
        dir.Link(kCom, pty.slavePath());
    }
    void TearDown() override {
        if (SP::IsOpen()) SP::ClosePort();
    }

    termios SlaveSettings() const {
        termios tio{};
        EXPECT_EQ(::tcgetattr(pty.slave(), &tio), 0);
        return tio;
    }
    int ExclusiveFlag() const {
        int exclusive = -1;
        EXPECT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
        return exclusive;
    }

    TestSupport::PortDir dir;
    TestSupport::PtyPair pty;
};

// ---- Result numbers with and without an open port ---------------------------

struct Operation {
    const char* name;
    std::function<std::int32_t()> call;
    std::int32_t whenClosed;
    std::int32_t whenOpen;
};

std::ostream& operator<<(std::ostream& out, const Operation& op) { return out << op.name; }

std::uint8_t scratch[16];

const Operation kOperations[] = {
    {"ClosePort", [] { return SP::ClosePort(); }, 1, 0},
    {"PurgeRx", [] { return SP::PurgeRx(); }, 1, 0},
    {"PurgeTx", [] { return SP::PurgeTx(); }, 1, 0},
    {"Write4", [] { return SP::WritePort(std::span(scratch, 4), 4); }, 1, 4},
    {"Write0", [] { return SP::WritePort(std::span(scratch, 4), 0); }, 1, 0},
    {"WriteEmptyBuffer", [] { return SP::WritePort({}, 0); }, 1, -1},
    {"WriteCountAboveBuffer", [] { return SP::WritePort(std::span(scratch, 4), 5); }, 1, -1},
    {"WriteNegativeCount", [] { return SP::WritePort(std::span(scratch, 4), -1); }, 1, -1},
    {"Read0", [] { return SP::ReadPort(std::span(scratch, 4), 0, 3000); }, 1, 0},
    {"ReadEmptyBuffer", [] { return SP::ReadPort({}, 0, 3000); }, 1, -1},
    {"ReadCountAboveBuffer", [] { return SP::ReadPort(std::span(scratch, 4), 5, 3000); }, 1, -1},
    {"ReadNegativeCount", [] { return SP::ReadPort(std::span(scratch, 4), -1, 3000); }, 1, -1},
};

class ResultNumberTest : public SerialPortTest, public testing::WithParamInterface<Operation> {};

TEST_P(ResultNumberTest, WithAndWithoutOpenPort) {
    EXPECT_EQ(GetParam().call(), GetParam().whenClosed) << "no port open";
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    EXPECT_EQ(GetParam().call(), GetParam().whenOpen) << "port open";
}

INSTANTIATE_TEST_SUITE_P(Table, ResultNumberTest, testing::ValuesIn(kOperations),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- Opening -----------------------------------------------------------------

TEST_F(SerialPortTest, OpenAppliesARawLineWithoutFlowControl) {
    // Start from the cooked defaults a terminal has, to see each one undone.
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    EXPECT_TRUE(SP::IsOpen());
    const termios tio = SlaveSettings();
    EXPECT_EQ(::cfgetospeed(&tio), B9600);
    EXPECT_EQ(::cfgetispeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD | HUPCL),
              static_cast<tcflag_t>(CLOCAL | CREAD | HUPCL));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | INPCK | ISTRIP | PARMRK | IGNPAR | ICRNL |
                             INLCR | IGNCR | BRKINT | IGNBRK),
              0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

// A pseudo-terminal has no modem control lines; the probe keeps them as a UART
// would (both raised by the open itself) and sees what the driver leaves them at.
TEST_F(SerialPortTest, OpenLeavesDtrOffAndRtsOn) {
    for (const char* settings : {"9600,n,8,1", "19200,e,8,1", ""}) {
        SCOPED_TRACE(settings);
        TestSupport::Probe probe(pty.slavePath());
        ASSERT_EQ(SP::OpenPort(kCom, settings, 1024, 512), 0);
        EXPECT_EQ(probe.modemLines & (TIOCM_DTR | TIOCM_RTS), TIOCM_RTS);
        // Nor does anything after the open touch them again.
        const auto request = Bytes({1, 3, 0, 2});
        EXPECT_EQ(SP::WritePort(request, 4), 4);
        EXPECT_EQ(SP::PurgeRx(), 0);
        EXPECT_EQ(probe.modemLines & (TIOCM_DTR | TIOCM_RTS), TIOCM_RTS);
        ASSERT_EQ(SP::ClosePort(), 0);
    }
}

// The frame bits as the driver builds them, from a port left in a cooked state
// with hardware flow control. (A pseudo-terminal would not show them: the kernel
// forces 8 data bits without parity on it.)
struct FrameCase {
    const char* settings;
    int result;
    tcflag_t frame;  // CSIZE | CSTOPB | PARENB | PARODD | CMSPAR afterwards
};

std::ostream& operator<<(std::ostream& out, const FrameCase& c) {
    return out << '"' << c.settings << '"';
}

class BuildLineTest : public testing::TestWithParam<FrameCase> {};

TEST_P(BuildLineTest, SetsTheFrameAndARawLine) {
    termios tio{};
    tio.c_iflag = ICRNL | IXON | IXOFF | INPCK | ISTRIP | PARMRK | IGNPAR;
    tio.c_oflag = OPOST | ONLCR;
    tio.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    tio.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 5;
    const auto settings = SP::ParseSettings(GetParam().settings);
    ASSERT_TRUE(settings);
    ASSERT_EQ(SP::Detail::BuildLine(tio, *settings), GetParam().result);
    if (GetParam().result != 0) return;
    EXPECT_EQ(tio.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR), GetParam().frame);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag, 0u);
    EXPECT_EQ(tio.c_oflag, 0u);
    EXPECT_EQ(tio.c_lflag, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BuildLineTest,
                         testing::Values(FrameCase{"9600,n,8,1", 0, CS8},
                                         FrameCase{"19200,e,8,1", 0, CS8 | PARENB},
                                         FrameCase{"14400,o,8,1", 0, CS8 | PARENB | PARODD},
                                         FrameCase{"9600,O,7,2", 0, CS7 | PARENB | PARODD | CSTOPB},
                                         FrameCase{"9600,m,8,1", 0, CS8 | PARENB | PARODD | CMSPAR},
                                         FrameCase{"9600,s,6,1", 0, CS6 | PARENB | CMSPAR},
                                         FrameCase{"9600,n,5,1.5", 0, CS5 | CSTOPB},
                                         FrameCase{"9600,n,8,1.5", EINVAL, 0},
                                         // Fields left out keep what the port had.
                                         FrameCase{"9600", 0, CS7 | PARENB | CSTOPB},
                                         FrameCase{"", 0, CS7 | PARENB | CSTOPB}));

// What a pseudo-terminal keeps of the line: the rates (14400 has no B constant
// and goes through termios2), the odd-parity bit and the stop bits.
struct LineCase {
    const char* settings;
    std::uint32_t baud;
    bool odd;
    bool twoStopBits;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.settings; }

class LineSettingsApplied : public SerialPortTest, public testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingsApplied, ReadBackFromThePort) {
    const LineCase& c = GetParam();
    ASSERT_EQ(SP::OpenPort(kCom, c.settings, 1024, 512), 0);
    const termios tio = SlaveSettings();
    EXPECT_EQ(SP::Detail::CurrentBaud(pty.slave()), c.baud);
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
}

INSTANTIATE_TEST_SUITE_P(Table, LineSettingsApplied,
                         testing::Values(LineCase{"9600,n,8,1", 9600, false, false},
                                         LineCase{"19200,e,8,1", 19200, false, false},
                                         LineCase{"115200,O,8,1", 115200, true, false},
                                         LineCase{"14400,o,8,1", 14400, true, false},
                                         LineCase{"250000,n,8,2", 250000, false, true},
                                         LineCase{"1200,n,8,2", 1200, false, true}));

// A pseudo-terminal drops PARENB: asking for even parity on one left without
// parity changes nothing, which the C library's tcsetattr() reports as EINVAL.
TEST_F(SerialPortTest, EvenParityOpensOnAPseudoTerminalLeftWithoutParity) {
    for (const char* settings : {"9600,n,8,1", "9600,e,8,1", "19200,n,8,1", "19200,e,8,1"}) {
        SCOPED_TRACE(settings);
        ASSERT_EQ(SP::OpenPort(kCom, settings, 1024, 512), 0);
        ASSERT_EQ(SP::ClosePort(), 0);
    }
}

TEST_F(SerialPortTest, EmptySettingsKeepThePortsLineSettings) {
    ASSERT_EQ(SP::OpenPort(kCom, "14400,o,8,2", 1024, 512), 0);
    ASSERT_EQ(SP::ClosePort(), 0);
    ASSERT_EQ(SP::OpenPort(kCom, "", 1024, 512), 0);
    const termios tio = SlaveSettings();
    EXPECT_EQ(SP::Detail::CurrentBaud(pty.slave()), 14400u);
    EXPECT_NE(tio.c_cflag & PARODD, 0u);
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(tio.c_lflag & ICANON, 0u);  // the raw line is forced all the same
}

class UnusableSettings : public SerialPortTest, public testing::WithParamInterface<const char*> {};

TEST_P(UnusableSettings, FailTheOpenWithAPositiveCodeAndHoldNothing) {
    EXPECT_EQ(SP::OpenPort(kCom, GetParam(), 1024, 512), EINVAL);
    EXPECT_FALSE(SP::IsOpen());
    EXPECT_EQ(ExclusiveFlag(), 0);
    // Nothing stays locked: the port opens at once afterwards.
    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableSettings,
                         testing::Values("garbage", "9600,x,8,1", "0,n,8,1", "9600,n,8,1.5"));

TEST_F(SerialPortTest, PortsThatCannotBeOpenedGiveMinusOne) {
    dir.Link(8, "/dev/null");  // exists, but is no terminal
    dir.Link(9, dir.path() + "/nowhere");
    for (const int number : {0, 8, 9, 5, 31, -1}) {
        EXPECT_EQ(SP::OpenPort(number, kSettings, 1024, 512), -1) << number;
        EXPECT_FALSE(SP::IsOpen());
    }
}

TEST_F(SerialPortTest, PortNumbersAboveNineOpenThroughTheirLink) {
    dir.Link(12, pty.slavePath());
    dir.Remove(kCom);
    EXPECT_EQ(SP::OpenPort(12, kSettings, 1024, 512), 0);
}

// ---- Exclusive use -------------------------------------------------------------

TEST_F(SerialPortTest, PortLockedByAnotherDescriptorOfThisProcessIsBusy) {
    const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), -1);
    EXPECT_FALSE(SP::IsOpen());
    ::close(other);
    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
}

TEST_F(SerialPortTest, PortHeldByAnotherProcessIsBusy) {
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const char opened = SP::OpenPort(kCom, kSettings, 1024, 512) == 0 ? 'y' : 'n';
        (void)!::write(toParent[1], &opened, 1);
        char done;
        (void)!::read(toChild[0], &done, 1);  // hold the port until the parent is done
        ::_exit(SP::ClosePort() == 0 ? 0 : 1);
    }
    char opened = 0;
    ASSERT_EQ(::read(toParent[0], &opened, 1), 1);
    EXPECT_EQ(opened, 'y');

    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), -1);
    EXPECT_EQ(SP::ClosePort(), 1);
    EXPECT_EQ(SP::PurgeRx(), 1);
    EXPECT_EQ(SP::WritePort(std::span(scratch, 1), 1), 1);

    (void)!::write(toChild[1], "x", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0)
        << "free again once the other process ended";
}

// A child process that does something with the port and then either holds on
// to what it got until released, or is killed with it.
class OtherProcess {
  public:
    explicit OtherProcess(const std::function<bool()>& setUp) {
        int toParent[2];
        if (::pipe(toParent) != 0 || ::pipe(toChild_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const char ready = setUp() ? 'y' : 'n';
            (void)!::write(toParent[1], &ready, 1);
            char done;
            (void)!::read(toChild_[0], &done, 1);
            ::_exit(0);
        }
        char ready = 'n';
        if (pid_ > 0 && ::read(toParent[0], &ready, 1) != 1) ready = 'n';
        ready_ = ready == 'y';
        ::close(toParent[0]);
        ::close(toParent[1]);
    }
    ~OtherProcess() { End(false); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    // Ends the process: released (it exits on its own) or killed (SIGKILL, so
    // nothing it held is given back by itself); reaped either way.
    void End(bool kill) {
        if (pid_ <= 0) return;
        if (kill) {
            ::kill(pid_, SIGKILL);
        } else {
            (void)!::write(toChild_[1], "x", 1);
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        ::close(toChild_[0]);
        ::close(toChild_[1]);
    }

  private:
    pid_t pid_ = -1;
    int toChild_[2] = {-1, -1};
    bool ready_ = false;
};

// The lock files go to a folder of the test's own.
class ExclusiveUseTest : public SerialPortTest {
  protected:
    void SetUp() override {
        SerialPortTest::SetUp();
        std::filesystem::create_directories(lockDir);
        ::setenv("RS485_LOCK_DIR", lockDir.c_str(), 1);
    }
    void TearDown() override {
        SerialPortTest::TearDown();
        ::unsetenv("RS485_LOCK_DIR");
        std::filesystem::remove_all(lockDir);
    }
    std::string LockFile() const { return SP::Detail::LockFilePath(pty.slavePath()); }
    std::string LockFileText() const {
        std::ifstream in(LockFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string PidText(pid_t pid) {
        char text[16];
        std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
        return text;
    }
    void WriteLockFile(const std::string& text) const { std::ofstream(LockFile()) << text; }
    // Opens the device plainly, as a program that takes no lock would.
    int OpenPlainly() const {
        return ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }

    std::string lockDir = dir.path() + "/lock";
};

TEST_F(ExclusiveUseTest, LockFileHoldsOurPidWhileOpenAndGoesWithTheClose) {
    EXPECT_EQ(LockFile(), lockDir + "/LCK.." + pty.slavePath().substr(5).replace(3, 1, "_"));
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    EXPECT_EQ(LockFileText(), PidText(::getpid()));
    ASSERT_EQ(SP::ClosePort(), 0);
    EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

TEST_F(ExclusiveUseTest, LockFileOfALiveProcessMakesThePortBusy) {
    // A program that opened the device plainly and took the lock file only.
    const std::string device = pty.slavePath();
    OtherProcess holder(
        [&] { return ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0; });
    ASSERT_TRUE(holder.ready());
    WriteLockFile(PidText(holder.pid()));
    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), -1);
    EXPECT_EQ(LockFileText(), PidText(holder.pid())) << "someone else's lock file is left alone";
    EXPECT_EQ(ExclusiveFlag(), 0);
}

TEST_F(ExclusiveUseTest, StaleLockFilesAreRemoved) {
    OtherProcess gone([] { return true; });
    ASSERT_TRUE(gone.ready());
    const pid_t deadPid = gone.pid();
    gone.End(false);
    std::int32_t binaryPid = deadPid;
    const std::string binary(reinterpret_cast<const char*>(&binaryPid), sizeof binaryPid);
    for (const std::string& stale :
         {PidText(deadPid), std::to_string(deadPid) + "\n", binary, PidText(::getpid())}) {
        WriteLockFile(stale);
        EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
        EXPECT_EQ(LockFileText(), PidText(::getpid()));
        ASSERT_EQ(SP::ClosePort(), 0);
    }
}

TEST_F(ExclusiveUseTest, WithoutALockFolderThePortStillOpens) {
    ::setenv("RS485_LOCK_DIR", (dir.path() + "/missing").c_str(), 1);
    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
}

// Whose lock file counts: a file names its owner by PID, and a PID is given to
// another process once its owner has ended (a killed program leaves its file
// behind). So the file holds the port only while its process has the device
// open, however new the file is; a zombie holds nothing.
enum class Owner { HoldsTheDevice, HoldsNothing, Zombie };

struct LockOwnerCase {
    const char* name;
    Owner owner;
    bool writtenJustNow;
    bool opens;
};

std::ostream& operator<<(std::ostream& out, const LockOwnerCase& c) { return out << c.name; }

class LockOwnerTest : public ExclusiveUseTest, public testing::WithParamInterface<LockOwnerCase> {
  protected:
    void TearDown() override {
        if (zombie_ > 0) ::waitpid(zombie_, nullptr, 0);
        ExclusiveUseTest::TearDown();
    }
    // A process that has ended but is not reaped yet.
    pid_t Zombie() {
        zombie_ = ::fork();
        if (zombie_ == 0) ::_exit(0);
        siginfo_t info{};
        // Waits for the end without reaping.
        if (zombie_ < 0 || ::waitid(P_PID, static_cast<id_t>(zombie_), &info, WEXITED | WNOWAIT))
            return -1;
        return zombie_;
    }
    pid_t zombie_ = -1;
};

TEST_P(LockOwnerTest, LockFileHoldsThePortOnlyWhileItsProcessHasTheDevice) {
    const LockOwnerCase& c = GetParam();
    const std::string device = pty.slavePath();
    const int master = pty.master();
    const int kept = pty.slave();
    // Only what it opens itself: not the test's descriptors of the pair.
    OtherProcess other([&] {
        ::close(master);
        ::close(kept);
        return c.owner != Owner::HoldsTheDevice ||
               ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
    });
    ASSERT_TRUE(other.ready());
    const pid_t owner = c.owner == Owner::Zombie ? Zombie() : other.pid();
    ASSERT_GT(owner, 0);
    WriteLockFile(PidText(owner));
    if (!c.writtenJustNow) {
        std::filesystem::last_write_time(
            LockFile(), std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    }

    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), c.opens ? 0 : -1);
    if (c.opens) {
        EXPECT_EQ(LockFileText(), PidText(::getpid())) << "the stale file is replaced";
        ASSERT_EQ(SP::ClosePort(), 0);
    } else {
        EXPECT_EQ(LockFileText(), PidText(owner)) << "someone else's lock file is left alone";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LockOwnerTest,
    testing::Values(
        LockOwnerCase{"OwnerHasTheDeviceOpen", Owner::HoldsTheDevice, false, false},
        LockOwnerCase{"PidNowAnotherProgramsThatHoldsNothing", Owner::HoldsNothing, false, true},
        LockOwnerCase{"PidOfAnotherProgramWrittenJustNow", Owner::HoldsNothing, true, true},
        LockOwnerCase{"OwnerIsAZombie", Owner::Zombie, false, true},
        LockOwnerCase{"ZombieWrittenJustNow", Owner::Zombie, true, true}),
    [](const auto& param) { return std::string(param.param.name); });

// A program ended by SIGTERM, SIGINT or SIGHUP (a time-out, Ctrl+C, a logout)
// gives the port back on its way out: no lock file, no exclusive mode left on
// the device. It still ends by that signal.
class EndedBySignalTest : public ExclusiveUseTest, public testing::WithParamInterface<int> {};

TEST_P(EndedBySignalTest, GivesThePortBackAndEndsByTheSignal) {
    const int signal = GetParam();
    OtherProcess program([] {
        SP::GiveBackOnTermination();
        return SP::OpenPort(kCom, kSettings, 1024, 512) == 0;
    });
    ASSERT_TRUE(program.ready());
    ASSERT_EQ(LockFileText(), PidText(program.pid()));
    ASSERT_EQ(ExclusiveFlag(), 1);

    ASSERT_EQ(::kill(program.pid(), signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(program.pid(), &status, 0), program.pid());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(std::filesystem::exists(LockFile()));
    EXPECT_EQ(ExclusiveFlag(), 0);
    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, EndedBySignalTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

// Who holds the port. A live holder is a process that has the device open (the
// system's list of each process's open files shows it), whatever it took or set
// besides. The exclusive flag alone proves nothing: it belongs to the device and
// stays set after its setter is gone, for as long as the pseudo-terminal's far
// end (here this test, holding the master) keeps the device alive. So the flag
// with no process behind it is a leftover and the port opens; a process that has
// the device open makes it busy, flag or no flag. (The test runs as root, whose
// open the flag does not refuse, or the kernel would refuse it outright.) That
// list is looked at only where the locks cannot tell: the flag set, or no lock
// folder. A program that took none of the locks is not seen otherwise.
struct HolderCase {
    const char* name;
    std::function<bool(const std::string& device)> setUp;  // in the other process
    bool killAfterSetUp;  // the other process dies (SIGKILL) before our open
    bool opens;
    bool lockFolder = true;  // false: the lock folder is missing
};

std::ostream& operator<<(std::ostream& out, const HolderCase& c) { return out << c.name; }

bool OpenThroughTheDriver(const std::string&) {
    return SP::OpenPort(kCom, kSettings, 1024, 512) == 0;
}

bool OpenPlainlyAndSetTheFlag(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0;  // held until the process ends
}

bool OpenPlainly(const std::string& device) {
    return ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
}

bool SetTheFlagAndClose(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0) return false;
    return ::close(fd) == 0;
}

class HolderTest : public ExclusiveUseTest, public testing::WithParamInterface<HolderCase> {};

TEST_P(HolderTest, LiveHolderMakesThePortBusyALeftoverDoesNot) {
    const HolderCase& c = GetParam();
    const std::string device = pty.slavePath();
    // The other process is a user of the port, not its far end: it lets go of
    // the descriptors it inherited from the test (the master, and the slave the
    // test keeps) and has only what it opens itself.
    const int master = pty.master();
    const int kept = pty.slave();
    OtherProcess other([&] {
        ::close(master);
        ::close(kept);
        return c.setUp(device);
    });
    ASSERT_TRUE(other.ready());
    if (c.killAfterSetUp) other.End(true);
    if (!c.lockFolder) ::setenv("RS485_LOCK_DIR", (dir.path() + "/missing").c_str(), 1);

    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), c.opens ? 0 : -1);
    EXPECT_EQ(SP::IsOpen(), c.opens);
    if (c.opens) {
        EXPECT_EQ(ExclusiveFlag(), 1);
        ASSERT_EQ(SP::ClosePort(), 0);
        EXPECT_EQ(ExclusiveFlag(), 0) << "the leftover flag is gone with our close";
        return;
    }
    other.End(false);
    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0) << "free once the holder ended";
}

INSTANTIATE_TEST_SUITE_P(
    Table, HolderTest,
    testing::Values(
        HolderCase{"ThisDriverInAnotherProcess", OpenThroughTheDriver, false, false},
        HolderCase{"ThisDriverKilledWithThePortOpen", OpenThroughTheDriver, true, true},
        HolderCase{"PlainOpenWithTheFlag", OpenPlainlyAndSetTheFlag, false, false},
        HolderCase{"PlainOpenWithTheFlagKilled", OpenPlainlyAndSetTheFlag, true, true},
        HolderCase{"PlainOpenWithoutAnyLock", OpenPlainly, false, true},
        HolderCase{"PlainOpenWithoutAnyLockNorLockFolder", OpenPlainly, false, false, false},
        HolderCase{"FlagSetAndClosedByAnotherProgram", SetTheFlagAndClose, false, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ExclusiveUseTest, FlagLeftOnTheDeviceByThisProcessIsALeftoverToo) {
    const int fd = OpenPlainly();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    ::close(fd);
    ASSERT_EQ(ExclusiveFlag(), 1);
    EXPECT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
}

TEST_F(SerialPortTest, ExclusiveModeHeldWhileOpenOnly) {
    EXPECT_EQ(ExclusiveFlag(), 0);
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    EXPECT_EQ(ExclusiveFlag(), 1);
    EXPECT_EQ(SP::ClosePort(), 0);
    EXPECT_EQ(ExclusiveFlag(), 0);
    EXPECT_EQ(SP::ClosePort(), 1);
}

TEST_F(SerialPortTest, OpenWhileOpenIsRefusedAndLeavesTheOpenPortAlone) {
    dir.Link(12, pty.slavePath());
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    EXPECT_EQ(SP::OpenPort(12, kSettings, 1024, 512), -1);
    EXPECT_TRUE(SP::IsOpen());
    const auto request = Bytes({1, 3, 0, 2});
    EXPECT_EQ(SP::WritePort(request, 4), 4);
    EXPECT_EQ(pty.Receive(4, 1000), request);
}

// ---- Reading -------------------------------------------------------------------

class ShortRead : public SerialPortTest, public testing::WithParamInterface<int> {};

TEST_P(ShortRead, ReturnsWhatCameAfterTheReadTimeOut) {
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    const int sent = GetParam();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sent), 0x5A);
    ASSERT_TRUE(pty.Send(bytes));
    ASSERT_TRUE(pty.WaitQueuedForDriver(bytes.size(), 1000));
    std::uint8_t buffer[11] = {};
    const auto start = Clock::now();
    EXPECT_EQ(SP::ReadPort(buffer, 11, 3000), sent);
    const long long ms = MsSince(start);
    EXPECT_GE(ms, 1900);
    EXPECT_LE(ms, 3500);
}

INSTANTIATE_TEST_SUITE_P(Table, ShortRead, testing::Values(0, 3));

TEST_F(SerialPortTest, ReadReturnsAsSoonAsAllBytesArrived) {
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    const auto response = Bytes({1, 3, 6, 0, 1, 0, 2, 0x30, 0x39, 0xAB, 0xCD, 0xEF});
    std::thread device([&] {
        pty.Send(std::span(response).first(5));
        std::this_thread::sleep_for(150ms);
        pty.Send(std::span(response).subspan(5));
    });
    std::uint8_t buffer[12] = {};
    const auto start = Clock::now();
    const std::int32_t got = SP::ReadPort(buffer, 12, 3000);
    const long long ms = MsSince(start);
    device.join();
    EXPECT_EQ(got, 12);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 12), response);
    EXPECT_LT(ms, 1500) << "came back with all bytes, not at the read time-out";
}

TEST_F(SerialPortTest, CallersShorterWaitLimitGivesMinusOne) {
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    std::uint8_t buffer[11] = {};
    const auto start = Clock::now();
    EXPECT_EQ(SP::ReadPort(buffer, 11, 300), -1);
    const long long ms = MsSince(start);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(SP::PurgeRx(), 0);
}

TEST_F(SerialPortTest, DeviceGoingAwayDuringAReadGivesMinusTwo) {
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    std::thread device([&] {
        std::this_thread::sleep_for(200ms);
        pty.CloseMaster();
    });
    std::uint8_t buffer[11] = {};
    const auto start = Clock::now();
    const std::int32_t result = SP::ReadPort(buffer, 11, 3000);
    const long long ms = MsSince(start);
    device.join();
    EXPECT_EQ(result, -2);
    EXPECT_LT(ms, 1500) << "noticed at once, not at the read time-out";
    EXPECT_EQ(SP::ReadPort(buffer, 11, 3000), -2);
    EXPECT_TRUE(SP::DeviceGone());
    EXPECT_EQ(SP::WritePort(buffer, 4), -2) << "a write to a device that is gone is a failed send";
    EXPECT_EQ(SP::ClosePort(), 0);
    EXPECT_FALSE(SP::DeviceGone());
}

// The errors of a device that went away, from a port that fails on purpose;
// any other error is no loss of the device.
struct GoneCase {
    const char* name;
    int error;
    bool gone;
};

std::ostream& operator<<(std::ostream& out, const GoneCase& c) { return out << c.name; }

class DeviceGoneErrors : public SerialPortTest, public testing::WithParamInterface<GoneCase> {};

TEST_P(DeviceGoneErrors, FailTheWriteAndTheReadAndMarkTheDeviceGone) {
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    TestSupport::Probe probe(pty.slavePath());
    probe.failWrites = GetParam().error;
    EXPECT_EQ(SP::WritePort(std::span(scratch, 4), 4), GetParam().gone ? -2 : 0);
    EXPECT_EQ(SP::DeviceGone(), GetParam().gone);
    probe.failWrites = 0;
    probe.failReads = GetParam().error;
    EXPECT_EQ(SP::ReadPort(std::span(scratch, 4), 4, 3000), -2);
    EXPECT_EQ(SP::DeviceGone(), GetParam().gone);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceGoneErrors,
                         testing::Values(GoneCase{"EIO", EIO, true}, GoneCase{"ENXIO", ENXIO, true},
                                         GoneCase{"ENODEV", ENODEV, true},
                                         GoneCase{"EINVAL", EINVAL, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SerialPortTest, DeviceBackAtTheSamePathOpensAfterTheClose) {
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    pty.CloseMaster();  // the adapter is pulled
    EXPECT_EQ(SP::WritePort(std::span(scratch, 4), 4), -2);
    EXPECT_TRUE(SP::DeviceGone());
    EXPECT_EQ(SP::ClosePort(), 0);

    TestSupport::PtyPair back;  // plugged in again: the same COM number, a new device
    ASSERT_TRUE(back.ok());
    dir.Link(kCom, back.slavePath());
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    EXPECT_FALSE(SP::DeviceGone());
    const auto request = Bytes({1, 3, 0, 2});
    EXPECT_EQ(SP::WritePort(request, 4), 4);
    EXPECT_EQ(back.Receive(4, 1000), request);
}

TEST_F(SerialPortTest, PurgeRxDropsQueuedInput) {
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    ASSERT_TRUE(pty.Send(Bytes({9, 9, 9, 9, 9})));
    ASSERT_TRUE(pty.WaitQueuedForDriver(5, 1000));
    EXPECT_EQ(SP::PurgeRx(), 0);
    EXPECT_EQ(pty.QueuedForDriver(), 0u);
    const auto fresh = Bytes({1, 2});
    ASSERT_TRUE(pty.Send(fresh));
    std::uint8_t buffer[2] = {};
    EXPECT_EQ(SP::ReadPort(buffer, 2, 3000), 2);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 2), fresh);
}

TEST_F(SerialPortTest, EveryByteValuePassesUnchangedBothWays) {
    ASSERT_EQ(SP::OpenPort(kCom, "9600,e,8,1", 1024, 512), 0);
    std::vector<std::uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);  // 0x00, XON/XOFF, CR, LF, ^C, 0xFF...

    ASSERT_TRUE(pty.Send(all));
    std::vector<std::uint8_t> received(256);
    EXPECT_EQ(SP::ReadPort(received, 256, 3000), 256);
    EXPECT_EQ(received, all);

    EXPECT_EQ(SP::WritePort(all, 256), 256);
    EXPECT_EQ(pty.Receive(256, 2000), all);
}

// ---- Writing -------------------------------------------------------------------

TEST_F(SerialPortTest, WriteToAStuckLineEndsAtTheWriteTimeOut) {
    ASSERT_EQ(SP::OpenPort(kCom, kSettings, 1024, 512), 0);
    std::vector<std::uint8_t> lots(4 * 1024 * 1024, 0x55);  // far beyond what the pty buffers
    const auto start = Clock::now();
    const std::int32_t written = SP::WritePort(lots, static_cast<std::int32_t>(lots.size()));
    const long long ms = MsSince(start);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<std::int32_t>(lots.size()));
    EXPECT_GE(ms, 1900);
    EXPECT_LE(ms, 3500);
}

}  // namespace

#endif  // __linux__
