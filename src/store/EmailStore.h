#pragma once

#include "platform/Export.h"
#include "platform/table/DbServer.h"

#include <QString>

// The five-character mailbox codes kept in field BOXID. ROOT is the folder tree's top
// item, which no record holds.
namespace MailboxCode {
inline const QString Inbox = QStringLiteral("BOX01");
inline const QString Outbox = QStringLiteral("BOX02");
inline const QString Deleted = QStringLiteral("BOX03");
inline const QString SentItems = QStringLiteral("BOX04");
inline const QString Root = QStringLiteral("ROOT");
} // namespace MailboxCode

// The fields of the mail index table, by name.
namespace EmailField {
inline const QString BoxId = QStringLiteral("BOXID");         // mailbox code
inline const QString Date = QStringLiteral("E_DATE");         // day the record was added
inline const QString Time = QStringLiteral("E_TIME");         // time it was added, hh:mm:ss
inline const QString User = QStringLiteral("E_USER");         // owner, "ADMIN"
inline const QString To = QStringLiteral("E_TO");             // first entry of the To list
inline const QString From = QStringLiteral("E_FROM");         // sender's display name
inline const QString Unread = QStringLiteral("E_UNREAD");     // not opened yet
inline const QString Subject = QStringLiteral("E_SUBJECT");
inline const QString Priority = QStringLiteral("E_PRIORITY"); // 1 (highest) to 5 (lowest)
inline const QString Size = QStringLiteral("E_SIZE");         // message size in bytes
inline const QString Header = QStringLiteral("E_HEADER");     // memo: the whole header text
inline const QString Body = QStringLiteral("E_BODY");         // memo: plain-text body
inline const QString BodyHtml = QStringLiteral("E_BODYHTML"); // memo: HTML body
inline const QString HasAttachments = QStringLiteral("E_ATCH");
inline const QString Attachments = QStringLiteral("E_ATTACHS"); // memo: attachment information
inline const QString Sent = QStringLiteral("E_SENT");         // a send was attempted
} // namespace EmailField

// The mail index: every message the client holds is one record of "EMAIL.DBF" in the
// working directory, with the tag BOXDATE (mailbox code, then the date the record was
// added) in its compound index. A DbServer cursor on that table; each instance has its
// own position, and all instances of the process share the open table.
class ORVEX_EXPORT EmailStore : public DbServer
{
    Q_OBJECT

public:
    static inline const QString TableName = QStringLiteral("EMAIL.DBF");
    static inline const QString OrderBoxDate = QStringLiteral("BOXDATE");

    // Opens "EMAIL.DBF" in the working directory, shared, for writing, with driver
    // "DBFCDX", and labels the server "EmailStore". A table that cannot be opened is
    // reported through the table layer's error handler and leaves the store closed.
    explicit EmailStore(QObject* parent = nullptr);
};
