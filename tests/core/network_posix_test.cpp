// Ports reached over TCP, only on 127.0.0.1: the address rule, exchanges,
// the search, a server that goes away and comes back and a dropped
// connection over both kinds (the simulator as an RTU-over-TCP server and as
// a Modbus TCP gateway), a refused and an unanswered connect, and what the
// gateway's conversion must drop.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "commission/PortLine.h"
#include "commission/Search.h"
#include "modbus/Codec.h"
#include "modbus/MasterExchange.h"
#include "modbus/SysData.h"
#include "serial/Connection.h"
#include "serial/HartDll.h"
#include "serial/NetworkPorts.h"
#include "serial/PortNames.h"
#include "serial/SerialPort.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/SimProcess.h"

namespace {

using namespace std::chrono_literals;
using SerialPort::NetworkEndpoint;
using SerialPort::NetworkKind;
using TestSupport::Message;
using TestSupport::SimOptions;
using TestSupport::SimProcess;
using Clock = std::chrono::steady_clock;

const Message kOpenFailed{"打开串口失败", 16, "错误"};
const Message kDeviceLost{std::string(HartDll::kDeviceLostText), 16, "错误"};

// Rows with valid false leave kind, host and port at fillers; the loop moves on before they are
// compared.
struct AddressCase {
    const char* text;
    bool valid;
    NetworkKind kind;
    const char* host;
    int port;
};

TEST(NetworkAddress, ReadsBothSchemesAndRefusesTheRest) {
    const AddressCase cases[] = {
        {"tcp://127.0.0.1:4001", true, NetworkKind::RtuOverTcp, "127.0.0.1", 4001},
        {"MODBUS-TCP://plc.local:502", true, NetworkKind::ModbusTcp, "plc.local", 502},
        {"tcp://[::1]:65535", true, NetworkKind::RtuOverTcp, "::1", 65535},
        {"tcp://127.0.0.1", false, {}, "", 0},
        {"tcp://:4001", false, {}, "", 0},
        {"tcp://127.0.0.1:0", false, {}, "", 0},
        {"tcp://127.0.0.1:65536", false, {}, "", 0},
        {"tcp://127.0.0.1:40x1", false, {}, "", 0},
        {"tcp://::1:4001", false, {}, "", 0},
        {"udp://127.0.0.1:4001", false, {}, "", 0},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto endpoint = SerialPort::ParseNetworkAddress(c.text, error);
        ASSERT_EQ(endpoint.has_value(), c.valid) << error;
        if (!c.valid) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(endpoint->kind, c.kind);
        EXPECT_EQ(endpoint->host, c.host);
        EXPECT_EQ(endpoint->port, c.port);
        // Writing the endpoint out and reading it again must give the same endpoint; for ::1 this
        // works only if the brackets are put back.
        std::string again;
        EXPECT_EQ(SerialPort::ParseNetworkAddress(SerialPort::NetworkAddress(*endpoint), again),
                  endpoint);
    }
}

TEST(NetworkAddress, NumbersPortsAboveTheComPortsOncePerEndpoint) {
    // The numbers given out outlive a single test, so entries are dropped before and after this
    // one.
    SerialPort::ForgetNetworkPorts();
    const NetworkEndpoint a{NetworkKind::RtuOverTcp, "127.0.0.1", 4001};
    const NetworkEndpoint b{NetworkKind::ModbusTcp, "127.0.0.1", 4001};
    const std::int32_t first = SerialPort::AddNetworkPort(a);
    // COM numbers end at kLastPort, so a number above it cannot be mistaken for a COM port.
    EXPECT_GT(first, SerialPort::kLastPort);
    EXPECT_EQ(SerialPort::AddNetworkPort(a), first);
    // The kind is part of the endpoint: the same host and TCP port with another protocol gets its
    // own number.
    EXPECT_NE(SerialPort::AddNetworkPort(b), first);
    // The port box's entry is the address, and its text gives the number back;
    // a COM entry keeps its own rule.
    EXPECT_EQ(SerialPort::ComName(first), "tcp://127.0.0.1:4001");
    EXPECT_EQ(SerialPort::PortNumberFromText("tcp://127.0.0.1:4001"), first);
    EXPECT_EQ(SerialPort::PortNumberFromText("tcp://127.0.0.1:4002"), 0);
    EXPECT_EQ(SerialPort::PortNumberFromText("COM12"), 12);
    SerialPort::ForgetNetworkPorts();
}

// A TCP port of 127.0.0.1 with nothing listening: a socket bound and closed.
int FreePort() {
    // sin_port is left at 0, so bind lets the system pick a free port and getsockname reads it
    // back.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::int32_t NetworkPortAt(NetworkKind kind, int port) {
    return SerialPort::AddNetworkPort({kind, "127.0.0.1", static_cast<std::uint16_t>(port)});
}

TEST(NetworkConnect, RefusedAtOnceWhenNothingListens) {
    const std::int32_t number = NetworkPortAt(NetworkKind::RtuOverTcp, FreePort());
    SerialPort::Connection connection;
    const auto start = Clock::now();
    EXPECT_EQ(connection.Open(number, "9600,n,8,1"), SerialPort::kFault);
    // A refusal must come back before the connect time-out runs out; otherwise this would only
    // test the time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(SerialPort::kConnectTimeoutMs));
    EXPECT_FALSE(HartDll::PortOpen());
}

// A listening socket whose queue is full (it never accepts) answers no
// further connect: the open gives up after the connect time-out.
TEST(NetworkConnect, GivesUpAfterItsTimeOutWhenTheServerDoesNotAnswer) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 0), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    // Even with a backlog of 0 Linux queues a connection, so several are made to fill the queue.
    // They do not block, since those the queue has no room for would hang the test here.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // Gives the system time to finish the handshakes that fill the queue.
    std::this_thread::sleep_for(100ms);
    const std::int32_t number = NetworkPortAt(NetworkKind::RtuOverTcp, ntohs(address.sin_port));
    SerialPort::Connection connection;
    const auto start = Clock::now();
    EXPECT_EQ(connection.Open(number, "9600,n,8,1"), SerialPort::kFault);
    const auto took = Clock::now() - start;
    // The lower bound tells a real time-out from an early refusal, with 50 ms of slack for timing;
    // the upper bound leaves 2 s for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(SerialPort::kConnectTimeoutMs - 50));
    EXPECT_LT(took, std::chrono::milliseconds(SerialPort::kConnectTimeoutMs + 2000));
    for (const int fd : fillers) ::close(fd);
    ::close(server);
}

