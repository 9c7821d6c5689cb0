// Exclusive use of a serial device on POSIX beyond the descriptor's own lock:
// the UUCP lock file that serial programs on Linux take (/var/lock/LCK..<name>
// holding the owner's PID), and the other processes that have the device open.
// Used by SerialPortPosix.cpp; tests call it directly.
#pragma once

#include <string>

namespace SerialPort::Detail {

// The folder of the lock files: RS485_LOCK_DIR when set and not empty, else
// /var/lock.
std::string LockDirectory();

// The lock file of a device: LockDirectory() + "/LCK.." + the device's name
// below /dev with each '/' as '_' (/dev/ttyUSB0 gives LCK..ttyUSB0, /dev/pts/3
// LCK..pts_3). The device is named as the symbolic links lead to it.
std::string LockFilePath(const std::string& devicePath);

enum class LockFile {
    Taken,        // the file now holds this process's PID
    Busy,         // a live process other than this one holds it
    Unavailable,  // nobody holds it, but the folder cannot take a file (missing, read-only)
};

// Takes the lock file. A file whose PID is gone (or is this process's own: the
// driver holds no port when it opens one) is stale and removed first. A file
// that does not hold a PID counts as held while it is young (its owner may be
// writing it) and as stale once it is older than a few seconds.
LockFile TakeLockFile(const std::string& lockPath);

// Removes the lock file if it still holds this process's PID.
void ReleaseLockFile(const std::string& lockPath);

// True when a live process other than this one has the device behind fd open.
// The process that holds the master side of a pseudo-terminal does not count:
// it is the device's far end, not a user of the port. Processes whose
// descriptors cannot be looked at (other users', without root) are not seen.
bool OpenedByAnotherProcess(int fd);

}  // namespace SerialPort::Detail
