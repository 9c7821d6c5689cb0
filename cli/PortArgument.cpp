/*
 * Turns the text given to --port into a port number and a description of what stands behind it.
 * ResolvePort tries three readings in turn: a network address, a COM number, then a device path.
 * The first form that fits decides, so a malformed network address or a COM number without a
 * device is refused with its own message and does not fall through to the next form.
 */
#include "cli/PortArgument.h"

#include <cctype>
#include <charconv>

#include "serial/NetworkPorts.h"
#include "serial/PortNames.h"

namespace Cli {

std::optional<std::int32_t> ParseComNumber(std::string_view text) {
    // More than three characters are required, so something is left after the prefix; a bare "COM"
    // keeps its letters and fails the length test below.
    if (text.size() > 3 && std::toupper(static_cast<unsigned char>(text[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(text[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(text[2])) == 'M')
        text.remove_prefix(3);
    // A leading zero is refused, so "0" and "COM07" name no port while "COM7" does.
    if (text.empty() || text.size() > 2 || text[0] == '0') return std::nullopt;
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character that is no digit, so "7a" parses as 7 and only the
    // end pointer shows the leftover.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (number < SerialPort::kFirstPort || number > SerialPort::kLastPort) return std::nullopt;
    return number;
}

std::string NetworkKindText(SerialPort::NetworkKind kind) {
    return kind == SerialPort::NetworkKind::ModbusTcp ? "Modbus TCP gateway" : "RTU over TCP";
}

std::optional<PortChoice> ResolvePort(std::string_view text, std::string& error) {
    if (SerialPort::LooksLikeNetworkAddress(text)) {
        std::string why;
        const auto endpoint = SerialPort::ParseNetworkAddress(text, why);
        if (!endpoint) {
            error.assign(1, '"').append(text).append("\": ").append(why);
            return std::nullopt;
        }
        const std::int32_t number = SerialPort::AddNetworkPort(*endpoint);
        // 0 is no port number here: it says that the endpoint could not be added.
        if (number == 0) {
            error = "too many network ports in one run";
            return std::nullopt;
        }
        return PortChoice{number, NetworkKindText(endpoint->kind)};
    }
    if (const auto number = ParseComNumber(text)) {
        PortChoice choice{*number, SerialPort::DevicePath(*number)};
        if (choice.device.empty()) {
            error = SerialPort::ComName(*number) +
                    " stands for no device on this machine; list the ports with `rs485ctl ports`";
            return std::nullopt;
        }
        return choice;
    }
    // A device path (or a Windows device name): the port number standing for it.
    const std::string wanted(text);
    if (const std::int32_t n = SerialPort::PortNumberOf(wanted); n != 0)
        return PortChoice{n, SerialPort::DevicePath(n)};
    error = "\"" + wanted +
            "\" is no port COM1..COM30 nor a device one of them stands for; list the ports with "
            "`rs485ctl ports`, or link the device as COM<n> in the directory RS485_PORT_DIR names";
    return std::nullopt;
}

}  // namespace Cli