// A Modbus TCP gateway played here: it answers the first request with the
// answer of another transaction before its own, and records what it got.
TEST(NetworkGateway, DropsAnAnswerOfAnotherTransactionAndSendsNoBrokenRequest) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<std::uint8_t> got;
    // Plays the server side: takes one connection, answers one request and then reads until the
    // tool closes, adding a 0xEE to got for each further read that brings data.
    std::thread gateway([&] {
        const int client = ::accept(server, nullptr, nullptr);
        std::array<std::uint8_t, 64> request{};
        const ssize_t n = ::recv(client, request.data(), request.size(), 0);
        // 7 header bytes and 5 of request (function, register, count) make 12. Another length goes
        // unanswered and leaves got without the request, which the size check at the end catches.
        if (n == 12) {
            got.assign(request.begin(), request.begin() + n);
            const std::uint8_t hi = request[0], lo = request[1];
            // The stale answer's number has a low byte one less than the request's, and its value
            // is 0x1111, so a tool that ignored the number would report 0x1111 instead of 0x3039.
            // The 5 in both counts the unit id, function, byte count and two data bytes.
            const std::uint8_t stale[] = {
                hi, static_cast<std::uint8_t>(lo - 1), 0, 0, 0, 5, 1, 3, 2, 0x11, 0x11};
            const std::uint8_t own[] = {hi, lo, 0, 0, 0, 5, 1, 3, 2, 0x30, 0x39};
            (void)::send(client, stale, sizeof stale, 0);
            (void)::send(client, own, sizeof own, 0);
        }
        // What else comes before the tool closes (the broken request must not).
        std::array<std::uint8_t, 64> more{};
        while (::recv(client, more.data(), more.size(), 0) > 0) got.push_back(0xEE);
        ::close(client);
    });
    {
        const std::int32_t number = NetworkPortAt(NetworkKind::ModbusTcp, ntohs(address.sin_port));
        // Lives in this block so that it is gone before the join: the gateway thread reads until
        // the connection closes, and join would wait for it.
        SerialPort::Connection connection;
        ASSERT_EQ(connection.Open(number, "9600,n,8,1"), SerialPort::kDone);
        std::vector<std::uint8_t> read(8);
        Modbus::BuildReadRequest(read, 1, 4, 1);
        const auto report = Modbus::Exchange(connection, read, {1000, 50});
        EXPECT_EQ(report.outcome, Modbus::Outcome::Answered) << Modbus::Describe(report);
        // The caller sees the RTU form: address, function, byte count, two data bytes and a CRC
        // that the conversion adds, 7 bytes.
        ASSERT_EQ(report.answer.size(), 7U);
        EXPECT_EQ(report.answer[3], 0x30);
        EXPECT_EQ(report.answer[4], 0x39);
        std::vector<std::uint8_t> broken = read;
        // One flipped CRC byte makes the request invalid. It must not go out, so it gets no
        // answer, and the size of got shows below that nothing was sent.
        broken.back() ^= 0xFF;
        EXPECT_EQ(Modbus::Exchange(connection, broken, {200, 50}).outcome,
                  Modbus::Outcome::NoAnswer);
    }
    // The thread writes got, so it may be read only after the join.
    gateway.join();
    ::close(server);
    ASSERT_EQ(got.size(), 12U);  // one request, nothing after it
    // MBAP: protocol 0, length 6, unit id 1; the request without its CRC.
    EXPECT_THAT(std::vector<std::uint8_t>(got.begin() + 2, got.end()),
                testing::ElementsAre(0, 0, 0, 6, 1, 3, 0, 4, 0, 1));
}

