// Exclusive use of a serial device on POSIX beyond the descriptor's own lock:
// the UUCP lock file that serial programs on Linux take (/var/lock/LCK..<name>
// holding the owner's PID), and the other processes that have the device open.
// Used by SerialPortPosix.cpp; tests call it directly.
#pragma once

#include <sys/types.h>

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

// Takes the lock file of the device whose number is `device` (st_rdev). A file
// counts as held while the process it names has that device open, as that one
// process's descriptors in /proc show (or cannot show: another user's, without
// root). Else it is stale and removed first: its process is gone, a zombie,
// this one (the driver holds no port when it opens one), or a process that
// was given the PID of an owner ended without removing its file. A file that does not hold
// a PID counts as held while it is young (its owner may be writing it) and as
// stale once it is older than a few seconds.
LockFile TakeLockFile(const std::string& lockPath, dev_t device);

// Removes the lock file if it still holds this process's PID. Safe in a
// signal handler.
void ReleaseLockFile(const char* lockPath);

// True when a live process other than this one has the device behind fd open:
// a walk over every process's descriptors, costly on a machine with many
// processes, so the driver asks only where the locks leave it open (see
// SerialPortPosix.cpp). The process that holds the master side of a
// pseudo-terminal does not count: it is the device's far end, not a user of
// the port. Processes whose descriptors cannot be looked at (other users',
// without root) are not seen.
bool OpenedByAnotherProcess(int fd);

// The name (as the system lists the process: /proc/<pid>/comm) of a live
// process other than this one that holds the device: the lock file's owner,
// else one that has the device open (not the far end of a pseudo-terminal).
// Empty when none is seen. For telling the operator who has the port.
std::string HolderName(const std::string& devicePath);

}  // namespace SerialPort::Detail
