// The --port argument: a COM number as the window counts them ("COM7", "com7",
// "7"), the path of a device that one of those numbers stands for, or a port
// reached over TCP: tcp://HOST:PORT (RTU over TCP) or modbus-tcp://HOST:PORT
// (a Modbus TCP gateway).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Cli {

struct PortChoice {
    std::int32_t number = 0;  // 1..30, or a network port's (SerialPort::AddNetworkPort)
    std::string device;       // what the number stands for on this machine; a network
                              // port's kind ("RTU over TCP", "Modbus TCP gateway")
};

// nullopt, with a message saying what to try, when the text names no port.
std::optional<PortChoice> ResolvePort(std::string_view text, std::string& error);

// "COM7", "com7" or "7" with a number 1..30; nullopt for anything else.
std::optional<std::int32_t> ParseComNumber(std::string_view text);

}  // namespace Cli
