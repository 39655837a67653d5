#pragma once

#include "platform/Export.h"

#include <QString>
#include <QVariant>

#include <memory>

class DbServer;
class EmailStore;

// The rows of one mailbox for a list view: a cursor of its own on the mail index in the
// BOXDATE order, limited to the mailbox shown (the table model walks it), and a reader of
// the fields of a listed record by its number, which never moves that cursor.
class ORVEX_EXPORT MailboxListing
{
public:
    // Lists nothing until Show; a table that cannot be ordered has been reported by its
    // error handler and lists nothing.
    MailboxListing();
    ~MailboxListing();

    // The cursor the table model walks.
    DbServer* Cursor() const;
    // Limits the rows to the mailbox box (a MailboxCode; "ROOT" lists nothing).
    void Show(const QString& box);
    // A field of record recNo, as the table holds it since the last Reread; invalid when
    // there is no such record.
    QVariant Field(qint64 recNo, const QString& field) const;
    // The next Field reads the record from the table again.
    void Reread() { m_readerRecNo = 0; }

private:
    std::unique_ptr<EmailStore> m_rows;
    std::unique_ptr<DbServer> m_reader;
    mutable qint64 m_readerRecNo = 0;
    bool m_ordered = false;
};
