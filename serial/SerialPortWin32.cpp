// The serial port driver on Windows: one COM port opened for overlapped I/O,
// every wait bounded by the port's fixed time-outs or the caller's limit.
#include "serial/SerialPortWin32.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "serial/NetworkLine.h"
#include "serial/PortNames.h"
#include "serial/SerialPort.h"

namespace SerialPort {
namespace Win32 {

static_assert(sizeof(DCB) == 28, "DCBlength must be 28");
// The flag word sits between BaudRate and wReserved.
static_assert(offsetof(DCB, BaudRate) == 4 && offsetof(DCB, wReserved) == 12, "DCB layout");

std::string ConfigurationText(std::int32_t portNumber, std::string_view settings) {
    std::string text = ComName(portNumber);
    text += ':';
    text += settings;
    return text;
}

void ForceLineFields(DCB& dcb) {
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;  // bytes with parity errors arrive unchanged
    dcb.fNull = 0;       // zero bytes arrive, not dropped
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 0;
    dcb.fDummy2 = 0;
    if (dcb.Parity != NOPARITY) dcb.fParity = 1;
    dcb.wReserved = 0;
    dcb.XonLim = 0;
    dcb.XoffLim = 0;
    dcb.XonChar = 0;
    dcb.XoffChar = 0;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
}

std::uint32_t FlagWord(const DCB& dcb) {
    std::uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&dcb) + offsetof(DCB, BaudRate) + 4,
                sizeof word);
    return word;
}

bool IsDeviceGoneError(DWORD error) {
    switch (error) {
        case ERROR_DEVICE_REMOVED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_OPERATION_ABORTED:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_HANDLE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_IO_DEVICE:
        case ERROR_NOT_READY:    // Wine: a write once the terminal's far end is gone
        case ERROR_BROKEN_PIPE:  // Wine: a read once the terminal's far end is gone
            return true;
        default:
            return false;
    }
}

SystemCalls& System() {
    static SystemCalls calls{::ClearCommError, ::PurgeComm,           ::ReadFile,
                             ::WriteFile,      ::GetOverlappedResult, ::CancelIoEx};
    return calls;
}

}  // namespace Win32

namespace {

using Win32::System;

constexpr DWORD kPurgeInput = PURGE_RXABORT | PURGE_RXCLEAR;   // 0x0A
constexpr DWORD kPurgeOutput = PURGE_TXABORT | PURGE_TXCLEAR;  // 0x05
static_assert(kPurgeInput == 0x0A && kPurgeOutput == 0x05);

// How long ending an outstanding read may take at most. The port's own read
// time-out ends every read after kReadTimeoutMs anyway; this only guards
// against a driver that honours neither the cancel nor its time-out.
constexpr DWORD kEndReadWaitMs = static_cast<DWORD>(kReadTimeoutMs) + 1000;

// The one open port: the handle (nullptr when none is open) and the two
// overlapped records whose hEvent holds the completion events.
HANDLE portHandle = nullptr;
OVERLAPPED readOverlapped{};
OVERLAPPED writeOverlapped{};

// Every read goes into this buffer of the driver's own; the caller's buffer is
// filled from it only when the read completed inside the call. A read that is
// left outstanding (the caller's wait limit ran out, result -1) thus only ever
// writes here, never into a buffer its caller has already given up, and the
// buffer lives as long as the process. It is resized only while no read is
// outstanding.
std::vector<std::uint8_t> readBuffer;
bool readOutstanding = false;  // readOverlapped belongs to a read not yet finished
bool deviceGone = false;       // a transfer failed because the device went away
bool readUnending = false;     // the outstanding read outlasted its cancel and its time-out

// Notes a failed transfer's error; true when it says the device is gone.
bool NoteFailure(DWORD error) {
    if (Win32::IsDeviceGoneError(error)) deviceGone = true;
    return deviceGone;
}

// A Win32 error code as an OpenPort result: positive, never 0 (which would
// read as success) and never negative (which would read as a driver code).
std::int32_t OpenError(DWORD code) {
    if (code == 0 || code > static_cast<DWORD>(std::numeric_limits<std::int32_t>::max()))
        return static_cast<std::int32_t>(ERROR_GEN_FAILURE);
    return static_cast<std::int32_t>(code);
}

bool ValidTransfer(std::size_t bufferSize, std::int32_t count) {
    return bufferSize > 0 && count >= 0 && static_cast<std::size_t>(count) <= bufferSize;
}

// The count the platform reported, never more than was asked for.
std::int32_t Transferred(DWORD reported, std::int32_t count) {
    return static_cast<std::int32_t>(std::min<DWORD>(reported, static_cast<DWORD>(count)));
}

std::int32_t CompletedRead(std::span<std::uint8_t> buffer, DWORD reported, std::int32_t count) {
    const std::int32_t n = Transferred(reported, count);
    std::copy_n(readBuffer.begin(), n, buffer.begin());
    return n;
}

// Ends a read left outstanding by an earlier ReadPort: cancels it and waits
// (bounded) until the platform has finished with the record and the buffer.
// True when no read is outstanding afterwards. A read that neither the cancel
// nor the port's own time-out ends belongs to a device that no longer answers
// its driver (a pulled adapter): the device is gone.
bool EndOutstandingRead() {
    if (!readOutstanding) return true;
    if (readUnending) return false;  // waited for once already
    if (!System().cancelIoEx(portHandle, &readOverlapped)) (void)NoteFailure(::GetLastError());
    if (!HasOverlappedIoCompleted(&readOverlapped))
        (void)::WaitForSingleObject(readOverlapped.hEvent, kEndReadWaitMs);
    if (!HasOverlappedIoCompleted(&readOverlapped)) {
        deviceGone = true;
        readUnending = true;
        return false;
    }
    readOutstanding = false;
    // How it ended: aborted is the cancel's (or a purge's) own doing; the
    // errors of a removed port say the device went while the read waited.
    DWORD got = 0;
    if (!System().getOverlappedResult(portHandle, &readOverlapped, &got, FALSE)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_OPERATION_ABORTED) (void)NoteFailure(error);
    }
    return true;
}

