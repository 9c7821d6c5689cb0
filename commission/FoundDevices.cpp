#include "commission/FoundDevices.h"

#include "modbus/Codec.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"

namespace Commission {

std::vector<std::uint8_t> PollRequest(int address) {
    constexpr auto& poll = Transmitter::kMonitoringPoll;
    std::vector<std::uint8_t> request(Modbus::kReadBufferSize);
    request.resize(static_cast<std::size_t>(
        Modbus::BuildReadRequest(request, address, poll.start, poll.count)));
    return request;
}

FoundDevice ReadFound(SearchLine& line, const Found& found, std::chrono::milliseconds margin) {
    constexpr auto& poll = Transmitter::kMonitoringPoll;
    FoundDevice device;
    device.found = found;
    // Not read once the search was cancelled: nothing goes out after that.
    if (found.exception || line.Cancelled()) return device;
    const std::vector<std::uint8_t> request = PollRequest(found.address);
    if (request.empty()) return device;
    // As long as the wire needs, with the margin once more: the device has
    // just shown that it answers within one.
    const auto wait = ProbeWait(found.setting, poll.count, margin) + margin;
    const Modbus::ExchangeTimeouts timeouts{
        static_cast<std::int32_t>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()),
        Modbus::InterCharTimeoutMs(found.setting.baud)};
    // A read spoiled on the line (no answer, a garbled or a stray one) is
    // tried once more after the line has fallen quiet: the device has just
    // answered, and one lost frame should not leave its row without a reading.
    for (int tries = 0; tries < 2; ++tries) {
        if (tries > 0) {
            if (line.Cancelled()) break;
            DrainSpoiled(line, found.setting, margin);
        }
        const Modbus::ExchangeReport answer = line.Exchange(request, timeouts);
        device.pollOutcome = answer.outcome;
        std::array<std::int16_t, 3> registers{};
        if (answer.outcome == Modbus::Outcome::Answered &&
            Modbus::DecodeReadResponse(answer.answer, poll.count, registers)) {
            device.poll = registers;
            break;
        }
        // Refused, or the line itself gone: another try would end the same.
        if (answer.outcome == Modbus::Outcome::Exception ||
            answer.outcome == Modbus::Outcome::PortClosed ||
            answer.outcome == Modbus::Outcome::SendFailed || answer.cancelled)
            break;
    }
    return device;
}

Transmitter::ScaledReading ScaledReadingOf(const FoundDevice& device) {
    if (!device.poll) return {};
    const auto& [unit, decimals, value] = *device.poll;
    return Transmitter::ScaleReading(value, decimals, Transmitter::UnitText(unit));
}

std::string ReadingText(const FoundDevice& device) { return ScaledReadingOf(device).text; }

}  // namespace Commission
