/*
 * Forces file data and folder entries to disk with fdatasync and fsync. Each successful sync is
 * reported to the observer that SetObserver installs, if any.
 */
#include "platform/runtime/FileSync.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace FileSync {

namespace {

Observer& observer()
{
    // A function-local static, empty until SetObserver is called.
    static Observer current;
    return current;
}

void notify(Target target, const QString& path)
{
    if (observer())
        observer()(target, path);
}

int openForSync(const QString& path, int flags)
{
    int fd = -1;
    // Retried when a signal interrupts the open.
    do
        fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

void StartWriting(int fd)
{
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a head start: File does the waiting, so a refusal here loses nothing.
    static_cast<void>(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE));
#else
    static_cast<void>(fd);
#endif
}

bool File(const QString& path)
{
    const int fd = openForSync(path, O_RDONLY);
    if (fd < 0)
        return errno == ENOENT;
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    if (synced)
        notify(Target::File, path);
    return synced;
}

bool Folder(const QString& path)
{
    const int fd = openForSync(path, O_RDONLY | O_DIRECTORY);
    // Unlike File, a folder that cannot be opened, even a missing one, fails.
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (synced)
        notify(Target::Folder, path);
    return synced;
}

void SetObserver(Observer observer)
{
    FileSync::observer() = std::move(observer);
}

} // namespace FileSync
