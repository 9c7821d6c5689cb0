// The commissioning record: what the session read and wrote, the readings
// around a zero, the JSON against a schema, and the write that leaves either
// the whole file or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "commission/CommissioningRecord.h"
#include "modbus/Codec.h"
#include "modbus/TrafficLog.h"
#include "modbus/TrafficTexts.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

using Commission::SessionRecord;
using Json = nlohmann::json;
using Modbus::Outcome;
using Modbus::TrafficEntry;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A fixed moment instead of the current time, so that the times in the record can be compared
// exactly.
const auto kT0 = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));

// An answered exchange with a request and answer made as the codec makes them.
TrafficEntry Read(int start, const std::vector<std::int16_t>& values, std::chrono::seconds at) {
    // The answer is put together by hand: slave 1, function 3, the byte count, then the values
    // high byte first. Three values give a count of 6 and eleven bytes in all.
    TrafficEntry r;
    r.time = kT0 + at;
    r.cause = Outcome::Answered;
    r.function = 3;
    r.request.resize(8);
    Modbus::BuildReadRequest(r.request, 1, start, static_cast<int>(values.size()));
    r.response = {0x01, 0x03, static_cast<std::uint8_t>(2 * values.size())};
    for (const std::int16_t v : values) {
        // The value is made unsigned before the shift, so -100 (0xFF9C) gives FF and then 9C.
        r.response.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        r.response.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    // Two zeros fill the place of the CRC, which gives the answer its full length. That the
    // exchange went well is said by `cause`, not by these bytes.
    r.response.insert(r.response.end(), {0, 0});
    return r;
}

// A write to slave 1, answered; to slave 0 (a broadcast), sent.
TrafficEntry Write(int start, const std::vector<std::int16_t>& values, std::chrono::seconds at,
                   int slave = 1) {
    TrafficEntry r;
    r.time = kT0 + at;
    // Nobody answers a broadcast, so the best outcome it can have is Sent.
    r.cause = slave == 0 ? Outcome::Sent : Outcome::Answered;
    r.slave = static_cast<std::uint8_t>(slave);
    // Room for the largest write, twelve registers in 33 bytes. The builder returns the length it
    // used and the request is cut to it; arguments the builder refuses leave an empty request,
    // since it returns 0.
    r.request.resize(33);
    // One value goes out as function 6, several as function 16, so the tests feed both layouts to
    // the record. No response bytes are filled in for either.
    if (values.size() == 1) {
        r.function = 6;
        r.request.resize(static_cast<std::size_t>(
            Modbus::BuildWriteRegisterRequest(r.request, slave, start, values[0])));
    } else {
        r.function = 16;
        r.request.resize(static_cast<std::size_t>(Modbus::BuildWriteRegistersRequest(
            r.request, slave, start, static_cast<int>(values.size()), values)));
    }
    return r;
}

TEST(SessionRecord, ReadsWritesAndTheReadingsAroundAZero) {
    SessionRecord record;
    EXPECT_FALSE(record.LastReading());
    record.Feed(Read(2, {5, 2, 12345}, 1s));           // the monitoring poll
    record.Feed(Read(0, {7, 3}, 2s));                  // 通信设置 读取
    // Starts at register 2, so the values land in 2 to 6: register 4 gets 1, 5 gets -100 and 6
    // gets 2500.
    record.Feed(Write(2, {7, 1, 1, -100, 2500}, 3s));  // 仪表信息 设置
    // The answer carries 999, a value that must turn up neither as a register nor as the reading
    // before the zero.
    TrafficEntry failed = Read(2, {5, 2, 999}, 4s);
    failed.cause = Outcome::BadCrc;
    record.Feed(failed);              // believed nothing
    record.Feed(Write(13, {1}, 5s));  // 仪表调零
    // From here registers 2 and 3 are 7 and 1, which later read as the unit "bar" and one decimal.
    record.Feed(Read(2, {7, 1, 3}, 6s));
    record.Feed(Read(2, {7, 1, 4}, 7s));

    EXPECT_EQ(record.Register(0)->value, 7);
    EXPECT_FALSE(record.Register(0)->written);
    EXPECT_EQ(record.Register(5)->value, -100);
    EXPECT_TRUE(record.Register(6)->written);
    EXPECT_EQ(record.Register(6)->time, kT0 + 3s);
    EXPECT_EQ(record.Register(2)->value, 7);  // read back after the write
    // A later read replaces the written mark: the flag tells how the latest value was learned, not
    // whether the register was ever written.
    EXPECT_FALSE(record.Register(2)->written);
    // Registers that no exchange touched have no value at all, rather than 0. Register 7 lies just
    // behind the write to 2 to 6, register 14 just behind the zero at 13.
    EXPECT_FALSE(record.Register(7).has_value());
    EXPECT_FALSE(record.Register(14).has_value());

    ASSERT_TRUE(record.ZeroTime());
    EXPECT_EQ(*record.ZeroTime(), kT0 + 5s);
    // The last reading that was really read before the zero. Neither the 1 written to register 4
    // at 3 s nor the 999 from the failed answer may take its place.
    EXPECT_EQ(record.BeforeZero()->raw, 12345);
    EXPECT_EQ(record.AfterZero()->raw, 3);  // the first reading after, not the last
    EXPECT_EQ(record.LastReading()->raw, 4);
    EXPECT_EQ(record.LastReading()->unit, "bar");
    EXPECT_EQ(record.LastReading()->decimals, 1);
}

// The search reads devices at many addresses: its exchanges are not the
// session's transmitter, and its thousands of silent probes are not the job's
// exchanges.
TEST(SessionRecord, IgnoresTheDeviceSearch) {
    SessionRecord record;
    // Good answers from the search, so that nothing but their origin can keep them out of the
    // registers and the counters.
    TrafficEntry probe = Read(0, {7, 3}, 1s);
    probe.origin = Modbus::kSearchOrigin;
    TrafficEntry reading = Read(2, {5, 2, 12345}, 2s);
    reading.origin = Modbus::kSearchOrigin;
    TrafficEntry silent;
    silent.origin = Modbus::kSearchOrigin;
    silent.cause = Outcome::NoAnswer;
    record.Feed(probe);
    record.Feed(reading);
    for (int i = 0; i < 2000; ++i) record.Feed(silent);
    EXPECT_FALSE(record.Register(0).has_value());
    EXPECT_FALSE(record.Register(4).has_value());
    EXPECT_FALSE(record.LastReading());
    EXPECT_EQ(record.Counts().total, 0U);
    // The same entry, fed again with the origin of the poll, is recorded. This shows that the
    // origin made the difference above and not something else in the entry.
    reading.origin = Modbus::kPollOrigin;
    record.Feed(reading);
    silent.origin = Modbus::kPollOrigin;
    record.Feed(silent);
    EXPECT_EQ(record.LastReading()->raw, 12345);
    // One answered and one silent exchange; the 2002 entries of the search are not among them.
    EXPECT_EQ(record.Counts().total, 2U);
    EXPECT_EQ(record.Counts().Failures(), 1U);
    EXPECT_EQ(record.Counts().Count(Outcome::NoAnswer), 1U);
    EXPECT_EQ(record.Counts().Count(Outcome::Answered), 1U);
}

// 修改地址 broadcasts the new address: nobody answers, but the transmitter
// takes it, so the record does, as broadcast. A broadcast that never went out
// changed nothing.
TEST(SessionRecord, FollowsABroadcastAddress) {
    SessionRecord record;
    record.Feed(Read(0, {1, 3}, 1s));
    TrafficEntry lost = Write(0, {9}, 2s, 0);
    // Write() marks a broadcast as Sent; this one is turned into a failure, and register 0 has to
    // keep the 1 that was read.
    lost.cause = Outcome::SendFailed;
    record.Feed(lost);
    EXPECT_EQ(record.Register(0)->value, 1);
    record.Feed(Write(0, {12}, 3s, 0));
    ASSERT_TRUE(record.Register(0));
    EXPECT_EQ(record.Register(0)->value, 12);
    EXPECT_TRUE(record.Register(0)->written);
    EXPECT_TRUE(record.Register(0)->broadcast);
    EXPECT_EQ(record.Register(0)->time, kT0 + 3s);
    EXPECT_EQ(record.Register(1)->value, 3);  // untouched
    EXPECT_EQ(record.Counts().total, 3U);
    // The Sent outcome counts towards the total but is no failure, although no answer came.
    EXPECT_EQ(record.Counts().Failures(), 1U);  // the one that never went out

    const Commission::ExportContext context{kT0, "1.0.0", "COM3", "9600", "none", ""};
    const Json json = Json::parse(Commission::RecordJson(record, context));
    EXPECT_EQ(json["transmitter"]["address"]["value"], 12);
    EXPECT_EQ(json["transmitter"]["address"]["source"], "broadcast");
    EXPECT_EQ(json["traffic"]["by_cause"]["sent"], 1);
    const auto lines = Commission::RecordLines(record, context);
    // Searched by label because the order of the lines is not what is tested here. Without a match
    // the assertion stops the test before the end iterator is dereferenced.
    const auto address = std::find_if(lines.begin(), lines.end(),
                                      [](const auto& line) { return line.label == "地址"; });
    ASSERT_NE(address, lines.end());
    EXPECT_EQ(address->value, "12");
    // The expected text is made with the same time function as the record's, so the test holds in
    // any time zone. The first 19 characters are what the document shows of it.
    EXPECT_EQ(address->detail,
              "寄存器 0 = 12，广播写入于 " + Modbus::LocalTimeText(kT0 + 3s).substr(0, 19));

    // An answered read afterwards is what the transmitter says.
    record.Feed(Read(0, {12, 3}, 4s));
    EXPECT_FALSE(record.Register(0)->broadcast);
    EXPECT_FALSE(record.Register(0)->written);
}

// A small schema check: "type" (object, string, integer, number, null),
// "required", "properties", "oneOf", "const".
std::string Check(const Json& schema, const Json& value, const std::string& at) {
    // Returns an empty string when the value fits, otherwise the path and the first thing wrong. A
    // schema with "oneOf" is decided by its options alone: the function returns here, so other
    // keywords beside it are not looked at. The first option that fits is enough, and the reasons
    // why the others did not fit are dropped.
    if (schema.contains("oneOf")) {
        for (const Json& option : schema["oneOf"])
            if (Check(option, value, at).empty()) return {};
        return at + ": matches no option";
    }
    if (schema.contains("const") && value != schema["const"])
        return at + ": not " + schema["const"].dump();
    if (schema.contains("type")) {
        const std::string type = schema["type"];
        // "number" takes integers as well, "integer" takes no floating-point value. A type name
        // missing from this list fits nothing and is reported, so a misspelt schema shows up as a
        // failure.
        const bool fits =
            (type == "object" && value.is_object()) || (type == "string" && value.is_string()) ||
            (type == "integer" && value.is_number_integer()) ||
            (type == "number" && value.is_number()) || (type == "null" && value.is_null());
        if (!fits) return at + ": not " + type;
    }
    if (schema.contains("required")) {
        // A value that is not an object contains no member, so it is reported as lacking the first
        // required name.
        for (const Json& name : schema.at("required"))
            if (!value.contains(name.get<std::string>()))
                return at + ": no " + name.get<std::string>();
    }
    if (schema.contains("properties")) {
        for (const auto& [name, sub] : schema.at("properties").items()) {
            // A missing member is not an error here; that is for "required" to say. Members the
            // schema does not mention are accepted too.
            if (!value.contains(name)) continue;
            // The member's name is added to the path on the way down, so a nested error reads like
            // "$.transmitter.address: matches no option".
            if (std::string why = Check(sub, value.at(name), at + "." + name); !why.empty())
                return why;
        }
    }
    return {};
}

// A setting is either the text for "never read" or an object. "value" is required but has no type,
// because it is a number for the address and a text for the unit.
const Json kSetting = Json::parse(R"({"oneOf": [
    {"const": "未读取"},
    {"type": "object", "required": ["value", "raw", "source", "time"],
     "properties": {"raw": {"type": "integer"}, "source": {"type": "string"}, "time": {"type": "string"}}}]})");
