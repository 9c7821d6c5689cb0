/*
 * Takes one transmitter at a time through a batch's stages and turns the result into a CSV row and
 * an operator's text. BatchRun::Next builds a Step, whose Commission calls the stage methods in
 * order; their requests go through Once, and through Must where an answer is required. A failure
 * inside the step goes through Fail, which notes the cause in the BatchDevice and returns false,
 * so the chain of calls ends there. The Step works on its BatchRun's line, options and earlier
 * devices, and lineAt remembers the port's setting, so Configure must precede exchanges at a new
 * setting.
 */
#include "commission/Batch.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "commission/CommissioningRecord.h"
#include "commission/PollLog.h"
#include "commission/Search.h"
#include "modbus/Codec.h"
#include "modbus/TrafficTexts.h"
#include "toolkit/Text.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"

namespace Commission {
namespace {

using Modbus::ExchangeReport;
using Modbus::Outcome;
using std::chrono::milliseconds;

// 7, derived from DeviceRegisters so that the count asked for on the wire and the array it is
// decoded into cannot drift apart.
constexpr int kRegisterCount = static_cast<int>(std::tuple_size_v<DeviceRegisters>);
// Registers the profile writes and the read-back compares: address, baud
// index, unit, decimal places, range. Register 4, the value, is written with
// the decimal places (as the window's 仪表信息 writes it) and never compared.
constexpr int kCompared[] = {Transmitter::Reg::kAddress,  Transmitter::Reg::kBaudIndex,
                             Transmitter::Reg::kUnit,     Transmitter::Reg::kDecimals,
                             Transmitter::Reg::kRangeLow, Transmitter::Reg::kRangeHigh};

// The builder fills a buffer of full size and returns the frame's length; the resize cuts the rest
// off. The size matters later: it is what gets sent and what TimeoutsFor counts as wire time.
std::vector<std::uint8_t> ReadRequest(int address, int start, int count) {
    std::vector<std::uint8_t> frame(Modbus::kReadBufferSize);
    frame.resize(static_cast<std::size_t>(Modbus::BuildReadRequest(frame, address, start, count)));
    return frame;
}

// The values go into consecutive registers from `start`, so their order in the span must be the
// register order.
std::vector<std::uint8_t> WriteRequest(int address, int start,
                                       std::span<const std::int16_t> values) {
    std::vector<std::uint8_t> frame(Modbus::kReadBufferSize);
    frame.resize(static_cast<std::size_t>(Modbus::BuildWriteRegistersRequest(
        frame, address, start, static_cast<int>(values.size()), values)));
    return frame;
}

std::vector<std::uint8_t> WriteOneRequest(int address, int reg, std::int16_t value) {
    std::vector<std::uint8_t> frame(Modbus::kReadBufferSize);
    frame.resize(
        static_cast<std::size_t>(Modbus::BuildWriteRegisterRequest(frame, address, reg, value)));
    return frame;
}

// Bytes that came but make no answer of this request: noise, or two devices
// answering at once.
bool Garbled(Outcome outcome) {
    // Exception is left out on purpose: a device that refuses a request has still answered
    // cleanly. NoAnswer and PortClosed are left out because no bytes have to be cleared from the
    // line.
    return outcome == Outcome::BadCrc || outcome == Outcome::ShortAnswer ||
           outcome == Outcome::OtherSlave || outcome == Outcome::WrongFunction;
}

// Precondition: the index lies inside kConnectionRates, as operator[] does no bounds check.
std::uint32_t DeviceRate(int baudIndex) {
    return Transmitter::kConnectionRates[static_cast<std::size_t>(baudIndex)];
}

}  // namespace

// The state of one call of Next. It keeps references to the BatchRun and the callbacks, so it must
// not outlive either; as a nested struct it may use the run's private members.
struct BatchRun::Step {
    Step(BatchRun& owner, const BatchCallbacks& calls, const std::atomic<bool>* stop)
        : run(owner), callbacks(calls), cancel(stop) {}

    BatchRun& run;
    const BatchCallbacks& callbacks;
    // May be null, which means the step cannot be cancelled.
    const std::atomic<bool>* cancel;
    BatchDevice device;
    SessionRecord session;

