#pragma once

#include "platform/Export.h"
#include "platform/mail/CEmail.h"
#include "platform/table/DbServer.h"
#include "store/MessageRef.h"

#include <QString>

class QWidget;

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
inline const QString BoxId = QStringLiteral("BOXID");     // mailbox code
inline const QString Date = QStringLiteral("E_DATE");     // day the record was added
inline const QString Time = QStringLiteral("E_TIME");     // time it was added, hh:mm:ss
inline const QString User = QStringLiteral("E_USER");     // owner, "ADMIN"
inline const QString To = QStringLiteral("E_TO");         // first entry of the To list
inline const QString From = QStringLiteral("E_FROM");     // sender's display name
inline const QString Unread = QStringLiteral("E_UNREAD"); // not opened yet
inline const QString Subject = QStringLiteral("E_SUBJECT");
inline const QString Priority = QStringLiteral("E_PRIORITY"); // 1 (highest) to 5 (lowest)
inline const QString Size = QStringLiteral("E_SIZE");         // message size in bytes
inline const QString Header = QStringLiteral("E_HEADER");     // memo: the whole header text
inline const QString Body = QStringLiteral("E_BODY");         // memo: plain-text body
inline const QString BodyHtml = QStringLiteral("E_BODYHTML"); // memo: HTML body
inline const QString HasAttachments = QStringLiteral("E_ATCH");
inline const QString Attachments = QStringLiteral("E_ATTACHS"); // memo: attachment information
inline const QString Sent = QStringLiteral("E_SENT");           // a send was attempted
} // namespace EmailField

// The mail index: every message the client holds is one record of "EMAIL.DBF" in the
// working directory, with the tag BOXDATE (mailbox code, then the date the record was
// added) in its compound index. A DbServer cursor on that table; each instance has its
// own position, and all instances of the process share the open table.
//
// A record holds the message's header text and both bodies; its attachment files lie in
// the module-wide message file store (MailStorage), and E_ATTACHS, the message's
// attachment information, is the only link to them. Every record owns its own files:
// storing a message writes new files for all its attachments, and Delete removes them.
//
// Failures of the table surface through the table layer's error handler (LastError());
// the operations below add no message boxes of their own except those of FileSaveAs.
class ORVEX_EXPORT EmailStore : public DbServer
{
    Q_OBJECT

public:
    static inline const QString TableName = QStringLiteral("EMAIL.DBF");
    static inline const QString OrderBoxDate = QStringLiteral("BOXDATE");
    // The owner written into E_USER.
    static inline const QString AdminUser = QStringLiteral("ADMIN");

    // Opens "EMAIL.DBF" in the working directory, shared, for writing, with driver
    // "DBFCDX", and labels the server "EmailStore". A table that cannot be opened is
    // reported through the table layer's error handler and leaves the store closed.
    explicit EmailStore(QObject* parent = nullptr);

    // --- adding messages
    // Appends a record for message in mailbox (a MailboxCode), added today by user: the
    // first To address, the sender's name, subject, priority, size, header text, bodies
    // and, when it has attachments, new files for them in MailStorage (afterwards the
    // message's AttachmentInfo names those files). Does not commit. False when the
    // attachment files could not be written or the table refused the record (StoreError()
    // says why): then nothing is appended, no new file is left behind and the message is
    // as it was.
    [[nodiscard]] bool AddEmail(CEmail& message, const QString& mailbox, const QString& user, bool unread);
    // AddEmail into the Inbox, by ADMIN, unread; then Commit. Returns the new record's
    // number, 0 when the message could not be stored (nothing is stored then; StoreError()
    // says why): only a stored message may be deleted on the server.
    [[nodiscard]] qint64 AddReceivedEmail(CEmail& message);
    // AddEmail into the Inbox, by ADMIN, unread, held back (DbServer::Hold): the next Commit
    // or MakeDurable writes it with every other held message in one go, and until then no
    // list shows it. False when the message could not be stored (nothing is held then, and
    // StoreError() says why).
    [[nodiscard]] bool HoldReceivedEmail(CEmail& message);
    // Builds the message's header fields from its properties (SetHeaderInfo), then AddEmail
    // into the Outbox, by ADMIN, read; then Commit. Returns the new record's number, 0 when
    // the message could not be stored (nothing is stored then; StoreError() says why). The
    // store stands on the new record afterwards.
    [[nodiscard]] qint64 AddEmailForTransmission(CEmail& message);
    // Why the last add failed, in words for the user.
    QString StoreError() const { return m_storeError; }
    // Makes everything stored so far survive a power loss: the attachment files written
    // since the last time and the folder that names them, then the held messages are
    // written, then the table with its memos and index is forced to the disk. False when
    // something could not be written or forced to the disk (StoreError() says why when it
    // was an attachment file).
    [[nodiscard]] bool MakeDurable();

