// The single-instance guard on POSIX systems: the lock file below, in a
// per-user runtime (or temp) folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <cerrno>
#include <csignal>

#include "ui/InstanceLock.h"
#include "ui/StartUp.h"

namespace Ui {

// An flock() on the file, which the kernel drops the moment its owner ends,
// however it ends: there is nothing to find stale and no process id that could
// be reused. The file itself stays (removing it would let a second instance
// lock a new file while a first still holds the old one); it only names the
// current owner. Nothing is flushed to disk: the lock means something only
// while its owner runs, and a flush waits for the file system's journal, which
// on a busy disk takes hundreds of milliseconds.
struct InstanceLock::State {
    int fd = -1;
    ~State() {
        if (fd >= 0) ::close(fd);  // drops the lock
    }
};

InstanceLock::InstanceLock(QString path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::TryLock() {
    if (state_) return true;
    auto state = std::make_unique<State>();
    const QByteArray file = path_.toLocal8Bit();
    // O_NOFOLLOW: the fallback folder may be the shared temp folder.
    do {
        state->fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (state->fd < 0 && errno == EINTR);
    if (state->fd < 0) return false;
    int locked;
    do {
        locked = ::flock(state->fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return false;  // a running process holds it

    // The owner, laid out as a QLockFile names its owner (process id,
    // application, host), so either can read it.
    const QByteArray owner = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                             QCoreApplication::applicationName().toUtf8() + '\n' +
                             QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(state->fd, 0) == 0) {
        const char* data = owner.constData();
        auto left = static_cast<std::size_t>(owner.size());
        while (left > 0) {
            const ssize_t n =
                ::pwrite(state->fd, data, left, static_cast<off_t>(data - owner.constData()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the lock holds all the same; only the name is missing
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    state_ = std::move(state);
    return true;
}

QString InstanceLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QString name = QStringLiteral("rs485-debugger.lock");
    if (dir.isEmpty()) {
        // The temp folder may be shared between users: the lock names its user.
        dir = QDir::tempPath();
        const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
        name = QStringLiteral("rs485-debugger-%1.lock").arg(user);
    }
    return QDir(dir).filePath(name);
}

struct InstanceGuard::Claim {
    InstanceLock lock{InstanceLockPath()};
};

InstanceGuard::InstanceGuard() : claim_(std::make_unique<Claim>()) {
    held_ = claim_->lock.TryLock();
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::AnotherHolds() {
    QLockFile lock(InstanceLockPath());
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app) || pid == QCoreApplication::applicationPid())
        return false;
    // The file outlives its owner; only a live owner holds the lock.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace Ui
