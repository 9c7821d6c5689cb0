// One simulated transmitter for a whole GoogleTest suite: started before the
// suite's first test and stopped after its last (under Wine, the test
// script's simulator, attached to). Each test sets the registers and the fault
// mode it needs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/SimProcess.h"

namespace TestSupport {

class SharedSimTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { sim = new SimProcess(); }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sim->ok()) << sim->error(); }

    // Whether the simulator has no answer still on its way: a late answer to
    // an earlier test's request (or another process's, on Wine's shared
    // simulator) would be taken for the next answer, as a Modbus answer carries
    // nothing that ties it to its request.
    static bool WaitUntilIdle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (sim->Counter("busy") != 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    static inline SimProcess* sim = nullptr;
};

}  // namespace TestSupport
