/*
 * Appends timestamped protocol lines to a file through POSIX calls. Before each line it checks
 * that the open descriptor is still the file at the path, and whether the line would take the file
 * past the rotation size. Start, Sent and Received differ only in the marker they write. The first
 * failure records m_error and closes the file, and from then on write returns false at once, so
 * the log stays stopped for the object's life.
 */
#include "platform/mail/ProtocolLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ProtocolLog::ProtocolLog(const QString& path, qint64 rotation)
    : m_path(path)
    , m_rotation(rotation)
{
}

ProtocolLog::~ProtocolLog()
{
    closeFile();
}

bool ProtocolLog::Start(const QString& server)
{
    return write(QStringLiteral("==="), server);
}

void ProtocolLog::Sent(const QString& line)
{
    write(QStringLiteral("-->"), line);
}

void ProtocolLog::Received(const QString& line)
{
    write(QStringLiteral("<--"), line);
}

// One write per line, so that lines of two logs on the file never mix.
bool ProtocolLog::write(const QString& marker, const QString& text)
{
    if (!m_error.isEmpty())
        return false;
    const QByteArray line = (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + marker +
                             QLatin1Char(' ') + text + QLatin1Char('\n'))
                                .toUtf8();
    if (!openFile())
        return false;
    struct stat status
    { };
    if (::fstat(m_file, &status) != 0)
        return failed(QStringLiteral("cannot be read"));
    // The size is checked before writing. With the default of 4194304 bytes, a 100-byte line on a
    // file of 4194300 bytes rotates first. An empty file never rotates, so a line longer than the
    // limit is still written.
    if (status.st_size > 0 && status.st_size + line.size() > m_rotation && !rotate())
        return false;
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(m_file, line.constData() + done, static_cast<size_t>(line.size() - done));
        // After EINTR the same write is tried again. A short write goes on from done, while zero
        // or any other error stops the log.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failed(QStringLiteral("cannot be written"));
        done += written;
    }
    return true;
}

// Opens the file, unless the one open still has the name (another log may have moved it).
bool ProtocolLog::openFile()
{
    const QByteArray name = QFile::encodeName(m_path);
    if (m_file >= 0) {
        struct stat named
        { };
        struct stat open
        { };
        // When the device and inode at the path match the open descriptor, the file has not been
        // moved. When they differ, another log has rotated the file, so this one closes its
        // descriptor and opens the new file by name.
        if (::stat(name.constData(), &named) == 0 && ::fstat(m_file, &open) == 0 && named.st_dev == open.st_dev &&
            named.st_ino == open.st_ino)
            return true;
        closeFile();
    }
    // O_APPEND puts each write at the current end even with several writers. O_NOFOLLOW makes the
    // open fail on a symbolic link. The 0600 mode applies only when the file is created.
    m_file = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    return m_file >= 0 || failed(QStringLiteral("cannot be opened"));
}

bool ProtocolLog::rotate()
{
    closeFile();
    const QByteArray name = QFile::encodeName(m_path);
    const QByteArray older = QFile::encodeName(m_path + QStringLiteral(".1"));
    // ENOENT, a file that no longer exists (for example moved by another log), is not a failure.
    // The rename replaces any existing ".1" file.
    if (::rename(name.constData(), older.constData()) != 0 && errno != ENOENT)
        return failed(QStringLiteral("cannot be renamed"));
    return openFile();
}

void ProtocolLog::closeFile()
{
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
}

bool ProtocolLog::failed(const QString& what)
{
    // errno is read here, right after the call that failed, and before closeFile could change it.
    m_error = QStringLiteral("The protocol log %1 %2: %3.")
                  .arg(QDir::toNativeSeparators(m_path), what, QString::fromLocal8Bit(std::strerror(errno)));
    closeFile();
    return false;
}
