// Starting and ending a transmitter-sim process: the platform part of
// SimProcess. SimLaunchPosix.cpp runs the program; SimLaunchNone.cpp (builds
// that cannot start processes, such as the Windows build under Wine) only
// says so, and SimProcess then works with an attached simulator alone.
#pragma once

#include <string>

#include "tests/support/SimProcess.h"

namespace TestSupport::SimLaunch {

struct Child;  // one started process and its port directory

struct Started {
    Child* child = nullptr;  // null when it failed, with the reason in error
    std::string portDir;
    std::string devicePath;
    std::string error;
};

// Starts transmitter-sim with a fresh port directory (also its control
// directory, holding sim-COM<n>.log too) and points RS485_PORT_DIR there.
Started Start(const SimOptions& options);
bool Alive(Child* child);
// Ends the process: SIGTERM, a grace period, then SIGKILL. Idempotent.
void Stop(Child* child);
// Stop, remove the port directory, restore RS485_PORT_DIR, free.
void Release(Child* child);

}  // namespace TestSupport::SimLaunch
