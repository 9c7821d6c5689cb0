/*
 * Probes COM1..COM30 by opening and closing each number that has a device path, and builds three
 * views in the same pass: a JSON list, a tab-separated table and a plain list of names. The
 * options only choose which text is returned at the end; the JSON list goes into the result either
 * way.
 */
#include "cli/Ports.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "serial/HartDll.h"
#include "serial/PortNames.h"
#include "serial/SerialPort.h"

namespace Cli {

using Json = nlohmann::ordered_json;

void DefinePorts(CLI::App& command, CommandArgs& args) {
    command.add_flag("--names", args.portNames,
                     "only the names of the ports that stand for a device (free or in use), "
                     "one a line, for completing --port (not with --json)");
}

Result RunPorts(Session& session) {
    Result result;
    std::string names;
    Json list = Json::array();
    std::string text;
    for (std::int32_t n = SerialPort::kFirstPort; n <= SerialPort::kLastPort; ++n) {
        const std::string device = SerialPort::DevicePath(n);
        if (device.empty()) continue;
        // Opened without line settings, so a port in use elsewhere is not touched.
        const bool free = SerialPort::OpenPort(n, "", HartDll::kInQueueSize,
                                               HartDll::kOutQueueSize) == SerialPort::kDone;
        // ClosePort takes no port number, so the port just opened is closed before the loop opens
        // the next one.
        if (free) (void)SerialPort::ClosePort();
#ifdef _WIN32
        // Windows names every COM number: the list is the window's, the ports
        // that open.
        if (!free) continue;
#endif
        // A failed open counts as "in use" when the device is present, whatever made the open
        // fail; a path with nothing behind it is "no device". On Windows only "free" gets this
        // far.
        const std::string state = free                           ? "free"
                                  : SerialPort::DevicePresent(n) ? "in use"
                                                                 : "no device";
        const std::string description = SerialPort::DeviceDescription(n);
        list.push_back(Json{{"port", SerialPort::ComName(n)},
                            {"number", n},
                            {"device", device},
                            {"description", description},
                            {"free", free},
                            {"state", state}});
        text += SerialPort::ComName(n) + "\t" + device + "\t" + state + "\t" + description + "\n";
        if (state != "no device") names += SerialPort::ComName(n) + "\n";
    }
    // With --json the --names flag changes nothing: the code goes on to the full listing.
    if (session.args.portNames && !session.line.json) {
        result.data["ports"] = list;
        result.text = names;  // nothing at all when none is there
        return result;
    }
#ifdef _WIN32
    if (list.empty()) text = "no ports (none of COM1..COM30 opens)\n";
#else
    // Only the text gets this sentence; the JSON list stays an empty array, so a script needs no
    // special case.
    if (list.empty()) text = "no ports (COM1..COM30 stand for no device)\n";
#endif
    result.data["ports"] = list;
    result.text = text;
    return result;
}

}  // namespace Cli
