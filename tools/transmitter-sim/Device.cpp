/*
 * Plays a Modbus transmitter: its registers live in a libmodbus mapping, and a simulated signal is
 * written into the value register whenever it is needed. Init must succeed before other calls,
 * since they use the mapping it creates. Handle takes a request through presence, function, fault
 * and write checks to the libmodbus reply, and returns a Decision with the answer bytes and delay
 * for the caller to carry out. Control changes the same registers and settings from key=value
 * text, and StateLines prints them. A request that writes the address or baud index changes the
 * register; the live settings follow at ApplyLiveSettings.
 */
#include "Device.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Crc.h"

namespace Sim {
namespace {

// With a range of 0 to 1000 the wave swings 30 either side of 500 once a minute, and the noise
// adds at most 1 either way.
constexpr double kWavePeriodSeconds = 60.0;
constexpr double kWaveAmplitude = 0.03;  // of the range span
constexpr double kNoise = 0.001;         // of the range span, either way

// High byte first, as Modbus sends its words: 0x01 0xF4 is 500. There is no bounds check, so the
// caller must know that at + 1 lies within the request.
int Word(const std::vector<std::uint8_t>& req, std::size_t at) {
    return (req[at] << 8) | req[at + 1];
}

// Registers hold raw 16-bit words; this reads them as two's complement, so 0xFFFF is -1.
std::int16_t Signed(std::uint16_t word) { return static_cast<std::int16_t>(word); }

// The registers a function-6 or function-16 request writes, as (register, value)
// pairs; empty for other functions or a layout libmodbus will refuse anyway.
std::vector<std::pair<int, std::uint16_t>> WrittenRegisters(const std::vector<std::uint8_t>& req) {
    std::vector<std::pair<int, std::uint16_t>> writes;
    // A function-6 frame is 8 bytes with its CRC: address, function, two for the register, two for
    // the value, two for the CRC. Anything shorter cannot be read below.
    if (req.size() < 8) return writes;
    const int address = Word(req, 2);
    if (req[1] == MODBUS_FC_WRITE_SINGLE_REGISTER) {
        if (address < kRegisterCount)
            writes.emplace_back(address, static_cast<std::uint16_t>(Word(req, 4)));
    } else if (req[1] == MODBUS_FC_WRITE_MULTIPLE_REGISTERS && req.size() >= 9) {
        // The count, the byte count and the real length must agree before a value is read. Two
        // registers need a byte count of 4 and at least 9 + 4 = 13 bytes, CRC included.
        const int count = Word(req, 4);
        const std::size_t bytes = req[6];
        if (count < 1 || count > MODBUS_MAX_WRITE_REGISTERS || bytes != 2U * count ||
            req.size() < 9 + bytes || address + count > kRegisterCount)
            return writes;
        // Value i starts at byte 7 + 2i, so the second one is in bytes 9 and 10.
        for (int i = 0; i < count; ++i)
            writes.emplace_back(address + i, static_cast<std::uint16_t>(
                                                 Word(req, 7 + 2 * static_cast<std::size_t>(i))));
    }
    return writes;
}

// For the three supported functions only; anything but a read is called a write. Function 6
// carries the value where the others carry the count, so its count is always 1. A read of
// registers 2 to 4 gives "read 3 at 2".
std::string Describe(const std::vector<std::uint8_t>& req) {
    const int address = Word(req, 2);
    const int count = req[1] == MODBUS_FC_WRITE_SINGLE_REGISTER ? 1 : Word(req, 4);
    const std::string span = std::to_string(count) + " at " + std::to_string(address);
    return req[1] == MODBUS_FC_READ_HOLDING_REGISTERS ? "read " + span : "wrote " + span;
}

}  // namespace

// Seeded afresh for each device, so the noise differs from run to run.
Device::Device(const Config& start) : start_(start), random_(std::random_device{}()) {}

Device::~Device() {
    // Null when Init was never called or could not create the mapping.
    if (map_ != nullptr) modbus_mapping_free(map_);
}

bool Device::Init(std::string& error) {
    map_ = modbus_mapping_new(0, 0, kRegisterCount, 0);
    if (map_ == nullptr) {
        error = "modbus_mapping_new failed";
        return false;
    }
    // Needed before Reset, which hands the slave address to the responder. If this fails, the
    // mapping already made is freed by the destructor.
    if (!responder_.Init(start_.slave, error)) return false;
    Reset();
    return true;
}

// Goes back to the start configuration and drops whatever requests or Control have changed since,
// the zero offset included. Needs the mapping from Init.
void Device::Reset() {
    std::fill(map_->tab_registers, map_->tab_registers + kRegisterCount, std::uint16_t{0});
    // Negative settings are stored as their 16-bit pattern: -100 becomes 65436.
    const auto set = [this](int reg, int value) {
        map_->tab_registers[reg] = static_cast<std::uint16_t>(value & 0xFFFF);
    };
    set(Reg::kAddress, start_.slave);
    set(Reg::kBaudIndex, start_.baudIndex);
    set(Reg::kUnit, start_.unit);
    set(Reg::kDecimals, start_.decimals);
    set(Reg::kRangeLow, start_.rangeLow);
    set(Reg::kRangeHigh, start_.rangeHigh);
    parity_ = start_.parity;
    fault_ = start_.fault;
    faultEvery_ = start_.faultEvery;
    faultCount_ = 0;
    anyLineSettings_ = start_.anyLineSettings;
    pacing_ = start_.pacing;
    ignoreWrites_ = start_.ignoreWrites;
    zeroCommand_ = start_.zeroCommand;
    epoch_ = Clock::now();
    behaviour_ = start_.behaviour;
    driftFrom_ = epoch_;
    dropoutFrom_ = epoch_;
    away_ = false;
    // The 0 used without a fixed value has no effect, since the wave does not look at value_.
    SetValueMode(start_.fixedValue ? ValueMode::Fixed : ValueMode::Wave,
                 start_.fixedValue.value_or(0));
    // Comes last because it reads the address and baud index from the registers filled above.
    ApplyLiveSettings();
}

// What value means depends on the mode: the reading itself for Fixed, the largest deviation in
// counts for Noise, the seconds per level for Step, which must not be 0 because Reading divides by
// it. The zero offset was taken from the old signal, so it is dropped.
void Device::SetValueMode(ValueMode mode, int value) {
    valueMode_ = mode;
    value_ = value;
    zeroOffset_ = 0;
}

void Device::ApplyLiveSettings() {
    const int address = map_->tab_registers[Reg::kAddress];
    // liveSlave_ follows only when the responder accepts the address; otherwise both stay with the
    // old one.
    if (address != liveSlave_ && responder_.SetSlave(address)) liveSlave_ = address;
    liveBaudIndex_ = Signed(map_->tab_registers[Reg::kBaudIndex]);
}

// The signal itself, less the zero offset. The extra noise and drift of behaviour_ are added in
// Measured, so that AfterWrite can zero on the signal alone.
std::int16_t Device::Reading(Clock::time_point now) {
    double raw = value_;
    if (valueMode_ != ValueMode::Fixed) {
        const double low = Signed(map_->tab_registers[Reg::kRangeLow]);
        const double high = Signed(map_->tab_registers[Reg::kRangeHigh]);
        // The range may be set upside down; the noise distribution needs its lower bound first, so
        // the span must not be negative.
        const double span = std::abs(high - low);
        const double seconds = std::chrono::duration<double>(now - epoch_).count();
        switch (valueMode_) {
            case ValueMode::Wave: {
                std::uniform_real_distribution<double> noise(-kNoise * span, kNoise * span);
                // For a range of 0 to 1000 at 15 s, a quarter of the period, the sine is 1: 500 +
                // 0.03 * 1000 = 530, give or take 1.
                raw = (low + high) / 2 +
                      kWaveAmplitude * span *
                          std::sin(2 * std::numbers::pi * seconds / kWavePeriodSeconds) +
                      noise(random_);
                break;
            }
            case ValueMode::Noise: {
                // A steady pressure read by a real transmitter: whole counts either way.
                std::uniform_int_distribution<int> noise(-value_, value_);
                raw = (low + high) / 2 + noise(random_);
                break;
            }
            case ValueMode::Step: {
                // Between a quarter and three quarters of the range, a few counts of noise.
                std::uniform_int_distribution<int> noise(-2, 2);
                // With value_ 10 the first ten seconds are on the lower level, the next ten on the
                // upper, and so on.
                const bool upper = static_cast<long long>(seconds / value_) % 2 == 1;
                // Keeps the sign of high - low, unlike span, so the levels lie inside an
                // upside-down range too. For 0 to 1000 they are 250 and 750.
                raw = low + (upper ? 0.75 : 0.25) * (high - low) + noise(random_);
                break;
            }
            case ValueMode::Fixed:
                break;
        }
    }
    // Limited before the cast: 40000 would otherwise wrap to a negative reading.
    return static_cast<std::int16_t>(std::clamp(std::lround(raw - zeroOffset_), -32768L, 32767L));
}

std::int16_t Device::Measured(Clock::time_point now) {
    const std::int16_t reading = Reading(now);
    if (behaviour_.noise == 0 && behaviour_.driftPerMinute == 0) return reading;
    double raw = reading;
    if (behaviour_.noise > 0) {
        std::uniform_int_distribution<int> noise(-behaviour_.noise, behaviour_.noise);
        raw += noise(random_);
    }
    // Drift grows from the moment it was set: 6 counts a minute have added 3 after 30 seconds.
    const double minutes = std::chrono::duration<double>(now - driftFrom_).count() / 60;
    raw += behaviour_.driftPerMinute * minutes;
    return static_cast<std::int16_t>(std::clamp(std::lround(raw), -32768L, 32767L));
}

// With a dropout of 2000 ms every 10000 ms the device answers from 0 to 7999 ms and is gone from
// 8000 to 9999 ms of each period. A period of 0 or less means no dropouts and must return before
// the modulo.
bool Device::Away(Clock::time_point now) const {
    if (away_) return true;
    if (behaviour_.dropoutEveryMs <= 0) return false;
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - dropoutFrom_).count();
    // The dropout ends each period: the device is there when it starts.
    return since % behaviour_.dropoutEveryMs >= behaviour_.dropoutEveryMs - behaviour_.dropoutForMs;
}