struct Kind {
    const char* name;
    NetworkKind kind;
    const char* option;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

const Kind kKinds[] = {{"RtuOverTcp", NetworkKind::RtuOverTcp, "--listen-tcp"},
                       {"ModbusTcp", NetworkKind::ModbusTcp, "--listen-modbus-tcp"}};

// Runs each test over both kinds of connection against a simulator at address 3. Its TCP port is
// kept, so that Start can bring the server back where the registered number still points.
class NetworkLineTest : public testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        HartDll::ResetForTests();
        mSysData::ResetForTests();
        // Port 0 lets the server choose; the port it took is read back from its address below.
        Start(0);
        ASSERT_TRUE(sim->ok()) << sim->error();
        std::string error;
        const auto endpoint = SerialPort::ParseNetworkAddress(sim->devicePath(), error);
        ASSERT_TRUE(endpoint) << sim->devicePath() << ": " << error;
        ASSERT_EQ(endpoint->kind, GetParam().kind);
        tcpPort = endpoint->port;
        number = SerialPort::AddNetworkPort(*endpoint);
        // Closes the port on a loss, which is what lets the tests see PortOpen turn false and open
        // it again.
        HartDll::SetDeviceLostHandler([] { HartDll::CloseComm(); });
    }
    void TearDown() override { HartDll::ResetForTests(); }

    void Start(int port) {
        // The old process must be gone first: the assignment below creates the new one before it
        // would destroy the old, and both would want the same TCP port.
        sim.reset();
        sim = std::make_unique<SimProcess>(
            SimOptions{21, 3, {GetParam().option, std::to_string(port), "--value", "1234"}});
    }

    // The window's read of unit, places and value (Transact, its wait and messages).
    bool Read(std::array<std::int16_t, 3>& block) {
        bool ok = false;
        mSysData::ReadRegisters(3, 2, 3, block, ok);
        return ok;
    }

    TestSupport::FakeToolkit toolkit;
    std::unique_ptr<SimProcess> sim;
    int tcpPort = 0;
    std::int32_t number = 0;
};

