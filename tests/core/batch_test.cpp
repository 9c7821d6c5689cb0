// Batch commissioning over an in-memory bus of transmitters: ten devices one
// after another, each refusal with nothing written beyond it, waiting for the
// next device, retry and skip.
#include "commission/Batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "modbus/Codec.h"
#include "tests/support/CsvText.h"
#include "transmitter/Registers.h"

namespace {

using Commission::BatchDevice;
using Commission::BatchFailure;
using Commission::BatchProfile;
using Commission::LineSetting;
using Commission::Parity;
using Modbus::ExchangeReport;
using Modbus::Outcome;

// The register indexes used below are 0 for the address, 1 for the rate index, 2 for the unit, 3
// for the decimal places, 4 for the value and 5 and 6 for the range; those not listed start at 0.
// The setting is held apart from regs[1], because a new rate index takes effect through the write
// path in Exchange.
struct FakeTransmitter {
    std::array<std::int16_t, 14> regs{1, 3, 5, 2, 4711, 0, 10000};  // 1 @ 9600, KPA
    LineSetting setting{9600, Parity::None};
    bool connected = true;
    // The default -1 equals no register index, so a device takes all writes unless a test names a
    // register here.
    int keeps = -1;  // a register whose writes it answers but does not take
};

// A line with transmitters on it. A request reaches those connected at the
// line's setting; the one whose address it names answers, two at once garble.
class FakeBus : public Commission::SearchLine {
  public:
    std::vector<FakeTransmitter> devices;
    LineSetting current{};
    std::vector<std::vector<std::uint8_t>> writes;  // every write request sent
    std::function<void()> beforeExchange;

    // Counts each call, also one that sets the line to what it already was, so a test can tell how
    // often the port would have been reopened.
    int configures = 0;

    bool Configure(const LineSetting& setting) override {
        ++configures;
        current = setting;
        return true;
    }

    ExchangeReport Exchange(std::span<const std::uint8_t> request,
                            const Modbus::ExchangeTimeouts&) override {
        if (beforeExchange) beforeExchange();
        ExchangeReport report;
        // This outcome stands when no connected device matches both the line's setting and the
        // address asked for.
        report.outcome = Outcome::NoAnswer;
        const int slave = request[0];
        const int function = request[1];
        // Function 3 is the Modbus read; any other request is stored here, before it is known
        // whether a device hears it. An empty list therefore proves that no write was even tried.
        if (function != 3) writes.emplace_back(request.begin(), request.end());
        std::vector<FakeTransmitter*> there;
        for (FakeTransmitter& device : devices)
            if (device.connected && device.setting == current && device.regs[0] == slave)
                there.push_back(&device);
        if (there.empty()) return report;
        report.firstByte = report.lastByte = std::chrono::microseconds(100);
        // Two devices at one address and setting give five bytes of noise and a CRC error. The
        // return comes before the write branch, so neither device changes.
        if (there.size() > 1) {
            report.outcome = Outcome::BadCrc;
            report.answer = {0x12, 0x34, 0x56, 0x78, 0x9A};
            return report;
        }
        FakeTransmitter& device = *there.front();
        // Modbus sends the high byte first: the bytes 0x00 and 0x04 name register 4.
        const int start = request[2] << 8 | request[3];
        report.outcome = Outcome::Answered;
        if (function == 3) {
            const int count = request[4] << 8 | request[5];
            // A read answer is address, function, byte count and then the data, so 7 registers
            // announce 14 bytes. The range asked for has to lie within the 14 registers.
            report.answer = {static_cast<std::uint8_t>(slave), 3,
                             static_cast<std::uint8_t>(2 * count)};
            for (int i = 0; i < count; ++i) {
                // Going through uint16_t keeps the two's complement bits: -50 becomes 0xFFCE and
                // goes out as 0xFF, 0xCE.
                const auto value = static_cast<std::uint16_t>(device.regs[start + i]);
                report.answer.push_back(static_cast<std::uint8_t>(value >> 8));
                report.answer.push_back(static_cast<std::uint8_t>(value & 0xff));
            }
        } else {
            // A write is answered with the first six bytes of its request, which hold the address
            // the device was called by. A write that moves the device to a new address is thus
            // still answered from the old one.
            report.answer.assign(request.begin(), request.begin() + 6);
            {
                // Of the single-register writes only the command register has an effect, and it
                // clears the value; the others are acknowledged and change nothing.
                if (function == 6) {
                    if (start == Transmitter::Reg::kCommand) device.regs[4] = 0;  // zeroed
                } else {
                    const int count = request[4] << 8 | request[5];
                    // The register named by keeps is passed over although the answer already
                    // reports success, so the caller can notice it only by reading back. The data
                    // starts at byte 7, after the byte count: for i = 1 the value is in bytes 9
                    // and 10.
                    for (int i = 0; i < count; ++i)
                        if (start + i != device.keeps)
                            device.regs[start + i] = static_cast<std::int16_t>(
                                request[7 + 2 * i] << 8 | request[8 + 2 * i]);
                    // New address and rate take effect once the answer is out.
                    const auto rate = Transmitter::kDeviceBauds[static_cast<std::size_t>(
                        device.regs[Transmitter::Reg::kBaudIndex])];
                    // From the next request on the device is heard at this rate only. The table
                    // holds its rates as text, hence the conversion; the parity stays as it was.
                    device.setting.baud = static_cast<std::uint32_t>(std::stoul(std::string(rate)));
                }
            }
        }
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        // The size is taken before the two CRC bytes are appended, so the sum covers the body
        // alone. The low byte goes out first, as Modbus RTU requires.
        Modbus::Crc16(report.answer, static_cast<std::int16_t>(report.answer.size()), lo, hi);
        report.answer.push_back(lo);
        report.answer.push_back(hi);
        return report;
    }