// Same pattern for a reading. Here "value" must be a number, while "text" is the form with the
// unit, such as "123.45KPA".
const Json kReading = Json::parse(R"({"oneOf": [
    {"const": "未读取"},
    {"type": "object", "required": ["text", "value", "unit", "raw", "time"],
     "properties": {"text": {"type": "string"}, "value": {"type": "number"}, "raw": {"type": "integer"}}}]})");

Json Schema() {
    // The number 3 is written out on purpose of comparison: the test also holds the JSON against
    // kRecordSchema, so raising that constant fails until this schema has been brought in line.
    Json schema = Json::parse(R"({"type": "object",
      "required": ["record", "schema", "time", "program", "connection", "transmitter", "last_reading", "zero", "traffic", "note"],
      "properties": {
        "schema": {"const": 3},
        "time": {"type": "string"}, "note": {"type": "string"},
        "program": {"type": "object", "required": ["name", "version"]},
        "connection": {"type": "object", "required": ["port", "baud", "parity"],
          "properties": {"parity": {"oneOf": [{"const": "none"}, {"const": "odd"}, {"const": "even"}]}}},
        "transmitter": {"type": "object",
          "required": ["address", "baud", "range_low", "range_high", "decimals", "unit"]},
        "traffic": {"type": "object", "required": ["total", "failures", "by_cause"],
          "properties": {"total": {"type": "integer"}, "failures": {"type": "integer"},
            "by_cause": {"type": "object", "required": ["answered", "no-answer", "short-answer",
              "bad-crc", "other-slave", "wrong-function", "exception", "send-failed", "port-closed"]}}}}})");
    // The settings share one shape, so their schema is put in once per name instead of being
    // repeated in the text.
    for (const char* name : {"address", "baud", "range_low", "range_high", "decimals", "unit"})
        schema["properties"]["transmitter"]["properties"][name] = kSetting;
    schema["properties"]["last_reading"] = kReading;
    schema["properties"]["zero"] = Json::parse(R"({"oneOf": [{"const": "未调零"},
        {"type": "object", "required": ["time", "before", "after"]}]})");
    // Index 1 is the object option; index 0 is the text for no zero. The nested braces become a
    // JSON object, not an array, because both inner pairs start with a string.
    schema["properties"]["zero"]["oneOf"][1]["properties"] = {{"before", kReading},
                                                              {"after", kReading}};
    return schema;
}