// Draws new noise at each call where the mode has any, so two refreshes at the same time may
// differ.
void Device::RefreshValue(Clock::time_point now) {
    map_->tab_registers[Reg::kValue] = static_cast<std::uint16_t>(Measured(now));
}

// The index is not checked; it must lie within 0 and kRegisterCount - 1.
std::int16_t Device::Register(int index, Clock::time_point now) {
    if (index == Reg::kValue) RefreshValue(now);
    return Signed(map_->tab_registers[index]);
}

// Runs before libmodbus touches the registers, so one bad value in a multiple write refuses the
// whole request. Returns the exception code, or 0 when nothing is wrong.
int Device::CheckWrite(const std::vector<std::uint8_t>& req, std::string& reason) const {
    for (const auto& [reg, value] : WrittenRegisters(req)) {
        if (reg == Reg::kAddress && (value < 1 || value > 247)) {
            reason = "address " + std::to_string(Signed(value)) + " refused (1..247)";
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        }
        // The value is unsigned here, so a negative index such as -1 arrives as 65535 and is
        // refused by the same comparison.
        if (reg == Reg::kBaudIndex && value > 6) {
            reason = "baud index " + std::to_string(Signed(value)) + " refused (0..6)";
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        }
    }
    return 0;
}

// To be called after libmodbus has stored the values: it acts on the command word and then repairs
// the registers that a master cannot set for good.
void Device::AfterWrite(const std::vector<std::uint8_t>& req, Clock::time_point now) {
    bool zero = false;
    bool command = false;
    for (const auto& [reg, value] : WrittenRegisters(req)) {
        if (reg == Reg::kCommand) {
            command = true;
            zero = zero || value == zeroCommand_;
        }
    }
    if (zero) {
        // The reading as it stands becomes 0: the raw value behind it is the new offset.
        zeroOffset_ = 0;
        // Reading subtracts the offset, so the old one had to be cleared first: with a raw 530 and
        // an old offset of 500 it would return 30 as the new offset.
        zeroOffset_ = valueMode_ == ValueMode::Fixed ? static_cast<double>(value_)
                                                     : static_cast<double>(Reading(now));
    }
    // The command register goes back to 0 whatever word was written, not only after the zero
    // command.
    if (command) map_->tab_registers[Reg::kCommand] = 0;
    RefreshValue(now);  // the measured value is not writable
}