TEST_P(NetworkLineTest, ExchangesAsOnASerialLine) {
    ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(number), "9600,n,8,1"));
    std::array<std::int16_t, 3> block{};
    ASSERT_TRUE(Read(block));
    EXPECT_THAT(block, testing::ElementsAre(5, 2, 1234));
    bool ok = false;
    mSysData::WriteRegister(3, 5, -100, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sim->Register(5), -100);
    // An exception answer comes through whole.
    std::vector<std::uint8_t> request(8);
    // The device has no register 200, so it answers exception 2, illegal data address.
    Modbus::BuildReadRequest(request, 3, 200, 1);
    const auto report = Modbus::Exchange(request, {1000, 50});
    EXPECT_EQ(report.outcome, Modbus::Outcome::Exception) << Modbus::Describe(report);
    EXPECT_EQ(report.exceptionCode, 2);
    EXPECT_THAT(toolkit.messages, testing::IsEmpty());
}

TEST_P(NetworkLineTest, ServerGoneIsToldAsAPulledAdapterAndReopeningWorksWhenItIsBack) {
    ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(number), "9600,n,8,1"));
    std::array<std::int16_t, 3> block{};
    ASSERT_TRUE(Read(block));
    sim->Stop();
    EXPECT_FALSE(Read(block));
    EXPECT_FALSE(HartDll::PortOpen());  // the loss handler closed it
    // Nothing listens now, so the open fails with its own message. The list must hold the loss
    // once, from the read, and then this failure.
    EXPECT_FALSE(HartDll::OpenComm(static_cast<std::int16_t>(number), "9600,n,8,1"));
    EXPECT_THAT(toolkit.messages, testing::ElementsAre(kDeviceLost, kOpenFailed));

    // The same TCP port as before, so number still names this server.
    Start(tcpPort);
    ASSERT_TRUE(sim->ok()) << sim->error();
    ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(number), "9600,n,8,1"));
    EXPECT_TRUE(Read(block));
    EXPECT_EQ(block[2], 1234);
}

TEST_P(NetworkLineTest, DroppedConnectionIsToldOnceAndReopensAtOnce) {
    ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(number), "9600,n,8,1"));
    std::array<std::int16_t, 3> block{};
    ASSERT_TRUE(Read(block));
    // Cuts the connection but leaves the server listening, so opening again works without a new
    // start.
    sim->Set("drop", "now");
    EXPECT_FALSE(Read(block));
    EXPECT_THAT(toolkit.messages, testing::ElementsAre(kDeviceLost));
    ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(number), "9600,n,8,1"));
    EXPECT_TRUE(Read(block));
}

TEST_P(NetworkLineTest, SearchFindsTheDeviceAtTheOneSetting) {
    Commission::SearchOptions options;
    options.addresses = {1, 2, 3, 4};
    options.current = Commission::LineSetting{19200, Commission::Parity::Even};
    // Cuts the settings to try down to the current one, as baud and parity mean nothing over TCP.
    // Four addresses at one setting then make 4 probes.
    Commission::FitToPort(number, options);
    Commission::PortLine line(number);
    const auto summary = Commission::Search(line, options);
    ASSERT_EQ(summary.found.size(), 1U);
    EXPECT_EQ(summary.found[0].address, 3);
    EXPECT_EQ(summary.found[0].setting, options.current);
    EXPECT_EQ(summary.probes, 4U);  // each address once, at the one setting
    EXPECT_FALSE(summary.lineLost);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NetworkLineTest, testing::ValuesIn(kKinds),
                         [](const auto& kind) { return std::string(kind.param.name); });

}  // namespace