// The note holds a comma, quotation marks and Chinese text, so it gets through the JSON unchanged
// only if it is escaped properly.
const Commission::ExportContext kContext{kT0,    "1.0.0", "COM3",
                                         "9600", "none",  "现场 A, \"第 2 台\""};

TEST(RecordJson, FitsTheSchemaAndSaysWhatWasNeverRead) {
    TrafficEntry silent;
    silent.cause = Outcome::NoAnswer;
    TrafficEntry probe = Read(2, {5, 2, 12345}, 1s);
    probe.origin = Modbus::kSearchOrigin;

    SessionRecord empty;
    // The search entry leaves no trace, which is why the blank record still says that nothing was
    // read and counts one exchange, the silent one.
    empty.Feed(probe);
    empty.Feed(silent);
    const Json blank = Json::parse(Commission::RecordJson(empty, kContext));
    EXPECT_EQ(Check(Schema(), blank, "$"), "");
    for (const char* name : {"address", "baud", "range_low", "range_high", "decimals", "unit"})
        EXPECT_EQ(blank["transmitter"][name], "未读取") << name;
    EXPECT_EQ(blank["last_reading"], "未读取");
    EXPECT_EQ(blank["zero"], "未调零");
    EXPECT_EQ(blank["traffic"]["total"], 1);
    EXPECT_EQ(blank["traffic"]["failures"], 1);
    EXPECT_EQ(blank["traffic"]["by_cause"]["no-answer"], 1);
    EXPECT_EQ(blank["traffic"]["by_cause"]["answered"], 0);
    // Compared after parsing, so the quotation marks in the note have been escaped and restored by
    // now.
    EXPECT_EQ(blank["note"], kContext.note);
    // Names for programs, the same in every language and from rs485ctl.
    EXPECT_EQ(blank["connection"]["parity"], "none");
    EXPECT_EQ(blank["schema"], Commission::kRecordSchema);

    SessionRecord full;
    // Registers 0 to 6 in one read: address 1, baud code 3, unit code 5, two decimals, reading
    // 12345, range 0 to 10000. With two decimals the reading becomes 123.45KPA.
    full.Feed(Read(0, {1, 3, 5, 2, 12345, 0, 10000}, 1s));
    full.Feed(Write(13, {1}, 2s));
    const Json filled = Json::parse(Commission::RecordJson(full, kContext));
    EXPECT_EQ(Check(Schema(), filled, "$"), "");
    EXPECT_EQ(filled["transmitter"]["baud"]["value"], 9600);
    // The context carries the baud rate as the text "9600", while the JSON holds a number. The
    // transmitter's baud rate comes from code 3 in register 1, and its raw code is kept beside it.
    EXPECT_EQ(filled["connection"]["baud"], 9600);
    EXPECT_EQ(filled["transmitter"]["baud"]["raw"], 3);
    EXPECT_EQ(filled["transmitter"]["unit"]["value"], "KPA");
    EXPECT_EQ(filled["transmitter"]["range_high"]["value"], 10000);
    EXPECT_EQ(filled["last_reading"]["text"], "123.45KPA");
    EXPECT_EQ(filled["zero"]["before"]["raw"], 12345);
    // Nothing was read after the zero, so this side says so instead of repeating the reading from
    // before.
    EXPECT_EQ(filled["zero"]["after"], "未读取");
    EXPECT_EQ(filled["traffic"]["total"], 2);
    EXPECT_EQ(filled["traffic"]["failures"], 0);

    // The schema check itself catches a made-up value.
    Json wrong = filled;
    // A bare 0 is neither the text for "never read" nor an object with a source and a time, so
    // both options of the schema refuse it.
    wrong["transmitter"]["address"] = 0;
    EXPECT_NE(Check(Schema(), wrong, "$"), "");
}