void CloseEvent(HANDLE& event) {
    if (event != nullptr) (void)::CloseHandle(event);
    event = nullptr;
}

// Gives back everything a failed open acquired.
void ReleaseAll() {
    CloseEvent(readOverlapped.hEvent);
    CloseEvent(writeOverlapped.hEvent);
    if (portHandle != nullptr) (void)::CloseHandle(portHandle);
    portHandle = nullptr;
}

std::int32_t OpenPortUnguarded(std::int32_t portNumber, std::string_view settings,
                               std::int32_t inQueueSize, std::int32_t outQueueSize) {
    const std::string deviceName = WindowsDeviceName(portNumber);
    const std::string configuration = Win32::ConfigurationText(portNumber, settings);

    const HANDLE handle =
        ::CreateFileA(deviceName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return kFault;
    portHandle = handle;

    // The port's current settings, then what the settings string names on
    // top; neither result is looked at: a string the parser does not take
    // leaves the port's own baud rate and frame.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    (void)::GetCommState(portHandle, &dcb);
    (void)::BuildCommDCBA(configuration.c_str(), &dcb);
    Win32::ForceLineFields(dcb);

    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(kReadTimeoutMs);
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteTimeoutMs);
    if (!::SetCommTimeouts(portHandle, &timeouts)) {
        const DWORD error = ::GetLastError();
        ReleaseAll();
        return OpenError(error);
    }

    // The first failure's code is the one reported: a later call may
    // overwrite the thread's last error.
    DWORD error = 0;
    readOverlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (readOverlapped.hEvent == nullptr && error == 0) error = ::GetLastError();
    writeOverlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (writeOverlapped.hEvent == nullptr && error == 0) error = ::GetLastError();

    const bool stateSet = ::SetCommState(portHandle, &dcb) != 0;
    if (!stateSet && error == 0) error = ::GetLastError();
    const bool queuesSet = ::SetupComm(portHandle, static_cast<DWORD>(inQueueSize),
                                       static_cast<DWORD>(outQueueSize)) != 0;
    if (!queuesSet && error == 0) error = ::GetLastError();

    if (stateSet && queuesSet && readOverlapped.hEvent != nullptr &&
        writeOverlapped.hEvent != nullptr) {
        deviceGone = false;
        return kDone;
    }
    ReleaseAll();
    return OpenError(error);
}

}  // namespace

std::int32_t OpenPort(std::int32_t portNumber, std::string_view settings, std::int32_t inQueueSize,
                      std::int32_t outQueueSize) {
    // Opening over an open port would lose its handle and events for good:
    // refused like a port that is busy.
    if (portHandle != nullptr || Network::IsOpen()) return kFault;
    // A network port: its line settings are the device server's own.
    if (const std::optional<NetworkEndpoint> endpoint = NetworkPort(portNumber))
        return Network::Open(*endpoint);
    try {
        return OpenPortUnguarded(portNumber, settings, inQueueSize, outQueueSize);
    } catch (const std::exception&) {
        ReleaseAll();  // e.g. out of memory building the names
        return kReadFailed;
    }
}

std::int32_t ClosePort() {
    if (Network::IsOpen()) return Network::Close();
    if (portHandle == nullptr) return kNotOpen;
    // The driver's read buffer outlives the port, but the record must not be
    // reused by the next open while the platform may still write to it.
    (void)EndOutstandingRead();
    readOutstanding = false;
    readUnending = false;
    (void)::SetCommMask(portHandle, 0);
    (void)::SetEvent(readOverlapped.hEvent);
    (void)::SetEvent(writeOverlapped.hEvent);
    CloseEvent(readOverlapped.hEvent);
    CloseEvent(writeOverlapped.hEvent);
    const bool closed = ::CloseHandle(portHandle) != 0;
    portHandle = nullptr;
    deviceGone = false;
    return closed ? kDone : kFault;
}

