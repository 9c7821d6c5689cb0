// The batch window's list: a retried device keeps one row, a skipped one keeps
// its failure, a cancelled step leaves nothing; and the texts of a row.
#include <gtest/gtest.h>

#include "commission/BatchList.h"

namespace {

using Commission::BatchDevice;
using Commission::BatchFailure;
using Commission::BatchList;

BatchDevice Device(int sequence, BatchFailure failure = BatchFailure::None) {
    BatchDevice device;
    device.sequence = sequence;
    device.tag = "PT-00" + std::to_string(sequence);
    device.failure = failure;
    return device;
}

TEST(BatchListTest, RetryReplacesTheFailedRowAndSkipKeepsIt) {
    BatchList list;
    list.Add(Device(1));
    EXPECT_EQ(list.Pending(), nullptr);
    list.Add(Device(2, BatchFailure::SeveralDevices));
    ASSERT_NE(list.Pending(), nullptr);
    EXPECT_EQ(list.Pending()->sequence, 2);
    // Tried again, still failing, then verified: one row for the device.
    list.Add(Device(2, BatchFailure::Mismatch));
    ASSERT_EQ(list.Rows().size(), 2u);
    EXPECT_EQ(list.Rows()[1].device.failure, BatchFailure::Mismatch);
    list.Add(Device(2));
    ASSERT_EQ(list.Rows().size(), 2u);
    EXPECT_EQ(list.Pending(), nullptr);
    EXPECT_FALSE(list.Skip());  // nothing waits for a decision

    list.Add(Device(3, BatchFailure::AddressTaken));
    EXPECT_TRUE(list.Skip());
    EXPECT_EQ(list.Pending(), nullptr);
    EXPECT_TRUE(list.Rows()[2].skipped);
    // The device after the skipped one is a row of its own, even one that
    // the sequence gives the same number (a batch started again).
    list.Add(Device(3, BatchFailure::NoDevice));
    ASSERT_EQ(list.Rows().size(), 4u);
    list.Add(Device(4, BatchFailure::Cancelled));  // the operator stopped the wait
    EXPECT_EQ(list.Rows().size(), 4u);
    EXPECT_EQ(list.Verified(), 2);
}

TEST(BatchListTest, RowTexts) {
    BatchDevice device = Device(3);
    device.before = Commission::DeviceRegisters{1, 3, 5, 2, 500, 0, 10000};
    device.after = Commission::DeviceRegisters{12, 4, 7, 1, 500, -50, 1600};
    device.valueBeforeZero = 500;
    device.valueAfterZero = 0;
    device.took = std::chrono::milliseconds(1460);
    const auto text = Commission::RowText({device, false});
    EXPECT_EQ(text.sequence, "3");
    EXPECT_EQ(text.before, "1 @ 9600, KPA, 2, 0 \u2026 10000");
    EXPECT_EQ(text.after, "12 @ 19200, bar, 1, -50 \u2026 1600");
    EXPECT_EQ(text.zero, "500 \u2192 0");
    EXPECT_EQ(text.took, "1.4 秒");
    EXPECT_EQ(text.result, "已核对");
    EXPECT_EQ(text.time.size(), 8u);

    // A failure says which register and what was read; not read, no settings.
    BatchDevice failed = Device(4, BatchFailure::Mismatch);
    failed.mismatchRegister = 6;
    failed.expected = 1600;
    failed.read = 10000;
    const auto refused = Commission::RowText({failed, true});
    EXPECT_EQ(refused.result, "已跳过：回读不符：寄存器 6 应为 1600，读到 10000");
    EXPECT_EQ(refused.before, "");
    EXPECT_EQ(refused.zero, "");
    // The operator's words throughout: the stage and the cause of a failed
    // exchange, the parity of the delivered settings.
    BatchDevice lost = Device(5, BatchFailure::Exchange);
    lost.stage = Commission::BatchStage::WriteAddress;
    lost.outcome = Modbus::Outcome::NoAnswer;
    EXPECT_EQ(Commission::RowText({lost, false}).result, "写入地址和波特率失败：无应答");
    BatchDevice two = Device(6, BatchFailure::SeveralDevices);
    two.deliveredAddress = 1;
    two.deliveredAt = {9600, Commission::Parity::Even};
    EXPECT_EQ(Commission::RowText({two, false}).result,
              "地址 1，9600，偶校验 有不止一台设备应答，请只接入一台");
    // Codes outside the lists are shown as numbers, not as another's text.
    EXPECT_EQ(Commission::SettingsText({1, 9, 40, 2, 0, 0, 100}), "1 @ ?9, ?40, 2, 0 \u2026 100");
}

}  // namespace