// The field under a heading, as "value | detail"; "-" when there is none.
std::string FieldText(const std::vector<Commission::RecordLine>& lines, const std::string& heading,
                      const std::string& label) {
    // The heading has to be tracked because labels repeat: the baud rate appears under the serial
    // port and again under the transmitter.
    std::string current;
    for (const auto& line : lines) {
        if (line.kind == Commission::RecordLine::Kind::Heading) current = line.label;
        // The first match is returned. The detail is joined on only when there is one, so a plain
        // value compares without a trailing separator.
        if (line.kind == Commission::RecordLine::Kind::Field && current == heading &&
            line.label == label)
            return line.detail.empty() ? line.value : line.value + " | " + line.detail;
    }
    return "-";
}

struct LinesCase {
    const char* name;
    std::vector<TrafficEntry> session;
    std::vector<std::array<std::string, 3>> fields;  // heading, label, "value | detail"
};

// The document's lines: the same data as the JSON, what was never read says
// so, a zero brings the readings around it.
TEST(RecordLines, SayWhatWasReadAndWhatWasNot) {
    // Computed at run time through the same function the document uses, so the expected texts do
    // not depend on the time zone.
    const std::string t1 = Modbus::LocalTimeText(kT0 + 1s).substr(0, 19);
    const std::string t2 = Modbus::LocalTimeText(kT0 + 2s).substr(0, 19);
    const std::string t3 = Modbus::LocalTimeText(kT0 + 3s).substr(0, 19);
    // The second case writes registers 5 and 6 after reading them, so -50 and 3000 replace -100
    // and 2500 and are marked as written. The "-" in the first case means the line is absent:
    // without a zero there is no reading before it. In the last case the read starts at register
    // 1, so 99 is the baud code, kept as an unknown code, and the 3 in register 4 reads as 0.03KPA
    // with two decimals.
    const std::vector<LinesCase> cases = {
        {"nothing read",
         {},
         {{"串口设置", "串口", "COM3"},
          {"串口设置", "波特率", "9600"},
          {"串口设置", "奇偶校验", "无校验"},
          {"变送器设置", "地址", "未读取"},
          {"变送器设置", "波特率", "未读取"},
          {"变送器设置", "量程下限", "未读取"},
          {"变送器设置", "量程上限", "未读取"},
          {"变送器设置", "小数点", "未读取"},
          {"变送器设置", "单位", "未读取"},
          {"读数", "最后读数", "未读取"},
          {"读数", "调零时间", "未调零"},
          {"读数", "调零前读数", "-"}}},
        {"settings read and written, no zero",
         {Read(0, {7, 3}, 1s), Read(2, {5, 2, 12345, -100, 2500}, 2s), Write(5, {-50, 3000}, 3s)},
         {{"变送器设置", "地址", "7 | 寄存器 0 = 7，读取于 " + t1},
          {"变送器设置", "波特率", "9600 | 寄存器 1 = 3，读取于 " + t1},
          {"变送器设置", "单位", "KPA | 寄存器 2 = 5，读取于 " + t2},
          {"变送器设置", "小数点", "2 | 寄存器 3 = 2，读取于 " + t2},
          {"变送器设置", "量程下限", "-50 | 寄存器 5 = -50，写入于 " + t3},
          {"变送器设置", "量程上限", "3000 | 寄存器 6 = 3000，写入于 " + t3},
          {"读数", "最后读数", "123.45KPA | 原始值 12345，" + t2},
          {"读数", "调零时间", "未调零"}}},
        {"a zero with no reading after it",
         {Read(2, {5, 2, 12345}, 1s), Write(13, {1}, 2s)},
         {{"读数", "调零时间", t2},
          {"读数", "调零前读数", "123.45KPA | 原始值 12345，" + t1},
          {"读数", "调零后读数", "未读取"}}},
        {"a zero between two readings; a code outside the list",
         {Read(2, {5, 2, 12345}, 1s), Write(13, {1}, 2s), Read(1, {99, 5, 2, 3}, 3s)},
         {{"变送器设置", "波特率", "未知代码 99 | 寄存器 1 = 99，读取于 " + t3},
          {"读数", "调零前读数", "123.45KPA | 原始值 12345，" + t1},
          {"读数", "调零后读数", "0.03KPA | 原始值 3，" + t3},
          {"读数", "最后读数", "0.03KPA | 原始值 3，" + t3}}},
    };
    // Fed once to the record of each case, so the failure counters have a known value other than
    // zero.
    TrafficEntry silent;
    silent.cause = Outcome::NoAnswer;
    for (const LinesCase& c : cases) {
        SessionRecord record;
        for (const TrafficEntry& r : c.session) record.Feed(r);
        record.Feed(silent);
        const auto lines = Commission::RecordLines(record, kContext);
        for (const auto& [heading, label, expected] : c.fields)
            EXPECT_EQ(FieldText(lines, heading, label), expected)
                << c.name << ": " << heading << " " << label;

        // Title first, the date and program, the counters, the note last.
        ASSERT_GE(lines.size(), 3U);
        EXPECT_EQ(lines.front(), (Commission::RecordLine{Commission::RecordLine::Kind::Title,
                                                         "485调试软件 调试记录", "", ""}));
        EXPECT_EQ(lines[1].value, Modbus::LocalTimeText(kT0).substr(0, 19));
        EXPECT_EQ(lines[2].value, "485调试软件 1.0.0");
        // The case's own entries plus the silent one; the entries in the table all succeeded, so
        // the failures stay at 1.
        EXPECT_EQ(FieldText(lines, "通讯统计", "总次数"), std::to_string(c.session.size() + 1))
            << c.name;
        EXPECT_EQ(FieldText(lines, "通讯统计", "失败次数"), "1") << c.name;
        EXPECT_EQ(FieldText(lines, "通讯统计", "无应答"), "1") << c.name;
        EXPECT_EQ(FieldText(lines, "通讯统计", "CRC 校验错误"), "0") << c.name;
        EXPECT_EQ(lines.back(), (Commission::RecordLine{Commission::RecordLine::Kind::Text,
                                                        kContext.note, "", ""}));
    }

    // The document names the parity as the window's list does.
    Commission::ExportContext even = kContext;
    even.parity = "even";
    // The context holds the parity as the program's word "even"; the document has to translate it.
    // An empty record is enough, as this line comes from the context.
    EXPECT_EQ(FieldText(Commission::RecordLines(SessionRecord(), even), "串口设置", "奇偶校验"),
              "偶校验");

    // Without a note the document says there is none.
    Commission::ExportContext noNote = kContext;
    noNote.note.clear();
    EXPECT_EQ(Commission::RecordLines(SessionRecord(), noNote).back().label, "（无）");
}

