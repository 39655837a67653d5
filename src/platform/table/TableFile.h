#pragma once

#include "platform/Export.h"
#include "platform/table/MappedHead.h"

#include <QString>

#include <functional>
#include <sys/types.h>

// One open data file (table, memo or index) with positioned reads and writes and
// byte-range locks. Every failure throws a TableError that names the file.
//
// Locks are open-file-description locks where the system has them, so that another
// descriptor of the same file closed elsewhere in the process cannot drop them; they
// conflict with the classic POSIX record locks that other programs take on the same
// bytes. A process keeps exactly one TableFile per data file (see SharedTable).
class ORVEX_EXPORT TableFile
{
public:
    enum class LockKind { Shared, Exclusive };

    TableFile() = default;
    TableFile(TableFile&& other) noexcept;
    TableFile& operator=(TableFile&& other) noexcept;
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;
    ~TableFile();

    // Opens an existing file; throws when it is missing or cannot be opened.
    static TableFile openExisting(const QString& path, bool writable);
    // Creates the file, or empties it when it exists; readable by its owner only.
    static TableFile createNew(const QString& path);

    bool isOpen() const { return m_fd >= 0; }
    void close();
    const QString& path() const { return m_path; }
    // The file's name without its folder, for messages.
    QString name() const;
    bool writable() const { return m_writable; }
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }

    // Reads exactly size bytes at offset; a short read means a damaged file and throws.
    void read(qint64 offset, void* data, qint64 size) const;
    // Reads up to size bytes at offset and returns how many there were.
    qint64 readSome(qint64 offset, void* data, qint64 size) const;
    void write(qint64 offset, const void* data, qint64 size);
    qint64 size() const;
    // The first length bytes of the file, mapped (see MappedHead).
    MappedHead mapHead(qint64 length) const;
    // Forces the file's data to the disk.
    void sync();

    // Takes a lock on [offset, offset + length) without waiting; false when another
    // process holds a conflicting one. Taking a lock over one this file already holds
    // converts it (shared to exclusive or back).
    bool tryLock(qint64 offset, qint64 length, LockKind kind);
    // Takes a lock, waiting a bounded time for other processes to release theirs;
    // throws naming what was locked when the wait runs out.
    void lock(qint64 offset, qint64 length, LockKind kind, const QString& what);
    void unlock(qint64 offset, qint64 length);
    // Whether another program (or another open file of this process) holds any lock on
    // the byte at offset.
    bool lockedElsewhere(qint64 offset) const;
    // Takes flock() on the whole file without waiting: the mark by which xBase programs
    // on this system keep a file open (shared) or to themselves (exclusive). False when
    // another program holds a conflicting one; a failed change from shared to exclusive
    // may have dropped the shared one.
    bool tryLockWhole(LockKind kind);

    // Renames a file (replacing the target) and forces the folder's entry to the disk.
    static void rename(const QString& from, const QString& to);
    // Gives a finished file its final name, refusing to replace an existing file.
    static void publish(const QString& from, const QString& to);
    static void remove(const QString& path);
    static void syncFolder(const QString& folder);

    // Called before every write and rename that the engine makes. Crash
    // tests install one that ends the process at a chosen write; nullptr removes it.
    static void setBeforeWriteHook(std::function<void()> hook);

private:
    static void beforeWrite();
    [[noreturn]] void fail(const QString& action) const;

    int m_fd = -1;
    QString m_path;
    bool m_writable = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Holds a lock for one scope.
class TableLock
{
public:
    TableLock(TableFile& file, qint64 offset, qint64 length, TableFile::LockKind kind, const QString& what)
        : m_file(file)
        , m_offset(offset)
        , m_length(length)
    {
        m_file.lock(offset, length, kind, what);
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    ~TableLock() { m_file.unlock(m_offset, m_length); }

private:
    TableFile& m_file;
    qint64 m_offset;
    qint64 m_length;
};
