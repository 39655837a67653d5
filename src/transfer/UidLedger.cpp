#include "transfer/UidLedger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

UidLedger::UidLedger(const QString& folder, const QString& server, const QString& account)
    : m_path(QDir(folder).filePath(FileName(server, account)))
{
}

QString UidLedger::FileName(const QString& server, const QString& account)
{
    const QByteArray key = (server.trimmed().toLower() + QLatin1Char('\n') + account).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex();
    return QStringLiteral("UIDL-") + QString::fromLatin1(hash) + QStringLiteral(".txt");
}

bool UidLedger::Load()
{
    m_ids.clear();
    m_dirty = false;
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QByteArray id = line.trimmed();
        if (!id.isEmpty())
            m_ids.insert(QString::fromUtf8(id));
    }
    return true;
}

bool UidLedger::Save()
{
    QStringList ids(m_ids.begin(), m_ids.end());
    std::sort(ids.begin(), ids.end());
    QByteArray content;
    for (const QString& id : ids)
        content += id.toUtf8() + '\n';
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    // The new content reaches the disk before the rename makes it the ledger.
    if (!file.flush())
        return false;
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0)
        return false;
#endif
    if (!file.commit())
        return false;
    m_dirty = false;
    return true;
}

void UidLedger::Add(const QString& id)
{
    if (!id.isEmpty() && !m_ids.contains(id)) {
        m_ids.insert(id);
        m_dirty = true;
    }
}

void UidLedger::KeepOnly(const QSet<QString>& present)
{
    const qsizetype before = m_ids.size();
    m_ids.intersect(present);
    if (m_ids.size() != before)
        m_dirty = true;
}
