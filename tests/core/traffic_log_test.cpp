// The traffic history: every window exchange against the simulator ends with
// one cause, the ring keeps the newest records in order, the counters and
// times, the exports, and the tool tip sentences.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "modbus/SysData.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"
#include "serial/Connection.h"
#include "serial/HartDll.h"
#include "serial/SerialPort.h"
#include "tests/support/CsvText.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/SharedSim.h"
#include "tests/support/SimProcess.h"

namespace {

using Modbus::Outcome;
using Modbus::TrafficEntry;
using Modbus::TrafficLog;
using TestSupport::FakeToolkit;
using TestSupport::SimProcess;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Each test starts from the same state: a simulator without faults, an empty history and an open
// port. The tests then make exchanges through mSysData and read the result from
// Modbus::WindowTraffic(), which is one log for the whole process and so has to be cleared between
// tests.
class WindowTrafficTest : public TestSupport::SharedSimTest {
  protected:
    void SetUp() override {
        SharedSimTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the lines below would go on to use a simulator that may not be there.
        if (HasFatalFailure()) return;
        sim->Set("fault", "none");
        // The fault tests change this setting, so it is put back before every test rather than
        // after the one that changed it.
        sim->Set("fault_every", "1");
        sim->Set("value", "fixed:12345");
        sim->Set("reg.2", "5");
        sim->Set("reg.3", "2");
        HartDll::ResetForTests();
        mSysData::ResetForTests();
        // Cleared before the port opens, so that the tests which count records or failures see
        // only their own exchanges.
        Modbus::WindowTraffic().Clear();
        // When this fails, GoogleTest skips the test body but still runs TearDown.
        ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(sim->comNumber()), "9600,n,8,1"));
    }
    // Also runs after tests that have closed the port themselves, so CloseComm is then called a
    // second time.
    void TearDown() override { HartDll::CloseComm(); }

    // The monitoring poll's read, as the window makes it.
    static void Poll() {
        // Slave 1, first register 2, three registers: this gives the request 01 03 00 02 00 03
        // plus CRC, and a full answer of 3 + 2 * 3 + 2 = 11 bytes. The ok flag is dropped because
        // the tests judge the exchange by its record in the history.
        std::array<std::int16_t, 3> block{};
        bool ok = false;
        mSysData::ReadRegisters(1, 2, 3, block, ok);
    }

    // As a member it is constructed before SetUp runs and destroyed after TearDown, so it exists
    // for every exchange a test makes.
    FakeToolkit toolkit;
};

// What the simulator is told to do and what the record must then hold. The byte counts follow from
// the request in Poll: 11 for a whole answer, 5 for an exception (address, function with the top
// bit set, code, two CRC bytes), 0 for silence.
struct FaultCase {
    const char* fault;
    Outcome cause;
    std::size_t responseBytes;
    const char* text;
    // GoogleTest finds this friend by argument-dependent lookup and prints the fault's name for a
    // failing row; without it the struct would be shown as raw bytes.
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }
};

