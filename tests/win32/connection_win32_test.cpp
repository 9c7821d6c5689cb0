// The connection procedures on Windows ports: the operator's messages, the
// connection flag and the port probe, with the simulator that
// scripts/test-windows.sh maps into Wine as RS485_TEST_WIN_COM (and, under a
// second name, RS485_TEST_WIN_SHORT_COM).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "modbus/SysData.h"
#include "modbus/Transaction.h"
#include "serial/HartDll.h"
#include "serial/SerialPort.h"
#include "tests/support/CannotRun.h"
#include "tests/support/FakeToolkit.h"

namespace {

using TestSupport::FakeToolkit;
using TestSupport::Message;

const Message kWrongNumber{"错误的串口号", 16, "串口设置错误"};
const Message kOpenFailed{"打开串口失败", 16, "错误"};
const Message kAlreadyOpen{"串口已经打开", 16, "错误"};

constexpr std::int16_t kMissingPort = 29;  // mapped to nothing

// A port number from the environment; 0 when the variable is not set. (No
// <windows.h> here: its MessageBox macro would rename the toolkit's.)
int PortFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : 0;
}

class ConnectionWin32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        HartDll::ResetForTests();
        port = static_cast<std::int16_t>(PortFromEnvironment("RS485_TEST_WIN_COM"));
        if (port <= 0)
            RS485_CANNOT_RUN("RS485_TEST_WIN_COM is not set (scripts/test-windows.sh sets it)");
    }
    void TearDown() override { HartDll::ResetForTests(); }

    std::int16_t port = 0;
    FakeToolkit toolkit;
};

struct OpenCase {
    const char* name;
    std::optional<std::int16_t> number;  // none: the test port
    bool opens;
    std::optional<Message> message;
};

std::ostream& operator<<(std::ostream& out, const OpenCase& c) { return out << c.name; }

