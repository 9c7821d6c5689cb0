// The read of a device the search found (unit, places, value) and the texts
// its row shows, over a scripted line.
#include <gtest/gtest.h>

#include "commission/FoundDevices.h"
#include "modbus/Codec.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "transmitter/Presentation.h"

namespace {

using Commission::Found;
using Commission::LineSetting;
using Commission::Parity;
using Modbus::ExchangeReport;
using Modbus::Outcome;

// Answers each request with the report queued for it and keeps the requests.
class ScriptedLine : public Commission::SearchLine {
  public:
    // Taken from the front, one for each request. Once the queue is empty the line answers
    // nothing, so a test that queues no report gets a silent device.
    std::vector<ExchangeReport> answers;
    // Copies of the bytes, since the span passed to Exchange only views the caller's buffer.
    std::vector<std::vector<std::uint8_t>> requests;
    std::vector<Modbus::ExchangeTimeouts> timeouts;

    // Takes any setting and keeps none of it, so baud rate and parity show up here only through
    // the timeouts.
    bool Configure(const LineSetting&) override { return true; }
    ExchangeReport Exchange(std::span<const std::uint8_t> request,
                            const Modbus::ExchangeTimeouts& wait) override {
        requests.emplace_back(request.begin(), request.end());
        timeouts.push_back(wait);
        ExchangeReport report;
        report.outcome = Outcome::NoAnswer;
        // The NoAnswer set above stands when nothing is queued. A retry past the last queued
        // report therefore meets silence instead of reading an empty vector.
        if (!answers.empty()) {
            report = answers.front();
            answers.erase(answers.begin());
        }
        return report;
    }
    // Counts the call and returns at once, so the retries cost the tests no real waiting.
    void Drain(std::chrono::milliseconds, std::chrono::milliseconds) override { ++drains; }
    std::size_t drains = 0;
};

// Builds a whole answer frame: address, function 3, byte count 6, three registers with the high
// byte first, then the CRC. Answer(7, 5, 2, 12345) starts 07 03 06 00 05 00 02 30 39 and is 11
// bytes long with its CRC.
ExchangeReport Answer(int address, std::int16_t unit, std::int16_t places, std::int16_t value) {
    ExchangeReport report;
    report.outcome = Outcome::Answered;
    report.answer = {static_cast<std::uint8_t>(address), 3, 6};
    for (const std::int16_t v : {unit, places, value}) {
        // Negative values go out in two's complement: -7 becomes FF F9.
        report.answer.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        report.answer.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    // The CRC covers the nine bytes present so far, so it has to be computed before it is
    // appended, low byte first.
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    Modbus::Crc16(report.answer, static_cast<std::int16_t>(report.answer.size()), lo, hi);
    report.answer.insert(report.answer.end(), {lo, hi});
    return report;
}

Found At(int address, std::uint32_t baud, Parity parity) {
    Found found;
    found.address = address;
    found.setting = LineSetting{baud, parity};
    return found;
}

TEST(FoundDevices, ReadsUnitPlacesAndValueAsTheMonitoringPollDoes) {
    ScriptedLine line;
    line.answers = {Answer(7, 5, 2, 12345)};
    const auto device =
        Commission::ReadFound(line, At(7, 19200, Parity::Odd), std::chrono::milliseconds(20));
    ASSERT_EQ(line.requests.size(), 1u);
    EXPECT_EQ(Modbus::HexText(line.requests[0]), "07 03 00 02 00 03 A4 6D");
    // The wire time of 8 + 11 bytes at 19200 with parity, the request's end
    // (3.5 characters), and twice the margin.
    EXPECT_EQ(line.timeouts[0].totalMs, 53);
    EXPECT_EQ(device.pollOutcome, Outcome::Answered);
    ASSERT_TRUE(device.poll);
    EXPECT_EQ(device.found.address, 7);
    EXPECT_EQ(Commission::ReadingText(device), "123.45KPA");
}

TEST(FoundDevices, RowTexts) {
    // The value is scaled by the places and the unit text follows directly, so the last dash of
    // "-7-" comes with unit code 0. 400 places give the overflow text alone, without the unit.
    struct Case {
        std::int16_t unit, places, value;
        const char* reading;
    } cases[] = {
        {5, 2, 12345, "123.45KPA"}, {0, 0, -7, "-7-"},
        {13, 1, 250, "25.0"},  // a unit code without an entry: no unit, as the form
        {-1, 3, 1, "0.001"},        {5, 400, 1, "溢出"},
    };
    for (const Case& c : cases) {
        ScriptedLine line;
        line.answers = {Answer(1, c.unit, c.places, c.value)};
        const auto device =
            Commission::ReadFound(line, At(1, 9600, Parity::None), std::chrono::milliseconds(20));
        EXPECT_EQ(Commission::ReadingText(device), c.reading) << c.value;
    }
    EXPECT_EQ(Transmitter::UnitText(8), "PSI");
    EXPECT_EQ(Transmitter::UnitText(13), "");
}

// One line serves all three parts, so its request count runs on: 0 after the exception, 2 after
// the silent device.
TEST(FoundDevices, ExceptionsAndFailedReadsShowNoReading) {
    ScriptedLine line;
    Found exception = At(3, 9600, Parity::None);
    exception.exception = true;
    exception.exceptionCode = 2;
    const auto onlyExceptions =
        Commission::ReadFound(line, exception, std::chrono::milliseconds(20));
    EXPECT_TRUE(line.requests.empty());  // not read
    EXPECT_FALSE(onlyExceptions.poll);
    EXPECT_TRUE(onlyExceptions.found.exception);

    const auto silent =
        Commission::ReadFound(line, At(3, 9600, Parity::None), std::chrono::milliseconds(20));
    EXPECT_EQ(line.requests.size(), 2u);  // tried once more
    EXPECT_EQ(silent.pollOutcome, Outcome::NoAnswer);
    EXPECT_FALSE(silent.poll);
    EXPECT_EQ(Commission::ReadingText(silent), "");

    // The frame itself is well formed and only the outcome says otherwise, so the missing poll
    // shows that the outcome decides, not the bytes. It is queued twice to spoil the retry as
    // well.
    ExchangeReport garbled = Answer(3, 5, 2, 1);
    garbled.outcome = Outcome::BadCrc;
    line.answers = {garbled, garbled};
    EXPECT_FALSE(
        Commission::ReadFound(line, At(3, 9600, Parity::None), std::chrono::milliseconds(20)).poll);
}

// One read spoiled on the line is tried once more, after the line fell quiet;
// a refusal or a line gone is not.
TEST(FoundDevices, ASpoiledReadIsTriedOnceMore) {
    const auto outcome = [](Outcome o) {
        ExchangeReport report;
        report.outcome = o;
        return report;
    };
    struct Case {
        Outcome first;
        std::size_t requests;
        bool reading;
    } cases[] = {
        {Outcome::NoAnswer, 2, true},    {Outcome::BadCrc, 2, true},
        {Outcome::ShortAnswer, 2, true}, {Outcome::OtherSlave, 2, true},
        {Outcome::Exception, 1, false},  {Outcome::PortClosed, 1, false},
    };
    for (const Case& c : cases) {
        ScriptedLine line;
        // The good answer waits behind the first outcome. A reading therefore proves a second
        // request, and an empty text proves that the good answer was not fetched.
        line.answers = {outcome(c.first), Answer(7, 5, 2, 12345)};
        const auto device =
            Commission::ReadFound(line, At(7, 9600, Parity::None), std::chrono::milliseconds(20));
        EXPECT_EQ(line.requests.size(), c.requests) << static_cast<int>(c.first);
        // One drain belongs to each retry and none to the first try: two requests give one drain,
        // a single request none.
        EXPECT_EQ(line.drains, c.requests - 1) << static_cast<int>(c.first);
        EXPECT_EQ(Commission::ReadingText(device), c.reading ? "123.45KPA" : "")
            << static_cast<int>(c.first);
    }
}

}  // namespace