// A path's name as UTF-8 (a narrow path on Windows is in the ANSI code page).
std::string Utf8(const std::filesystem::path& path) {
    // u8string() gives UTF-8 on all platforms but as char8_t in C++20, so the bytes are copied
    // into a plain string.
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

class AtomicWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name keeps the folders of different tests apart. The seed may be the same in
        // another run, so the path can exist already and is cleared before use.
        dir = std::filesystem::temp_directory_path() /
              ("rs485-record-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // A test may have taken the write permission away from the folder; without it the entries
        // could not be deleted.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(dir);
    }
    std::vector<std::string> Entries() const {
        // The order in which a directory is listed is unspecified, so a comparison with more than
        // one name has to sort first.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(Utf8(entry.path().filename()));
        return names;
    }
    std::filesystem::path dir;
};

TEST_F(AtomicWrite, WholeFileReplacesTheOldOne) {
    const auto path = dir / std::filesystem::path(u8"记录.json");
    // The temporary stream is closed at the end of the statement, so the old content is in the
    // file before it is replaced.
    std::ofstream(path) << "old";
    EXPECT_EQ(Commission::WriteFileAtomically(path, "{\"new\": 1}\n"), "");
    std::stringstream content;
    content << std::ifstream(path).rdbuf();
    EXPECT_EQ(content.str(), "{\"new\": 1}\n");
    // Exactly one entry means that the file was replaced under its own name and no temporary file
    // stayed beside it.
    EXPECT_EQ(Entries(), std::vector<std::string>{"记录.json"});
}

