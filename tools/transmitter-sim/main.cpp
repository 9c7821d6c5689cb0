// transmitter-sim: a simulated pressure transmitter on a virtual serial port.
// See --help.
#include <cstdio>
#include <string>

#include "Options.h"
#include "Simulator.h"

// Parses the options, starts the simulator and serves until it ends; exits with 0 after help or a
// stop signal, 1 for bad options or a failed start, 2 when the terminal fails.
int main(int argc, char** argv) {
    Sim::Config config;
    std::string error;
    switch (Sim::ParseCommandLine(argc, argv, config, error)) {
        case Sim::ParseResult::Help:
            std::fwrite(Sim::UsageText().data(), 1, Sim::UsageText().size(), stdout);
            return 0;
        case Sim::ParseResult::Error:
            std::fprintf(stderr, "transmitter-sim: %s\n", error.c_str());
            return 1;
        case Sim::ParseResult::Run:
            break;
    }
    Sim::Simulator simulator(config);
    if (!simulator.Start(error)) {
        std::fprintf(stderr, "transmitter-sim: %s\n", error.c_str());
        return 1;
    }
    // Start creates the port, so the path is printed only after it.
    std::printf("COM%d %s\n", config.comNumber, simulator.devicePath().c_str());
    // A piped stdout is block-buffered, so without the flush a reader could wait for this line
    // until Run returns.
    std::fflush(stdout);
    return simulator.Run();
}
