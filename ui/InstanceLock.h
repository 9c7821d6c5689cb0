// The single-instance lock on POSIX systems: a lock file in a per-user folder,
// held for as long as the process lives (InstanceLockPosix.cpp, which also
// holds the guard of StartUp.h on it). Windows uses a named mutex.
#pragma once

#include <QString>
#include <memory>

namespace Ui {

class InstanceLock {
  public:
    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process holds the lock now; false when a running process
    // holds it (or the file cannot be made). The lock of a process that ended,
    // however it ended, is free again.
    bool TryLock();

  private:
    struct State;
    QString path_;
    std::unique_ptr<State> state_;
};

}  // namespace Ui