TEST_F(AtomicWrite, MissingFolderAndAFolderInTheWayNameThePathAndTheReason) {
    const auto missing = dir / "no-such-folder" / "r.json";
    const std::string why = Commission::WriteFileAtomically(missing, "x");
    EXPECT_NE(why.find(missing.string()), std::string::npos) << why;
    // Beyond the fixed words and the path the message needs more than four further bytes, so a
    // message that gives no reason is caught without fixing its wording.
    EXPECT_GT(why.size(), std::string("无法写入 ").size() + missing.string().size() + 4) << why;

    // A folder already holds the target's name, so the content cannot be put in place there.
    std::filesystem::create_directory(dir / "taken.json");
    const std::string blocked = Commission::WriteFileAtomically(dir / "taken.json", "x");
    EXPECT_NE(blocked.find("taken.json"), std::string::npos) << blocked;
    // The entry left is the folder itself.
    EXPECT_EQ(Entries(), std::vector<std::string>{"taken.json"});  // no .part left
}

std::string Content(const std::filesystem::path& path) {
    // Read in binary, so that Windows does not translate line ends and the bytes compare as
    // written.
    std::stringstream content;
    content << std::ifstream(path, std::ios::binary).rdbuf();
    return content.str();
}

namespace fs = std::filesystem;

// One kind of thing a name can stand for: made in the folder, the name to
// write to, and where the content lands when the write goes through (empty:
// refused, the name left as it was).
struct TargetCase {
    const char* name;
    // Gets the emptied test folder. Returning false skips the case, as some kinds need rights or
    // path lengths that are not given everywhere.
    std::function<bool(const fs::path& dir)> make;  // false: cannot be made here
    fs::path write;                                 // relative to the folder
    fs::path landsAt;                               // relative to the folder; empty: refused
    const char* reason = nullptr;                   // part of the message when refused
};

