// A probe between the Windows serial driver and the system (Windows only): while
// a Probe lives, the driver's transfer calls (SerialPort::Win32::System) go
// through it and can be made to fail on purpose with the errors a pulled USB
// adapter gives, or a read can be left outstanding for good, as one that neither
// its cancel nor its time-out ends. Unset, every call passes to the system.
#pragma once

#include "serial/SerialPortWin32.h"

namespace TestSupport {

class Win32Probe {
  public:
    Win32Probe();
    ~Win32Probe();
    Win32Probe(const Win32Probe&) = delete;
    Win32Probe& operator=(const Win32Probe&) = delete;

    // While nonzero, the call fails with this error as its last error.
    DWORD failClearCommError = 0;
    DWORD failPurgeComm = 0;
    DWORD failReadFile = 0;
    DWORD failWriteFile = 0;
    DWORD failGetOverlappedResult = 0;
    DWORD failCancelIo = 0;
    // While true, a read is accepted as pending and never ends.
    bool stuckReads = false;

  private:
    SerialPort::Win32::SystemCalls saved_;
};

}  // namespace TestSupport
