/*
 * Keeps the account's UID set, coverage and lists-ids flag in memory, and writes them as one text
 * file. Load resets that state and reads the account's file, then folds in and deletes any ledger
 * kept under the server-text name. The mutators mark the ledger dirty only when they change
 * something. Save writes the whole state through a QSaveFile and forces both the file and its
 * folder to disk. It clears the dirty flag only when every step succeeded.
 */
#include "transfer/UidLedger.h"

#include "platform/runtime/FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <unistd.h>

namespace {

const QByteArray kCoverage = "covers ";
const QByteArray kListsIds = "lists ids";

QString ledgerName(const QString& hash)
{
    return QStringLiteral("UIDL-") + hash + QStringLiteral(".txt");
}

} // namespace

UidLedger::UidLedger(const QString& folder, const AccountKey& account)
    : m_account(account)
    , m_path(QDir(folder).filePath(ledgerName(account.Hash())))
    , m_serverTextPath(QDir(folder).filePath(ledgerName(account.ServerTextHash())))
{
}

UidLedger::UidLedger(const QString& folder, const QString& server, const QString& account)
    : UidLedger(folder, AccountKey(server, account))
{
}

QString UidLedger::Folder() const
{
    return QFileInfo(m_path).path();
}

bool UidLedger::Load()
{
    m_ids.clear();
    m_covered = {};
    m_listsIds = false;
    m_dirty = false;
    // The server-text ledger is read after the main one and without its coverage line, so only the
    // main file's coverage is kept.
    return Read(m_path, true) && MoveServerTextLedger();
}

bool UidLedger::Read(const QString& path, bool withCoverage)
{
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Splitting on '\n' leaves an empty last element after a final line end; the isEmpty check
    // below skips it, and trimmed() drops any '\r'.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // An ID holds no blank: a line that begins with "covers " is the coverage line.
        if (line.startsWith(kCoverage)) {
            // "covers 42 ab12" gives parts {"42", "ab12"}. A line with a missing or extra field
            // leaves the coverage as it was, and a non-numeric record number reads as 0, which
            // means no coverage.
            const QList<QByteArray> parts = line.mid(kCoverage.size()).trimmed().split(' ');
            if (withCoverage && parts.size() == 2)
                m_covered = {parts.at(0).toLongLong(), QString::fromLatin1(parts.at(1))};
            continue;
        }
        const QByteArray id = line.trimmed();
        // "lists ids" holds a blank, so it can never be an ID.
        if (id == kListsIds) {
            m_listsIds = true;
            continue;
        }
        if (!id.isEmpty())
            m_ids.insert(QString::fromUtf8(id));
    }
    return true;
}

bool UidLedger::MoveServerTextLedger()
{
    // There is nothing to move when both hashes name the same file, or when no server-text file
    // exists.
    if (m_serverTextPath == m_path || !QFile::exists(m_serverTextPath))
        return true;
    if (!Read(m_serverTextPath, false))
        return false;
    // The merged IDs are not yet in the account's file. The old file is removed only after Save
    // succeeded, so a failed save leaves it for the next Load to merge again.
    m_dirty = true;
    return Save() && QFile::remove(m_serverTextPath);
}

bool UidLedger::Save()
{
    // Sorting makes the file's content depend only on the set, not on QSet's hash order.
    QStringList ids(m_ids.begin(), m_ids.end());
    std::sort(ids.begin(), ids.end());
    QByteArray content;
    // recNo 0 writes no covers line, so after a Load the coverage is empty again and TraceScan
    // starts at record 1.
    if (m_covered.recNo > 0)
        content += kCoverage + QByteArray::number(m_covered.recNo) + ' ' + m_covered.fingerprint.toLatin1() + '\n';
    if (m_listsIds)
        content += kListsIds + '\n';
    for (const QString& id : ids)
        content += id.toUtf8() + '\n';
    QSaveFile file(m_path);
    // Any return before commit() leaves the QSaveFile uncommitted, so its temporary file is
    // discarded and the old ledger stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(content) != content.size())
        return false;
    // The new content reaches the disk before the rename makes it the ledger.
    if (!file.flush() || ::fsync(file.handle()) != 0 || !file.commit())
        return false;
    // The rename reaches the disk with the folder's entries; until then a power loss
    // brings back the old ledger, which the trace lines catch up.
    if (!FileSync::Folder(QFileInfo(m_path).absolutePath()))
        return false;
    // Cleared only here, so a failed Save leaves IsDirty true for a later attempt.
    m_dirty = false;
    return true;
}

void UidLedger::Add(const QString& id)
{
    // Empty IDs are ignored, which is what UidTrace::IdIn returns for a header without a valid
    // trace line. A duplicate does not mark the ledger dirty.
    if (!id.isEmpty() && !m_ids.contains(id)) {
        m_ids.insert(id);
        m_dirty = true;
    }
}

void UidLedger::NoteServerListsIds()
{
    if (!m_listsIds) {
        m_listsIds = true;
        m_dirty = true;
    }
}

void UidLedger::KeepOnly(const QSet<QString>& present)
{
    const qsizetype before = m_ids.size();
    // With 5 IDs and a present set holding 3 of them, 3 IDs are left and the ledger becomes dirty.
    // m_listsIds is untouched, so ServerListedIds stays true even if the set becomes empty.
    m_ids.intersect(present);
    if (m_ids.size() != before)
        m_dirty = true;
}

void UidLedger::SetCovered(const Coverage& coverage)
{
    // An equal coverage leaves the dirty flag alone, so a CatchUp that found nothing new forces no
    // write.
    if (coverage == m_covered)
        return;
    m_covered = coverage;
    m_dirty = true;
}
