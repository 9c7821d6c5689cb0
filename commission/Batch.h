// Batch commissioning: one profile, many transmitters, each found at its
// delivered settings, given the profile's settings, read back, zeroed if asked,
// and recorded. Runs over a SearchLine on the exchange path that ends when the
// answer is in (no fixed waits). Plain C++, no toolkit: the batch window and
// rs485ctl batch drive it.
//
// One device's step:
//  1. find it: wait while nobody answers at the delivered settings (the next
//     transmitter is not connected yet), or search the line for it; refuse when
//     two answer there, or when another device already answers at the address
//     and rate the profile gives this one (transmitters done earlier may stay
//     on the line);
//  2. read all its settings (registers 0..6: before);
//  3. write the instrument information (unit, decimal places, range) first,
//     then address and baud rate, and go on at the new settings, so the device
//     stays reachable whatever fails;
//  4. read every register back and compare;
//  5. zero it if asked, with the value read before and after;
//  6. write its record (JSON, named by its tag) into the batch's folder and its
//     row into the batch's summary CSV (the whole file rewritten through a
//     temporary file, so a crash never leaves half a row).
// Any mismatch or failure stops at that device and says which register and what
// was read; the caller offers to try the device again or to skip it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commission/BatchProfile.h"
#include "commission/CommissioningRecord.h"
#include "commission/SearchLine.h"
#include "modbus/TrafficLog.h"

namespace Commission {

// Registers 0..6 as the transmitter holds them: address, baud index, unit,
// decimal places, value, range lower and upper limit.
using DeviceRegisters = std::array<std::int16_t, 7>;

enum class BatchStage : std::uint8_t {
    Find,
    ReadBefore,
    WriteInstrument,
    WriteAddress,
    Verify,
    Zero,
    Record
};

enum class BatchFailure : std::uint8_t {
    None,
    Cancelled,       // the operator stopped the step
    LineLost,        // the port went away
    NoDevice,        // nobody answered at the delivered settings (when not waiting)
    SeveralDevices,  // more than one device answers at the delivered settings
    AddressTaken,    // another device already answers at the address this one is to get
    NoAddressLeft,   // the profile's sequence has passed 247
    Exchange,        // a request of the step failed; see outcome
    Mismatch,        // a register read back differs from what was written
    Record,          // the record or the summary could not be written
};

struct BatchDevice {
    int sequence = 0;  // 1, 2, ... in the batch
    std::string tag;
    std::chrono::system_clock::time_point started{};
    std::chrono::milliseconds took{0};  // from when it answered (the wait for it left out)
    int deliveredAddress = 0;           // where it answered
    LineSetting deliveredAt;
    int address = 0;      // the address the profile gives it
    LineSetting setting;  // the setting it answers at afterwards
    std::optional<DeviceRegisters> before;
    std::optional<DeviceRegisters> after;
    std::optional<std::int16_t> valueBeforeZero;
    std::optional<std::int16_t> valueAfterZero;

    BatchFailure failure = BatchFailure::None;
    BatchStage stage = BatchStage::Find;                  // where it stopped (or Record when done)
    Modbus::Outcome outcome = Modbus::Outcome::Answered;  // of the exchange that failed
    int mismatchRegister = -1;  // Mismatch: the register, and what it held
    std::int16_t expected = 0;
    std::int16_t read = 0;
    std::string detail;  // Record: the system's words

    std::filesystem::path record;  // the JSON record written

    bool verified() const { return failure == BatchFailure::None; }
};

struct BatchOptions {
    // Keep probing the delivered settings while nobody answers there, every
    // `pollInterval`, until a device answers or the step is cancelled; else
    // one look and BatchFailure::NoDevice.
    bool waitForDevice = true;
    std::chrono::milliseconds pollInterval{300};
    // Time allowed between a request's last byte and the answer's first (the
    // transmitter's turnaround and the adapter's delivery).
    std::chrono::milliseconds margin{50};
    // Tries of each exchange on a bad line: a request that got no answer or a
    // garbled one goes again.
    int tries = 2;
    std::uint16_t zeroCommand = 0x0001;
    std::string programVersion;
    std::string port;  // "COM3", for the records
    // Writes the record as a document too (the window's PDF); none: JSON only.
    std::function<std::string(const std::filesystem::path& path, const SessionRecord& record,
                              const ExportContext& context)>
        writeDocument;
};

struct BatchCallbacks {
    std::function<void(BatchStage)> stage;                      // each stage as it starts
    std::function<void(const Modbus::TrafficEntry&)> exchange;  // each exchange made
    std::function<void()> waiting;  // once per look while nobody answers at the delivered settings
};

// The origin of the batch's exchanges, in its records and in the window's
// traffic history.
inline constexpr std::string_view kBatchOrigin = "批量调试";

// The summary CSV's name in the batch's folder.
inline constexpr std::string_view kSummaryFileName = "summary.csv";
// The largest summary read back to add a row (over a million devices).
inline constexpr std::uintmax_t kSummaryMaxBytes = std::uintmax_t{256} << 20;

class BatchRun {
  public:
    BatchRun(SearchLine& line, BatchProfile profile, std::filesystem::path folder,
             BatchOptions options = {});

    // Commissions the next device of the batch (see the top of this file). On
    // success the batch moves on to the next sequence number; on a failure it
    // stays, so that calling Next again tries the same device again, and Skip
    // moves on without it.
    BatchDevice Next(const BatchCallbacks& callbacks = {},
                     const std::atomic<bool>* cancel = nullptr);
    void Skip();

    int NextSequence() const { return sequence_; }
    const std::vector<BatchDevice>& Devices() const { return devices_; }
    const BatchProfile& Profile() const { return profile_; }
    const std::filesystem::path& Folder() const { return folder_; }

  private:
    struct Step;
    SearchLine& line_;
    BatchProfile profile_;
    std::filesystem::path folder_;
    BatchOptions options_;
    int sequence_ = 1;
    std::vector<BatchDevice> devices_;  // every device tried, failures included
};

// The summary CSV's header and one device's row (RFC 4180, values
// language-independent).
std::string BatchSummaryHeader();
std::string BatchSummaryRow(const BatchDevice& device);

// Short stable names, for scripts and the CSV: "verified", "no-device",
// "several-devices", "address-taken", "mismatch", ...; stages "find", "read",
// "write-instrument", "write-address", "verify", "zero", "record".
std::string_view BatchFailureName(BatchFailure failure);
std::string_view BatchStageName(BatchStage stage);

// What went wrong, in the operator's language (written in Chinese, translated
// through the toolkit): "回读不符：寄存器 2 应为 7，读到 5".
std::string DescribeBatchFailure(const BatchDevice& device);

}  // namespace Commission