    void Drain(std::chrono::milliseconds, std::chrono::milliseconds) override {}
};

// Device n gets address 10 + (n - 1) and its number padded to three digits in the tag, so the
// tenth is PT-010 at address 19. The delivered address and setting have to match the defaults of
// FakeTransmitter, or a new device would not be found.
BatchProfile Profile() {
    BatchProfile profile;
    profile.firstAddress = 10;
    profile.addressStep = 1;
    profile.baudIndex = 4;  // 19200
    profile.rangeLow = -50;
    profile.rangeHigh = 1600;
    profile.decimals = 1;
    profile.unit = 7;  // bar
    profile.zero = true;
    profile.deliveredAddress = 1;
    profile.delivered = {9600, Parity::None};
    profile.tagPattern = "PT-{n:03}";
    return profile;
}

class BatchTest : public testing::Test {
  protected:
    void SetUp() override {
        // A parameterised test's name holds a slash: one folder, not two.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder = std::filesystem::temp_directory_path() /
                 ("rs485-batch-" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + name);
        // A folder left by an interrupted run would disturb the test: an old record makes Next
        // refuse the device, and old summary rows are kept and would be counted.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Without waiting, Next reports NoDevice when nobody answers; the tests about waiting
        // switch this on again.
        options.waitForDevice = false;
        options.margin = std::chrono::milliseconds(0);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string Summary() const {
        // Binary mode keeps the \r\n row ends that the tests search for. If the file does not
        // exist the result is an empty string.
        std::ifstream in(folder / Commission::kSummaryFileName, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Counts line ends, so the header is included and a last row without its newline is not.
    static std::size_t Lines(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    std::filesystem::path folder;
    Commission::BatchOptions options;
    FakeBus bus;
};

TEST_F(BatchTest, TenDevicesOneAfterAnotherOnAGrowingBus) {
    Commission::BatchRun run(bus, Profile(), folder, options);
    for (int n = 1; n <= 10; ++n) {
        // The next one is connected at the factory settings; those done stay.
        bus.devices.push_back({});
        // A different value in each device, none of them 1 or 0, so the two readings checked below
        // must come from this step's writes and not from the start value.
        bus.devices.back().regs[4] = static_cast<std::int16_t>(100 + n);
        const BatchDevice device = run.Next();
        ASSERT_TRUE(device.verified()) << n << ": " << Commission::DescribeBatchFailure(device);
        EXPECT_EQ(device.sequence, n);
        EXPECT_EQ(device.tag, "PT-" + std::string(n < 10 ? "00" : "0") + std::to_string(n));
        ASSERT_TRUE(device.before && device.after);
        EXPECT_EQ((*device.before)[0], 1);
        EXPECT_EQ(device.valueBeforeZero, 1);  // register 4 holds the decimal places written
        // The zero command is a single write to the command register, which the fake answers by
        // clearing register 4.
        EXPECT_EQ(device.valueAfterZero, 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / (device.tag + ".json")));
    }
    // Checked after all ten steps and not inside the loop, so a later step that disturbed a
    // finished device would show up here.
    for (int n = 1; n <= 10; ++n) {
        const FakeTransmitter& device = bus.devices[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(device.regs[0], 9 + n);
        EXPECT_EQ(device.regs[1], 4);
        EXPECT_EQ(device.regs[2], 7);
        EXPECT_EQ(device.regs[3], 1);
        EXPECT_EQ(device.regs[5], -50);
        EXPECT_EQ(device.regs[6], 1600);
        EXPECT_EQ(device.setting.baud, 19200u);
    }
    const std::string summary = Summary();
    EXPECT_EQ(Lines(summary), 11u) << summary;  // the header and ten rows
    // The leading \r\n ties the match to the start of a row, so a 10 inside another field cannot
    // satisfy it.
    EXPECT_NE(summary.find("\r\n10,PT-010,"), std::string::npos) << summary;
    // The step's start: local time to the second with its offset.
    const auto last = summary.rfind("\r\n10,PT-010,");
    ASSERT_NE(last, std::string::npos);
    // The row starts two characters after the match, behind the \r\n. With the match at 500 and
    // the next row end at 600, the text taken is 98 characters from 502.
    const auto fields =
        TestSupport::CsvFields(summary.substr(last + 2, summary.find("\r\n", last + 2) - last - 2));
    ASSERT_GT(fields.size(), 2u);
    EXPECT_TRUE(TestSupport::MatchesPattern(fields[2], "9999-99-99T99:99:99+99:99")) << fields[2];
    // The last two numbers are the value before and after the zero, the same 1 and 0 that the loop
    // checked on each device.
    EXPECT_NE(summary.find(",19200,none,bar,1,-50,1600,verified,1,0,"), std::string::npos)
        << summary;
}

struct Refusal {
    const char* name;
    // Runs on a bus that already holds one device with factory settings, so a case states only
    // what differs from a good start.
    std::function<void(FakeBus&)> arrange;
    BatchFailure failure;
};

class BatchRefusal : public BatchTest, public testing::WithParamInterface<Refusal> {};

TEST_P(BatchRefusal, StopsAtTheDeviceWithNothingWrittenBeyond) {
    bus.devices.push_back({});
    GetParam().arrange(bus);
    // A copy by value taken after arrange has run, so the comparison below is against the state
    // that Next found.
    const auto before = bus.devices;
    // A mismatch can be found only by writing and reading back, so it is the one case here in
    // which writes are expected.
    const bool writeFails = GetParam().failure == BatchFailure::Mismatch;
    Commission::BatchRun run(bus, Profile(), folder, options);
    const BatchDevice device = run.Next();
    EXPECT_EQ(device.failure, GetParam().failure) << Commission::DescribeBatchFailure(device);
    EXPECT_FALSE(Commission::DescribeBatchFailure(device).empty());
    if (!writeFails) {
        // Refused before anything was written to any device.
        EXPECT_TRUE(bus.writes.empty());
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(bus.devices[i].regs, before[i].regs);
    } else {
        // The profile writes unit 7, but the fake keeps its factory unit 5, so the refusal has to
        // name that register and both values.
        EXPECT_EQ(device.mismatchRegister, Transmitter::Reg::kUnit);
        EXPECT_EQ(device.expected, 7);
        EXPECT_EQ(device.read, 5);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "PT-001.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / Commission::kSummaryFileName));
    EXPECT_EQ(run.NextSequence(), 1);  // the same device is tried again next
}

// The case names become part of the test name after a slash, which is why SetUp replaces slashes.
// GoogleTest accepts only letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRefusal,
    testing::Values(Refusal{"nobodyThere", [](FakeBus& b) { b.devices[0].connected = false; },
                            BatchFailure::NoDevice},
                    Refusal{"twoAtTheDeliveredSettings",
                            [](FakeBus& b) { b.devices.push_back({}); },
                            BatchFailure::SeveralDevices},
                    Refusal{"targetAddressTaken",
                            [](FakeBus& b) {
                                // This one sits at address 10 and 19200, exactly where the first
                                // device is to go. At the delivered 9600 it stays silent, so it is
                                // found only by a look at the target setting.
                                FakeTransmitter other;
                                other.regs[0] = 10;
                                other.setting.baud = 19200;
                                b.devices.push_back(other);
                            },
                            BatchFailure::AddressTaken},
                    Refusal{"writeDoesNotReadBack",
                            [](FakeBus& b) { b.devices[0].keeps = Transmitter::Reg::kUnit; },
                            BatchFailure::Mismatch}),
    [](const testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

TEST_F(BatchTest, WaitsUntilTheNextDeviceIsConnected) {
    bus.devices.push_back({});
    bus.devices[0].connected = false;
    options.waitForDevice = true;
    options.pollInterval = std::chrono::milliseconds(1);
    Commission::BatchRun run(bus, Profile(), folder, options);
    int looks = 0;
    Commission::BatchCallbacks callbacks;
    callbacks.waiting = [&] {
        // The device appears during the third call. Exactly three calls are expected afterwards,
        // so the callback must not run again once the device has answered.
        if (++looks == 3) bus.devices[0].connected = true;
    };
    const BatchDevice device = run.Next(callbacks);
    EXPECT_TRUE(device.verified()) << Commission::DescribeBatchFailure(device);
    EXPECT_EQ(looks, 3);
}

TEST_F(BatchTest, CancelEndsTheWait) {
    bus.devices.push_back({});
    bus.devices[0].connected = false;
    options.waitForDevice = true;
    options.pollInterval = std::chrono::milliseconds(1);
    Commission::BatchRun run(bus, Profile(), folder, options);
    // Next takes the flag by pointer and the callback sets it during the wait. The device stays
    // disconnected, so the flag is what has to end the call.
    std::atomic<bool> cancel{false};
    Commission::BatchCallbacks callbacks;
    callbacks.waiting = [&] { cancel = true; };
    EXPECT_EQ(run.Next(callbacks, &cancel).failure, BatchFailure::Cancelled);
}

TEST_F(BatchTest, RetryAfterAFailureAndSkip) {
    bus.devices.push_back({});
    bus.devices.push_back({});  // two at the factory settings
    Commission::BatchRun run(bus, Profile(), folder, options);
    EXPECT_EQ(run.Next().failure, BatchFailure::SeveralDevices);
    // The failed attempt used up no number, so the next call is again for number 1.
    bus.devices[1].connected = false;  // the operator takes one away and tries again
    const BatchDevice first = run.Next();
    EXPECT_TRUE(first.verified()) << Commission::DescribeBatchFailure(first);
    EXPECT_EQ(first.sequence, 1);
    run.Skip();  // number 2 is left out
    // It can come back without a clash: it is still at address 1 and 9600, while the first device
    // has moved to address 10 and 19200.
    bus.devices[1].connected = true;
    const BatchDevice third = run.Next();
    EXPECT_TRUE(third.verified()) << Commission::DescribeBatchFailure(third);
    EXPECT_EQ(third.sequence, 3);
    // The skipped number keeps its address too: 10 + (3 - 1) * 1 = 12, and 11 stays free.
    EXPECT_EQ(third.address, 12);
    // The header and the rows of numbers 1 and 3; neither the failed attempt nor the skipped
    // number adds a row.
    EXPECT_EQ(Lines(Summary()), 3u);
}

TEST_F(BatchTest, ARecordOfAnEarlierBatchIsNeverWrittenOver) {
    bus.devices.push_back({});
    { std::ofstream(folder / "PT-001.json") << "earlier"; }
    Commission::BatchRun run(bus, Profile(), folder, options);
    const BatchDevice device = run.Next();
    EXPECT_EQ(device.failure, BatchFailure::Record);
    // The existing record has to be noticed before the device is touched, or the device would be
    // changed with no record of it.
    EXPECT_TRUE(bus.writes.empty());
    std::ifstream in(folder / "PT-001.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
}

TEST_F(BatchTest, SummaryKeepsTheRowsOfAnEarlierRunInTheFolder) {
    bus.devices.push_back({});
    {
        Commission::BatchRun run(bus, Profile(), folder, options);
        ASSERT_TRUE(run.Next().verified());
    }
    BatchProfile next = Profile();
    // The second run counts from 1 again, so it needs its own address and tag pattern: address 10
    // is taken by the first device and PT-001.json already exists.
    next.firstAddress = 20;
    next.tagPattern = "PT-B{n:03}";
    bus.devices.push_back({});
    Commission::BatchRun run(bus, next, folder, options);
    ASSERT_TRUE(run.Next().verified());
    const std::string summary = Summary();
    EXPECT_EQ(Lines(summary), 3u) << summary;
    EXPECT_EQ(summary.find("sequence,"), 0u);
    EXPECT_EQ(summary.find("sequence,", 1), std::string::npos);  // one header
}

}  // namespace

// The record is the device's: the reading after the zero is in it, and the
// looks while nobody answered yet (the operator's time) are not its exchanges.
TEST_F(BatchTest, RecordHoldsTheReadingAfterTheZeroAndNotTheLooksBeforeTheDevice) {
    bus.devices.push_back({});
    bus.devices[0].connected = false;
    options.waitForDevice = true;
    options.pollInterval = std::chrono::milliseconds(1);
    Commission::BatchRun run(bus, Profile(), folder, options);
    int looks = 0;
    Commission::BatchCallbacks callbacks;
    callbacks.waiting = [&] {
        if (++looks == 3) bus.devices[0].connected = true;
    };
    const BatchDevice device = run.Next(callbacks);
    ASSERT_TRUE(device.verified()) << Commission::DescribeBatchFailure(device);
    std::ifstream in(device.record);
    // With exceptions turned off, broken JSON gives a discarded value, which the is_object check
    // turns into a plain test failure.
    const auto record = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(record.is_object());
    const auto& zero = record["zero"];
    ASSERT_TRUE(zero["before"].is_object() && zero["after"].is_object()) << zero.dump();
    EXPECT_EQ(zero["before"]["raw"], 1);
    EXPECT_EQ(zero["after"]["raw"], 0);
    // The looks before the device was connected ended in NoAnswer, so a count of 0 shows they were
    // left out.
    EXPECT_EQ(record["traffic"]["failures"], 0) << record["traffic"].dump();
}

// The time a device took is its own step's: the wait before it answered is
// the operator's.
TEST_F(BatchTest, TimeTakenLeavesOutTheWaitForTheDevice) {
    bus.devices.push_back({});
    bus.devices[0].connected = false;
    options.waitForDevice = true;
    options.pollInterval = std::chrono::milliseconds(150);
    Commission::BatchRun run(bus, Profile(), folder, options);
    int looks = 0;
    Commission::BatchCallbacks callbacks;
    callbacks.waiting = [&] {
        if (++looks == 4) bus.devices[0].connected = true;
    };
    const auto start = std::chrono::steady_clock::now();
    const BatchDevice device = run.Next(callbacks);
    ASSERT_TRUE(device.verified()) << Commission::DescribeBatchFailure(device);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_GE(waited, std::chrono::milliseconds(600));  // four pauses
    // Of the four pauses of 150 ms at least three, 450 ms, must be missing from the time taken. If
    // the call lasted 610 ms, the device's share has to be under 160 ms.
    EXPECT_LT(device.took, waited - std::chrono::milliseconds(450));
}

// The port is reopened for a new setting only: each reopen costs the driver's
// settling time, as much as several exchanges at 9600.
TEST_F(BatchTest, LineIsSetOncePerSettingOfTheStep) {
    bus.devices.push_back({});
    BatchProfile profile = Profile();
    // The delivered and the target setting are now the same, so a single Configure serves the
    // whole step.
    profile.baudIndex = 3;  // stays at 9600
    Commission::BatchRun run(bus, profile, folder, options);
    ASSERT_TRUE(run.Next().verified());
    EXPECT_EQ(bus.configures, 1);

    bus.devices.push_back({});
    // The bus is shared with the first run, so its count is cleared. The line already stands at
    // 9600, but a new run sets it again, and that call is the first of the four.
    bus.configures = 0;
    // A folder of its own, since this run also starts at PT-001 and the record of the first run
    // would stop it. The first device is at address 10 but at 9600, so it does not hold the target
    // at 19200.
    Commission::BatchRun faster(bus, Profile(), folder / "b", options);  // to 19200
    std::filesystem::create_directories(folder / "b");
    ASSERT_TRUE(faster.Next().verified());
    // 9600 to look, 19200 for the target address, back, and 19200 after the write.
    EXPECT_EQ(bus.configures, 4);
}
