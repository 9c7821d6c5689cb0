// What every subcommand gets: the line options, the output mode, the open
// line and the result it hands back.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/PortArgument.h"
#include "modbus/MasterExchange.h"
#include "modbus/TrafficLog.h"
#include "serial/Connection.h"

namespace Cli {

// The line options, with the window's defaults.
struct LineOptions {
    std::string port = "COM1";
    std::uint32_t baud = 9600;
    std::string parity = "none";  // none|odd|even
    int address = 1;
    std::int32_t timeoutMs = 1000;
    std::string echo = "off";   // off|on|auto: the adapter's echo of each request
    bool timeoutGiven = false;  // --timeout was on the command line
    bool json = false;
    bool verbose = false;
};

// What a subcommand ends with. On failure, error says what failed and hint
// what to try; data is the JSON object (text mode prints text instead).
struct Result {
    int exitCode = 0;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    std::string text;  // printed on success in text mode
    std::string error;
    std::string hint;
    std::optional<Modbus::Outcome> outcome;  // of the exchange that failed
    bool streamed = false;                   // printed as it went, its failures included
};

Result Failure(int exitCode, std::string error, std::string hint);

// The echo mode --echo names (off when it names none).
SerialPort::EchoMode EchoModeOf(const LineOptions& options);

// The failure of a port that did not open: no device there, or (with the
// platform's advice) held by another program or not the user's to open.
Result CannotOpen(const PortChoice& port);

// The line to the transmitter: the open port and the exchanges over it, with
// every frame traced to stderr under --verbose.
class Link {
  public:
    Link(const LineOptions& options, std::ostream& trace);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Opens the port with the line options; nullopt when open, else the failure.
    std::optional<Result> Open();
    // Reopens at another baud rate (after the device took a new one).
    std::optional<Result> Reopen(std::uint32_t baud);
    void Close();
    bool IsOpen() const { return connection_.IsOpen(); }

    const PortChoice& port() const { return port_; }
    int address() const { return address_; }
    void SetAddress(int address) { address_ = address; }
    std::uint32_t baud() const { return baud_; }

    // One exchange, traced, and stored in the history given to RecordTo.
    Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request);
    // The same with the caller's waits instead of --timeout's.
    Modbus::ExchangeReport Exchange(std::span<const std::uint8_t> request,
                                    const Modbus::ExchangeTimeouts& timeouts);
    // Reads and drops what arrives until the line has been quiet for `quiet`,
    // at most for `limit` (the rest of a garbled answer).
    void Drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
    // Every exchange from now on goes into history too (nullptr: none).
    void RecordTo(Modbus::TrafficLog* history) { history_ = history; }

    // Function 3 at the link's address; the values, or nullopt with the
    // failure in *failure.
    std::optional<std::vector<std::int16_t>> Read(int start, int count, Result* failure);
    // Function 16 (or 6 when single is set) at the given address.
    bool Write(int slave, int start, std::span<const std::int16_t> values, bool single,
               Result* failure);

    // The failure an exchange that did not succeed stands for, what to try included.
    Result FailureOf(const Modbus::ExchangeReport& report) const;

  private:
    LineOptions options_;
    std::ostream& trace_;
    PortChoice port_;
    int address_;
    std::uint32_t baud_;
    SerialPort::Connection connection_;
    Modbus::TrafficLog* history_ = nullptr;
};

}  // namespace Cli
