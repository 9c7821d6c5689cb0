/*
 * Reads from the transmitter and returns the reading, the settings or a commissioning record. The
 * reading functions are handed the result to fill when they fail, so each command returns it
 * unchanged once nothing was read. The record is not composed from the returned settings: a
 * listener collects the exchanges as they happen, and the record is made from those.
 */
#include "cli/ReadCommands.h"

#include <chrono>
#include <filesystem>
#include <string>

#include "cli/Common.h"
#include "cli/ExitCodes.h"
#include "commission/CommissioningRecord.h"
#include "modbus/TrafficLog.h"
#include "serial/PortNames.h"

namespace Cli {

using Json = nlohmann::ordered_json;

Result RunRead(Session& session) {
    Result result;
    // The result passed in carries the failure, which is why it goes back as it is when there is
    // no reading.
    const auto reading = ReadReading(session.link, &result);
    if (!reading) return result;
    PutReading(result.data, *reading);
    result.text = reading->text + "\n";
    return result;
}

Result RunSettings(Session& session) {
    Result result;
    const auto settings = ReadSettings(session.link, &result);
    if (!settings) return result;
    result.data["settings"] = SettingsJson(*settings);
    result.text = SettingsText(*settings);
    return result;
}

// ---- record ------------------------------------------------------------

// The commissioning record of this run: the settings and the reading as read
// now, with the counters of the exchanges made for it. Nothing is recorded
// unless every read was answered.
Result RunRecord(Session& session) {
    Result result;
    Modbus::TrafficLog history;
    Commission::SessionRecord record;
    // The listener holds a reference to record, and the link gets a pointer to history; both are
    // locals, so they must outlive the recording.
    history.AddListener([&record](const Modbus::TrafficEntry& r) { record.Feed(r); });
    session.link.RecordTo(&history);
    const auto settings = ReadSettings(session.link, &result);
    // Detached before the test below, so that the early return does not leave the link with a
    // pointer to a local that is gone.
    session.link.RecordTo(nullptr);
    if (!settings) return result;

    Commission::ExportContext context;
    context.time = std::chrono::system_clock::now();
    context.programVersion = RS485_VERSION;
    context.port = SerialPort::ComName(session.link.port().number);
    context.baud = std::to_string(session.link.baud());
    context.parity = session.line.parity;
    context.note = session.args.note;
    const std::string json = Commission::RecordJson(record, context);

    // Without --output the text is the record exactly as composed, and the same JSON is parsed to
    // serve as the data.
    if (session.args.output.empty()) {
        result.data = Json::parse(json);
        result.text = json;
        return result;
    }
    const std::filesystem::path path(session.args.output);  // as the system gave it
    // An empty string means that the file was written; anything else is the reason it was not.
    const std::string error = Commission::WriteFileAtomically(path, json);
    if (!error.empty())
        return Failure(kExitFile, error,
                       "give --output a file (or a symbolic link to one), not a device, "
                       "pipe or folder, in a folder that exists and that you may write to");
    result.data["output"] = session.args.output;
    result.text = "record written to " + session.args.output + "\n";
    return result;
}

void DefineRecord(CLI::App& command, CommandArgs& args) {
    command.add_option("--note", args.note, "free text for the record (who, where, which job)");
    command
        .add_option("-o,--output", args.output,
                    "write the record to this file (complete or not at all) instead of "
                    "printing it")
        ->check(FileName());
}

}  // namespace Cli
