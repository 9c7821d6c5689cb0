/*
 * Meets the SimLaunch interface without processes: Start returns a null child and an error text,
 * which leaves Alive, Stop and Release nothing to act on.
 */
#include "tests/support/SimLaunch.h"

namespace TestSupport::SimLaunch {

struct Child {};

Started Start(const SimOptions&) {
    Started started;
    started.error =
        "this build cannot start transmitter-sim: start one outside and name it with "
        "RS485_TEST_SIM_COM (its port number) and RS485_TEST_SIM_DIR (its control directory)";
    return started;
}

bool Alive(Child*) { return false; }
void Stop(Child*) {}
void Release(Child* child) { delete child; }

}  // namespace TestSupport::SimLaunch
