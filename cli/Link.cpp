/*
 * Opens the line, carries requests over it and turns what goes wrong into a Result with exit
 * status and hint. Open resolves the port argument into port_ and leaves the rest to Reopen, which
 * also serves a later change of baud rate; so Open has to come first. Read and Write build a
 * frame, send it through Exchange and fill the caller's *failure when that does not succeed. Both
 * forms of Exchange end in the one that takes timeouts, where history and trace are written. baud_
 * sets the rate of the port and also the wait between characters, which keeps the two in step.
 */
#include <cstdio>
#include <ostream>

#include "cli/Context.h"
#include "cli/ExitCodes.h"
#include "commission/PortLine.h"
#include "modbus/Codec.h"
#include "modbus/TrafficTexts.h"
#include "serial/HartDll.h"
#include "serial/NetworkPorts.h"
#include "serial/PortNames.h"
#include "serial/SerialPort.h"

namespace Cli {
namespace {

// Text other than "odd" or "even" counts as no parity, without an error.
SerialPort::Parity ParityOf(const std::string& parity) {
    if (parity == "odd") return SerialPort::Parity::Odd;
    if (parity == "even") return SerialPort::Parity::Even;
    return SerialPort::Parity::None;
}

std::string Milliseconds(std::chrono::microseconds time) {
    char text[32];
    // 1500 microseconds print as "1.500 ms".
    std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(time.count()) / 1000.0);
    return text;
}

std::string HintFor(Modbus::Outcome outcome) {
    using Modbus::Outcome;
    // There is no default label, so a compiler that checks enum switches can point out an outcome
    // added later. Until it gets a case, it ends in the empty hint below.
    switch (outcome) {
        case Outcome::NoAnswer:
            return "check the wiring (A and B), the address (--address), the baud rate and parity "
                   "(--baud, --parity) and that the transmitter has power; a slow device may need "
                   "a longer --timeout";
        case Outcome::ShortAnswer:
            return "the answer broke off: check the line settings (--baud, --parity), the cable "
                   "and the bus termination";
        case Outcome::BadCrc:
            return "noise or a wrong line setting: check --baud and --parity, the cable and the "
                   "bus termination";
        case Outcome::OtherSlave:
            return "another device answered: do two devices on the bus share an address? check "
                   "--address";
        case Outcome::WrongFunction:
            return "the answer does not fit the request: is the device on this line this "
                   "transmitter? check --address";
        case Outcome::Exception:
            return "the transmitter refused the request: check the value and the register";
        case Outcome::SendFailed:
            return "the port did not take the request: is the adapter still plugged in?";
        case Outcome::PortClosed:
            return "the port went away: plug the adapter back in and try again";
        case Outcome::Answered:
        case Outcome::Sent:
            break;
    }
    return {};
}

}  // namespace

int ExitCodeOf(Modbus::Outcome outcome) {
    using Modbus::Outcome;
    switch (outcome) {
        case Outcome::Answered:
        case Outcome::Sent:
            return kExitOk;
        case Outcome::NoAnswer:
        case Outcome::ShortAnswer:
            return kExitNoAnswer;
        case Outcome::BadCrc:
        case Outcome::OtherSlave:
        case Outcome::WrongFunction:
        case Outcome::Exception:
            return kExitBadAnswer;
        case Outcome::SendFailed:
        case Outcome::PortClosed:
            return kExitPort;
    }
    // Reached only by a value that none of the cases names.
    return kExitInternal;
}

// outcome stays unset here, which marks a failure that came from no exchange; FailureOf sets it
// afterwards.
Result Failure(int exitCode, std::string error, std::string hint) {
    Result result;
    result.exitCode = exitCode;
    result.error = std::move(error);
    result.hint = std::move(hint);
    return result;
}

Result CannotOpen(const PortChoice& port) {
    const std::string name = SerialPort::ComName(port.number) + " (" + port.device + ")";
    // The order of the tests matters: a network port gets advice about its device server before
    // the test for a local device is made. What is left after both is a device that is present but
    // did not open.
    if (SerialPort::IsNetworkPort(port.number))
        return Failure(kExitPort, "cannot connect to " + name + ": refused or no answer",
                       "check that the device server is on and reachable, and its address, TCP "
                       "port and kind (tcp:// or modbus-tcp://)");
    if (!SerialPort::DevicePresent(port.number))
        return Failure(kExitPort, "cannot open " + name + ": no device",
                       "plug the adapter in, or pick another port: see `rs485ctl ports`");
#ifdef _WIN32
    return Failure(kExitPort, "cannot open " + name,
                   "another program may hold it: see `rs485ctl ports` and close the other "
                   "program");
#else
    return Failure(kExitPort, "cannot open " + name,
                   "another program may hold it, or it is not yours to open: see `rs485ctl "
                   "ports`, close the other program, or join the group dialout");
#endif
}

// Nothing is opened yet. The options are copied, but trace is kept by reference and must outlive
// the link.
Link::Link(const LineOptions& options, std::ostream& trace)
    : options_(options), trace_(trace), address_(options.address), baud_(options.baud) {}

Link::~Link() { Close(); }

std::optional<Result> Link::Open() {
    std::string error;
    const auto choice = ResolvePort(options_.port, error);
    // ResolvePort's own message is passed on, and port_ keeps its former value.
    if (!choice) return Failure(kExitPort, error, "");
    port_ = *choice;
    return Reopen(baud_);
}