// One row a fault, so that the rows (each as long as its exchange) run side
// by side.
class WindowTrafficFaultTest : public WindowTrafficTest,
                               public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WindowTrafficFaultTest, EachSimulatorFaultEndsWithItsCause) {
    const FaultCase& c = GetParam();
    sim->Set("fault", c.fault);
    Poll();
    // Has to be an ASSERT: Last() gives null for an empty log and is dereferenced on the next
    // line. The count of one also shows that a failed read is neither repeated nor recorded twice.
    ASSERT_EQ(Modbus::WindowTraffic().Size(), 1u);
    const TrafficEntry& r = *Modbus::WindowTraffic().Last();
    EXPECT_EQ(r.cause, c.cause);
    EXPECT_EQ(r.response.size(), c.responseBytes);
    EXPECT_EQ(Modbus::CauseText(r), c.text);
    // The request is recorded as sent, CRC included, with the CRC's low byte first as Modbus RTU
    // orders it.
    EXPECT_EQ(r.request, (Bytes{0x01, 0x03, 0x00, 0x02, 0x00, 0x03, 0xA4, 0x0B}));
    EXPECT_EQ(r.slave, 1);
    EXPECT_EQ(r.function, 3);
    // The window's exchange always waits its 500 ms before reading.
    EXPECT_GE(r.duration, 500ms);
    // Counted once, under its cause; every cause but an answer is a failure.
    EXPECT_EQ(Modbus::WindowTraffic().Count(c.cause), 1u);
    EXPECT_EQ(Modbus::WindowTraffic().Failures(), c.cause == Outcome::Answered ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WindowTrafficFaultTest,
    ::testing::Values(FaultCase{"none", Outcome::Answered, 11, "正常应答"},
                      FaultCase{"silent", Outcome::NoAnswer, 0, "无应答"},
                      FaultCase{"bad-crc", Outcome::BadCrc, 11, "CRC 校验错误"},
                      FaultCase{"other-slave", Outcome::OtherSlave, 11, "其他从站应答（地址 2）"},
                      FaultCase{"truncated", Outcome::ShortAnswer, 8,
                                "应答不完整：收到 8 / 11 字节"},
                      FaultCase{"exception:2", Outcome::Exception, 5,
                                "Modbus 异常 2：非法数据地址 (illegal data address)"},
                      FaultCase{"exception:4", Outcome::Exception, 5,
                                "Modbus 异常 4：从站设备故障 (server device failure)"}),
    [](const auto& testInfo) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "bad-crc"
        // becomes "bad_crc" and "exception:2" becomes "exception_2". The names must stay different
        // after the replacement, or the suite is refused.
        std::string name = testInfo.param.fault;
        for (char& c : name) {
            if (c == '-' || c == ':') c = '_';
        }
        return name;
    });

// Each record carries the line settings its exchange was made at: the
// window's polls at the connection's, the search's probes at each of theirs.
TEST_F(WindowTrafficTest, EachRecordCarriesTheLineItWasMadeAt) {
    Poll();
    // Refers to the log's own record, not to a copy, so its fields are checked before the next
    // Poll appends another one.
    const TrafficEntry& poll = *Modbus::WindowTraffic().Last();
    EXPECT_EQ(poll.baud, 9600u);
    EXPECT_EQ(poll.parity, SerialPort::Parity::None);
    EXPECT_EQ(Modbus::LineText(poll), "9600 无校验");

    HartDll::CloseComm();
    ASSERT_TRUE(HartDll::OpenComm(static_cast<std::int16_t>(sim->comNumber()), "19200,e,8,1"));
    Poll();  // not answered at another line: recorded all the same
    const TrafficEntry& other = *Modbus::WindowTraffic().Last();
    EXPECT_EQ(other.baud, 19200u);
    EXPECT_EQ(other.parity, SerialPort::Parity::Even);
    EXPECT_EQ(Modbus::LineText(other), "19200 偶校验");

    // An exchange made on a connection of its own (the search's line).
    HartDll::CloseComm();
    // The window's port is closed first because this connection opens the same port number.
    SerialPort::Connection probe;
    ASSERT_EQ(
        probe.Open(sim->comNumber(), SerialPort::LineParameters{4800, SerialPort::Parity::Odd}),
        SerialPort::kDone);
    const Bytes request = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
    // Nothing is sent here, and RecordOf is given no line settings. It takes them from the port
    // held at the moment of the call, so the record has to be made before probe.Close().
    const TrafficEntry probed = Modbus::RecordOf(request, {}, {}, 1ms, Modbus::kSearchOrigin);
    EXPECT_EQ(Modbus::LineText(probed), "4800 奇校验");
    probe.Close();
    // A baud of 0 stands for an unknown line; the CSV export leaves the line column empty for such
    // a record.
    EXPECT_EQ(Modbus::RecordOf(request, {}, {}, 1ms, "x").baud, 0u) << "no port held";
}

