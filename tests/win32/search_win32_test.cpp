// The device search over the Windows driver: the port reopened at every
// setting, on a line where the test script's bus simulator plays several
// transmitters (RS485_TEST_WIN_BUS_COM; the devices are those the script
// starts it with). Even parity is left out: on the simulator's
// pseudo-terminal it cannot be told from none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commission/FoundDevices.h"
#include "commission/PortLine.h"
#include "commission/Search.h"
#include "serial/HartDll.h"
#include "tests/support/CannotRun.h"
#include "tests/support/FakeToolkit.h"

namespace {

using Commission::Found;
using Commission::Parity;

using Seen = std::tuple<int, std::uint32_t, char, int>;  // address, rate, parity, exception

int BusPort() {
    const char* value = std::getenv("RS485_TEST_WIN_BUS_COM");
    return value != nullptr ? std::atoi(value) : 0;
}

// Without a cancel flag each wait for an answer is one read; with one (as the
// search window runs it) the waits go in chunks, each read after a chunk that
// ran out ending the one left outstanding: the same devices either way.
class SearchWin32Test : public ::testing::TestWithParam<bool> {};

TEST_P(SearchWin32Test, FindsEveryDeviceOnTheBusAtItsSettings) {
    const int port = BusPort();
    if (port == 0)
        RS485_CANNOT_RUN("RS485_TEST_WIN_BUS_COM not set (scripts/test-windows.sh sets it)");
    TestSupport::FakeToolkit toolkit;
    HartDll::ResetForTests();

    Commission::SearchOptions options;
    options.addresses = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    options.bauds = {9600, 19200, 115200};
    options.parities = {Parity::None, Parity::Odd};
    std::vector<Seen> told;
    Commission::SearchCallbacks callbacks;
    callbacks.found = [&](const Found& f) {
        told.emplace_back(f.address, f.setting.baud, Commission::ParityLetter(f.setting.parity),
                          f.exception ? f.exceptionCode : 0);
    };
    Commission::SearchSummary summary;
    {
        Commission::PortLine line(port);
        const std::atomic<bool> never{false};
        summary = Commission::Search(line, options, callbacks, GetParam() ? &never : nullptr);
    }
    std::sort(told.begin(), told.end());
    const std::vector<Seen> expected = {
        {1, 9600, 'n', 0}, {3, 115200, 'n', 0}, {7, 19200, 'o', 0}, {10, 9600, 'o', 4}};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(summary.found.size(), expected.size());
    EXPECT_TRUE(summary.refused.empty());
    EXPECT_FALSE(summary.lineLost);
    EXPECT_FALSE(HartDll::PortOpen());  // the line gave the port back
    HartDll::ResetForTests();
}

// 取消 while the search waits for an answer that does not come: the wait ends
// within a chunk, not when its 3 s are over.
TEST(SearchWin32CancelTest, AWaitForAnAnswerEndsSoonAfterTheCancel) {
    const int port = BusPort();
    if (port == 0)
        RS485_CANNOT_RUN("RS485_TEST_WIN_BUS_COM not set (scripts/test-windows.sh sets it)");
    TestSupport::FakeToolkit toolkit;
    HartDll::ResetForTests();
    std::chrono::milliseconds took{0};
    Modbus::ExchangeReport report;
    {
        Commission::PortLine line(port);
        ASSERT_TRUE(line.Configure({9600, Parity::None}));
        std::atomic<bool> cancel{false};
        line.WatchCancel(&cancel);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancel = true;
        });
        const auto start = std::chrono::steady_clock::now();
        report = line.Exchange(Commission::PollRequest(20), Modbus::ExchangeTimeouts{3000, 50});
        took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        canceller.join();
    }
    EXPECT_LT(took.count(), 1000);  // nobody at address 20
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.outcome, Modbus::Outcome::NoAnswer);
    HartDll::ResetForTests();
}

std::string WaitsName(const ::testing::TestParamInfo<bool>& waits) {
    return waits.param ? "InChunks" : "Whole";
}

INSTANTIATE_TEST_SUITE_P(Waits, SearchWin32Test, ::testing::Values(false, true), WaitsName);

}  // namespace
