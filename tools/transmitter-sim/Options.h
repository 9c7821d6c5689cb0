// Command line and start configuration of the simulated transmitter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Sim {

// How the device misbehaves when it answers.
struct Fault {
    enum class Kind {
        None,
        Silent,
        Late,
        BadCrc,
        OtherSlave,
        Exception,
        Truncated,
        Noise,
        Keeps  // answers a write of register arg as done but does not take it
    };
    Kind kind = Kind::None;
    int arg = 0;  // late: milliseconds; exception: the exception code; keeps: the register

    // "none", "silent", "late:N", "bad-crc", "other-slave", "exception:N",
    // "truncated", "noise", "keeps:R". nullopt (and a reason in error) for anything else.
    static std::optional<Fault> Parse(std::string_view text, std::string& error);
    std::string ToString() const;
};

// The device's line settings index list: index i is kBaudRates[i] bits per second.
inline constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600};
inline constexpr int kBaudRateCount = 7;
// -1 when the index names no rate.
int BaudRateOfIndex(int index);
// The rate a device listens at for a baud index: the device list, and 7 for
// 115200, the one rate of the connection list that has no device index (a
// device set up at 115200 by other means; writing 7 is still refused).
int LineRateOfIndex(int index);
// The baud index of a line rate (7 for 115200); -1 for other rates.
int IndexOfLineRate(int rate);

// What makes one device of a bus behave like a real one over hours: whole
// counts of noise either way on top of its reading, a drift of the reading in
// counts per minute, and dropouts (it leaves the bus every `dropoutEveryMs` for
// `dropoutForMs`, answering nothing meanwhile).
struct Behaviour {
    int noise = 0;
    int driftPerMinute = 0;
    int dropoutEveryMs = 0;  // 0: no dropouts
    int dropoutForMs = 0;

    // One "key=value" of a --device entry or the control channel's
    // noise=N, drift=D, dropout=EVERY/FOR|off; why not in error.
    bool Set(std::string_view key, std::string_view value, std::string& error);
};

// One transmitter on the simulated bus: "--device 7@19200e" or, with a fault
// of its own, "--device 9@9600n:exception:4", and with behaviour of its own
// after commas: "--device 3@9600n,noise=5,drift=2,dropout=20000/3000".
struct BusDevice {
    int slave = 1;
    int baudIndex = 3;
    char parity = 'n';
    std::optional<Fault> fault;  // unset: the --fault of the command line
    Behaviour behaviour;

    // nullopt (and why in error) for anything but A@RATE[n|o|e][:FAULT][,KEY=V]...
    static std::optional<BusDevice> Parse(std::string_view text, std::string& error);
};

// How the tool reaches the simulator: a pseudo-terminal (the virtual serial
// port), or TCP on 127.0.0.1 as a serial device server.
enum class Listen { Pty, RtuOverTcp, ModbusTcp };

struct Config {
    std::string portDir;
    std::string controlDir;
    std::string logFile;
    int comNumber = 7;
    int slave = 1;
    char parity = 'n';  // n, o or e
    // Start values of the registers; any 16-bit value is allowed, valid or not.
    int baudIndex = 3;
    int unit = 5;
    int decimals = 2;
    int rangeLow = 0;
    int rangeHigh = 10000;
    std::optional<int> fixedValue;  // unset: the value moves
    std::uint16_t zeroCommand = 1;
    Fault fault;
    int faultEvery = 1;
    bool anyLineSettings = false;
    bool pacing = true;
    // A request counts as in only once it would be on a real line: its bytes
    // at the line's speed from the first, then the frame-end silence.
    bool paceRequests = false;
    bool ignoreWrites = false;  // answer writes as usual but keep the registers
    Behaviour behaviour;        // of this device on a bus (set by --device only)
    // Several transmitters on the one line, each with its own address, rate,
    // parity (and fault); the other start values are shared. Empty: one
    // device with --slave, --baud-index and --parity.
    std::vector<BusDevice> devices;
    Listen listen = Listen::Pty;
    int listenPort = 0;  // TCP: 0 lets the system pick one
};

// The start configuration of each device on the line: one per BusDevice, or
// the single device of the command line.
std::vector<Config> DeviceConfigs(const Config& config);

enum class ParseResult { Run, Help, Error };

// Fills config from argv and the environment (RS485_PORT_DIR,
// RS485_ZERO_COMMAND). Later options override earlier ones. On Error, error
// holds the message.
ParseResult ParseCommandLine(int argc, char** argv, Config& config, std::string& error);

// The usage text of --help.
std::string_view UsageText();

// Whole-number parsing shared with the control channel: decimal with an
// optional sign, or 0x-hexadecimal; the whole text must be the number.
std::optional<long long> ParseNumber(std::string_view text);
// A register value: -32768..65535, stored as its 16-bit pattern.
std::optional<std::uint16_t> ParseRegisterValue(std::string_view text);

}  // namespace Sim
