/*
 * Converts network port addresses between text and NetworkEndpoint, and keeps the table that gives
 * each endpoint a port number. ParseNetworkAddress yields an endpoint, AddNetworkPort turns it
 * into a number, and NetworkPort leads from that number back to the endpoint. A number is just the
 * entry's position plus kFirstNetworkPort, so entries are appended and never removed singly;
 * otherwise later numbers would shift. One mutex guards the table, while the text functions use no
 * shared state.
 */
#include "serial/NetworkPorts.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <vector>

namespace SerialPort {
namespace {

constexpr std::string_view kRtuScheme = "tcp://";
constexpr std::string_view kModbusScheme = "modbus-tcp://";

std::mutex tableMutex;
std::vector<NetworkEndpoint> table;  // index i: port number kFirstNetworkPort + i

// Only text is lowered, so prefix must already be in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

std::string NetworkAddress(const NetworkEndpoint& endpoint) {
    std::string text(endpoint.kind == NetworkKind::ModbusTcp ? kModbusScheme : kRtuScheme);
    const bool bracket = endpoint.host.find(':') != std::string::npos;
    if (bracket) text += '[';
    text += endpoint.host;
    if (bracket) text += ']';
    text += ':';
    text += std::to_string(endpoint.port);
    return text;
}

bool LooksLikeNetworkAddress(std::string_view text) {
    return StartsWithNoCase(text, kRtuScheme) || StartsWithNoCase(text, kModbusScheme);
}

// On success error is left as it was, so callers must go by the returned optional, not by an empty
// error.
std::optional<NetworkEndpoint> ParseNetworkAddress(std::string_view text, std::string& error) {
    NetworkEndpoint endpoint;
    if (StartsWithNoCase(text, kModbusScheme)) {
        endpoint.kind = NetworkKind::ModbusTcp;
        text.remove_prefix(kModbusScheme.size());
    } else if (StartsWithNoCase(text, kRtuScheme)) {
        endpoint.kind = NetworkKind::RtuOverTcp;
        text.remove_prefix(kRtuScheme.size());
    } else {
        error = "a network port is tcp://HOST:PORT or modbus-tcp://HOST:PORT";
        return std::nullopt;
    }
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        // The npos test must come first, since close + 1 would wrap to 0. A bracketed host without
        // a port, "[::1]", fails on the size test.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "an IPv6 address is written in brackets: [ADDRESS]:PORT";
            return std::nullopt;
        }
        // For "[::1]:502" close is 4: the host is the 3 characters from index 1, the port starts
        // at index 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            error = "the TCP port is missing: HOST:PORT";
            return std::nullopt;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // Splitting at the last colon would read "::1:502" as host "::1", but the same text could
        // be an address without a port, so it is refused.
        if (host.find(':') != std::string_view::npos) {
            error = "an IPv6 address is written in brackets: [ADDRESS]:PORT";
            return std::nullopt;
        }
    }
    if (host.empty() || std::any_of(host.begin(), host.end(), [](char c) {
            return std::isspace(static_cast<unsigned char>(c)) || c == '/';
        })) {
        error = "the host is missing or not a host name or address";
        return std::nullopt;
    }
    unsigned number = 0;
    const auto [end, failed] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars stops at the first character that is no digit, so the end check is what rejects
    // "502x". 70000 fits an unsigned and is caught by the range test, before the cast to 16 bits
    // could cut it down.
    if (port.empty() || failed != std::errc{} || end != port.data() + port.size() || number == 0 ||
        number > 65535) {
        error = "the TCP port is a number 1..65535";
        return std::nullopt;
    }
    endpoint.host = std::string(host);
    endpoint.port = static_cast<std::uint16_t>(number);
    return endpoint;
}

std::int32_t AddNetworkPort(const NetworkEndpoint& endpoint) {
    const std::lock_guard lock(tableMutex);
    // Looking for a duplicate before the capacity test lets a full table still return the number
    // of an endpoint it holds. Hosts compare as exact text, so two spellings of one host get two
    // numbers.
    const auto it = std::find(table.begin(), table.end(), endpoint);
    if (it != table.end()) return kFirstNetworkPort + static_cast<std::int32_t>(it - table.begin());
    // The difference is 63, so the 64th entry still goes in as 1064 and the next new one gets 0.
    if (table.size() > static_cast<std::size_t>(kLastNetworkPort - kFirstNetworkPort)) return 0;
    table.push_back(endpoint);
    return kFirstNetworkPort + static_cast<std::int32_t>(table.size()) - 1;
}

std::optional<NetworkEndpoint> NetworkPort(std::int32_t portNumber) {
    const std::lock_guard lock(tableMutex);
    if (portNumber < kFirstNetworkPort) return std::nullopt;
    const auto index = static_cast<std::size_t>(portNumber - kFirstNetworkPort);
    if (index >= table.size()) return std::nullopt;
    // Returns a copy made under the lock, so the caller's endpoint stays valid whatever happens to
    // the table later.
    return table[index];
}

std::int32_t NetworkPortNumber(std::string_view address) {
    const std::lock_guard lock(tableMutex);
    for (std::size_t i = 0; i < table.size(); ++i)
        if (NetworkAddress(table[i]) == address)
            return kFirstNetworkPort + static_cast<std::int32_t>(i);
    return 0;
}

// Takes the lock through NetworkPort, so it must not be called with tableMutex held: the mutex is
// not recursive.
bool IsNetworkPort(std::int32_t portNumber) { return NetworkPort(portNumber).has_value(); }

// Numbers handed out earlier become invalid, and the next endpoint added gets 1001 again.
void ForgetNetworkPorts() {
    const std::lock_guard lock(tableMutex);
    table.clear();
}

}  // namespace SerialPort
