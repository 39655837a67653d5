#pragma once

#include "platform/Export.h"

#include <QSet>
#include <QString>

// The unique IDs (POP3 UIDL) of the messages of one server account that are safely in the
// mail index. It lets a download that leaves mail on the server fetch only what is new, and
// lets a download that deletes on the server remove a message that an earlier, broken
// session stored but could not delete, without storing it again.
//
// The ledger is a text file in the data directory, one ID per line, named after the server
// and the account (see FileName). Save replaces it atomically (temporary file, flushed to
// disk, renamed), so the file on disk always holds a complete earlier or current state.
//
// Callers make the mail index durable before they save the ledger: an ID on disk must never
// name a message that a crash could still take from the index.
class ORVEX_EXPORT UidLedger
{
public:
    // The ledger of account on server, in folder (the data directory).
    UidLedger(const QString& folder, const QString& server, const QString& account);

    // Reads the file; an absent file is an empty ledger. False when the file exists but
    // cannot be read (the ledger then stays empty).
    [[nodiscard]] bool Load();
    // Writes the file atomically; false when it could not be written (the old file stays).
    [[nodiscard]] bool Save();

    bool Contains(const QString& id) const { return m_ids.contains(id); }
    void Add(const QString& id);
    // Keeps only the IDs in present (the IDs the server still lists); a removed message
    // cannot come back, so its ID is no longer needed.
    void KeepOnly(const QSet<QString>& present);
    qsizetype Count() const { return m_ids.size(); }
    bool IsDirty() const { return m_dirty; }

    QString FilePath() const { return m_path; }
    // "UIDL-" + the hex SHA-1 of "server\naccount" (lower case) + ".txt": a plain file name
    // whatever the server and account hold.
    static QString FileName(const QString& server, const QString& account);

private:
    QString m_path;
    QSet<QString> m_ids;
    bool m_dirty = false;
};
