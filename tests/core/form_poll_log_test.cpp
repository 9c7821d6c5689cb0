// The form's log: its polls as rows (unit, places and value from the answer),
// the other exchanges left out, a lost device one gap however often told, and
// a path refused at the start rather than at the first row.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commission/FormPollLog.h"
#include "modbus/TrafficLog.h"

namespace {

namespace fs = std::filesystem;
using Commission::FormPollLog;
using Modbus::Outcome;
using Modbus::TrafficEntry;

TrafficEntry Poll(Outcome cause, std::vector<std::uint8_t> response = {}) {
    TrafficEntry record;
    record.time = std::chrono::system_clock::now();
    record.origin = Modbus::kPollOrigin;
    record.slave = 17;
    record.cause = cause;
    record.response = std::move(response);
    return record;
}

// The answer to the poll: unit 5 (KPA), 2 places, value -12345.
const std::vector<std::uint8_t> kAnswer = {0x11, 0x03, 0x06, 0x00, 0x05, 0x00,
                                           0x02, 0xCF, 0xC7, 0x00, 0x00};

std::vector<std::string> Lines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The fields after the time.
std::string Tail(const std::string& line) { return line.substr(line.find(',') + 1); }

class FormPollLogTest : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() /
                   ("form_poll_log_test-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(FormPollLogTest, PollsAreRowsAndALostDeviceIsOneGap) {
    const fs::path path = dir / "form.csv";
    {
        FormPollLog log({path});
        ASSERT_EQ(log.Open(), "");
        EXPECT_EQ(Lines(path).size(), 1u) << "the header at once";
        EXPECT_EQ(log.Feed(Poll(Outcome::Answered, kAnswer)), "");
        EXPECT_EQ(log.Feed(Poll(Outcome::NoAnswer)), "");
        TrafficEntry button = Poll(Outcome::Answered, kAnswer);
        button.origin = "读数据";
        EXPECT_EQ(log.Feed(button), "");  // not a poll: no row
        const auto now = std::chrono::system_clock::now();
        EXPECT_EQ(log.LineBack(now), "");  // no gap open: nothing
        EXPECT_EQ(log.LineLost(now), "");
        EXPECT_EQ(log.LineLost(now), "");  // told twice, one gap
        EXPECT_EQ(log.LineBack(now), "");
        EXPECT_EQ(log.Log().Rows(), 4u);
        EXPECT_EQ(log.StatusText(),
                  "记录：form.csv，" + Commission::SizeText(log.Log().FileBytes()) + "，4 行");
    }
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0] + "\n", Commission::kPollLogHeader);
    EXPECT_EQ(Tail(lines[1]), "17,-12345,-123.45,KPA,answered,answered");
    EXPECT_EQ(Tail(lines[2]), "17,,,,no-answer,no answer");
    EXPECT_EQ(Tail(lines[3]), ",,,,line-lost,the port went away");
    EXPECT_EQ(Tail(lines[4]), ",,,,line-back,the port opened again");
}

TEST_F(FormPollLogTest, AFolderIsRefusedAtTheStart) {
    FormPollLog log({dir});
    EXPECT_NE(log.Open().find("无法写入"), std::string::npos);
}

TEST(FormPollLogSizes, SizeText) {
    EXPECT_EQ(Commission::SizeText(812), "812 B");
    EXPECT_EQ(Commission::SizeText(1536), "1.5 KB");
    EXPECT_EQ(Commission::SizeText(3 * 1024 * 1024 + 400 * 1024), "3.4 MB");
}

}  // namespace