Decision Device::Handle(const Responder::Frame& frame, Clock::time_point now) {
    Decision decision;
    const std::vector<std::uint8_t>& req = frame.req;
    const std::uint8_t slave = req[0];
    const int function = req[1];
    decision.broadcast = slave == MODBUS_BROADCAST_ADDRESS;
    // Returns before the fault count, so requests missed while away do not bring the next fault
    // closer.
    if (Away(now)) {
        decision.what = "off the bus (away or a dropout): not heard";
        return decision;
    }
    // Before the reply, so that a read gets the value of this moment.
    RefreshValue(now);

    if (function != MODBUS_FC_READ_HOLDING_REGISTERS &&
        function != MODBUS_FC_WRITE_SINGLE_REGISTER &&
        function != MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
        decision.what = "function " + std::to_string(function) + " not supported";
        if (!decision.broadcast) {
            decision.answer = responder_.ReplyException(frame, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
            decision.what += ": exception 1";
        }
    } else {
        // The count moves only while a fault is set and for requests that are not broadcasts,
        // because && stops before the increment. With faultEvery_ 3 the requests 3, 6 and 9 are
        // hit. faultEvery_ must not be 0.
        const bool faulty = !decision.broadcast && fault_.kind != Fault::Kind::None &&
                            ++faultCount_ % faultEvery_ == 0;
        std::string reason;
        if (faulty && fault_.kind == Fault::Kind::Exception) {
            // Answered without handing the request to libmodbus, so a write has no effect.
            decision.answer = responder_.ReplyException(frame, fault_.arg);
            decision.what =
                Describe(req) + " not done: fault exception:" + std::to_string(fault_.arg);
        } else if (const int code = CheckWrite(req, reason); code != 0) {
            decision.what = reason;
            if (!decision.broadcast) {
                decision.answer = responder_.ReplyException(frame, code);
                decision.what += ": exception " + std::to_string(code);
            }
        } else {
            // A device that ignores writes answers them all the same: the
            // registers are put back as they were before libmodbus wrote them.
            const bool keep = ignoreWrites_ && !WrittenRegisters(req).empty();
            std::vector<std::uint16_t> before;
            if (keep) before.assign(map_->tab_registers, map_->tab_registers + kRegisterCount);
            // A device with the fault keeps:R answers a write of R the same
            // way but keeps R as it was.
            const bool keepsOne = faulty && fault_.kind == Fault::Kind::Keeps;
            // fault_.arg is a register number for this kind only; for another it may be a delay or
            // a code, so register 0 is read instead and the result not used.
            const std::uint16_t kept = map_->tab_registers[keepsOne ? fault_.arg : 0];
            decision.answer = responder_.Reply(frame, map_);
            if (keep) {
                // Puts back the command register too, and AfterWrite is left out, so an ignored
                // zero command zeroes nothing.
                std::copy(before.begin(), before.end(), map_->tab_registers);
            } else {
                AfterWrite(req, now);
            }
            // After AfterWrite, which may itself change R when R is the command or the value
            // register.
            if (keepsOne) map_->tab_registers[fault_.arg] = kept;
            decision.what = Describe(req) + (keep ? " (ignored)" : "");
            // An exception answer has the top bit of the function code set and the exception code
            // in the byte after it.
            const bool exception = decision.answer.size() >= 2 && (decision.answer[1] & 0x80) != 0;
            if (exception)
                decision.what +=
                    ": libmodbus answered exception " + std::to_string(decision.answer[2]);
            // Last, because the faults work on the finished answer.
            if (faulty) ApplyFault(decision, slave);
        }
    }

    // The write has been carried out by now; only the answer is dropped, since a Modbus broadcast
    // gets none.
    if (decision.broadcast) {
        if (!decision.answer.empty())
            decision.what += " (libmodbus answer to the broadcast dropped)";
        decision.answer.clear();
        decision.what = "broadcast: " + decision.what + ", not answered";
    }
    return decision;
}

// Spoils a finished answer in the way the fault asks. Exception and Keeps have been dealt with in
// Handle and change nothing here.
void Device::ApplyFault(Decision& decision, std::uint8_t slave) {
    std::vector<std::uint8_t>& answer = decision.answer;
    if (answer.empty()) return;
    decision.what += ", fault " + fault_.ToString();
    switch (fault_.kind) {
        case Fault::Kind::None:
        case Fault::Kind::Exception:
        case Fault::Kind::Keeps:
            break;
        case Fault::Kind::Silent:
            answer.clear();
            break;
        case Fault::Kind::Late:
            // Only noted; whoever sends the answer has to do the waiting.
            decision.delayMs = fault_.arg;
            break;
        case Fault::Kind::BadCrc:
            // Flipping all bits of both bytes makes the CRC wrong whatever it was.
            answer[answer.size() - 1] ^= 0xFF;
            answer[answer.size() - 2] ^= 0xFF;
            break;
        case Fault::Kind::OtherSlave:
            // Never the same address and never 0: 1 becomes 2, 255 becomes 1. The CRC is made to
            // match again, so the address is the only thing wrong.
            answer[0] = static_cast<std::uint8_t>(slave % 255 + 1);
            RewriteCrc(answer);
            break;
        case Fault::Kind::Truncated:
            // An 11-byte answer keeps its first 8 bytes; one of 3 bytes or fewer becomes empty and
            // is not sent at all.
            answer.resize(answer.size() > 3 ? answer.size() - 3 : 0);
            break;
        case Fault::Kind::Noise: {
            std::uniform_int_distribution<int> count(3, 6);
            std::uniform_int_distribution<int> byte(0, 255);
            std::vector<std::uint8_t> noisy(static_cast<std::size_t>(count(random_)));
            for (auto& b : noisy) b = static_cast<std::uint8_t>(byte(random_));
            // The answer stays whole behind 3 to 6 stray bytes.
            answer.insert(answer.begin(), noisy.begin(), noisy.end());
            break;
        }
    }
}

// Returns an empty text when the setting was taken, otherwise the reason. Values are checked
// before anything is stored, so a refused one leaves the device as it was.
std::string Device::Control(std::string_view key, std::string_view value, Clock::time_point now) {
    const auto bad = [&](std::string_view why) {
        return std::string(key) + "=" + std::string(value) + ": " + std::string(why);
    };
    const auto flag = [&](bool& target) -> std::string {
        if (value != "0" && value != "1") return bad("0 or 1");
        target = value == "1";
        return {};
    };
    if (key == "fault") {
        std::string why;
        const auto fault = Fault::Parse(value, why);
        if (!fault) return bad(why);
        fault_ = *fault;
        // Counts anew, so the first hit comes faultEvery_ requests after the change.
        faultCount_ = 0;
        return {};
    }
    if (key == "fault_every") {
        const auto number = ParseNumber(value);
        if (!number || *number < 1 || *number > 1000000) return bad("K must be 1 or more");
        faultEvery_ = static_cast<int>(*number);
        faultCount_ = 0;
        return {};
    }
    if (key == "value") {
        if (value == "wave") {
            SetValueMode(ValueMode::Wave, 0);
            return {};
        }
        if (value.substr(0, 6) == "fixed:") {
            const auto word = ParseRegisterValue(value.substr(6));
            if (!word) return bad("fixed:V needs a 16-bit value");
            SetValueMode(ValueMode::Fixed, Signed(*word));
            return {};
        }
        if (value.substr(0, 6) == "noise:") {
            const auto counts = ParseNumber(value.substr(6));
            if (!counts || *counts < 1 || *counts > 10000) return bad("noise:N needs 1..10000");
            SetValueMode(ValueMode::Noise, static_cast<int>(*counts));
            return {};
        }
        if (value.substr(0, 5) == "step:") {
            const auto seconds = ParseNumber(value.substr(5));
            if (!seconds || *seconds < 1 || *seconds > 3600) return bad("step:S needs 1..3600");
            SetValueMode(ValueMode::Step, static_cast<int>(*seconds));
            return {};
        }
        return bad("wave, fixed:V, noise:N or step:S");
    }
    if (key.substr(0, 4) == "reg.") {
        const auto reg = ParseNumber(key.substr(4));
        if (!reg || *reg < 0 || *reg >= kRegisterCount) return bad("no such register (0..99)");
        const auto word = ParseRegisterValue(value);
        if (!word) return bad("not a 16-bit value");
        // The next refresh would overwrite a word stored here, so a written value switches to a
        // fixed signal instead.
        if (*reg == Reg::kValue) {
            SetValueMode(ValueMode::Fixed, Signed(*word));
            RefreshValue(now);
            return {};
        }
        if (*reg == Reg::kAddress && (*word < 1 || *word > 247)) return bad("address 1..247");
        map_->tab_registers[*reg] = *word;
        // Takes effect at once, whereas a request that writes the address leaves the live one
        // alone in Handle.
        ApplyLiveSettings();
        return {};
    }
    // Shares the checks of the register route, so an error names reg.0 and not slave. The numbers
    // here and below must match Reg::kAddress and Reg::kBaudIndex.
    if (key == "slave") return Control("reg.0", value, now);
    if (key == "baud_index") return Control("reg.1", value, now);
    if (key == "parity") {
        if (value != "n" && value != "o" && value != "e") return bad("n, o or e");
        parity_ = value[0];
        return {};
    }
    if (key == "zero_command") {
        const auto word = ParseRegisterValue(value);
        if (!word) return bad("not a 16-bit word");
        zeroCommand_ = *word;
        return {};
    }
    if (key == "zero") {
        if (value != "clear") return bad("zero=clear");
        zeroOffset_ = 0;
        return {};
    }
    if (key == "noise" || key == "drift" || key == "dropout") {
        // Changed on a copy, so a refused value leaves the running behaviour and its start times
        // alone.
        Behaviour changed = behaviour_;
        std::string why;
        if (!changed.Set(key, value, why)) return why;
        // Restarting the clock lets the drift begin at 0; otherwise the time already passed would
        // show as a jump.
        if (key == "drift") driftFrom_ = now;
        if (key == "dropout") dropoutFrom_ = now;
        behaviour_ = changed;
        return {};
    }
    if (key == "away") return flag(away_);
    if (key == "any_line_settings") return flag(anyLineSettings_);
    if (key == "pacing") return flag(pacing_);
    if (key == "ignore_writes") return flag(ignoreWrites_);
    return bad("unknown key");
}

std::string Device::StateLines(Clock::time_point now) {
    RefreshValue(now);
    std::string out;
    const auto line = [&out](std::string_view key, const std::string& value) {
        out.append(key).append("=").append(value).append("\n");
    };
    // The live address and baud index; they can differ from reg.0 and reg.1 below after a request
    // wrote those and before ApplyLiveSettings.
    line("slave", std::to_string(liveSlave_));
    line("baud_index", std::to_string(liveBaudIndex_));
    line("parity", std::string(1, parity_));
    line("fault", fault_.ToString());
    line("fault_every", std::to_string(faultEvery_));
    const auto mode = [this]() -> std::string {
        switch (valueMode_) {
            case ValueMode::Fixed:
                return "fixed:" + std::to_string(value_);
            case ValueMode::Noise:
                return "noise:" + std::to_string(value_);
            case ValueMode::Step:
                return "step:" + std::to_string(value_);
            case ValueMode::Wave:
                break;
        }
        return "wave";
    };
    line("value", mode());
    // Rounded for display only; the offset itself may have a fraction.
    line("zero_offset", std::to_string(std::lround(zeroOffset_)));
    line("zero_command", std::to_string(zeroCommand_));
    line("any_line_settings", anyLineSettings_ ? "1" : "0");
    line("pacing", pacing_ ? "1" : "0");
    line("ignore_writes", ignoreWrites_ ? "1" : "0");
    line("noise", std::to_string(behaviour_.noise));
    line("drift", std::to_string(behaviour_.driftPerMinute));
    line("dropout", behaviour_.dropoutEveryMs > 0
                        ? std::to_string(behaviour_.dropoutEveryMs) + "/" +
                              std::to_string(behaviour_.dropoutForMs)
                        : std::string("off"));
    line("away", away_ ? "1" : "0");
    // Prints the registers as signed numbers, so a stored 65535 appears as -1.
    for (int i = 0; i < kRegisterCount; ++i)
        line("reg." + std::to_string(i), std::to_string(Signed(map_->tab_registers[i])));
    return out;
}

}  // namespace Sim
