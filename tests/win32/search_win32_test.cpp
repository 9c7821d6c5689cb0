// The device search over the Windows driver: the port reopened at every
// setting, on a line where the test script's bus simulator plays several
// transmitters (RS485_TEST_WIN_BUS_COM; the devices are those the script
// starts it with). Even parity is left out: on the simulator's
// pseudo-terminal it cannot be told from none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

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

TEST(SearchWin32Test, FindsEveryDeviceOnTheBusAtItsSettings) {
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
        summary = Commission::Search(line, options, callbacks);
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

}  // namespace
