/*
 * Keeps the rows of a batch and turns them into display text. Everything turns on the last row:
 * Add, Skip and Pending look at no other, so a failure is open only until it is retried with
 * success, skipped, or followed by another device's row. RowText works on one row alone and uses
 * SettingsText for the registers read before and after.
 */
#include "commission/BatchList.h"

#include <cstdio>
#include <ctime>

#include "toolkit/Text.h"
#include "transmitter/Presentation.h"
#include "transmitter/Registers.h"

namespace Commission {

void BatchList::Add(const BatchDevice& device) {
    if (device.failure == BatchFailure::Cancelled) return;
    // Only an open failure is overwritten. A last row that is verified or skipped stays, even if
    // the same sequence number comes again, and a new row follows it.
    if (!rows_.empty() && !rows_.back().skipped && !rows_.back().device.verified() &&
        rows_.back().device.sequence == device.sequence) {
        rows_.back().device = device;
        return;
    }
    rows_.push_back({device, false});
}

bool BatchList::Skip() {
    // A pending device implies a last row, so back() is valid below. A second call in a row
    // returns false.
    if (Pending() == nullptr) return false;
    rows_.back().skipped = true;
    return true;
}

int BatchList::Verified() const {
    int verified = 0;
    for (const Row& row : rows_) verified += row.device.verified() ? 1 : 0;
    return verified;
}

// The pointer goes into rows_, so an Add or Clear can leave it dangling. Use it before changing
// the list.
const BatchDevice* BatchList::Pending() const {
    if (rows_.empty() || rows_.back().skipped || rows_.back().device.verified()) return nullptr;
    return &rows_.back().device;
}

std::string SettingsText(const DeviceRegisters& registers) {
    using namespace Transmitter::Reg;
    // An index outside the list shows as its number, for example "?-1".
    const auto index = registers[kBaudIndex];
    // A code outside the lists as its number, marked.
    const auto unknown = [](int code) { return std::string("?").append(std::to_string(code)); };
    const std::string rate =
        index >= 0 && static_cast<std::size_t>(index) < Transmitter::kDeviceBauds.size()
            ? std::string(Transmitter::kDeviceBauds[static_cast<std::size_t>(index)])
            : unknown(index);
    std::string unit = Transmitter::UnitText(registers[kUnit]);
    if (unit.empty()) unit = unknown(registers[kUnit]);
    std::string text = std::to_string(registers[kAddress]);
    text.append(" @ ").append(rate).append(", ").append(unit).append(", ");
    text.append(std::to_string(registers[kDecimals])).append(", ");
    // The limits are printed as raw register values, without applying the decimals: 10000 with 2
    // decimals stays "10000".
    text.append(std::to_string(registers[kRangeLow])).append(" \u2026 ");
    text.append(std::to_string(registers[kRangeHigh]));
    return text;
}

BatchRowText RowText(const BatchList::Row& row) {
    using Toolkit::Format;
    using Toolkit::TranslatedText;
    const BatchDevice& device = row.device;
    BatchRowText text;
    text.sequence = std::to_string(device.sequence);
    text.tag = device.tag;
    const std::time_t t = std::chrono::system_clock::to_time_t(device.started);
    std::tm local{};
#ifdef _WIN32
    // The two platforms take these arguments in opposite order.
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    text.time = clock;
    if (device.before) text.before = SettingsText(*device.before);
    if (device.after) text.after = SettingsText(*device.after);
    text.result = DescribeBatchFailure(device);
    // The failure text must already be in result, because it is wrapped here.
    if (row.skipped) text.result = Format(TranslatedText("已跳过：%1"), {text.result});
    if (device.valueBeforeZero) {
        text.zero = std::to_string(*device.valueBeforeZero);
        text.zero.append(" \u2192 ");
        // A zero whose later value is missing reads "500 → ?".
        text.zero.append(device.valueAfterZero ? std::to_string(*device.valueAfterZero) : "?");
    }
    char took[32];
    // Tenths are cut off, not rounded: 1990 gives 1990 / 1000 = 1 and 990 / 100 = 9, so "1.9".
    std::snprintf(took, sizeof took, "%lld.%lld",
                  static_cast<long long>(device.took.count() / 1000),
                  static_cast<long long>(device.took.count() % 1000 / 100));
    text.took = Format(TranslatedText("%1 秒"), {took});
    return text;
}

}  // namespace Commission
