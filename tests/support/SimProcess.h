// The simulated transmitter as a test peer: a transmitter-sim process serving a
// virtual serial port, published as COM<n> in a port directory of its own.
//
// On POSIX the constructor starts the process and points RS485_PORT_DIR of this
// process at its port directory. Where a process cannot be started (the Windows
// build run under Wine) it attaches to the simulator that the test script
// started, named by the environment (RS485_TEST_SIM_COM, RS485_TEST_SIM_DIR);
// such a simulator is shared, so a test sets what it needs through Set().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

struct SimOptions {
    int comNumber = 7;
    int slave = 1;
    std::vector<std::string> extraArgs;  // further command-line options of transmitter-sim
};

class SimProcess {
  public:
    explicit SimProcess(SimOptions options = {});
    ~SimProcess();  // stops a simulator it started and removes its port directory
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool ok() const;            // the simulator is serving
    std::string error() const;  // why not, when !ok()
    bool attached() const;      // shared simulator of the test script (cannot be stopped)

    int comNumber() const;
    std::string devicePath() const;  // the device it serves, e.g. /dev/pts/3
    std::string portDir() const;     // the port directory holding COM<n>

    // Changes the running simulator through its control channel and returns
    // once it has taken the change. Keys as transmitter-sim documents them,
    // e.g. Set("fault", "silent"), Set("reg.4", "12345").
    void Set(std::string_view key, std::string_view value);

    // Its state as it last published it.
    std::int32_t Register(int reg);
    std::int64_t Counter(std::string_view name);  // e.g. "requests", "overlaps"
    std::vector<std::string> RequestLog();        // one line per request received

    // Ends the simulator now, as if the device were pulled.
    void Stop();

  private:
    struct Impl;
    Impl* impl_;
};

}  // namespace TestSupport
