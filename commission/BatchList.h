// The list of a batch as the batch window shows it: one row per device of the
// batch in the order they were done, a device tried again in place of its
// failed row, a device skipped kept with its failure; and each row's texts.
// Plain C++, no toolkit (texts through its translation).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commission/Batch.h"

namespace Commission {

class BatchList {
  public:
    struct Row {
        BatchDevice device;
        bool skipped = false;  // the operator went on without it
    };

    // A device's step has ended: a new row, or the row of the same device
    // (same sequence number) when that one had failed and was tried again. A
    // step the operator cancelled leaves no row.
    void Add(const BatchDevice& device);
    // The operator skips the device whose step failed last; false when there
    // is none waiting for a decision.
    bool Skip();
    void Clear() { rows_.clear(); }

    const std::vector<Row>& Rows() const { return rows_; }
    int Verified() const;
    // The failed device waiting for 重试 or 跳过, if any: the batch does not
    // go on past it until the operator says.
    const BatchDevice* Pending() const;

  private:
    std::vector<Row> rows_;
};

// The columns' texts of a row, in the operator's language.
struct BatchRowText {
    std::string sequence;  // "3"
    std::string tag;       // "PT-003"
    std::string time;      // "10:12:02", when the step started
    std::string before;    // "1 @ 9600, KPA, 2, 0 … 10000"; empty when not read
    std::string after;     // the same as read back
    std::string result;    // "已核对", the failure's words, "已跳过：…"
    std::string zero;      // "500 → 0"; empty without a zero
    std::string took;      // "0.4 s"
};
BatchRowText RowText(const BatchList::Row& row);

// Registers 0..6 as one short line: address @ rate, unit, decimal places,
// range lower … upper.
std::string SettingsText(const DeviceRegisters& registers);

}  // namespace Commission