std::optional<Result> Link::Reopen(std::uint32_t baud) {
    // The old connection has to go first, since the same port is usually the one opened again
    // below.
    Close();
    // Set before the open is tried, so after a failure baud() gives the rate last asked for, not
    // one that worked. Parity still comes from the original options.
    baud_ = baud;
    const SerialPort::LineParameters parameters{baud, ParityOf(options_.parity)};
    const std::string settings = SerialPort::SettingsText(parameters);
    const std::int32_t opened = connection_.Open(port_.number, parameters);
    const std::string name = SerialPort::ComName(port_.number) + " (" + port_.device + ")";
    // kFault means the port itself did not open. Any other code but kDone is reported as refused
    // line settings, with the number in the message.
    if (opened == SerialPort::kFault) return CannotOpen(port_);
    if (opened != SerialPort::kDone) {
        return Failure(
            kExitPort,
            "cannot set " + name + " to " + settings + " (error " + std::to_string(opened) + ")",
            "the adapter may not support this baud rate or parity: try another --baud "
            "or --parity");
    }
    if (options_.verbose) trace_ << "open " << name << " " << settings << "\n";
    return std::nullopt;
}

void Link::Close() {
    // The test makes a second call harmless: Reopen closes a link that may not be open yet, and
    // the destructor one that may already be closed.
    if (connection_.IsOpen()) HartDll::CloseComm(connection_);
}

Modbus::ExchangeReport Link::Exchange(std::span<const std::uint8_t> request) {
    // The wait between characters is worked out anew for each request, so it follows a Reopen at
    // another rate.
    return Exchange(
        request, Modbus::ExchangeTimeouts{options_.timeoutMs, Modbus::InterCharTimeoutMs(baud_)});
}

void Link::Drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    if (connection_.IsOpen()) Commission::DrainPort(quiet, limit, nullptr);
}

Modbus::ExchangeReport Link::Exchange(std::span<const std::uint8_t> request,
                                      const Modbus::ExchangeTimeouts& timeouts) {
    const Modbus::ExchangeClock clock;
    const Modbus::ExchangeReport report = Modbus::Exchange(connection_, request, timeouts);
    // Failed exchanges are stored as well, and independently of --verbose. The link does not own
    // the history, which must stay alive until RecordTo replaces it or the link is no longer used.
    if (history_ != nullptr) history_->Append(clock.Record(request, report, "rs485ctl"));
    if (options_.verbose) {
        trace_ << "tx " << Modbus::HexText(request) << "  (" << request.size()
               << " bytes, handed over in " << Milliseconds(report.sendTime) << ")\n";
        // Without any bytes received there is no rx line; the description below still tells the
        // outcome.
        if (!report.answer.empty()) {
            trace_ << "rx " << Modbus::HexText(report.answer) << "  (" << report.answer.size()
                   << " bytes, first at " << Milliseconds(report.firstByte) << ", last at "
                   << Milliseconds(report.lastByte) << ")\n";
        }
        trace_ << "   " << Modbus::Describe(report) << "\n";
    }
    return report;
}

Result Link::FailureOf(const Modbus::ExchangeReport& report) const {
    Result result = Failure(ExitCodeOf(report.outcome),
                            Modbus::Describe(report) + " from address " + std::to_string(address_) +
                                " on " + SerialPort::ComName(port_.number),
                            HintFor(report.outcome));
    result.outcome = report.outcome;
    return result;
}

std::optional<std::vector<std::int16_t>> Link::Read(int start, int count, Result* failure) {
    std::vector<std::uint8_t> request(Modbus::kReadBufferSize);
    // The buffer starts at full size so the builder has room, then shrinks to the length the
    // builder returns. Only the real frame is sent and traced.
    request.resize(
        static_cast<std::size_t>(Modbus::BuildReadRequest(request, address_, start, count)));
    // A length of 0 means no frame was built. This returns before Exchange, so nothing goes out on
    // the line, as the usage exit status promises.
    if (request.empty()) {
        *failure = Failure(kExitUsage, "address " + std::to_string(address_) + " cannot be read",
                           "give --address 1..255");
        return std::nullopt;
    }
    const Modbus::ExchangeReport report = Exchange(request);
    // Sized before decoding, so on success the caller may index 0 to count - 1 without a further
    // check.
    std::vector<std::int16_t> values(static_cast<std::size_t>(count));
    if (!report.ok() || !Modbus::DecodeReadResponse(report.answer, count, values)) {
        *failure = FailureOf(report);
        return std::nullopt;
    }
    return values;
}

// The slave is a parameter of its own, so a write can go to an address other than the link's,
// which stays unchanged.
bool Link::Write(int slave, int start, std::span<const std::int16_t> values, bool single,
                 Result* failure) {
    std::vector<std::uint8_t> request(Modbus::kWriteBufferSize);
    // The single form sends values[0] and ignores the rest, so values must not be empty there. The
    // other form sends them all, starting at register start.
    const std::int32_t length =
        single ? Modbus::BuildWriteRegisterRequest(request, slave, start, values[0])
               : Modbus::BuildWriteRegistersRequest(request, slave, start,
                                                    static_cast<int>(values.size()), values);
    request.resize(static_cast<std::size_t>(length));
    if (request.empty()) {
        *failure = Failure(kExitUsage, "address " + std::to_string(slave) + " cannot be written",
                           "give --address 1..255");
        return false;
    }
    const Modbus::ExchangeReport report = Exchange(request);
    if (!report.ok()) {
        *failure = FailureOf(report);
        return false;
    }
    // True says that the exchange succeeded. The registers are not read back here, so a caller
    // that needs proof must read them itself.
    return true;
}

}  // namespace Cli
