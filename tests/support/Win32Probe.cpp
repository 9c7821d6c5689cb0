/*
 * Swaps the driver's table of system calls for wrappers that either fail with the error set in the
 * active probe or pass on to the saved table. The wrappers use the active probe unchecked, so the
 * table may point to them just while a probe lives.
 */
#include "tests/support/Win32Probe.h"

namespace TestSupport {
namespace {

Win32Probe* active = nullptr;
SerialPort::Win32::SystemCalls system{};  // the calls the probe passes on to

// Sets the last error right before returning FALSE, so the caller's GetLastError() finds it.
BOOL Fail(DWORD error) {
    ::SetLastError(error);
    return FALSE;
}

BOOL WINAPI ClearCommErrorProbe(HANDLE file, LPDWORD errors, LPCOMSTAT status) {
    if (active->failClearCommError != 0) return Fail(active->failClearCommError);
    return system.clearCommError(file, errors, status);
}

BOOL WINAPI PurgeCommProbe(HANDLE file, DWORD flags) {
    if (active->failPurgeComm != 0) return Fail(active->failPurgeComm);
    return system.purgeComm(file, flags);
}

BOOL WINAPI ReadFileProbe(HANDLE file, LPVOID buffer, DWORD count, LPDWORD got,
                          LPOVERLAPPED overlapped) {
    if (active->failReadFile != 0) return Fail(active->failReadFile);
    // A forced failure wins over a stuck read. The system never sees a stuck read: the pending
    // status and the reset event make it look outstanding, and nothing completes it later.
    if (active->stuckReads && overlapped != nullptr) {
        overlapped->Internal = STATUS_PENDING;
        overlapped->InternalHigh = 0;
        (void)::ResetEvent(overlapped->hEvent);
        return Fail(ERROR_IO_PENDING);
    }
    return system.readFile(file, buffer, count, got, overlapped);
}

BOOL WINAPI WriteFileProbe(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written,
                           LPOVERLAPPED overlapped) {
    if (active->failWriteFile != 0) return Fail(active->failWriteFile);
    return system.writeFile(file, buffer, count, written, overlapped);
}

BOOL WINAPI GetOverlappedResultProbe(HANDLE file, LPOVERLAPPED overlapped, LPDWORD got, BOOL wait) {
    if (active->failGetOverlappedResult != 0) return Fail(active->failGetOverlappedResult);
    return system.getOverlappedResult(file, overlapped, got, wait);
}

BOOL WINAPI CancelIoExProbe(HANDLE file, LPOVERLAPPED overlapped) {
    if (active->failCancelIo != 0) return Fail(active->failCancelIo);
    return system.cancelIoEx(file, overlapped);
}

}  // namespace

Win32Probe::Win32Probe() : saved_(SerialPort::Win32::System()) {
    // The pass-on table and the active probe are in place before the wrappers are installed, as
    // they need both from their first call.
    system = saved_;
    active = this;
    SerialPort::Win32::System() = {ClearCommErrorProbe, PurgeCommProbe,           ReadFileProbe,
                                   WriteFileProbe,      GetOverlappedResultProbe, CancelIoExProbe};
}

Win32Probe::~Win32Probe() {
    // The real calls go back before active becomes null, so no wrapper is entered through the
    // table without a probe.
    SerialPort::Win32::System() = saved_;
    active = nullptr;
}

}  // namespace TestSupport