// The whole write reaches a file (a new one, or the one a symbolic link names,
// the link kept) and a file replaced keeps its mode; anything else, a device
// node, a pipe, a socket, a folder, is refused and left as it was.
TEST_F(AtomicWrite, FilesAndLinksAreWrittenOtherKindsRefused) {
    const auto file = [](const fs::path& path, const char* text) {
        // Returns true so that it can be chained with other steps by && in the table.
        std::ofstream(path) << text;
        return true;
    };
#ifndef _WIN32
    // `to` is stored as it is given, and a relative link is resolved from the folder that holds
    // the link, not from the working directory. The error code keeps a failure from throwing, so
    // the case can be skipped.
    const auto link = [](const char* to, const fs::path& at) {
        std::error_code error;
        fs::create_symlink(to, at, error);
        return !error;
    };
#endif
    // The table keeps pointers into this string, so it has to live as long as `cases`.
    const std::string notRegular = "不是普通文件";
    // An empty `landsAt` marks a refusal, and `reason` is then searched for in the message. System
    // errors are taken from strerror, so their wording is that of the machine the test runs on.
    std::vector<TargetCase> cases = {
        {"a file", [&](const fs::path& d) { return file(d / "r.json", "old"); }, "r.json",
         "r.json"},
        {"no file yet", [](const fs::path&) { return true; }, "r.json", "r.json"},
        {"a folder",
         [](const fs::path& d) { return fs::create_directory(d / "r.json"); },
         "r.json",
         {},
         std::strerror(EISDIR)},
#ifndef _WIN32
        {"a link to a file",
         [&](const fs::path& d) {
             return file(d / "real.json", "old") && link("real.json", d / "r.json");
         },
         "r.json", "real.json"},
        {"a link to a file in another folder, through a second link",
         [&](const fs::path& d) {
             // Two links in a row: r.json leads to sub/hop, and hop's own text "real.json" counts
             // from sub. Resolving the second link from the outer folder would create a wrong file
             // there.
             return fs::create_directory(d / "sub") && file(d / "sub" / "real.json", "old") &&
                    link("real.json", d / "sub" / "hop") && link("sub/hop", d / "r.json");
         },
         "r.json", "sub/real.json"},
        {"a link to no file yet",
         [&](const fs::path& d) { return link("made.json", d / "r.json"); }, "r.json", "made.json"},
        {"a loop of links",
         [&](const fs::path& d) { return link("b", d / "r.json") && link("r.json", d / "b"); },
         "r.json",
         {},
         std::strerror(ELOOP)},
        {"a pipe",
         [](const fs::path& d) { return ::mkfifo((d / "r.json").c_str(), 0644) == 0; },
         "r.json",
         {},
         notRegular.c_str()},
        {"a link to a pipe",
         [&](const fs::path& d) {
             return ::mkfifo((d / "fifo").c_str(), 0644) == 0 && link("fifo", d / "r.json");
         },
         "r.json",
         {},
         notRegular.c_str()},
        // A device node of its own where it may be made (the null device's
        // numbers), else the system's: refused either way, never replaced.
        {"a character device",
         [](const fs::path& d) {
             // Without root nothing is made, and the case writes to the system's /dev/null
             // instead. As root the target is a node inside the test folder, so a node replaced by
             // mistake would not be the system's.
             if (::geteuid() != 0) return true;
             return ::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         ::geteuid() == 0 ? fs::path("null") : fs::path("/dev/null"),
         {},
         notRegular.c_str()},
        {"a socket",
         [](const fs::path& d) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string name = (d / "r.json").string();
             // sun_path is a small fixed array. A temporary folder with a long path does not fit,
             // and the case is skipped rather than cut short.
             if (name.size() >= sizeof address.sun_path) return false;
             std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound =
                 ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             // bind() created the name in the folder, and closing the descriptor does not remove
             // it, so the socket is still there for the write to meet.
             return bound;
         },
         "r.json",
         {},
         notRegular.c_str()},
        {"a read-only folder",
         [](const fs::path& d) {
             if (::geteuid() == 0) return false;  // root writes there all the same
             // Read and execute let the folder be listed and entered, but no file can be created
             // in it.
             fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
             return true;
         },
         "r.json",
         {},
         std::strerror(EACCES)},
#endif
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left the folder read-only, so it is opened up first; otherwise
        // removing its content would fail.
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (!c.make(dir)) {
            // Printed but not counted as a failure, so the output still tells which kinds were not
            // tried.
            std::printf("  (%s: cannot be made here, not tried)\n", c.name);
            continue;
        }
        const fs::path path = c.write.is_absolute() ? c.write : dir / c.write;
        // symlink_status looks at the name itself and does not follow a link, so a link that was
        // replaced by a file shows up later as a changed type.
        const fs::file_type kindBefore = fs::symlink_status(path).type();
        std::vector<std::string> entriesBefore = Entries();
        // A write that creates its file adds one name to the folder. For the link to no file yet,
        // r.json is there already and made.json is added to the expected list.
        if (!c.landsAt.empty() && !fs::exists(dir / c.landsAt))
            entriesBefore.push_back(Utf8(c.landsAt.begin()->filename()));
        std::sort(entriesBefore.begin(), entriesBefore.end());
        // A file replaced keeps its mode.
        const bool replaces = !c.landsAt.empty() && fs::exists(dir / c.landsAt);
        // Mode 0640. With the common umask of 022 a new file gets 0644, so a replacement that did
        // not take over the old mode would be noticed.
        constexpr auto kMode =
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
        if (replaces) fs::permissions(dir / c.landsAt, kMode);

        const std::string why = Commission::WriteFileAtomically(path, "{\"new\": 1}\n");

        if (c.landsAt.empty()) {
            EXPECT_NE(why.find("无法写入 " + Utf8(path)), std::string::npos) << why;
            if (c.reason != nullptr) {
                EXPECT_NE(why.find(c.reason), std::string::npos) << why;
            }
        } else {
            EXPECT_EQ(why, "");
            EXPECT_EQ(Content(dir / c.landsAt), "{\"new\": 1}\n");
            // The place where the content lands is a file of its own and not a further link.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.landsAt)));
#ifndef _WIN32  // a Windows file has no mode beyond read-only
            if (replaces) {
                EXPECT_EQ(fs::status(dir / c.landsAt).permissions(), kMode);
            }
#endif
        }
        // The name stays what it was (a link stays a link), no part file is left.
        if (kindBefore != fs::file_type::not_found) {
            EXPECT_EQ(fs::symlink_status(path).type(), kindBefore);
        }
        fs::permissions(dir, fs::perms::owner_all);
        std::vector<std::string> entriesAfter = Entries();
        std::sort(entriesAfter.begin(), entriesAfter.end());
        // One comparison covers both outcomes: a refused write adds nothing, a successful one adds
        // at most the file it was asked for, and neither leaves a temporary file.
        EXPECT_EQ(entriesAfter, entriesBefore);
        // The outer listing does not look into the subfolder. A temporary file made beside the
        // link's final target would stay there, so that folder is listed by itself.
        if (fs::is_directory(dir / "sub")) {
            std::vector<std::string> sub;
            for (const auto& entry : fs::directory_iterator(dir / "sub"))
                sub.push_back(Utf8(entry.path().filename()));
            std::sort(sub.begin(), sub.end());
            EXPECT_EQ(sub, (std::vector<std::string>{"hop", "real.json"}));
        }
    }
#ifndef _WIN32
    // After the table the system's device must still be a device, whichever way the case above was
    // run.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
#endif
}

#ifndef _WIN32
// Root replacing another user's file leaves it that user's.
TEST_F(AtomicWrite, AFileReplacedByRootKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
    const auto path = dir / "r.json";
    std::ofstream(path) << "old";
    // The file goes to a user and a group other than root's 0. A new file made by root would
    // belong to 0, so the checks below show whether the owner was carried over.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(Commission::WriteFileAtomically(path, "new"), "");
    // The word `struct` is required, since the function stat() hides the type of the same name.
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 65534U);
    EXPECT_EQ(after.st_gid, 65534U);
    EXPECT_EQ(Content(path), "new");
}