    // The record counts the device's own exchanges: from its first read on,
    // not the looks while nobody answered yet or the check of its target address.
    bool recording = false;
    // When the device first answered: its time taken counts from here, the
    // wait before it is the operator's.
    std::optional<std::chrono::steady_clock::time_point> answeredAt;

    bool Cancelled() const { return cancel != nullptr && cancel->load(); }

    // Recording is switched on before the callback runs and stays on for the rest of the step.
    // device.stage keeps the last stage entered, which is how a failure later tells where it
    // happened.
    void Enter(BatchStage stage) {
        device.stage = stage;
        if (stage == BatchStage::ReadBefore) recording = true;
        if (callbacks.stage) callbacks.stage(stage);
    }

    // Returns false in every case, so that a bool method can end with `return Fail(...)`. The
    // outcome stays Answered for failures that are not about an exchange, such as Mismatch or
    // Record.
    bool Fail(BatchFailure failure, Outcome outcome = Outcome::Answered) {
        device.failure = failure;
        device.outcome = outcome;
        return false;
    }

    // The setting the line is at in this step: the port is reopened only for
    // another one (a reopen takes the driver's settling time). The first of a
    // step always reopens, which also drops whatever came in between.
    std::optional<LineSetting> lineAt;

    // Also a point where a cancel takes effect, even when the port is already at the right
    // setting.
    bool Configure(const LineSetting& setting) {
        if (Cancelled()) return Fail(BatchFailure::Cancelled);
        if (lineAt == setting) return true;
        // Forgotten before the attempt: if the reopen fails, the port's setting is unknown, and a
        // remembered one would make a later call skip the reopen.
        lineAt.reset();
        if (!run.line_.Configure(setting)) return Fail(BatchFailure::LineLost, Outcome::PortClosed);
        lineAt = setting;
        return true;
    }

    // The limits grow with the frame lengths and shrink with the baud rate, so a slow line gets
    // the time it needs and a fast one does not wait for nothing.
    Modbus::ExchangeTimeouts TimeoutsFor(const LineSetting& setting,
                                         std::span<const std::uint8_t> request) const {
        // A negative length, for a request whose answer cannot be foretold, counts as 0 bytes;
        // cast unclamped to size_t it would become a huge number.
        const std::size_t answer =
            static_cast<std::size_t>(std::max(Modbus::ExpectedResponseLength(request), 0));
        const auto wire = WireTime(request.size() + answer, setting);
        // Rounded up so that a part of a millisecond is not lost: a wire time of 28.1 ms becomes
        // 29, and with the default margin of 50 the total is 79 ms.
        const auto total = std::chrono::ceil<milliseconds>(wire) + run.options_.margin;
        return {static_cast<std::int32_t>(total.count()), Modbus::InterCharTimeoutMs(setting.baud)};
    }

    // One exchange, recorded; nullopt when the step ended (cancelled, line lost).
    std::optional<ExchangeReport> Once(std::span<const std::uint8_t> request,
                                       const LineSetting& setting) {
        if (Cancelled()) {
            Fail(BatchFailure::Cancelled);
            return std::nullopt;
        }
        const Modbus::ExchangeClock clock;
        ExchangeReport report = run.line_.Exchange(request, TimeoutsFor(setting, request));
        const Modbus::TrafficEntry record = clock.Record(request, report, kBatchOrigin);
        // The callback sees each exchange, probes included, while the session gets those made once
        // recording is on. Both come before the check for a closed port, so the exchange that lost
        // the line is passed on too.
        if (recording) session.Feed(record);
        if (callbacks.exchange) callbacks.exchange(record);
        if (report.outcome == Outcome::PortClosed) {
            Fail(BatchFailure::LineLost, Outcome::PortClosed);
            return std::nullopt;
        }
        // The rest of a stray frame must not run into the next request.
        if (Garbled(report.outcome)) run.line_.Drain(milliseconds(5), milliseconds(200));
        // Silence, garbled bytes and exceptions are not failures at this level. The caller judges
        // them: silence is what TargetFree hopes for and what Must tries again.
        return report;
    }