std::int32_t PurgeRx() {
    if (Network::IsOpen()) return Network::PurgeRx();
    if (portHandle == nullptr) return kNotOpen;
    if (!System().purgeComm(portHandle, kPurgeInput)) (void)NoteFailure(::GetLastError());
    // The purge aborts an outstanding read; make sure it has finished before
    // the record is used again.
    (void)EndOutstandingRead();
    return kDone;
}

std::int32_t PurgeTx() {
    if (Network::IsOpen()) return Network::PurgeTx();
    if (portHandle == nullptr) return kNotOpen;
    if (!System().purgeComm(portHandle, kPurgeOutput)) (void)NoteFailure(::GetLastError());
    return kDone;
}

// Writes straight from the caller's buffer: a queued write is waited for to
// its end (bounded by the write time-out), so nothing of it outlives the call.
std::int32_t WritePort(std::span<const std::uint8_t> buffer, std::int32_t count) {
    if (Network::IsOpen()) return Network::Write(buffer, count);
    if (portHandle == nullptr) return kNotOpen;
    if (!ValidTransfer(buffer.size(), count)) return kFault;

    // Nothing goes to a device that is gone. A removed USB port already
    // refuses ClearCommError (ERROR_BAD_COMMAND and the like).
    if (deviceGone) return kWriteFailed;
    DWORD errors = 0;
    COMSTAT status{};
    if (!System().clearCommError(portHandle, &errors, &status) && NoteFailure(::GetLastError()))
        return kWriteFailed;

    DWORD written = 0;
    if (System().writeFile(portHandle, buffer.data(), static_cast<DWORD>(count), &written,
                           &writeOverlapped))
        return Transferred(written, count);
    const DWORD error = ::GetLastError();
    // A device that is gone is a failed send; any other refusal is 0 written.
    if (error != ERROR_IO_PENDING) return NoteFailure(error) ? kWriteFailed : 0;
    written = 0;
    if (!System().getOverlappedResult(portHandle, &writeOverlapped, &written, TRUE) &&
        NoteFailure(::GetLastError()))
        return kWriteFailed;
    return Transferred(written, count);
}

std::int32_t ReadPort(std::span<std::uint8_t> buffer, std::int32_t count,
                      std::int32_t waitLimitMs) {
    if (Network::IsOpen()) return Network::Read(buffer, count, waitLimitMs);
    if (portHandle == nullptr) return kNotOpen;
    if (!ValidTransfer(buffer.size(), count)) return kFault;
    // A read still outstanding owns the record and the driver's buffer; a
    // second read on top of it would mix both up. One that cannot be ended
    // is a device gone.
    if (!EndOutstandingRead()) return kReadFailed;
    try {
        if (readBuffer.size() < static_cast<std::size_t>(count))
            readBuffer.resize(std::max<std::size_t>(static_cast<std::size_t>(count), 1024));
    } catch (const std::exception&) {
        return kFault;
    }

    DWORD got = 0;
    if (System().readFile(portHandle, readBuffer.data(), static_cast<DWORD>(count), &got,
                          &readOverlapped))
        return CompletedRead(buffer, got, count);
    if (const DWORD error = ::GetLastError(); error != ERROR_IO_PENDING)
        return NoteFailure(error) ? kReadFailed : 0;  // gone, or refused outright
    readOutstanding = true;

    // A negative limit is a very long wait (INFINITE for -1), as an unsigned
    // limit would be.
    switch (::WaitForSingleObject(readOverlapped.hEvent, static_cast<DWORD>(waitLimitMs))) {
        case WAIT_OBJECT_0: {
            got = 0;
            if (System().getOverlappedResult(portHandle, &readOverlapped, &got, FALSE)) {
                readOutstanding = false;
                return CompletedRead(buffer, got, count);
            }
            const DWORD error = ::GetLastError();
            if (error == ERROR_IO_INCOMPLETE) return kReadFailed;  // still outstanding
            readOutstanding = false;
            // Wine ends a read by its total time-out with ERROR_TIMEOUT where
            // Windows reports success: the same outcome, the bytes that came.
            if (error == ERROR_TIMEOUT) return CompletedRead(buffer, got, count);
            (void)NoteFailure(error);
            return kReadFailed;
        }
        case WAIT_TIMEOUT:
            // The read stays outstanding, into the driver's buffer, until the
            // next PurgeRx or ClosePort (or the next read) ends it.
            return kFault;
        default:
            return 0;
    }
}

bool DeviceGone() {
    return Network::IsOpen() ? Network::Gone() : portHandle != nullptr && deviceGone;
}

void GiveBackOnTermination() {}

bool IsOpen() { return portHandle != nullptr || Network::IsOpen(); }

}  // namespace SerialPort
