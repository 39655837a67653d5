#pragma once

#include "platform/Export.h"
#include "transfer/AccountKey.h"

#include <QString>

// The lock that lets one program at a time download the mail of an account into a data
// directory: an exclusive flock on the file "DOWNLOAD-<account hash>.lock" (mode 0600) in
// the data directory, held from TryLock until the object goes. The system drops it with
// the process that holds it, however that process ends, so a killed download never leaves
// the account locked. Two holders in one process exclude each other as well. The send of
// the Outbox takes a lock of its own the same way, under the name "SEND".
class ORVEX_EXPORT DownloadLock
{
public:
    enum class State { Held, Busy, Failed };

    DownloadLock(const QString& folder, const AccountKey& account, const QString& purpose = QStringLiteral("DOWNLOAD"));
    ~DownloadLock();
    DownloadLock(const DownloadLock&) = delete;
    DownloadLock& operator=(const DownloadLock&) = delete;

    // Takes the lock without waiting: Held, Busy when another holder has it, Failed when
    // the lock file cannot be opened (Problem() says why).
    [[nodiscard]] State TryLock();
    QString Problem() const { return m_problem; }
    QString FilePath() const { return m_path; }

private:
    QString m_path;
    QString m_problem;
    int m_fd = -1;
};