    // An exchange that must succeed, tried again on a bad line; false (with
    // the failure set) when it did not.
    std::optional<ExchangeReport> Must(std::span<const std::uint8_t> request,
                                       const LineSetting& setting) {
        std::optional<ExchangeReport> report;
        // At least one pass even for tries of 0 or less, so that `report` holds a value when the
        // loop ends and Fail reads it.
        for (int attempt = 0; attempt < std::max(run.options_.tries, 1); ++attempt) {
            report = Once(request, setting);
            // Once has already set Cancelled or LineLost; going on to the Fail below would replace
            // it with Exchange.
            if (!report) return std::nullopt;
            if (report->outcome == Outcome::Answered) return report;
            if (report->outcome == Outcome::Exception) break;  // it will say the same again
        }
        Fail(BatchFailure::Exchange, report->outcome);
        return std::nullopt;
    }

    // Used twice, at the old settings before the writes and at the new ones after them, hence the
    // address and setting as parameters.
    std::optional<DeviceRegisters> ReadAll(int address, const LineSetting& setting) {
        const auto request = ReadRequest(address, 0, kRegisterCount);
        const auto report = Must(request, setting);
        if (!report) return std::nullopt;
        DeviceRegisters registers{};
        // A frame can pass as answered and still not hold the registers asked for; that is
        // reported as an exchange failure, with WrongFunction as its outcome.
        if (!Modbus::DecodeReadResponse(report->answer, kRegisterCount, registers)) {
            Fail(BatchFailure::Exchange, Outcome::WrongFunction);
            return std::nullopt;
        }
        return registers;
    }

