/*
 * Takes an exclusive, non-blocking flock on a lock file named per purpose and account. The
 * descriptor stays open, and so the lock stays held, until the destructor closes it.
 */
#include "transfer/DownloadLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The purpose goes first in the name, so the DOWNLOAD and SEND locks of one account use different
// files.
DownloadLock::DownloadLock(const QString& folder, const AccountKey& account, const QString& purpose)
    : m_path(QDir(folder).filePath(purpose + QLatin1Char('-') + account.Hash() + QStringLiteral(".lock")))
{
}

DownloadLock::~DownloadLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

DownloadLock::State DownloadLock::TryLock()
{
    // Opened only once: a TryLock that returned Busy retries on the same descriptor.
    if (m_fd < 0)
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_problem = QStringLiteral("The lock file %1 cannot be opened: %2")
                        .arg(QDir::toNativeSeparators(m_path), QString::fromLocal8Bit(std::strerror(errno)));
        return State::Failed;
    }
    int result = 0;
    // A signal that interrupts flock is retried; EWOULDBLOCK alone means another holder.
    do
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return State::Held;
    if (errno == EWOULDBLOCK)
        return State::Busy;
    m_problem = QStringLiteral("The lock file %1 cannot be locked: %2")
                    .arg(QDir::toNativeSeparators(m_path), QString::fromLocal8Bit(std::strerror(errno)));
    return State::Failed;
}