TEST_F(AtomicWrite, ReadOnlyFolderLeavesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::filesystem::permissions(
        dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The folder itself refuses the new file, so the message has to name the path and give the
    // system's reason.
    const std::string why = Commission::WriteFileAtomically(dir / "r.json", "x");
    EXPECT_NE(why.find("r.json"), std::string::npos);
    EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
    EXPECT_TRUE(Entries().empty());
}

// A disk that fills up during the write (the file size limit stands in for
// it, and holds for root as well): the old file stays, no part file is left.
TEST_F(AtomicWrite, DiskFullKeepsTheOldFile) {
    const auto path = dir / "r.json";
    std::ofstream(path) << "old";
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // A copy of the old limits with just the soft one lowered. The hard limit stays, so the soft
    // one can be raised again afterwards without special rights.
    rlimit small = before;
    small.rlim_cur = 1024;
    // Going past the limit raises SIGXFSZ, whose default action ends the process. Ignored, it lets
    // the write fail with EFBIG, the "File too large" expected below.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 64 KiB against a limit of 1 KiB, so the write fails after some of the content may already be
    // on disk. The limit holds for the whole process and is lifted before the checks, so that the
    // test program's own output is not caught by it.
    const std::string why = Commission::WriteFileAtomically(path, std::string(64 * 1024, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The handler comes back after the limit is lifted; the other way round, a write in between
    // could end the process.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(why.find(path.string()), std::string::npos) << why;
    EXPECT_NE(why.find("File too large"), std::string::npos) << why;
    EXPECT_EQ(Entries(), std::vector<std::string>{"r.json"});
    std::stringstream content;
    content << std::ifstream(path).rdbuf();
    EXPECT_EQ(content.str(), "old");
}
#endif

struct ReadCase {
    const char* name;
    std::function<bool(const fs::path& at)> make;  // false: cannot be made here
    // An empty string differs from nullptr: an empty file is read successfully and gives empty
    // content.
    const char* content;                           // nullptr: refused
    // Has to be set when `content` is nullptr, because the check passes it to find().
    const char* reason = nullptr;                  // part of the reason when refused
};

// Only a file (or one a link names) is read, whole; a pipe or a device is
// refused at once rather than read (a pipe's open would wait for a writer
// forever, /dev/zero's read never ends), and so is a file over the limit.
TEST_F(AtomicWrite, OnlyAFileIsReadAndNoLargerThanAsked) {
    const auto file = [](const char* text) {
        // Gives back a function that writes the text later, when the case is run. The pointer is
        // captured by value, which holds because the texts are string literals.
        return [text](const fs::path& at) {
            std::ofstream(at, std::ios::binary) << text;
            return true;
        };
    };
    // The limit asked for below is 16 bytes: 16 characters are read whole, 17 are refused and the
    // message names the limit. For "missing" nothing is created, and true merely lets the case go
    // on.
    std::vector<ReadCase> cases{
        {"file", file("{\"schema\": 1}"), "{\"schema\": 1}"},
        {"empty file", file(""), ""},
        {"at the limit", file("0123456789ABCDEF"), "0123456789ABCDEF"},
        {"over the limit", file("0123456789ABCDEFG"), nullptr, "16"},
        {"missing", [](const fs::path&) { return true; }, nullptr, "No such file"},
        {"folder", [](const fs::path& at) { return fs::create_directory(at); }, nullptr,
         "Is a directory"},
    };
#ifndef _WIN32
    cases.push_back({"pipe", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0644) == 0; },
                     nullptr, "不是普通文件"});
    cases.push_back({"link to a pipe",
                     [](const fs::path& at) {
                         // The link holds just the file name, which is resolved from the link's
                         // own folder, so it reaches the pipe beside it.
                         return ::mkfifo((at.string() + ".fifo").c_str(), 0644) == 0 &&
                                ::symlink((at.filename().string() + ".fifo").c_str(), at.c_str()) ==
                                    0;
                     },
                     nullptr, "不是普通文件"});
    cases.push_back({"link to a file",
                     [](const fs::path& at) {
                         std::ofstream(at.string() + ".real") << "named";
                         return ::symlink((at.filename().string() + ".real").c_str(), at.c_str()) ==
                                0;
                     },
                     "named"});
    // A device whose read never ends: one of its own where one may be made.
    cases.push_back({"endless device",
                     [](const fs::path& at) {
                         // Making a node needs rights the test may lack. If that fails, a link to
                         // /dev/zero takes its place, and the refusal has to come through the
                         // link.
                         if (::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) return true;
                         std::error_code error;
                         fs::create_symlink("/dev/zero", at, error);
                         return !error;
                     },
                     nullptr, "不是普通文件"});
#endif
    int index = 0;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own for each case, so that a pipe or folder left by one does not stand in
        // the way of the next.
        const fs::path at = dir / ("target" + std::to_string(index++));
        if (!c.make(at)) {
            // Unlike in the table for writing, a target that cannot be made counts as a failure
            // here.
            ADD_FAILURE() << "could not make the target";
            continue;
        }
        // On its own thread, so that a read that waits fails the case instead
        // of holding the test.
        std::string reason;
        // launch::async forces a thread; a deferred call would not start until get() and could not
        // be timed. The thread refers to `reason` and `at`, so they must outlive it, and `reason`
        // is not looked at until the read has ended.
        auto read = std::async(std::launch::async,
                               [&] { return Commission::ReadRegularFile(at, 16, reason); });
        if (read.wait_for(5s) != std::future_status::ready) {
            ADD_FAILURE() << "the read waits";
            // Opening the pipe for writing lets the waiting open return, and closing it again
            // gives the reader the end of the data.
            std::ofstream(at) << "";  // a writer for the pipe: the read ends
            // The thread still uses this iteration's variables by reference, so the loop may not
            // go on before it has finished.
            read.wait();
            continue;
        }
        const std::optional<std::string> content = read.get();
        // A null content marks a case that must be refused; then no value may come back and the
        // message has to contain the expected part.
        if (c.content) {
            ASSERT_TRUE(content.has_value()) << reason;
            EXPECT_EQ(*content, c.content);
        } else {
            EXPECT_FALSE(content.has_value());
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
}

}  // namespace