    // Sleeps for the interval between looks, in small steps so that a cancel
    // ends it at once.
    bool Pause() {
        // steady_clock, so that setting the system's clock neither stretches nor cuts the wait.
        const auto until = std::chrono::steady_clock::now() + run.options_.pollInterval;
        while (std::chrono::steady_clock::now() < until) {
            if (Cancelled()) return Fail(BatchFailure::Cancelled);
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    }

    // Looks at the delivered settings until one device answers there.
    bool FindAtDelivered() {
        const BatchProfile& profile = run.profile_;
        device.deliveredAddress = profile.deliveredAddress;
        device.deliveredAt = profile.delivered;
        if (!Configure(profile.delivered)) return false;
        // Two registers from the address on are a short request that serves as a knock on the
        // door: the looks below use the outcome and never the values read.
        const auto probe = ReadRequest(profile.deliveredAddress, Transmitter::Reg::kAddress, 2);
        for (;;) {
            int garbled = 0;
            int answered = 0;
            // Two looks: a second device at the same address garbles at least
            // one of them, where a single device answers both cleanly.
            for (int look = 0; look < 2; ++look) {
                const auto report = Once(probe, profile.delivered);
                if (!report) return false;
                // A refusal counts as an answer here, since only a device that is present can
                // refuse.
                if (report->outcome == Outcome::Answered || report->outcome == Outcome::Exception)
                    ++answered;
                else if (Garbled(report->outcome))
                    ++garbled;
                else
                    break;  // nobody there
            }
            // Checked before `answered`, because one garbled look outweighs a clean one: clean
            // then garbled is SeveralDevices. Clean then silent leaves garbled at 0 and answered
            // at 1, and the device is taken as found.
            if (garbled > 0) return Fail(BatchFailure::SeveralDevices, Outcome::BadCrc);
            if (answered > 0) return true;
            // Called before the test for waiting, so a step that does not wait still reports its
            // single look.
            if (callbacks.waiting) callbacks.waiting();
            if (!run.options_.waitForDevice) return Fail(BatchFailure::NoDevice, Outcome::NoAnswer);
            if (!Pause()) return false;
        }
    }

    // Searches the whole line for a device that is none of the batch's.
    bool FindBySearch() {
        for (;;) {
            SearchOptions options;
            // Never below 20 ms: a batch margin of 50 stays 50, one of 5 becomes 20.
            options.margin = std::max(run.options_.margin, milliseconds(20));
            const SearchSummary summary = Search(run.line_, options, {}, cancel);
            lineAt.reset();  // the search left the line at a setting of its own
            // Tested before anything found is used, since a search that was cut short has not seen
            // the whole line.
            if (summary.lineLost) return Fail(BatchFailure::LineLost, Outcome::PortClosed);
            if (summary.cancelled) return Fail(BatchFailure::Cancelled);
            std::vector<Found> fresh;
            for (const Found& found : summary.found) {
                bool ours = false;
                // Address and setting must both match a verified device. One that failed earlier
                // is not counted as done, so it shows up as fresh and can be taken up again.
                for (const BatchDevice& done : run.devices_)
                    ours = ours || (done.verified() && done.address == found.address &&
                                    done.setting == found.setting);
                if (!ours) fresh.push_back(found);
            }
            // With several new devices there is no telling which one the operator means.
            // Collisions count only when no new device was found; beside exactly one new device
            // they do not stop the step.
            if (fresh.size() > 1 || (fresh.empty() && !summary.collisions.empty()))
                return Fail(BatchFailure::SeveralDevices, Outcome::BadCrc);
            if (fresh.size() == 1) {
                device.deliveredAddress = fresh.front().address;
                device.deliveredAt = fresh.front().setting;
                // Always reopens the port, as lineAt was cleared after the search.
                return Configure(device.deliveredAt);
            }
            if (callbacks.waiting) callbacks.waiting();
            if (!run.options_.waitForDevice) return Fail(BatchFailure::NoDevice, Outcome::NoAnswer);
            if (!Pause()) return false;
        }
    }

    // Nobody may answer yet at the address and rate this device is to get,
    // unless that is where it is now.
    bool TargetFree() {
        // Without this the device itself would answer the probe below and its own address would be
        // reported as taken.
        if (device.address == device.deliveredAddress && device.setting == device.deliveredAt)
            return true;
        if (!Configure(device.setting)) return false;
        const auto probe = ReadRequest(device.address, Transmitter::Reg::kAddress, 2);
        // Two silent looks are needed, so that one lost answer does not pass for a free address.
        for (int look = 0; look < 2; ++look) {
            const auto report = Once(probe, device.setting);
            if (!report) return false;
            // Garbled bytes and exceptions mean taken as well: whatever came back, somebody is
            // there.
            if (report->outcome != Outcome::NoAnswer)
                return Fail(BatchFailure::AddressTaken, report->outcome);
        }
        // Back to where the device is now, because the next stages still talk to it at its
        // delivered settings.
        return Configure(device.deliveredAt);
    }

    // Runs the stages in their fixed order and returns at the first that fails; true means that
    // the device was verified and its record written.
    bool Commission() {
        const BatchProfile& profile = run.profile_;
        device.sequence = run.sequence_;
        device.started = std::chrono::system_clock::now();
        device.tag = TagFor(profile.tagPattern, device.sequence).value_or("");
        // Tag and address both follow from the sequence number alone, given the profile. No value
        // means that the sequence has run out of addresses.
        const auto address = AddressFor(profile, device.sequence);
        if (!address) return Fail(BatchFailure::NoAddressLeft);
        device.address = *address;

        Enter(BatchStage::Find);
        // A record of an earlier batch in the folder is never written over.
        device.record = run.folder_ / (device.tag + ".json");
        std::error_code error;
        // Asked before the first request goes out, so that a name already in use stops the step
        // while the device is still untouched.
        if (std::filesystem::exists(device.record, error)) {
            device.detail = device.record.string();
            return Fail(BatchFailure::Record);
        }
        if (!(profile.findDelivered ? FindBySearch() : FindAtDelivered())) return false;
        answeredAt = std::chrono::steady_clock::now();
        // Only the rate changes. None of the registers written holds a parity, so the device is
        // expected at the parity it was delivered with.
        device.setting = {DeviceRate(profile.baudIndex), device.deliveredAt.parity};
        if (!TargetFree()) return false;

        Enter(BatchStage::ReadBefore);
        // Has to come before any write, as the delivered values are gone from the device
        // afterwards.
        device.before = ReadAll(device.deliveredAddress, device.deliveredAt);
        if (!device.before) return false;

        Enter(BatchStage::WriteInstrument);
        // One block from the unit register on, registers 2 to 6. Unit 7, 1 decimal place and a
        // range of 0 to 1000 go out as 7, 1, 1, 0, 1000.
        const std::array<std::int16_t, 5> instrument{static_cast<std::int16_t>(profile.unit),
                                                     static_cast<std::int16_t>(profile.decimals),
                                                     static_cast<std::int16_t>(profile.decimals),
                                                     static_cast<std::int16_t>(profile.rangeLow),
                                                     static_cast<std::int16_t>(profile.rangeHigh)};
        if (!Must(WriteRequest(device.deliveredAddress, Transmitter::Reg::kUnit, instrument),
                  device.deliveredAt))
            return false;

        Enter(BatchStage::WriteAddress);
        // Both in one request, so that there is no moment at which only one of them has changed
        // and the device would have to be sought at a mixed setting.
        const std::array<std::int16_t, 2> comm{static_cast<std::int16_t>(device.address),
                                               static_cast<std::int16_t>(profile.baudIndex)};
        // If the device took the first request but its answer was lost, a second try at the old
        // settings meets silence. A failure of this exchange is therefore not yet proof that the
        // write failed.
        const auto written =
            Must(WriteRequest(device.deliveredAddress, Transmitter::Reg::kAddress, comm),
                 device.deliveredAt);
        // A cancel or a lost line does end the step here; only a failed exchange is left for the
        // read-back to settle.
        if (!written && device.failure != BatchFailure::Exchange) return false;
        // The device takes the new settings once it has answered; an answer lost
        // on the way may still have left it there, which the read-back tells.
        const bool answeredWrite = written.has_value();
        // Kept aside because a failing read-back overwrites device.outcome. The failure is cleared
        // next, or a device that then verifies would still carry Exchange.
        const Outcome writeOutcome = device.outcome;
        device.failure = BatchFailure::None;
        if (!Configure(device.setting)) return false;

        Enter(BatchStage::Verify);
        device.after = ReadAll(device.address, device.setting);
        if (!device.after) {
            // With no answer to the write and none at the new settings, the write is the likelier
            // cause, so its stage and outcome are reported. After an answered write the failure
            // stays with Verify.
            if (!answeredWrite) device.outcome = writeOutcome;
            device.stage = answeredWrite ? BatchStage::Verify : BatchStage::WriteAddress;
            return false;
        }
        // Indexed by register number. The 0 stands in the place of register 4, the measured value,
        // which kCompared leaves out.
        const std::array<std::int16_t, kRegisterCount> expected{
            static_cast<std::int16_t>(device.address),
            static_cast<std::int16_t>(profile.baudIndex),
            static_cast<std::int16_t>(profile.unit),
            static_cast<std::int16_t>(profile.decimals),
            0,
            static_cast<std::int16_t>(profile.rangeLow),
            static_cast<std::int16_t>(profile.rangeHigh)};
        for (const int reg : kCompared) {
            const auto index = static_cast<std::size_t>(reg);
            // The first difference in kCompared's order ends the step: 2 decimal places written
            // and 1 read gives register 3, expected 2, read 1, and later registers are not looked
            // at.
            if ((*device.after)[index] != expected[index]) {
                device.mismatchRegister = reg;
                device.expected = expected[index];
                device.read = (*device.after)[index];
                return Fail(BatchFailure::Mismatch);
            }
        }

        if (profile.zero) {
            Enter(BatchStage::Zero);
            // Taken from the read-back, which saves a request. Zeroing comes after the comparison,
            // so a device with wrong settings is never zeroed.
            device.valueBeforeZero = (*device.after)[Transmitter::Reg::kValue];
            if (!Must(WriteOneRequest(device.address, Transmitter::Reg::kCommand,
                                      static_cast<std::int16_t>(run.options_.zeroCommand)),
                      device.setting))
                return false;
            // Unit, places and value together: the reading after the zero, as
            // the record takes a reading.
            const auto report =
                Must(ReadRequest(device.address, Transmitter::Reg::kUnit, 3), device.setting);
            if (!report) return false;
            std::array<std::int16_t, 3> reading{};
            // Registers 2, 3 and 4, so the value is the third. An answer that does not decode
            // leaves valueAfterZero empty without failing the step.
            if (Modbus::DecodeReadResponse(report->answer, 3, reading))
                device.valueAfterZero = reading[2];
        }

        Enter(BatchStage::Record);
        return WriteRecord();
    }

    // Turns the exchanges gathered in `session` into the record. The writers return an error text,
    // and an empty one means success.
    bool WriteRecord() {
        ExportContext context;
        context.time = std::chrono::system_clock::now();
        context.programVersion = run.options_.programVersion;
        context.port = run.options_.port;
        // The setting the device has now, not the one it was delivered with.
        context.baud = std::to_string(device.setting.baud);
        context.parity = std::string(ParityName(device.setting.parity));
        context.note = device.tag;
        const std::string json = RecordJson(session, context);
        if (std::string error = WriteFileAtomically(device.record, json); !error.empty()) {
            device.detail = std::move(error);
            return Fail(BatchFailure::Record);
        }
        if (run.options_.writeDocument) {
            std::filesystem::path document = device.record;
            // Only the last extension is replaced, so a tag with a dot stays whole: T1.5.json
            // becomes T1.5.pdf.
            document.replace_extension(".pdf");
            if (std::string error = run.options_.writeDocument(document, session, context);
                !error.empty()) {
                device.detail = std::move(error);
                return Fail(BatchFailure::Record);
            }
        }
        return true;
    }
};

// The line is held by reference and must outlive the BatchRun; profile, folder and options are its
// own.
BatchRun::BatchRun(SearchLine& line, BatchProfile profile, std::filesystem::path folder,
                   BatchOptions options)
    : line_(line),
      profile_(std::move(profile)),
      folder_(std::move(folder)),
      options_(std::move(options)) {}

BatchDevice BatchRun::Next(const BatchCallbacks& callbacks, const std::atomic<bool>* cancel) {
    Step step(*this, callbacks, cancel);
    const auto start = std::chrono::steady_clock::now();
    const bool done = step.Commission();
    // A step in which no device answered has no answeredAt, and its whole duration counts instead.
    step.device.took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() -
                                                                step.answeredAt.value_or(start));
    if (done) {
        // Its row goes into the summary, the file written anew through a
        // temporary one (the rows of an earlier run in this folder kept).
        const std::filesystem::path summary = folder_ / kSummaryFileName;
        std::string content;
        // Only a file is read (a pipe in its place would hold the batch up);
        // one that is there but cannot be read is not written over.
        std::string unread, error;
        std::error_code ignored;
        // Three cases: the earlier summary is read and kept, there is none and a new one begins,
        // or there is one that cannot be read, and then `error` keeps the write below from
        // happening.
        if (auto earlier = ReadRegularFile(summary, kSummaryMaxBytes, unread))
            content = std::move(*earlier);
        else if (std::filesystem::exists(summary, ignored)) {
            const std::u8string name = summary.u8string();
            error = Toolkit::Format(Toolkit::TranslatedText("无法写入 %1：%2"),
                                    {std::string(name.begin(), name.end()), unread});
        }
        // True for a new summary and for an existing but empty file, so the header is written just
        // once, ahead of the first row.
        if (content.empty()) content = BatchSummaryHeader();
        content += BatchSummaryRow(step.device);
        if (error.empty()) error = WriteFileAtomically(summary, content);
        if (!error.empty()) {
            step.device.failure = BatchFailure::Record;
            step.device.detail = std::move(error);
        } else {
            // Reached only when both the record and the summary row are written; any failure
            // leaves the number as it is.
            ++sequence_;
        }
    }
    // Added last, when the failure is final, because FindBySearch goes by verified() to tell which
    // devices on the line are already done.
    devices_.push_back(step.device);
    return step.device;
}

// The number only ever goes up, so the skipped one stays a gap in the summary.
void BatchRun::Skip() { ++sequence_; }

// The 24 names must stay in step with the fields BatchSummaryRow writes. Next adds this header
// only to an empty summary, so a changed column would not show in files already begun.
std::string BatchSummaryHeader() {
    return "sequence,tag,time,delivered_address,delivered_baud,delivered_parity,"
           "address_before,baud_before,unit_before,decimals_before,range_low_before,"
           "range_high_before,address,baud,parity,unit,decimals,range_low,range_high,result,"
           "value_before_zero,value_after_zero,seconds,record\r\n";
}

// Registers never read, and values never taken because no zero was asked for, give empty fields,
// so the columns keep their places.
std::string BatchSummaryRow(const BatchDevice& device) {
    std::ostringstream row;
    const auto reg = [](const std::optional<DeviceRegisters>& regs, int index) -> std::string {
        return regs ? std::to_string((*regs)[static_cast<std::size_t>(index)]) : std::string();
    };
    // The index comes from the device and may be anything, so it is checked against the table; one
    // outside it, negative ones included, is written as the bare number.
    const auto baud = [](const std::optional<DeviceRegisters>& regs) -> std::string {
        if (!regs) return {};
        const auto index = (*regs)[Transmitter::Reg::kBaudIndex];
        return index >= 0 && static_cast<std::size_t>(index) < Transmitter::kDeviceBauds.size()
                   ? std::string(Transmitter::kDeviceBauds[static_cast<std::size_t>(index)])
                   : std::to_string(index);
    };
    // Quoted through CsvField because it is free text, unlike the numbers beside it.
    const auto unit = [](const std::optional<DeviceRegisters>& regs) -> std::string {
        return regs ? Modbus::CsvField(Transmitter::UnitText((*regs)[Transmitter::Reg::kUnit]))
                    : std::string();
    };
    const auto value = [](const std::optional<std::int16_t>& v) {
        return v ? std::to_string(*v) : std::string();
    };
    using Transmitter::Reg::kAddress;
    using Transmitter::Reg::kDecimals;
    using Transmitter::Reg::kRangeHigh;
    using Transmitter::Reg::kRangeLow;
    // Parity comes from the line setting, as no register holds it. Ranges and values are raw
    // register numbers without the decimal places applied. Seconds are cut, not rounded, to one
    // place: 12345 ms gives 12 and 345 / 100 = 3, so 12.3.
    row << device.sequence << ',' << Modbus::CsvField(device.tag) << ','
        << IsoLocalSeconds(device.started) << ',' << device.deliveredAddress << ','
        << device.deliveredAt.baud << ',' << ParityName(device.deliveredAt.parity) << ','
        << reg(device.before, kAddress) << ',' << baud(device.before) << ',' << unit(device.before)
        << ',' << reg(device.before, kDecimals) << ',' << reg(device.before, kRangeLow) << ','
        << reg(device.before, kRangeHigh) << ',' << reg(device.after, kAddress) << ','
        << baud(device.after) << ',' << ParityName(device.setting.parity) << ','
        << unit(device.after) << ',' << reg(device.after, kDecimals) << ','
        << reg(device.after, kRangeLow) << ',' << reg(device.after, kRangeHigh) << ','
        << BatchFailureName(device.failure) << ',' << value(device.valueBeforeZero) << ','
        << value(device.valueAfterZero) << ',' << device.took.count() / 1000 << '.'
        << (device.took.count() % 1000) / 100 << ','
        << Modbus::CsvField(device.record.filename().string()) << "\r\n";
    return row.str();
}

std::string_view BatchFailureName(BatchFailure failure) {
    // Without a default label, so that a compiler's switch warning can point out a new enumerator;
    // the return after the switch serves values outside the enum.
    switch (failure) {
        case BatchFailure::None:
            return "verified";
        case BatchFailure::Cancelled:
            return "cancelled";
        case BatchFailure::LineLost:
            return "line-lost";
        case BatchFailure::NoDevice:
            return "no-device";
        case BatchFailure::SeveralDevices:
            return "several-devices";
        case BatchFailure::AddressTaken:
            return "address-taken";
        case BatchFailure::NoAddressLeft:
            return "no-address-left";
        case BatchFailure::Exchange:
            return "exchange-failed";
        case BatchFailure::Mismatch:
            return "mismatch";
        case BatchFailure::Record:
            return "record-failed";
    }
    return "unknown";
}

std::string_view BatchStageName(BatchStage stage) {
    switch (stage) {
        case BatchStage::Find:
            return "find";
        case BatchStage::ReadBefore:
            return "read";
        case BatchStage::WriteInstrument:
            return "write-instrument";
        case BatchStage::WriteAddress:
            return "write-address";
        case BatchStage::Verify:
            return "verify";
        case BatchStage::Zero:
            return "zero";
        case BatchStage::Record:
            return "record";
    }
    return "unknown";
}

namespace {

// A stage as the operator reads it (written in Chinese).
std::string StageText(BatchStage stage) {
    using Toolkit::TranslatedText;
    // The texts are looked up on each call, so they follow the language in force at that time.
    switch (stage) {
        case BatchStage::Find:
            return TranslatedText("查找");
        case BatchStage::ReadBefore:
            return TranslatedText("读取原设置");
        case BatchStage::WriteInstrument:
            return TranslatedText("写入单位、小数点和量程");
        case BatchStage::WriteAddress:
            return TranslatedText("写入地址和波特率");
        case BatchStage::Verify:
            return TranslatedText("回读");
        case BatchStage::Zero:
            return TranslatedText("调零");
        case BatchStage::Record:
            return TranslatedText("写入记录");
    }
    return {};
}

// The parities as the window's connection panel names them.
std::string ParityText(Parity parity) {
    using Toolkit::TranslatedText;
    switch (parity) {
        case Parity::None:
            return TranslatedText("无校验");
        case Parity::Odd:
            return TranslatedText("奇校验");
        case Parity::Even:
            return TranslatedText("偶校验");
        default:  // the driver's others, which no transmitter uses
            return std::string(ParityName(parity));
    }
}

}  // namespace

// The counterpart of BatchFailureName for people: this text is translated and may change, so
// scripts should compare the names. Exchange reads stage and outcome, Mismatch the three register
// fields and Record the detail, which must be filled in beforehand.
std::string DescribeBatchFailure(const BatchDevice& device) {
    using Toolkit::Format;
    using Toolkit::TranslatedText;
    const std::string address = std::to_string(device.address);
    const std::string delivered =
        Format(TranslatedText("地址 %1，%2，%3"),
               {std::to_string(device.deliveredAddress), std::to_string(device.deliveredAt.baud),
                ParityText(device.deliveredAt.parity)});
    switch (device.failure) {
        case BatchFailure::None:
            return TranslatedText("已核对");
        case BatchFailure::Cancelled:
            return TranslatedText("已取消");
        case BatchFailure::LineLost:
            return TranslatedText("串口已关闭或设备已断开");
        case BatchFailure::NoDevice:
            return Format(TranslatedText("%1 无设备应答"), {delivered});
        case BatchFailure::SeveralDevices:
            return Format(TranslatedText("%1 有不止一台设备应答，请只接入一台"), {delivered});
        case BatchFailure::AddressTaken:
            return Format(TranslatedText("地址 %1（%2）已有设备应答，两台变送器不能共用一个地址"),
                          {address, std::to_string(device.setting.baud)});
        case BatchFailure::NoAddressLeft:
            // 247 is the highest address Modbus allows a single device on a serial line.
            return TranslatedText("地址序列已超过 247");
        case BatchFailure::Exchange:
            // The stage is the one Commission settled on, so an unanswered address write followed
            // by a silent read-back is described as the write failing.
            return Format(TranslatedText("%1失败：%2"),
                          {StageText(device.stage), Modbus::CauseName(device.outcome)});
        case BatchFailure::Mismatch:
            return Format(TranslatedText("回读不符：寄存器 %1 应为 %2，读到 %3"),
                          {std::to_string(device.mismatchRegister), std::to_string(device.expected),
                           std::to_string(device.read)});
        case BatchFailure::Record:
            return Format(TranslatedText("记录未写入：%1"), {device.detail});
    }
    return {};
}

}  // namespace Commission
