#pragma once

#include "platform/Export.h"
#include "transfer/AccountKey.h"

#include <QSet>
#include <QString>

// The unique IDs (POP3 UIDL) of the messages of one account that are in the mail index. It
// lets a download that leaves mail on the server fetch only what is new, and lets a
// download that deletes on the server remove a message that an earlier, broken session
// stored but could not delete, without storing it again.
//
// The mail index itself is the record of what is stored: each record of a downloaded
// message carries its ID in a trace line (UidTrace), written in the same commit. The ledger
// is the quick way to that knowledge: it also remembers how far it has followed the mail
// index (Coverage), so that a start-up reads only the few records after that point
// (TraceScan) to learn what a session stored before it was killed.
//
// The ledger is a text file in the data directory, named after the account (see AccountKey):
// an optional first line "covers <record number> <fingerprint>", an optional line "lists ids"
// once the server has listed unique IDs, then one ID per line. Save
// replaces it atomically (temporary file, flushed to disk, renamed, the folder flushed to
// disk), so the file on disk always holds a complete earlier or current state. Callers make the mail index durable
// before they save the ledger: an ID on disk must never name a message that a crash could
// still take from the index.
class ORVEX_EXPORT UidLedger
{
public:
    // The records the ledger has followed: every record up to recNo, which had the given
    // fingerprint when it was looked at. recNo 0: none yet.
    struct Coverage
    {
        qint64 recNo = 0;
        QString fingerprint;
        bool operator==(const Coverage&) const = default;
    };

    // The ledger of account, in folder (the data directory).
    UidLedger(const QString& folder, const AccountKey& account);
    // The ledger of account on server ("host" or "host:port").
    UidLedger(const QString& folder, const QString& server, const QString& account);

    // Reads the file; an absent file is an empty ledger. A ledger that an earlier version
    // kept under the whole server text (AccountKey::ServerTextHash) is read too and moved
    // into this one. False when a file exists but cannot be read, or the moved ledger
    // cannot be written.
    [[nodiscard]] bool Load();
    // Writes the file atomically; false when it could not be written (the old file stays)
    // or its new name not be forced to the disk.
    [[nodiscard]] bool Save();

    bool Contains(const QString& id) const { return m_ids.contains(id); }
    void Add(const QString& id);
    // Keeps only the IDs in present (the IDs the server still lists); a removed message
    // cannot come back, so its ID is no longer needed.
    void KeepOnly(const QSet<QString>& present);
    qsizetype Count() const { return m_ids.size(); }
    // Whether the server has listed unique IDs for the account: it was noted, or the ledger
    // names IDs.
    bool ServerListedIds() const { return m_listsIds || !m_ids.isEmpty(); }
    void NoteServerListsIds();
    bool IsDirty() const { return m_dirty; }

    Coverage Covered() const { return m_covered; }
    void SetCovered(const Coverage& coverage);

    const AccountKey& Account() const { return m_account; }
    QString FilePath() const { return m_path; }
    // The folder the ledger is kept in.
    QString Folder() const;

private:
    // Adds the IDs of the file at path (and, when withCoverage, its coverage line).
    bool Read(const QString& path, bool withCoverage);
    bool MoveServerTextLedger();

    AccountKey m_account;
    QString m_path;
    QString m_serverTextPath;
    QSet<QString> m_ids;
    Coverage m_covered;
    bool m_listsIds = false;
    bool m_dirty = false;
};
