// The poll log on disk: its rows, rotation by size and by day with every row
// in exactly one file, a run that goes on in an earlier run's file, and the
// targets it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commission/PollLog.h"
#include "tests/support/CsvText.h"
#include "tests/support/FakeToolkit.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <time.h>
#endif

namespace {

namespace fs = std::filesystem;
using Commission::PollLog;
using Commission::PollLogOptions;
using Commission::PollRow;
using Commission::PollRowKind;
using Modbus::Outcome;
using TestSupport::IsIsoTime;
using namespace std::chrono_literals;

std::string ReadAll(const fs::path& path) {
    // Binary, so that line ends are not converted and the size equals the bytes on disk, which the
    // rotation test compares with the limit.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class PollLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock count in the name gives each test a folder of its own, so no file of an
        // earlier run is counted.
        dir = fs::temp_directory_path() /
              ("poll-log-test-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    static PollRow Row(int n, std::chrono::system_clock::time_point time) {
        PollRow row;
        row.time = time;
        row.address = 1 + n % 8;
        row.raw = static_cast<std::int16_t>(n);
        row.decimals = 2;
        row.unit = "kpa";
        row.cause = "answered";
        return row;
    }

    TestSupport::FakeToolkit toolkit;
    fs::path dir;
};

TEST(PollCsvRow, EachKindOfRowInTheOneFormat) {
    // A time whose local rendering does not matter here: only the fields after it.
    const auto time = std::chrono::system_clock::time_point{} + 1000h;
    struct Case {
        PollRow row;
        std::string fields;  // after "time,"
    };
    // The value is raw with its decimal point moved: 5012 with 2 places is 50.12, -5 with 1 is
    // -0.5. With 16 places the value stays empty but raw and unit are still written.
    PollRow answered{time, PollRowKind::Poll, 3, Outcome::Answered, "answered", 5012, 2, "kpa"};
    PollRow negative{time, PollRowKind::Poll, 17, Outcome::Answered, "answered", -5, 1, "℃"};
    PollRow noScale{time, PollRowKind::Poll, 4, Outcome::Answered, "answered", 12, 16, "mpa"};
    PollRow failed{
        time, PollRowKind::Poll, 4, Outcome::ShortAnswer, "short answer: 8 of 11 bytes", {}, 0, ""};
    PollRow quoted{time,
                   PollRowKind::Poll,
                   9,
                   Outcome::Exception,
                   "Modbus exception 2 (illegal data address), \"x\"",
                   {},
                   0,
                   ""};
    // For the two line rows the kind, not the outcome, fills the outcome column, and the address 0
    // is left blank.
    PollRow lost{time, PollRowKind::LineLost, 0, Outcome::PortClosed, "the port went away", {}, 0,
                 ""};
    PollRow back{
        time, PollRowKind::LineBack, 0, Outcome::PortClosed, "the port opened again", {}, 0, ""};
    // A cause holding a comma or a quote is put in quotes and its own quotes are doubled, so the
    // row keeps its seven columns.
    const std::vector<Case> cases = {
        {answered, "3,5012,50.12,kpa,answered,answered"},
        {negative, "17,-5,-0.5,℃,answered,answered"},
        {noScale, "4,12,,mpa,answered,answered"},
        {failed, "4,,,,short-answer,short answer: 8 of 11 bytes"},
        {quoted, "9,,,,exception,\"Modbus exception 2 (illegal data address), \"\"x\"\"\""},
        {lost, ",,,,line-lost,the port went away"},
        {back, ",,,,line-back,the port opened again"},
    };
    for (const Case& c : cases) {
        const std::string text = Commission::PollCsvRow(c.row);
        const std::string stamp = Commission::IsoLocalTime(time);
        EXPECT_EQ(text, stamp + "," + c.fields + "\n");
    }
    EXPECT_EQ(Commission::kPollLogHeader, "time,address,raw,value,unit,outcome,cause\n");
}

TEST(PollCsvRow, TimeIsIso8601LocalWithItsOffset) {
    const auto now = std::chrono::system_clock::now();
    EXPECT_TRUE(IsIsoTime(Commission::IsoLocalTime(now))) << Commission::IsoLocalTime(now);
#ifndef _WIN32
    const char* old = std::getenv("TZ");
    // Copied because setenv may overwrite the text getenv points to.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "XYZ-5:30", 1);  // 5 h 30 min east of UTC
    ::tzset();
    // 1.234 s after the epoch. POSIX zone texts count west as positive, so XYZ-5:30 is ahead of
    // UTC and gives 05:30:01.234, while XYZ+3 below falls back into the day before, at
    // 21:00:01.234.
    const auto time = std::chrono::system_clock::time_point{} + 1234ms;
    EXPECT_EQ(Commission::IsoLocalTime(time), "1970-01-01T05:30:01.234+05:30");
    EXPECT_EQ(Commission::IsoLocalSeconds(time), "1970-01-01T05:30:01+05:30");
    ::setenv("TZ", "XYZ+3", 1);
    ::tzset();
    EXPECT_EQ(Commission::IsoLocalTime(time), "1969-12-31T21:00:01.234-03:00");
    EXPECT_EQ(Commission::IsoLocalSeconds(time), "1969-12-31T21:00:01-03:00");
    // A zone that was not set before is removed rather than set to empty text, and tzset makes
    // later tests see the old zone.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
#endif
}

TEST_F(PollLogTest, SizeRotationPutsEveryRowInExactlyOneFileEachWithItsHeader) {
    const auto start = std::chrono::system_clock::now();
    constexpr int kRows = 200;
    // A row takes about 60 bytes, so 200 rows come to about 12 000 bytes and need well over three
    // files of 1500.
    constexpr std::uint64_t kMax = 1500;
    {
        PollLog log({dir / "bus.csv", false, kMax, false});
        for (int n = 0; n < kRows; ++n) ASSERT_EQ(log.Write(Row(n, start + n * 1ms)), "") << n;
        EXPECT_EQ(log.Rows(), static_cast<std::uint64_t>(kRows));
        EXPECT_GT(log.Files(), 3U);
        // The first file has no number and the second is bus.1.csv, so the newest carries the file
        // count less one.
        EXPECT_EQ(log.CurrentPath(), dir / ("bus." + std::to_string(log.Files() - 1) + ".csv"));
    }
    std::vector<std::string> rows;
    for (int index = 0;; ++index) {
        const fs::path file =
            index == 0 ? dir / "bus.csv" : dir / ("bus." + std::to_string(index) + ".csv");
        // The walk stops at the first number not found; a gap would show as missing rows in the
        // count below.
        if (!fs::exists(file)) break;
        const std::string text = ReadAll(file);
        // No file may pass the limit, not even by one row: a row that no longer fits belongs in
        // the next file. The checks after it show that the last row is whole and that no file
        // holds just a header.
        EXPECT_LE(text.size(), kMax) << file;
        EXPECT_EQ(text.rfind(Commission::kPollLogHeader, 0), 0U) << file;
        EXPECT_EQ(text.back(), '\n');
        const auto lines = Lines(text);
        EXPECT_GT(lines.size(), 1U) << file;
        rows.insert(rows.end(), lines.begin() + 1, lines.end());
    }
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
    for (int n = 0; n < kRows; ++n)
        EXPECT_EQ(rows[n] + "\n", Commission::PollCsvRow(Row(n, start + n * 1ms))) << n;
}

TEST_F(PollLogTest, DailyRotationStartsAFileAtLocalMidnight) {
    // Noon, then rows every 2 h: three local dates.
    const auto now = std::chrono::system_clock::now();
    const int today = Commission::LocalDate(now);
    std::vector<std::chrono::system_clock::time_point> times;
    // The last row lies 46 h after the first. Started at 10:00, that is 08:00 two days on and
    // gives three dates; started at 01:00 it is 23:00 the next day and gives two. Hence the check
    // for at least 2 further down.
    for (int n = 0; n < 24; ++n) times.push_back(now + n * 2h);
    std::map<int, std::vector<std::string>> expected;
    {
        PollLog log({dir / "bus.csv", true, 0, true});
        for (int n = 0; n < 24; ++n) {
            ASSERT_EQ(log.Write(Row(n, times[n])), "");
            expected[Commission::LocalDate(times[n])].push_back(
                Commission::PollCsvRow(Row(n, times[n])));
        }
        EXPECT_EQ(log.Files(), expected.size());
    }
    ASSERT_GE(expected.size(), 2U);
    EXPECT_EQ(expected.begin()->first, today);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    // No further file may exist, such as a plain bus.csv beside the dated ones.
    EXPECT_EQ(files, expected.size());
    for (const auto& [date, rows] : expected) {
        const fs::path file = dir / ("bus-" + std::to_string(date) + ".csv");
        std::string text(Commission::kPollLogHeader);
        for (const auto& row : rows) text += row;
        EXPECT_EQ(ReadAll(file), text) << file;
    }
}

TEST_F(PollLogTest, ALaterRunGoesOnInTheNewestFileWithoutASecondHeader) {
    const auto start = std::chrono::system_clock::now();
    std::string rows;
    for (int run = 0; run < 2; ++run) {
        // Destroyed at the end of each pass, so the second log finds the file the first one left
        // and must add to it without a header.
        PollLog log({dir / "bus.csv", false, 100000, true});
        for (int n = 0; n < 3; ++n) {
            ASSERT_EQ(log.Write(Row(run * 3 + n, start)), "");
            rows += Commission::PollCsvRow(Row(run * 3 + n, start));
        }
    }
    EXPECT_EQ(ReadAll(dir / "bus.csv"), std::string(Commission::kPollLogHeader) + rows);
}

TEST_F(PollLogTest, FollowsASymbolicLinkAndRefusesFoldersAndDevices) {
    const auto now = std::chrono::system_clock::now();
    fs::create_directory(dir / "folder.csv");
    PollLog folder({dir / "folder.csv", false, 0, false});
    // The refusal comes as the text Write returns, and a refused row is not counted.
    EXPECT_NE(folder.Write(Row(0, now)), "");
    EXPECT_EQ(folder.Rows(), 0U);
#ifndef _WIN32
    PollLog device({"/dev/null", false, 0, false});
    EXPECT_NE(device.Write(Row(0, now)).find("不是普通文件"), std::string::npos);
    // Opening a pipe for writing normally waits until someone reads it, so a log that did not
    // check the file's kind first could hang here.
    ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
    PollLog pipe({dir / "pipe.csv", false, 0, false});
    EXPECT_NE(pipe.Write(Row(0, now)).find("不是普通文件"), std::string::npos);
    // A link to a link to a file not there yet: the file is made, the links stay.
    fs::create_symlink("real.csv", dir / "hop.csv");
    // hop.csv points to a relative name, which counts from the link's own folder, and link.csv to
    // a path with its folder, so both ways of naming a target are followed.
    fs::create_symlink(dir / "hop.csv", dir / "link.csv");
    {
        PollLog linked({dir / "link.csv", false, 0, true});
        ASSERT_EQ(linked.Write(Row(0, now)), "");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_TRUE(fs::is_symlink(dir / "hop.csv"));
    EXPECT_EQ(ReadAll(dir / "real.csv"),
              std::string(Commission::kPollLogHeader) + Commission::PollCsvRow(Row(0, now)));
#endif
}

}  // namespace