TEST_F(WindowTrafficTest, OriginTimeAndBytesOfAWrite) {
    const auto before = std::chrono::system_clock::now();
    {
        // The origin applies to exchanges made while the scope object lives. The inner block ends
        // it before CurrentOrigin() is checked, which must then be empty again.
        Modbus::OriginScope scope("仪表调零");
        bool ok = false;
        mSysData::WriteRegister(1, 13, 1, ok);
        ASSERT_TRUE(ok);
    }
    EXPECT_EQ(Modbus::CurrentOrigin(), "");
    const TrafficEntry& r = *Modbus::WindowTraffic().Last();
    EXPECT_EQ(r.origin, "仪表调零");
    EXPECT_EQ(r.function, 6);
    EXPECT_EQ(r.response, r.request);  // a single write's answer echoes it
    EXPECT_GE(r.time, before);
    EXPECT_LE(r.time, std::chrono::system_clock::now());
}

TEST_F(WindowTrafficTest, BroadcastIsSentAndAClosedPortIsItsOwnCause) {
    const std::array<std::int16_t, 1> address{4};
    bool ok = false;
    // Slave address 0 is the Modbus broadcast, which no slave answers. Silence is therefore the
    // expected end, and the record counts as ok with the cause Sent.
    mSysData::WriteRegisters(0, 0, 1, address, ok);
    EXPECT_EQ(Modbus::WindowTraffic().Last()->cause, Outcome::Sent);
    EXPECT_TRUE(Modbus::WindowTraffic().Last()->ok());

    HartDll::CloseComm();
    // No byte can go out any more, but the attempt still leaves a record with its own cause.
    Poll();
    EXPECT_EQ(Modbus::WindowTraffic().Last()->cause, Outcome::PortClosed);
    EXPECT_EQ(Modbus::CauseText(*Modbus::WindowTraffic().Last()), "串口已关闭或设备已断开");
    // Two exchanges are in the log by now, and only the one on the closed port counts as a
    // failure.
    EXPECT_EQ(Modbus::WindowTraffic().Failures(), 1u);
}

// Builds a record without any port: a read of one register at address 4 from slave 1. The time,
// line settings, response and sequence keep their defaults; the log gives the sequence on Append.
// Tests that need more set the fields themselves.
TrafficEntry Make(Outcome cause, std::int64_t ms, std::string origin = "读数据") {
    TrafficEntry r;
    r.cause = cause;
    r.duration = std::chrono::milliseconds(ms);
    r.origin = std::move(origin);
    r.slave = 1;
    r.function = 3;
    r.request = {0x01, 0x03, 0x00, 0x04, 0x00, 0x01, 0xC5, 0xCB};
    return r;
}

TEST(TrafficLog, RingKeepsTheNewestInOrderAndCountsEverything) {
    TrafficLog log(3);
    // Sequences start at 1, so the five records get 1 to 5 and the failure at i == 1 gets 2. A
    // ring of three then holds 3, 4 and 5, and the failure is among the two dropped.
    for (int i = 0; i < 5; ++i) log.Append(Make(i == 1 ? Outcome::NoAnswer : Outcome::Answered, i));
    ASSERT_EQ(log.Size(), 3u);
    EXPECT_EQ(log.At(0).sequence, 3u);
    EXPECT_EQ(log.At(1).sequence, 4u);
    EXPECT_EQ(log.At(2).sequence, 5u);
    EXPECT_EQ(log.Last()->sequence, 5u);
    EXPECT_THROW((void)log.At(3), std::out_of_range);
    EXPECT_EQ(log.Find(2), nullptr);  // dropped
    // Find looks up by sequence and At by position from the oldest, so sequence 4 is position 1.
    // Comparing addresses shows that both reach the same stored record.
    EXPECT_EQ(log.Find(4), &log.At(1));
    EXPECT_EQ(log.Find(6), nullptr);
    // The counters are of everything since the last clear, the ring's drops too.
    EXPECT_EQ(log.Total(), 5u);
    EXPECT_EQ(log.Count(Outcome::Answered), 4u);
    EXPECT_EQ(log.Failures(), 1u);
    EXPECT_TRUE(log.Select(true).empty());  // the failure has left the ring

    log.Clear();
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_EQ(log.Total(), 0u);
    EXPECT_EQ(log.Last(), nullptr);
    EXPECT_EQ(log.Find(5), nullptr);
    // Clear also restarts the numbering, so a sequence identifies a record only until the next
    // clear.
    EXPECT_EQ(log.Append(Make(Outcome::Answered, 1)).sequence, 1u);
}

