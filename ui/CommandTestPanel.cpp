// frmUser, command test: single commands with their frames shown as hex text.
#include <array>
#include <string>

#include "modbus/Codec.h"
#include "modbus/SysData.h"
#include "transmitter/Registers.h"
#include "ui/frmUser.h"

namespace Ui {

// The operation's function code picks the path: a single-register write sends zeroCommand_ to the
// start address, anything else runs as a register read.
void frmUser::RunTestCommand(const Transmitter::RegisterOperation& operation) {
    // Cleared first, so that a refused or failed command leaves both boxes empty instead of
    // showing an earlier command's frames.
    Text1->clear();
    Text2->clear();
    if (!BeginBracket()) return;
    bool ok = false;
    const std::int16_t slave = mSysData::SlaveAddress();
    const auto start = static_cast<std::int16_t>(operation.start);
    if (operation.function == Modbus::kWriteSingleRegister) {
        mSysData::WriteRegister(slave, start, static_cast<std::int16_t>(zeroCommand_), ok);
    } else {
        // The value read is dropped: the test shows only the frames, which FormatTraffic supplies
        // afterwards.
        std::array<std::int16_t, 1> block{};
        mSysData::ReadRegisters(slave, start, static_cast<std::int16_t>(operation.count), block,
                                ok);
    }
    // Checked again because unloading_ may have been set during the exchange; the boxes and
    // EndBracket are then left alone.
    if (unloading_) return;
    if (ok) {
        std::string request;
        std::string response;
        mSysData::FormatTraffic(request, response);
        Text1->setText(FromUtf8(request));
        Text2->setText(FromUtf8(response));
    }
    EndBracket();
}

void frmUser::Command5_Click() { RunTestCommand(Transmitter::kReadData); }
void frmUser::Command8_Click() { RunTestCommand(Transmitter::kReadDecimalPoint); }
void frmUser::Command9_Click() { RunTestCommand(Transmitter::kReadUnit); }
void frmUser::Command2_Click() { RunTestCommand(Transmitter::kZeroInstrument); }

}  // namespace Ui
