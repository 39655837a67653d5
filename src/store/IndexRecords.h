#pragma once

#include "platform/Export.h"

#include <QString>

#include <memory>
#include <optional>

class EmailStore;

// The records of the mail index by record number, those marked deleted too, as the record
// of what was downloaded reads them to catch up: through a cursor of its own, so the mail
// index and its other users never move.
class ORVEX_EXPORT IndexRecords
{
public:
    IndexRecords();
    ~IndexRecords();

    // The number of records, those marked deleted included.
    qint64 LastRec() const;
    // The header text of record recNo; none when there is no such record, or when
    // liveOnly and it is marked deleted.
    std::optional<QString> Header(qint64 recNo, bool liveOnly = false);
    // A digest of record recNo (its date, time, size and header text) that tells whether
    // the record still holds the same message; empty when there is no such record.
    QString Digest(qint64 recNo);

private:
    std::unique_ptr<EmailStore> m_cursor;
};