class OpenCommWin32Test : public ConnectionWin32Test,
                          public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenCommWin32Test, ResultMessageAndState) {
    const OpenCase& c = GetParam();
    const std::int16_t number = c.number.value_or(port);
    EXPECT_EQ(HartDll::OpenComm(number, "9600,n,8,1"), c.opens);
    EXPECT_EQ(HartDll::PortOpen(), c.opens);
    EXPECT_EQ(SerialPort::IsOpen(), c.opens);
    EXPECT_EQ(HartDll::PortNumber(), number);
    if (c.message) {
        EXPECT_EQ(toolkit.messages, std::vector<Message>{*c.message});
    } else {
        EXPECT_TRUE(toolkit.messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Numbers, OpenCommWin32Test,
                         ::testing::Values(OpenCase{"TestPort", std::nullopt, true, std::nullopt},
                                           OpenCase{"Missing", kMissingPort, false, kOpenFailed},
                                           OpenCase{"Zero", 0, false, kWrongNumber},
                                           OpenCase{"AboveRange", 31, false, kWrongNumber}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ConnectionWin32Test, OpenWhileOpenReportsAndLeavesThePortAlone) {
    ASSERT_TRUE(HartDll::OpenComm(port, "9600,n,8,1"));
    EXPECT_TRUE(HartDll::OpenComm(kMissingPort, "9600,n,8,1"));
    EXPECT_EQ(toolkit.messages, std::vector<Message>{kAlreadyOpen});
    EXPECT_EQ(HartDll::PortNumber(), kMissingPort);
    EXPECT_TRUE(SerialPort::IsOpen());
    EXPECT_EQ(SerialPort::PurgeRx(), SerialPort::kDone);  // still the first port
}

TEST_F(ConnectionWin32Test, CloseTwiceClosesOnceAndShowsNothing) {
    ASSERT_TRUE(HartDll::OpenComm(port, "9600,n,8,1"));
    HartDll::CloseComm();
    EXPECT_FALSE(HartDll::PortOpen());
    EXPECT_FALSE(SerialPort::IsOpen());
    HartDll::CloseComm();
    EXPECT_FALSE(HartDll::PortOpen());
    EXPECT_TRUE(toolkit.messages.empty());
}

// The device goes away while the connection is open: the simulator behind
// RS485_TEST_WIN_PULL_COM is told to close its terminal and end, as a pulled
// adapter. The operator is told once; nothing more is sent.
TEST(DeviceLostWin32, ToldOnceAndNothingMoreIsSent) {
    const int port = PortFromEnvironment("RS485_TEST_WIN_PULL_COM");
    const char* controlDir = std::getenv("RS485_TEST_WIN_PULL_DIR");
    if (port <= 0 || controlDir == nullptr)
        RS485_CANNOT_RUN(
            "RS485_TEST_WIN_PULL_COM / _DIR are not set (scripts/test-windows.sh sets them)");
    HartDll::ResetForTests();
    mSysData::ResetForTests();
    FakeToolkit toolkit;
    int handlerRuns = 0;
    HartDll::SetDeviceLostHandler([&] { ++handlerRuns; });
    ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(port), "9600,n,8,1"));
    std::array<std::int16_t, 3> block{};
    bool ok = false;
    mSysData::ReadRegisters(1, 2, 3, block, ok);
    ASSERT_TRUE(ok);

    {
        std::ofstream order(
            std::string(controlDir) + "\\sim-COM" + std::to_string(port) + ".control.pull",
            std::ios::binary);
        order << "pull=now\nend\n";
    }
    // The simulator takes the order within a few hundred milliseconds; an
    // exchange or two may still fail plainly before the device is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (HartDll::LastTransactStatus() != HartDll::TransactStatus::DeviceLost &&
           std::chrono::steady_clock::now() < deadline)
        mSysData::ReadRegisters(1, 2, 3, block, ok);

    const Message lost{std::string(HartDll::kDeviceLostText), 16, "错误"};
    const Message sendFailed{"数据发送失败", 16, "发送错误"};
    ASSERT_EQ(HartDll::LastTransactStatus(), HartDll::TransactStatus::DeviceLost);
    EXPECT_TRUE(SerialPort::DeviceGone());
    ASSERT_FALSE(toolkit.messages.empty());
    EXPECT_EQ(toolkit.messages.back(), lost);
    EXPECT_TRUE(toolkit.messages.size() == 1 ||
                (toolkit.messages.size() == 2 && toolkit.messages[0] == sendFailed));
    const std::size_t told = toolkit.messages.size();
    mSysData::ReadRegisters(1, 2, 3, block, ok);
    EXPECT_EQ(HartDll::LastTransactStatus(), HartDll::TransactStatus::DeviceLost);
    EXPECT_EQ(toolkit.messages.size(), told);
    EXPECT_EQ(handlerRuns, 1);

    HartDll::CloseComm();
    EXPECT_FALSE(SerialPort::IsOpen());
    EXPECT_FALSE(SerialPort::DeviceGone());
    HartDll::ResetForTests();
}

class RecordingList final : public Toolkit::ListControl {
  public:
    void InsertItem(int position, std::string_view text) override {
        items.insert(items.begin() + position, std::string(text));
    }
    void SelectItem(int position) override { selected = position; }

    std::vector<std::string> items;
    int selected = -1;
};

// Which ports the probe finds depends on Wine's mapping (COM1 may be the
// machine's first serial device); the test ports must be among them, in
// ascending order, ahead of what the list held, and the driver closed after.
TEST_F(ConnectionWin32Test, ListPortsFindsTheMappedPortsAheadOfExistingEntries) {
    const int shortPort = PortFromEnvironment("RS485_TEST_WIN_SHORT_COM");
    if (shortPort <= 0) RS485_CANNOT_RUN("RS485_TEST_WIN_SHORT_COM is not set");
    RecordingList list;
    list.items = {"kept"};
    HartDll::ListPorts(list);

    ASSERT_GE(list.items.size(), 3u);
    EXPECT_EQ(list.items.back(), "kept");
    EXPECT_EQ(list.selected, 0);
    const auto at = [&](const std::string& name) {
        for (std::size_t i = 0; i < list.items.size(); ++i)
            if (list.items[i] == name) return static_cast<int>(i);
        return -1;
    };
    const int shortAt = at("COM" + std::to_string(shortPort));
    const int longAt = at("COM" + std::to_string(port));
    EXPECT_GE(shortAt, 0);
    EXPECT_GT(longAt, shortAt);
    EXPECT_EQ(at("COM" + std::to_string(kMissingPort)), -1);
    EXPECT_FALSE(SerialPort::IsOpen());
    EXPECT_FALSE(HartDll::PortOpen());
    EXPECT_TRUE(toolkit.messages.empty());
}

}  // namespace
