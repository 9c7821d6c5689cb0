/*
 * Carries out register reads and writes as complete Modbus exchanges and keeps the frames of the
 * last successful one. Each operation clears ok, has the codec build the request, hands it to
 * HartDll::Transact and calls Record only when that succeeds. The log and the slave address are
 * plain variables shared by the whole process. The operations take their slave as an argument and
 * do not read the stored address.
 */
#include "modbus/SysData.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "modbus/Codec.h"
#include "modbus/Transaction.h"

namespace mSysData {
namespace {

using ReadBuffer = std::array<std::uint8_t, Modbus::kReadBufferSize>;
using WriteBuffer = std::array<std::uint8_t, Modbus::kWriteBufferSize>;

// Answers to functions 6 and 16 echo the request's first six bytes plus a CRC.
constexpr std::int32_t kWriteAnswerLength = 8;

std::int16_t slaveAddress = 0;

// The last successful exchange; both halves always belong to the same one.
std::array<std::uint8_t, kLogCapacity> txLog{};
std::array<std::uint8_t, kLogCapacity> rxLog{};
std::size_t txLogLength = 0;
std::size_t rxLogLength = 0;

// Replaces both frames together, which keeps request and answer from the same exchange. The
// lengths must not be negative or exceed their buffers: only the log's capacity is enforced here.
void Record(std::span<const std::uint8_t> request, std::int32_t requestLength,
            std::span<const std::uint8_t> response, std::int32_t responseLength) {
    txLogLength = std::min<std::size_t>(static_cast<std::size_t>(requestLength), kLogCapacity);
    rxLogLength = std::min<std::size_t>(static_cast<std::size_t>(responseLength), kLogCapacity);
    std::copy_n(request.begin(), txLogLength, txLog.begin());
    std::copy_n(response.begin(), rxLogLength, rxLog.begin());
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Four characters a byte: 01 03 becomes "01  03  ", with the blanks after the last byte too.
    text.reserve(bytes.size() * 4);
    for (const std::uint8_t byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(byte));
        text += digits;
        text += "  ";
    }
    return text;
}

}  // namespace

std::int16_t SlaveAddress() { return slaveAddress; }

void SetSlaveAddress(std::int16_t address) { slaveAddress = address; }

void ReadRegisters(std::int16_t slave, std::int16_t start, std::int16_t quantity,
                   std::span<std::int16_t> block, bool& ok) {
    ok = false;
    if (quantity < 1 || static_cast<std::size_t>(quantity) > block.size()) return;
    ReadBuffer request{};
    ReadBuffer response{};
    const std::int32_t requestLength = Modbus::BuildReadRequest(request, slave, start, quantity);
    if (requestLength == 0) return;  // out-of-range arguments: nothing is sent
    // Address, function code and byte count, two bytes a register, then a two-byte CRC: 10
    // registers make 25 bytes, and the limit of 48 makes 101, exactly kLogCapacity.
    const std::int32_t answerLength = 5 + 2 * quantity;
    if (!HartDll::Transact(requestLength, request, answerLength, response)) return;
    // Logged before decoding, so the log shows this exchange whatever the decoder decides about
    // ok.
    Record(request, requestLength, response, answerLength);
    ok = Modbus::DecodeReadResponse(
        std::span(response).first(static_cast<std::size_t>(answerLength)), quantity, block);
}

void WriteRegister(std::int16_t slave, std::int16_t reg, std::int16_t value, bool& ok) {
    ok = false;
    WriteBuffer request{};
    WriteBuffer response{};
    const std::int32_t requestLength =
        Modbus::BuildWriteRegisterRequest(request, slave, reg, value);
    if (requestLength == 0) return;
    if (!HartDll::Transact(requestLength, request, kWriteAnswerLength, response)) return;
    Record(request, requestLength, response, kWriteAnswerLength);
    // The answer brings no register values to decode, so the success of Transact decides.
    ok = true;
}

void WriteRegisters(std::int16_t slave, std::int16_t start, std::int16_t quantity,
                    std::span<const std::int16_t> block, bool& ok) {
    ok = false;
    // The block must hold a value for each register to be sent; a longer one is accepted.
    if (quantity < 1 || static_cast<std::size_t>(quantity) > block.size()) return;
    WriteBuffer request{};
    WriteBuffer response{};
    const std::int32_t requestLength =
        Modbus::BuildWriteRegistersRequest(request, slave, start, quantity, block);
    if (requestLength == 0) return;
    if (!HartDll::Transact(requestLength, request, kWriteAnswerLength, response)) return;
    Record(request, requestLength, response, kWriteAnswerLength);
    ok = true;
}

void FormatTraffic(std::string& request, std::string& response) {
    request = Hex(TxLog());
    response = Hex(RxLog());
}

// The span looks into the static array: a later successful exchange overwrites the bytes under it,
// while its length stays as it was. Copy the bytes to keep them.
std::span<const std::uint8_t> TxLog() { return std::span(txLog).first(txLogLength); }

std::span<const std::uint8_t> RxLog() { return std::span(rxLog).first(rxLogLength); }

void ResetForTests() {
    slaveAddress = 0;
    txLog.fill(0);
    rxLog.fill(0);
    txLogLength = 0;
    rxLogLength = 0;
}

}  // namespace mSysData