TEST(TrafficLog, FullRingAtTheDefaultCapacity) {
    TrafficLog log;
    // Seven more than fit push out sequences 1 to 7, which leaves 8 as the oldest.
    for (std::size_t i = 0; i < Modbus::kTrafficCapacity + 7; ++i)
        log.Append(Make(Outcome::Answered, 1));
    EXPECT_EQ(log.Size(), Modbus::kTrafficCapacity);
    EXPECT_EQ(log.At(0).sequence, 8u);
    EXPECT_EQ(log.Last()->sequence, Modbus::kTrafficCapacity + 7);
}

TEST(TrafficLog, TimesAndFailureSelection) {
    TrafficLog log;
    // With no records only the count is meaningful, so callers have to look at it before using the
    // times.
    EXPECT_EQ(log.Times().count, 0u);
    const std::pair<Outcome, int> rows[] = {{Outcome::Answered, 520},
                                            {Outcome::NoAnswer, 2500},
                                            {Outcome::Answered, 505},
                                            {Outcome::BadCrc, 530}};
    // The durations are appended unsorted, and failed exchanges count towards the times as well:
    // the maximum of 2500 ms comes from the one without an answer.
    for (const auto& [cause, ms] : rows) log.Append(Make(cause, ms));
    const Modbus::ExchangeTimes times = log.Times();
    EXPECT_EQ(times.count, 4u);
    EXPECT_EQ(times.min, 505ms);
    EXPECT_EQ(times.median, 520ms);  // the lower middle of 505 520 530 2500
    EXPECT_EQ(times.max, 2500ms);
    // Select returns positions for At(), oldest first, not sequences: the failures are the second
    // and fourth records, so 1 and 3.
    EXPECT_EQ(log.Select(true), (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(log.Select(false), (std::vector<std::size_t>{0, 1, 2, 3}));
}

// The times stay those of the records held while the ring drops its oldest,
// across a clear and in a copy of the log: many equal durations (the middle
// one leaving among its equals), a ring of one, an even and an odd count.
TEST(TrafficLog, TimesFollowTheRecordsHeld) {
    // The reference result, worked out from scratch by sorting all the durations held, so that it
    // shares nothing with the way Times() gets its own.
    const auto expected = [](const TrafficLog& log) {
        std::vector<std::chrono::microseconds> all;
        for (std::size_t i = 0; i < log.Size(); ++i) all.push_back(log.At(i).duration);
        std::sort(all.begin(), all.end());
        Modbus::ExchangeTimes times;
        // Returns before front() and before size() - 1, which would wrap around for an empty
        // vector.
        if (all.empty()) return times;
        times.count = all.size();
        times.min = all.front();
        // The lower middle for an even count: four records give index 1, as three do, and a single
        // one gives index 0.
        times.median = all[(all.size() - 1) / 2];
        times.max = all.back();
        return times;
    };
    const auto same = [](const Modbus::ExchangeTimes& a, const Modbus::ExchangeTimes& b) {
        return a.count == b.count && a.min == b.min && a.median == b.median && a.max == b.max;
    };
    for (const std::size_t capacity : {1u, 2u, 7u, 64u}) {
        // A spread of 1 makes all durations equal, 3 gives many ties, and 1000 gives mostly
        // different values.
        for (const int spread : {1, 3, 1000}) {
            SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", spread " << spread);
            TrafficLog log(capacity);
            // The seed depends only on the case, for instance 7 * 31 + 3 = 220 for capacity 7 and
            // spread 3, so a failure comes back on the next run.
            std::mt19937 random(static_cast<unsigned>(capacity * 31 + spread));
            std::uniform_int_distribution<int> ms(1, spread);
            for (int i = 0; i < 400; ++i) {
                // By append 250 even the ring of 64 has been dropping records for a long time, and
                // the 150 appends after the clear are enough to fill it and make it drop again.
                if (i == 250) log.Clear();
                log.Append(Make(Outcome::Answered, ms(random)));
                // Compared after every append, so the message names the first one that goes wrong;
                // the ASSERT stops there instead of reporting every later step.
                ASSERT_TRUE(same(log.Times(), expected(log))) << "after append " << i;
            }
            // Appending to the copy must change the copy alone. Both logs are compared afterwards,
            // which would reveal bookkeeping still shared with, or pointing into, the other log.
            TrafficLog copy = log;
            for (int i = 0; i < 20; ++i) copy.Append(Make(Outcome::Answered, ms(random)));
            EXPECT_TRUE(same(copy.Times(), expected(copy)));
            EXPECT_TRUE(same(log.Times(), expected(log)));
        }
    }
}

TEST(TrafficLog, ListenersHearAppendsAndClearsUntilRemoved) {
    TrafficLog log;
    std::vector<std::uint64_t> heard;
    int clears = 0;
    // The callbacks hold references to heard and clears, so the listener must not be called after
    // those are gone. The returned id is what RemoveListener needs.
    const int id = log.AddListener([&](const TrafficEntry& r) { heard.push_back(r.sequence); },
                                   [&] { ++clears; });
    log.Append(Make(Outcome::Answered, 1));
    log.Clear();
    log.RemoveListener(id);
    // After the clear this record gets sequence 1 again, so a listener still attached would leave
    // {1, 1} in heard.
    log.Append(Make(Outcome::Answered, 1));
    EXPECT_EQ(heard, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(clears, 1);
}

TEST(TrafficLog, CsvQuotesEveryFieldThatNeedsItAndStartsWithABom) {
    TrafficLog log;
    // The origin holds a comma, quotes and a line break at once, so one field tests every part of
    // the quoting within a whole row.
    TrafficEntry r = Make(Outcome::Exception, 12, "a,\"b\"\nc");
    // An exception answer repeats the function with its top bit set, 0x03 as 0x83. The function
    // column in the expected row still shows 03, the function that was requested.
    r.response = {0x01, 0x83, 0x02, 0xC0, 0xF1};
    r.exceptionCode = 2;
    r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
    // The line the exchange was made at: a search's probe at another rate
    // than the polls'.
    r.baud = 19200;
    r.parity = SerialPort::Parity::Odd;
    log.Append(r);
    log.Append(Make(Outcome::Answered, 7, "plain"));  // the line unknown
    const std::string csv = Modbus::ToCsv(log, log.Select(false));

    // The UTF-8 byte order mark. This and the header check are ASSERTs because the rows are cut
    // out below by the lengths of both.
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    const std::string header =
        "序号,时间,来源,线路,地址,功能码,请求,应答,耗时(ms),结果,结果代码,异常码\r\n";
    ASSERT_EQ(csv.substr(3, header.size()), header);
    const std::string rows = csv.substr(3 + header.size());
    // ISO 8601 local time with its offset, as the poll log and rs485ctl write it.
    const std::string time = Modbus::IsoLocalTimeText(r.time);
    EXPECT_TRUE(TestSupport::IsIsoTime(time)) << time;
    EXPECT_EQ(time.substr(19, 4), ".123");
    EXPECT_EQ(time.substr(0, 23), Modbus::LocalTimeText(r.time).replace(10, 1, "T"));
    // The line break in the origin stays as it is inside the quotes, and its quote marks are
    // doubled; only the row itself ends in \r\n. The second row has empty fields for the unknown
    // line, the missing response and the exception code.
    EXPECT_EQ(rows, "1," + time +
                        ",\"a,\"\"b\"\"\nc\",19200 奇校验,1,03,01 03 00 04 00 01 C5 CB,"
                        "01 83 02 C0 F1,12.0,"
                        "Modbus 异常 2：非法数据地址 (illegal data address),exception,2\r\n"
                        "2," +
                        Modbus::IsoLocalTimeText({}) +
                        ",plain,,1,03,01 03 00 04 00 01 C5 CB,,7.0,"
                        "正常应答,answered,\r\n");

    // Only a comma, a quote, a carriage return or a line feed calls for quoting. A lone quote
    // becomes four characters, two for the doubled quote and two around it, while Chinese text
    // alone stays unquoted.
    const std::pair<const char*, const char*> fields[] = {{"", ""},
                                                          {"x", "x"},
                                                          {"a,b", "\"a,b\""},
                                                          {"\"", "\"\"\"\""},
                                                          {"a\rb", "\"a\rb\""},
                                                          {"a\nb", "\"a\nb\""},
                                                          {"无校验", "无校验"}};
    for (const auto& [in, out] : fields) EXPECT_EQ(Modbus::CsvField(in), out) << in;
}

TEST(TrafficLog, PlainTextHasOneBlockPerExchange) {
    TrafficLog log;
    log.Append(Make(Outcome::NoAnswer, 2500, "轮询"));
    const std::string text = Modbus::ToText(log, log.Select(false));
    EXPECT_NE(text.find("轮询"), std::string::npos);
    EXPECT_NE(text.find("2500.0 ms"), std::string::npos);
    // An empty response is written as "-", so the receive line is there even when nothing came.
    EXPECT_NE(text.find("无应答\n    发送: 01 03 00 04 00 01 C5 CB\n    接收: -\n"),
              std::string::npos)
        << text;
}

TEST(TrafficLog, ToolTipSentences) {
    TrafficEntry r = Make(Outcome::NoAnswer, 2500);
    EXPECT_EQ(Modbus::LampToolTip(r, "9600", "无校验"), "无应答：地址 1，9600，无校验");
    r.cause = Outcome::Answered;
    r.slave = 17;
    EXPECT_EQ(Modbus::LampToolTip(r, "19200", "偶校验"), "正常应答：地址 17，19200，偶校验");

    EXPECT_EQ(Modbus::ReadingToolTip(std::nullopt), "尚未成功读取");
    // 45 ms past the second checks the zero padding: the text must end in ".045", not ".45".
    const auto at =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'045));
    EXPECT_EQ(Modbus::ReadingToolTip(at), "最后一次成功读取：" + Modbus::LocalTimeText(at));
    EXPECT_EQ(Modbus::LocalTimeText(at).size(), 23u);
    EXPECT_EQ(Modbus::LocalTimeText(at).substr(19), ".045");
}

TEST(TrafficLog, RecordOfAMasterExchangeKeepsItsOutcome) {
    Modbus::ExchangeReport report;
    report.outcome = Outcome::ShortAnswer;
    // The third byte announces 6 data bytes, so the whole answer would be 3 + 6 + 2 = 11 bytes, of
    // which 5 came.
    report.answer = {0x01, 0x03, 0x06, 0x00, 0x05};
    report.expectedLength = 11;
    const Bytes request = {0x01, 0x03, 0x00, 0x02, 0x00, 0x03, 0xA4, 0x0B};
    const TrafficEntry r = Modbus::RecordOf(request, report, {}, 120ms, "设备搜索");
    EXPECT_EQ(Modbus::CauseText(r), "应答不完整：收到 5 / 11 字节");
    EXPECT_EQ(r.origin, "设备搜索");
    EXPECT_EQ(r.function, 3);
    EXPECT_EQ(r.duration, 120ms);

    // The answer bytes stay those of the short answer, so the exception text must come from the
    // report's outcome and code and not from decoding the bytes.
    report.outcome = Outcome::Exception;
    report.exceptionCode = 1;
    EXPECT_EQ(Modbus::CauseText(Modbus::RecordOf(request, report, {}, 1ms, "x")),
              "Modbus 异常 1：非法功能 (illegal function)");
}

TEST(TrafficLog, ExceptionNamesOfTheStandardCodes) {
    const std::pair<std::uint8_t, const char*> names[] = {{1, "非法功能"},
                                                          {2, "非法数据地址"},
                                                          {3, "非法数据值"},
                                                          {4, "从站设备故障"},
                                                          {5, "确认"},
                                                          {6, "从站设备忙"},
                                                          {8, "存储奇偶性差错"},
                                                          {10, "网关路径不可用"},
                                                          {11, "网关目标设备无响应"},
                                                          {7, "未知异常"},
                                                          {0, "未知异常"},
                                                          {255, "未知异常"}};
    // The code is cast for the message because a std::uint8_t would be streamed as a character.
    for (const auto& [code, name] : names)
        EXPECT_EQ(Modbus::ExceptionNameZh(code), name) << int(code);
}

}  // namespace

// A toolkit whose translation is a table: the history asks for each sentence
// whole and fills its placeholders in the order the translation puts them.
class TableToolkit final : public Toolkit::Services {
  public:
    explicit TableToolkit(std::map<std::string, std::string, std::less<>> table)
        : table_(std::move(table)) {}
    void MessageBox(std::string_view, int, std::string_view) override {}
    void ProcessEvents(std::uint32_t) override {}
    std::uint32_t TickCount() override { return 0; }
    std::string Translate(std::string_view source) override {
        // The transparent std::less<> lets find take the string_view directly, without building a
        // std::string for the lookup.
        const auto found = table_.find(source);
        // A sentence missing from the table comes back unchanged, so a key that differs from the
        // source text in a single character shows up as Chinese in the result.
        return found != table_.end() ? found->second : std::string(source);
    }

  private:
    std::map<std::string, std::string, std::less<>> table_;
};

TEST(TrafficLog, SentencesAreTranslatedWholeWithTheirPlaceholders) {
    // The translations move and drop placeholders on purpose: "%2 expected, %1 came" turns the
    // values 5 and 11 around, and the exception sentence leaves out %3. Filling by position in the
    // text instead of by number would fail here.
    TableToolkit toolkit({{"应答不完整：收到 %1 / %2 字节", "short: %2 expected, %1 came"},
                          {"Modbus 异常 %1：%2 (%3)", "exception %1: %2"},
                          {"非法数据地址", "illegal data address"},
                          {"%1：地址 %2，%3，%4", "%1 (address %2, %3 baud, parity %4)"},
                          {"无应答", "No answer"},
                          {"最后一次成功读取：%1", "Last good read: %1"},
                          {"轮询", "Poll"},
                          {"%1  %2  地址 %3  功能 %4  %5  %6", "%6 | %2 | %3"},
                          {"发送: %1", "Sent: %1"},
                          {"接收: %1", "Recv: %1"}});
    // The toolkit is a local of this test, so it has to be uninstalled on the last line before it
    // is destroyed. The checks between are EXPECTs, which do not return early when they fail.
    Toolkit::Install(&toolkit);
    TrafficEntry r = Make(Outcome::ShortAnswer, 10);
    r.response = {1, 3, 6, 0, 5};
    r.expectedLength = 11;
    EXPECT_EQ(Modbus::CauseText(r), "short: 11 expected, 5 came");
    r.cause = Outcome::Exception;
    r.exceptionCode = 2;
    EXPECT_EQ(Modbus::CauseText(r), "exception 2: illegal data address");
    // The response and the exception code from above are still set; the cause alone decides which
    // sentence is used.
    r.cause = Outcome::NoAnswer;
    EXPECT_EQ(Modbus::LampToolTip(r, "9600", "None"),
              "No answer (address 1, 9600 baud, parity None)");
    const auto at =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'045));
    EXPECT_EQ(Modbus::ReadingToolTip(at), "Last good read: " + Modbus::LocalTimeText(at));

    // The exports: origins kept as their source, shown translated.
    TrafficLog log;
    log.Append(Make(Outcome::NoAnswer, 2500, std::string(Modbus::kPollOrigin)));
    EXPECT_EQ(log.At(0).origin, Modbus::kPollOrigin);
    // The translated heading keeps only the result, origin and address, in a new order. It has no
    // padding of its own, so the spaces after "Poll" and after the address come with the filled-in
    // values.
    EXPECT_EQ(Modbus::ToText(log, log.Select(false)),
              "No answer | Poll" + std::string(14, ' ') +
                  " | 1  \n    Sent: 01 03 00 04 00 01 C5 CB\n    Recv: -\n");
    Toolkit::Install(nullptr);
}
