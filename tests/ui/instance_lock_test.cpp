// The single-instance lock: held while its owner lives, free once it is gone,
// naming its owner, and taken without waiting for the disk. A flush of the lock
// file makes the start wait for the file system's journal, which on a busy disk
// takes hundreds of milliseconds; the lock is only worth anything while its
// owner runs, so nothing about it needs to survive a power cut.
#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "ui/InstanceLock.h"

namespace {

// The files flushed by this process, as the flush calls below record them.
std::vector<std::string>& Flushed() {
    static std::vector<std::string> files;
    return files;
}

void NoteFlush(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    Flushed().push_back(n > 0 ? std::string(target, static_cast<std::size_t>(n))
                              : std::string("?"));
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// Defined in the test program, these take the place of the C library's for
// every library the program uses (Qt included), note the file and pass on.
extern "C" int fsync(int fd) {
    NoteFlush(fd);
    static const auto next = Next<int (*)(int)>("fsync");
    return next != nullptr ? next(fd) : 0;
}

extern "C" int fdatasync(int fd) {
    NoteFlush(fd);
    static const auto next = Next<int (*)(int)>("fdatasync");
    return next != nullptr ? next(fd) : 0;
}

class InstanceLockTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    QString Path() const { return dir_.filePath(QStringLiteral("rs485-debugger.lock")); }

  private slots:
    void takenWithoutFlushingTheDisk() {
        // That Qt's own flushes reach the calls above: a QLockFile flushes.
        {
            Flushed().clear();
            QLockFile qtLock(dir_.filePath(QStringLiteral("qt.lock")));
            QVERIFY(qtLock.tryLock(0));
            if (Flushed().empty())
                QSKIP("no flush of a QLockFile seen here, so none of ours could be");
        }
        Flushed().clear();
        Ui::InstanceLock lock(Path());
        QVERIFY(lock.TryLock());
        const std::string path = QFileInfo(Path()).canonicalFilePath().toStdString();
        for (const std::string& file : Flushed())
            QVERIFY2(file != path, ("flushed " + file).c_str());
    }

    void heldWhileItsOwnerLivesAndNamesIt() {
        {
            Ui::InstanceLock first(Path());
            QVERIFY(first.TryLock());
            QVERIFY(first.TryLock());  // already held: still true
            Ui::InstanceLock second(Path());
            QVERIFY(!second.TryLock());

            // The owner can be read as a QLockFile's is.
            qint64 pid = 0;
            QString host, app;
            QVERIFY(QLockFile(Path()).getLockInfo(&pid, &host, &app));
            QCOMPARE(pid, QCoreApplication::applicationPid());
        }
        // Its owner gone, the lock is free again, whatever file is left behind.
        Ui::InstanceLock third(Path());
        QVERIFY(third.TryLock());
    }
};

QTEST_GUILESS_MAIN(InstanceLockTest)
#include "instance_lock_test.moc"
