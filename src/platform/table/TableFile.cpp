/*
 * Wraps one POSIX file descriptor with positioned reads and writes that retry on EINTR and loop
 * over partial transfers. It also provides fcntl byte-range locks, using open-file-description
 * commands where defined, and whole-file flock marks. Static helpers rename, publish and remove
 * files and fsync the folder so that name changes reach the disk. A process-wide hook runs before
 * every create, write, rename, publish and remove. Objects are move-only, and each owns its
 * descriptor, which close() and the destructor release.
 */
#include "platform/table/TableFile.h"

#include "platform/table/TableError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A function-local static, so the hook exists on first use whatever the static initialization
// order; while it is empty, beforeWrite does nothing.
std::function<void()>& writeHook()
{
    static std::function<void()> hook;
    return hook;
}

#if defined(F_OFD_SETLK)
// The same struct flock is used either way; only the commands differ, per-open-file-description
// when available and classic per-process otherwise.
constexpr int kSetLock = F_OFD_SETLK;
constexpr int kGetLock = F_OFD_GETLK;
#else
constexpr int kSetLock = F_SETLK;
constexpr int kGetLock = F_GETLK;
#endif

// How long lock() waits for another process before it gives up.
constexpr auto kLockPatience = std::chrono::seconds(10);

// strerror text is decoded with the local 8-bit encoding so that it reads correctly inside a
// QString message.
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// QFile::encodeName gives the byte form of the path that the system calls take.
QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

