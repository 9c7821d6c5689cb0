// Network ports over Winsock, against the simulators that scripts/test-windows.sh
// runs natively on 127.0.0.1 (RS485_TEST_SIM_TCP: RTU over TCP,
// RS485_TEST_SIM_MODBUS_TCP: a Modbus TCP gateway): an exchange of the window
// and one of a master over each, and a refused connect.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// <windows.h> (through Winsock) would rename the toolkit's MessageBox.
#undef MessageBox

#include <array>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "modbus/Codec.h"
#include "modbus/MasterExchange.h"
#include "modbus/SysData.h"
#include "serial/Connection.h"
#include "serial/HartDll.h"
#include "serial/NetworkPorts.h"
#include "serial/SerialPort.h"
#include "tests/support/CannotRun.h"
#include "tests/support/FakeToolkit.h"

namespace {

// One simulator to test against: name labels the test case, variable is the environment variable
// holding the simulator's address.
struct Kind {
    const char* name;
    const char* variable;
};

// GoogleTest finds this by argument-dependent lookup and prints the name rather than the raw bytes
// of the struct in failure output.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class NetworkWin32Test : public testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        // HartDll's state is static and outlives a test, so it is reset here as well as in
        // TearDown.
        HartDll::ResetForTests();
        const char* address = std::getenv(GetParam().variable);
        if (address == nullptr)
            RS485_CANNOT_RUN(std::string(GetParam().variable) +
                             " is not set (scripts/test-windows.sh sets it)");
        std::string error;
        const auto endpoint = SerialPort::ParseNetworkAddress(address, error);
        // A fatal failure here ends SetUp and keeps the test body from running, so the empty
        // endpoint is never dereferenced on the next line.
        ASSERT_TRUE(endpoint) << address << ": " << error;
        number = SerialPort::AddNetworkPort(*endpoint);
    }
    void TearDown() override { HartDll::ResetForTests(); }

    TestSupport::FakeToolkit toolkit;
    std::int32_t number = 0;
};

TEST_P(NetworkWin32Test, ExchangesOverTheConnection) {
    ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(number), "9600,n,8,1"));
    std::array<std::int16_t, 3> block{};
    bool ok = false;
    mSysData::ReadRegisters(1, 2, 3, block, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(block[0], 5);  // KPA
    // Eight bytes hold an RTU read request: address, function, two each for start and count, two
    // for the CRC. The exception is the wanted outcome: it takes an answer from the other end,
    // which a silent line could not give.
    std::vector<std::uint8_t> request(8);
    Modbus::BuildReadRequest(request, 1, 200, 1);
    const auto report = Modbus::Exchange(request, {1000, 50});
    EXPECT_EQ(report.outcome, Modbus::Outcome::Exception) << Modbus::Describe(report);
    EXPECT_TRUE(toolkit.messages.empty());
    HartDll::CloseComm();
    EXPECT_FALSE(SerialPort::IsOpen());
}

const Kind kKinds[] = {{"RtuOverTcp", "RS485_TEST_SIM_TCP"},
                       {"ModbusTcp", "RS485_TEST_SIM_MODBUS_TCP"}};

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, NetworkWin32Test, testing::ValuesIn(kKinds),
                         [](const auto& kind) { return std::string(kind.param.name); });

// A port of 127.0.0.1 that was bound and let go: nothing listens there.
TEST(NetworkWin32Connect, RefusedWhenNothingListens) {
    // The test calls Winsock directly, so it needs its own WSAStartup, paired with the WSACleanup
    // at the end.
    WSADATA data{};
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    // sin_port stays 0 from the initializer, so bind picks a free port and getsockname reads back
    // which one.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::closesocket(probe);
    // sin_port is in network byte order: port 50000 (0xC350) would read as 20675 (0x50C3) on a
    // little-endian machine without ntohs.
    const std::int32_t number = SerialPort::AddNetworkPort(
        {SerialPort::NetworkKind::RtuOverTcp, "127.0.0.1", ntohs(address.sin_port)});
    SerialPort::Connection connection;
    EXPECT_EQ(connection.Open(number, "9600,n,8,1"), SerialPort::kFault);
    EXPECT_FALSE(SerialPort::IsOpen());
    ::WSACleanup();
}

}  // namespace
