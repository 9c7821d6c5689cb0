// The register operations the window uses, the address of the transmitter in
// use, and the traffic log of the last successful exchange.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mSysData {

inline constexpr std::size_t kLogCapacity = 101;

// The slave address the window's requests go to (0 at process start).
std::int16_t SlaveAddress();
void SetSlaveAddress(std::int16_t address);

// Function 3: on success block[0 .. n-1] holds registers start .. start+n-1.
// ok is False (block and log untouched) when the exchange failed or the
// arguments are out of range (slave/start outside 0..255, n outside 1..48,
// block shorter than n): then nothing is sent.
void ReadRegisters(std::int16_t slave, std::int16_t start, std::int16_t quantity,
                   std::span<std::int16_t> block, bool& ok);

// Function 6: one value into one register.
void WriteRegister(std::int16_t slave, std::int16_t reg, std::int16_t value, bool& ok);

// Function 16: block[0 .. n-1] into registers start .. start+n-1 (n at most 12).
void WriteRegisters(std::int16_t slave, std::int16_t start, std::int16_t quantity,
                    std::span<const std::int16_t> block, bool& ok);

// The log as hex text: each byte as two upper-case digits and two blanks.
void FormatTraffic(std::string& request, std::string& response);

// The raw log: request and answer of the last successful exchange.
std::span<const std::uint8_t> TxLog();
std::span<const std::uint8_t> RxLog();

// Back to the state at process start (tests only).
void ResetForTests();

}  // namespace mSysData
