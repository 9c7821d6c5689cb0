#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "serial/PortNames.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include "tests/support/Pty.h"
#endif

namespace {

using SerialPort::ComName;
using SerialPort::PortNumberFromText;
using SerialPort::WindowsDeviceName;

TEST(PortNames, ComNameAndWindowsDeviceName) {
    EXPECT_EQ(ComName(1), "COM1");
    EXPECT_EQ(ComName(30), "COM30");
    EXPECT_EQ(WindowsDeviceName(7), "COM7");
    EXPECT_EQ(WindowsDeviceName(9), "COM9");
    EXPECT_EQ(WindowsDeviceName(10), "\\\\.\\COM10");
    EXPECT_EQ(WindowsDeviceName(12), std::string("\\\\.\\COM12"));
    EXPECT_EQ(std::string(R"(\\.\COM12)"), WindowsDeviceName(12));
}

TEST(PortNames, WindowsDescriptionSaysWhatDeviceManagerShows) {
    using SerialPort::DescribePort;
    using SerialPort::PortDetails;
    struct Case {
        PortDetails details;
        const char* text;
    };
    const Case cases[] = {
        {{"USB Serial Port (COM3)", "FT232R USB UART", "FTDI", R"(\Device\VCP0)"},
         "COM3 → USB Serial Port (COM3) (FT232R USB UART, FTDI)"},
        // What the friendly name says already is not repeated.
        {{"Prolific USB-to-Serial Comm Port (COM3)", "USB-Serial Controller", "Prolific", ""},
         "COM3 → Prolific USB-to-Serial Comm Port (COM3) (USB-Serial Controller)"},
        {{"Communications Port (COM3)", "", "", R"(\Device\Serial0)"},
         "COM3 → Communications Port (COM3)"},
        // No Device Manager entry: the kernel device, else the name alone.
        {{"", "", "", R"(\Device\Serial0)"}, R"(COM3 → \Device\Serial0)"},
        {{}, "COM3"},
    };
    for (const Case& c : cases) EXPECT_EQ(DescribePort("COM3", c.details), c.text);
}

struct TextCase {
    const char* text;
    std::int16_t number;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) {
    return out << '"' << c.text << '"';
}

class PortNumberFromTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(PortNumberFromTextTest, ReadsCharactersFourAndFive) {
    EXPECT_EQ(PortNumberFromText(GetParam().text), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortNumberFromTextTest,
    testing::Values(TextCase{"COM1", 1}, TextCase{"COM9", 9}, TextCase{"COM12", 12},
                    TextCase{"COM30", 30}, TextCase{"COM123", 12}, TextCase{"COM", 0},
                    TextCase{"", 0}, TextCase{"CO", 0}, TextCase{"COMX", 0}, TextCase{"COM 5", 5},
                    TextCase{"COM5 ", 5}, TextCase{"COM1X", 1}, TextCase{"COM-5", -5},
                    TextCase{"COM+7", 7}, TextCase{"COM.5", 0}, TextCase{"COM.6", 1},
                    TextCase{"COM5.", 5}, TextCase{"com12", 12}, TextCase{"XYZ42", 42},
                    // Positions count characters, not bytes: 串口 are two
                    // characters of three bytes each.
                    TextCase{"串口号12", 12}, TextCase{"串口号", 0}, TextCase{"端口1234", 23},
                    TextCase{"COM\xE4\xB8\xB2", 0},
                    // Broken UTF-8 is cut without reading past the end.
                    TextCase{"COM\xE4", 0},
                    TextCase{"\x80\x80\x80"
                             "45",
                             45},
                    TextCase{"\xE4\xB8\xB2\xE4"
                             "12",
                             2}));

#if defined(_WIN32)

// A device name given for --port: the COM port it is, with or without the
// device prefix, in any case.
TEST(PortNames, PortNumberOfAWindowsDeviceName) {
    using SerialPort::PortNumberOf;
    EXPECT_EQ(PortNumberOf(R"(\\.\COM12)"), 12);
    EXPECT_EQ(PortNumberOf(R"(\\.\com3)"), 3);
    EXPECT_EQ(PortNumberOf("COM3"), 3);
    EXPECT_EQ(PortNumberOf(R"(\\.\COM31)"), 0);
    EXPECT_EQ(PortNumberOf("LPT1"), 0);
    EXPECT_EQ(PortNumberOf(""), 0);
}

#else

// Every test here runs with a port directory of its own, so none of them ever
// names a real device of the machine.
class PortDirectoryTest : public testing::Test {
  protected:
    TestSupport::PortDir dir;
};

TEST_F(PortDirectoryTest, EntriesComOneToThirtyAreThePorts) {
    dir.Link(9, "/dev/null");
    dir.Link(10, "/dev/null");
    dir.Link(30, "/dev/null");
    dir.Link(31, "/dev/null");
    EXPECT_EQ(SerialPort::DevicePath(9), dir.path() + "/COM9");
    EXPECT_EQ(SerialPort::DevicePath(10), dir.path() + "/COM10");
    EXPECT_EQ(SerialPort::DevicePath(30), dir.path() + "/COM30");
    EXPECT_EQ(SerialPort::DevicePath(31), "");  // beyond the port range
    EXPECT_EQ(SerialPort::DevicePath(0), "");
    EXPECT_EQ(SerialPort::DevicePath(-1), "");
    EXPECT_EQ(SerialPort::DevicePath(5), "");  // no entry: the port does not exist
}

TEST_F(PortDirectoryTest, EnvironmentIsReadOnEveryCall) {
    EXPECT_EQ(SerialPort::DevicePath(3), "");
    dir.Link(3, "/dev/null");
    EXPECT_EQ(SerialPort::DevicePath(3), dir.path() + "/COM3");
    dir.Remove(3);
    EXPECT_EQ(SerialPort::DevicePath(3), "");

    TestSupport::PortDir other;  // points the variable elsewhere while it lives
    other.Link(3, "/dev/null");
    EXPECT_EQ(SerialPort::DevicePath(3), other.path() + "/COM3");
}

TEST_F(PortDirectoryTest, MissingDirectoryHoldsNoPorts) {
    ::setenv("RS485_PORT_DIR", (dir.path() + "/does-not-exist").c_str(), 1);
    for (int n = SerialPort::kFirstPort; n <= SerialPort::kLastPort; ++n)
        EXPECT_EQ(SerialPort::DevicePath(n), "") << n;
}

TEST_F(PortDirectoryTest, DescriptionNamesTheDevice) {
    TestSupport::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.error();
    dir.Link(4, pty.slavePath());
    EXPECT_EQ(SerialPort::DeviceDescription(4), "COM4 → " + pty.slavePath());
    EXPECT_EQ(SerialPort::DeviceDescription(6), "");
}

// A device given by its path finds the port standing for it: the devices
// themselves are compared, whatever links lead to them.
TEST_F(PortDirectoryTest, PortNumberOfADeviceIsThePortStandingForIt) {
    TestSupport::PtyPair first;
    TestSupport::PtyPair second;
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    dir.Link(3, first.slavePath());
    dir.Link(5, second.slavePath());
    dir.Link(7, dir.path() + "/nothing-there");  // a port whose device is missing
    // A link of its own to the device, as /dev/serial/by-id has.
    const std::string byId = dir.path() + "/usb-FTDI_FT232R_USB_UART_A10K0001-if00-port0";
    ASSERT_EQ(::symlink(first.slavePath().c_str(), byId.c_str()), 0);

    using SerialPort::PortNumberOf;
    EXPECT_EQ(PortNumberOf(first.slavePath()), 3);
    EXPECT_EQ(PortNumberOf(second.slavePath()), 5);
    EXPECT_EQ(PortNumberOf(byId), 3);
    EXPECT_EQ(PortNumberOf(dir.path() + "/COM5"), 5);
    EXPECT_EQ(PortNumberOf("/dev/null"), 0);  // a device no port stands for
    EXPECT_EQ(PortNumberOf(dir.path() + "/nothing-there"), 0);
    EXPECT_EQ(PortNumberOf(""), 0);
}

// A port whose entry leads nowhere has no device; one with a device has one.
TEST_F(PortDirectoryTest, DevicePresentFollowsTheEntry) {
    TestSupport::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.error();
    dir.Link(3, pty.slavePath());
    dir.Link(4, dir.path() + "/nothing-there");
    EXPECT_TRUE(SerialPort::DevicePresent(3));
    EXPECT_FALSE(SerialPort::DevicePresent(4));
    EXPECT_FALSE(SerialPort::DevicePresent(5));  // no entry at all
    EXPECT_FALSE(SerialPort::DevicePresent(31));
}

TEST(PortEnumeration, WithoutPortDirectoryNumbersAreStable) {
    const char* saved = std::getenv("RS485_PORT_DIR");
    const std::string previous = saved != nullptr ? saved : "";
    ::unsetenv("RS485_PORT_DIR");

    std::vector<std::string> first;
    for (int n = SerialPort::kFirstPort; n <= SerialPort::kLastPort; ++n)
        first.push_back(SerialPort::DevicePath(n));
    std::set<std::string> seen;
    bool ended = false;
    for (int n = SerialPort::kFirstPort; n <= SerialPort::kLastPort; ++n) {
        const std::string& path = first[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(SerialPort::DevicePath(n), path) << n;
        if (path.empty()) {
            ended = true;
            continue;
        }
        EXPECT_FALSE(ended) << "numbers have no gaps: COM" << n;
        EXPECT_EQ(path.rfind("/dev/", 0), 0u) << path;
        EXPECT_TRUE(seen.insert(path).second) << "each device once: " << path;
        EXPECT_NE(SerialPort::DeviceDescription(n).find(path), std::string::npos);
        std::cout << SerialPort::DeviceDescription(n) << '\n';
    }

    if (saved != nullptr) ::setenv("RS485_PORT_DIR", previous.c_str(), 1);
}

#endif  // !_WIN32

}  // namespace
