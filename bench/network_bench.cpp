// An exchange over a network port on loopback: how long after the device
// server's answer the read returns, beside libmodbus's Modbus TCP client on
// the same machine, in one run. The device server is played here, in a
// thread, so that it knows to the microsecond when its answer went out (the
// simulator's own time to answer is not the tool's): it answers a read of 3
// registers at once, as raw RTU (RTU over TCP) or as MBAP (Modbus TCP). The
// rounds alternate between the clients so that both see the same machine.
// Goal: the tool's time beyond the answer over RTU over TCP <= 1.1 x
// libmodbus's over Modbus TCP (medians).
#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "modbus/Codec.h"
#include "modbus/MasterExchange.h"
#include "serial/Connection.h"
#include "serial/NetworkPorts.h"
#include "serial/SerialPort.h"

namespace {

constexpr int kRounds = 400;
constexpr double kGoalRatio = 1.1;

// One listening socket on 127.0.0.1 and its answering thread: one connection
// at a time, each request answered at once.
class DeviceServer {
  public:
    explicit DeviceServer(bool mbap) : mbap_(mbap) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~DeviceServer() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    // When the last answer was handed to the system, on the steady clock.
    std::int64_t answeredNs() const { return answered_.load(); }

  private:
    void Serve() {
        while (!stop_) {
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) return;
            const int on = 1;
            (void)::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::uint8_t request[64];
            for (;;) {
                const ssize_t n = ::recv(client, request, sizeof request, 0);
                if (n <= 0) break;
                std::vector<std::uint8_t> answer;
                const std::uint8_t pdu[] = {0x03, 0x06, 0x00, 0x05, 0x00, 0x02, 0x30, 0x39};
                if (mbap_) {
                    if (n < 12) continue;
                    answer = {request[0], request[1], 0, 0, 0, 9, request[6]};
                    answer.insert(answer.end(), std::begin(pdu), std::end(pdu));
                } else {
                    if (n < 8) continue;
                    answer = {request[0]};
                    answer.insert(answer.end(), std::begin(pdu), std::end(pdu));
                    answer.resize(11);
                    Modbus::Crc16(answer, 9, answer[9], answer[10]);
                }
                // Noted before it goes: a client cannot return before the note.
                answered_ = Bench::Clock::now().time_since_epoch().count();
                (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }

    bool mbap_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> answered_{0};
    std::thread thread_;
};

double MsAfter(std::int64_t answeredNs) {
    return static_cast<double>(Bench::Clock::now().time_since_epoch().count() - answeredNs) / 1e6;
}

void Print(const char* what, const std::vector<double>& after, const std::vector<double>& total,
           int failures) {
    std::printf(
        "  %-34s after the answer: median %.3f ms, p90 %.3f, min %.3f; whole exchange median "
        "%.3f ms (%zu exchanges, %d failed)\n",
        what, Bench::Median(after), Bench::Percentile(after, 0.9), Bench::Min(after),
        Bench::Median(total), after.size(), failures);
}

}  // namespace

int main() {
    DeviceServer rtuServer(false);
    DeviceServer mbapServer(true);
    DeviceServer libServer(true);  // one connection at a time each: libmodbus's stays open
    if (rtuServer.port() == 0 || mbapServer.port() == 0 || libServer.port() == 0) {
        std::fprintf(stderr, "network bench: cannot listen on 127.0.0.1\n");
        return 1;
    }

    // The tool, over RTU over TCP and over Modbus TCP.
    const std::int32_t rtuPort =
        SerialPort::AddNetworkPort({SerialPort::NetworkKind::RtuOverTcp, "127.0.0.1",
                                    static_cast<std::uint16_t>(rtuServer.port())});
    const std::int32_t mbapPort =
        SerialPort::AddNetworkPort({SerialPort::NetworkKind::ModbusTcp, "127.0.0.1",
                                    static_cast<std::uint16_t>(mbapServer.port())});
    std::vector<std::uint8_t> request(8);
    Modbus::BuildReadRequest(request, 1, 2, 3);

    // libmodbus's client over Modbus TCP.
    modbus_t* reference = modbus_new_tcp("127.0.0.1", libServer.port());
    if (reference == nullptr || modbus_set_slave(reference, 1) != 0) {
        std::fprintf(stderr, "network bench: libmodbus: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(reference, 1, 0);

    std::vector<double> oursRtu, oursRtuTotal, oursMbap, oursMbapTotal, lib, libTotal;
    int oursRtuFailed = 0, oursMbapFailed = 0, libFailed = 0;
    const auto ours = [&request](std::int32_t port, const DeviceServer& server,
                                 std::vector<double>& after, std::vector<double>& total,
                                 int& failed) {
        SerialPort::Connection connection;
        if (connection.Open(port, "9600,n,8,1") != SerialPort::kDone) {
            ++failed;
            return;
        }
        for (int i = 0; i < 10; ++i) {
            const auto start = Bench::Clock::now();
            const auto report = Modbus::Exchange(connection, request, {1000, 50});
            if (!report.ok()) {
                ++failed;
                continue;
            }
            after.push_back(MsAfter(server.answeredNs()));
            total.push_back(Bench::MsSince(start));
        }
    };
    // Connected once for the whole run, as the window and rs485ctl keep the
    // port open; libmodbus the same.
    if (modbus_connect(reference) != 0) {
        std::fprintf(stderr, "network bench: libmodbus cannot connect: %s\n",
                     modbus_strerror(errno));
        return 1;
    }
    for (int round = 0; round < kRounds / 10; ++round) {
        ours(rtuPort, rtuServer, oursRtu, oursRtuTotal, oursRtuFailed);
        for (int i = 0; i < 10; ++i) {
            std::uint16_t registers[3];
            const auto start = Bench::Clock::now();
            if (modbus_read_registers(reference, 2, 3, registers) != 3) {
                ++libFailed;
                continue;
            }
            lib.push_back(MsAfter(libServer.answeredNs()));
            libTotal.push_back(Bench::MsSince(start));
        }
        ours(mbapPort, mbapServer, oursMbap, oursMbapTotal, oursMbapFailed);
    }
    modbus_close(reference);
    modbus_free(reference);

    std::printf(
        "network port on loopback: a read of 3 registers answered at once by a device "
        "server played in-process\n");
    Print("rs485 tool, RTU over TCP:", oursRtu, oursRtuTotal, oursRtuFailed);
    Print("rs485 tool, Modbus TCP gateway:", oursMbap, oursMbapTotal, oursMbapFailed);
    Print("libmodbus Modbus TCP client:", lib, libTotal, libFailed);
    const double ratio = Bench::Median(oursRtu) / Bench::Median(lib);
    std::printf(
        "  RTU over TCP / libmodbus (after the answer, medians): %.2fx; goal <= %.1fx: %s\n", ratio,
        kGoalRatio, Bench::Verdict(ratio <= kGoalRatio));
    std::printf(
        "  (the tool's connection is reopened every 10 exchanges, libmodbus's kept; the "
        "connect is not timed)\n");
    return 0;
}