    // --- message identity
    // The message the store stands on; null past the end.
    MessageRef CurrentMessage() const;
    // The message of record recNo (the store moves there); null when there is none.
    MessageRef MessageAt(qint64 recNo);
    // Positions the store on the message of ref, following the packs since ref was taken,
    // and brings ref's record number up to date. False, with the store past the end, when
    // the record was packed away, is marked deleted or holds another message now.
    [[nodiscard]] bool GoToMessage(MessageRef& ref);

    // The mailbox a successfully sent message moves to: Sent Items, whatever the message.
    QString ApplySentboxRules(const CEmail& message) const;
    // The mailbox of received mail: the Inbox.
    QString ApplyInboxRules() const;

    // --- the current record
    // The message of the current record, bound to MailStorage: header fields parsed from
    // E_HEADER, both bodies, and the attachments that E_ATTACHS names (their files are read
    // from the store when needed).
    CEmail GetEMail() const;
    // The same into message; false when a part of the record cannot be read (the table's
    // error handler has said why and that part is empty): such a message must not be sent.
    [[nodiscard]] bool ReadEMail(CEmail& message) const;
    // Marks the current record deleted and then removes its attachment files (last
    // first). False, with nothing removed, when the table refused.
    [[nodiscard]] bool Delete() override;
    // E_SIZE of the current record: the message's size in bytes.
    qint64 MailSize() const;

    // --- files
    // Lets the user save a message as "*.txt" (the plain body), "*.htm" (the HTML body) or
    // "*.eml" (the whole message in Internet format), asking through the Prompter with owner
    // as the owning window. message: the message to save; null saves the current record of
    // this store. An existing file is replaced only after the user agreed and only by a
    // complete new file; an empty content is refused with a message box.
    void FileSaveAs(QWidget* owner, const CEmail* message = nullptr);
    // FileSaveAs for the stored message of ref, through a cursor of its own; a message that
    // is gone is reported (ReportMessageGone) and nothing is saved.
    static void SaveStoredAs(QWidget* owner, MessageRef message);
    // Writes message in Internet message format (RFC 5322 with MIME, CRLF line ends) to
    // fileName, replacing a file of that name only once the whole message is written.
    // False when the message cannot be rendered (an attachment file is unreadable) or the
    // file cannot be written; the caller decides whether to say so.
    [[nodiscard]] static bool SendMailAsFile(const QString& fileName, CEmail& message);

private:
    // The record of message, appended and filled (AddEmail without the attachment files).
    bool appendRecord(const CEmail& message, const QString& mailbox, const QString& user, bool unread);
    // AddEmail and Commit as one: the new record's number, or 0 with nothing stored.
    qint64 StoreNew(CEmail& message, const QString& mailbox, bool unread);
    QString Fingerprint() const;

    QString m_storeError;
};

// The module-wide mail index, open on "EMAIL.DBF" with the order BOXDATE. The host creates
// it before the main window and keeps it open while any window of the client is open; the
// library only uses it.
ORVEX_EXPORT extern EmailStore* MailIndex;
