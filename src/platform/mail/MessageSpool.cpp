/*
 * Holds a message being retrieved in memory until it passes m_inMemory bytes, then moves it into a
 * locked temporary file and gathers later appends in m_pending to write them in batches. append
 * chooses between the two, close writes the last batch and flushes, and fileFailed stores why in
 * m_error. RemoveLeftovers deletes spool files of this user that no live spool holds locked.
 */
#include "platform/mail/MessageSpool.h"

#include <QDir>
#include <QFileInfo>

#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("retrieving-");
const QString kSuffix = QStringLiteral(".eml");
// The part of the name that QTemporaryFile fills in.
constexpr qsizetype kUniqueLength = 6;
// What is appended goes to the file in writes of about this size, not one for each piece
// received.
constexpr qsizetype kFileBatch = 1024 * 1024;

bool lockedForUs(int handle)
{
    return ::flock(handle, LOCK_EX | LOCK_NB) == 0;
}

} // namespace

MessageSpool::MessageSpool(qint64 inMemory, const QString& directory)
    : m_inMemory(inMemory)
    , m_directory(directory)
{
}

bool MessageSpool::append(const QByteArray& bytes)
{
    m_size += bytes.size();
    if (m_file)
        return write(bytes);
    m_bytes += bytes;
    // The append that passes the threshold moves everything held, itself included, into the file.
    return m_bytes.size() <= m_inMemory || moveToFile();
}

bool MessageSpool::moveToFile()
{
    m_file = std::make_unique<QTemporaryFile>(
        QDir(m_directory).filePath(kPrefix + QString(kUniqueLength, QLatin1Char('X')) + kSuffix));
    if (!m_file->open())
        return fileFailed(QStringLiteral("created"));
    if (!lockedForUs(m_file->handle()))
        return fileFailed(QStringLiteral("locked"));
    // m_bytes is emptied here, so bytes() is empty once in a file, while m_size still counts every
    // byte.
    const QByteArray held = std::exchange(m_bytes, QByteArray());
    if (m_file->write(held) != held.size())
        return fileFailed(QStringLiteral("written"));
    m_pending.reserve(kFileBatch);
    return true;
}

bool MessageSpool::write(const QByteArray& bytes)
{
    m_pending += bytes;
    // A batch is written once it reaches kFileBatch: 1 MiB exactly triggers the write.
    return m_pending.size() < kFileBatch || writePending();
}

bool MessageSpool::writePending()
{
    const bool written = m_file->write(m_pending) == m_pending.size();
    // The batch is dropped even when writing failed, so a later close does not write it again.
    m_pending.resize(0);
    return written || fileFailed(QStringLiteral("written"));
}

bool MessageSpool::close()
{
    // With no file there is nothing to write; otherwise the last batch is written, even if empty,
    // before the flush.
    return !m_file || (writePending() && (m_file->flush() || fileFailed(QStringLiteral("written"))));
}

bool MessageSpool::fileFailed(const QString& verb)
{
    m_error = QStringLiteral("a temporary file in %1 cannot be %2 (%3)")
                  .arg(QDir::toNativeSeparators(m_directory), verb, m_file->errorString());
    return false;
}

QString MessageSpool::filePath() const
{
    return m_file ? m_file->fileName() : QString();
}

void MessageSpool::RemoveLeftovers(const QString& directory)
{
    const QDir folder(directory);
    const QFileInfoList files =
        folder.entryInfoList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& info : files) {
        // The exact length, 11 + 6 + 4 = 21 characters, matches only names a spool makes; files of
        // other users are left alone.
        if (info.fileName().size() != kPrefix.size() + kUniqueLength + kSuffix.size() || info.ownerId() != ::getuid())
            continue;
        QFile file(info.filePath());
        // A file that a running spool holds cannot be locked; one that can is nobody's.
        if (file.open(QIODevice::ReadOnly) && lockedForUs(file.handle()))
            file.remove();
    }
}