// The source is left with descriptor -1, so its destructor closes nothing.
TableFile::TableFile(TableFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
    , m_writable(other.m_writable)
    , m_device(other.m_device)
    , m_inode(other.m_inode)
{
}

TableFile& TableFile::operator=(TableFile&& other) noexcept
{
    if (this != &other) {
        // The self-check keeps this step from closing the very descriptor being moved in;
        // otherwise the old descriptor is closed first so it is not leaked.
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_writable = other.m_writable;
        m_device = other.m_device;
        m_inode = other.m_inode;
    }
    return *this;
}

TableFile::~TableFile()
{
    close();
}

TableFile TableFile::openExisting(const QString& path, bool writable)
{
    TableFile file;
    file.m_path = path;
    file.m_writable = writable;
    // O_CLOEXEC keeps the descriptor out of programs started with exec. A missing file gets its
    // own message, separate from other open errors.
    file.m_fd = ::open(nativePath(path).constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (file.m_fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            throw TableError(QStringLiteral("the file %1 is missing").arg(file.name()));
        throw TableError(QStringLiteral("cannot open %1: %2").arg(file.name(), systemError(code)));
    }
    struct stat info
    { };
    // Device and inode identify the file regardless of its path; pack uses them as the registry
    // key.
    if (::fstat(file.m_fd, &info) != 0)
        file.fail(QStringLiteral("examine"));
    file.m_device = info.st_dev;
    file.m_inode = info.st_ino;
    return file;
}

TableFile TableFile::createNew(const QString& path)
{
    // Creating or truncating a file counts as a write for the hook, so the hook runs before the
    // file is opened.
    beforeWrite();
    TableFile file;
    file.m_path = path;
    file.m_writable = true;
    // O_TRUNC empties an existing file; a newly created file gets mode 0600, reduced further by
    // the umask.
    file.m_fd = ::open(nativePath(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file.m_fd < 0)
        throw TableError(QStringLiteral("cannot create %1: %2").arg(file.name(), systemError(errno)));
    struct stat info
    { };
    if (::fstat(file.m_fd, &info) != 0)
        file.fail(QStringLiteral("examine"));
    file.m_device = info.st_dev;
    file.m_inode = info.st_ino;
    return file;
}

void TableFile::close()
{
    // After the first call the descriptor is -1, so repeated calls and the destructor do nothing
    // more.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QString TableFile::name() const
{
    return QFileInfo(m_path).fileName();
}

void TableFile::read(qint64 offset, void* data, qint64 size) const
{
    // readSome stops at end of file, so a short count means the file ends too soon. For example,
    // offset 512 and size 32 reports "before byte 544".
    if (readSome(offset, data, size) != size)
        throw TableError(QStringLiteral("%1 is damaged: it ends before byte %2").arg(name()).arg(offset + size));
}

qint64 TableFile::readSome(qint64 offset, void* data, qint64 size) const
{
    auto* bytes = static_cast<char*>(data);
    qint64 done = 0;
    while (done < size) {
        // pread leaves the file position alone. The loop handles reads that return fewer bytes
        // than asked, retries on EINTR, and treats 0 as end of file.
        const ssize_t n = ::pread(m_fd, bytes + done, static_cast<size_t>(size - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("read"));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void TableFile::write(qint64 offset, const void* data, qint64 size)
{
    // A read-only file is refused before the hook runs.
    if (!m_writable)
        throw TableError(QStringLiteral("%1 is open for reading only").arg(name()));
    beforeWrite();
    const auto* bytes = static_cast<const char*>(data);
    qint64 done = 0;
    while (done < size) {
        // Keeps writing until every byte is out, retrying on EINTR; any other error throws through
        // fail.
        const ssize_t n = ::pwrite(m_fd, bytes + done, static_cast<size_t>(size - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("write"));
        }
        done += n;
    }
}

qint64 TableFile::size() const
{
    struct stat info
    { };
    // Size comes from fstat on every call, so it reflects writes made through other descriptors or
    // processes.
    if (::fstat(m_fd, &info) != 0)
        fail(QStringLiteral("examine"));
    return info.st_size;
}

MappedHead TableFile::mapHead(qint64 length) const
{
    return MappedHead(m_fd, length);
}

void TableFile::sync()
{
    if (::fsync(m_fd) != 0)
        fail(QStringLiteral("flush"));
}

bool TableFile::tryLock(qint64 offset, qint64 length, LockKind kind)
{
    struct flock region
    { };
    // Exclusive maps to a write lock and shared to a read lock. For fcntl, an l_len of 0 means up
    // to the end of the file, however far it grows.
    region.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
    region.l_whence = SEEK_SET;
    region.l_start = offset;
    region.l_len = length;
    // EAGAIN and EACCES are the two codes fcntl may use for a conflicting lock; both mean "not
    // now" rather than an error.
    while (::fcntl(m_fd, kSetLock, &region) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EACCES)
            return false;
        fail(QStringLiteral("lock"));
    }
    return true;
}

void TableFile::lock(qint64 offset, qint64 length, LockKind kind, const QString& what)
{
    if (tryLock(offset, length, kind))
        return;
    // Other processes hold such locks only for the few writes of one update; wait for
    // them with a growing pause, but never hang the caller for good.
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    // The pause doubles from 50 µs (100, 200 … 12800) and is then capped at 20 ms. The deadline is
    // checked only after a failed attempt, so the give-up can land up to one pause past 10 s.
    auto pause = std::chrono::microseconds(50);
    while (!tryLock(offset, length, kind)) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw TableError(QStringLiteral("%1 of %2 is locked by another program").arg(what, name()));
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

bool TableFile::lockedElsewhere(qint64 offset) const
{
    struct flock region
    { };
    // F_GETLK asks whether a write lock on this one byte would conflict. The kernel sets l_type to
    // F_UNLCK when nothing would, and otherwise describes the blocking lock.
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = offset;
    region.l_len = 1;
    while (::fcntl(m_fd, kGetLock, &region) != 0) {
        if (errno != EINTR)
            fail(QStringLiteral("lock"));
    }
    return region.l_type != F_UNLCK;
}

bool TableFile::tryLockWhole(LockKind kind)
{
    // LOCK_NB makes flock return at once; EWOULDBLOCK is its code for a conflicting holder.
    while (::flock(m_fd, (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return false;
        fail(QStringLiteral("lock"));
    }
    return true;
}

void TableFile::unlock(qint64 offset, qint64 length)
{
    struct flock region
    { };
    region.l_type = F_UNLCK;
    region.l_whence = SEEK_SET;
    region.l_start = offset;
    region.l_len = length;
    // Errors other than EINTR are not reported, so unlocking never throws; TableLock's destructor
    // depends on that.
    while (::fcntl(m_fd, kSetLock, &region) != 0 && errno == EINTR) { }
}

void TableFile::rename(const QString& from, const QString& to)
{
    beforeWrite();
    // POSIX rename replaces the target in one step; the folder sync afterwards makes the new entry
    // durable.
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0)
        throw TableError(QStringLiteral("cannot rename %1 to %2: %3")
                             .arg(QFileInfo(from).fileName(), QFileInfo(to).fileName(), systemError(errno)));
    syncFolder(QFileInfo(to).absolutePath());
}

void TableFile::publish(const QString& from, const QString& to)
{
    beforeWrite();
    // link fails with EEXIST when the target exists, so an existing file is never replaced. The
    // draft name is unlinked on both success and failure, so no draft remains either way.
    if (::link(nativePath(from).constData(), nativePath(to).constData()) != 0) {
        const int code = errno;
        ::unlink(nativePath(from).constData());
        if (code == EEXIST)
            throw TableError(QStringLiteral("%1 already exists").arg(QFileInfo(to).fileName()));
        throw TableError(QStringLiteral("cannot create %1: %2").arg(QFileInfo(to).fileName(), systemError(code)));
    }
    ::unlink(nativePath(from).constData());
    syncFolder(QFileInfo(to).absolutePath());
}

void TableFile::remove(const QString& path)
{
    beforeWrite();
    if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
        throw TableError(QStringLiteral("cannot remove %1: %2").arg(QFileInfo(path).fileName(), systemError(errno)));
}

// A directory is fsynced through a read-only descriptor; if the folder cannot be opened, or fsync
// fails, the call returns quietly.
void TableFile::syncFolder(const QString& folder)
{
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void TableFile::setBeforeWriteHook(std::function<void()> hook)
{
    writeHook() = std::move(hook);
}

void TableFile::beforeWrite()
{
    if (writeHook())
        writeHook()();
}

void TableFile::fail(const QString& action) const
{
    // Reads errno when called, so it must run right after the failing system call, before anything
    // else can change errno.
    throw TableError(QStringLiteral("cannot %1 %2: %3").arg(action, name(), systemError(errno)));
}
