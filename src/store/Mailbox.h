#pragma once

#include "platform/Export.h"
#include "platform/mail/CEmail.h"
#include "store/MessageRef.h"

#include <QList>
#include <QString>

#include <optional>

// How an operation of the mailbox service ended.
enum class MailboxResult {
    Done,
    // The message is no longer there, or no longer in the mailbox the caller expected:
    // nothing was changed. The caller says so to the user (ReportMessageGone).
    Gone,
    // The store refused: nothing was changed, and LastError() says why (the table has also
    // reported it through its error handler).
    Failed,
};

// What a list or a dialog shows of a stored message without reading it whole.
struct MessageFacts
{
    QString box;     // mailbox code
    qint64 size = 0; // message size in bytes
    bool unread = false;
    bool sent = false; // a send was attempted
    QString header;    // the header text as stored, trace line included
};

// The mail of the client by message identity (MessageRef): every operation finds the
// message by its identity, checks the mailbox it must lie in and commits its change before
// it returns (but Receive, whose messages MakeDurable commits), so a caller that kept a ref
// while events ran never acts on a message the user did not choose. A ref given by
// reference is brought up to date (its record number after a pack).
//
// Mailboxes are named by their codes (MailboxCode). Messages of a mailbox are listed in
// the order they were added.
class ORVEX_EXPORT Mailbox
{
public:
    virtual ~Mailbox();

    // --- finding messages
    // The message of list row record number recNo; null when there is none.
    virtual MessageRef At(qint64 recNo) = 0;
    // The messages of box, in the order they were added.
    virtual QList<MessageRef> List(const QString& box) = 0;
    // The first message of box; null when it is empty. The service stands on it (Current).
    virtual MessageRef First(const QString& box) = 0;
    // The message the service stands on: the one First found last (on the table, where the
    // shared mail index stands, which other code may move too).
    virtual MessageRef Current() = 0;
    // The facts of message; none when it is gone.
    virtual std::optional<MessageFacts> Facts(MessageRef& message) = 0;

    // --- reading
    // The message whole into email, bound to the message file store. Failed when a part
    // of it could not be read (email then has that part empty): such a message must not
    // be sent.
    [[nodiscard]] virtual MailboxResult Read(MessageRef& message, CEmail& email) = 0;

    // --- changing one message
    // Moves message, which must lie in from, to the mailbox to.
    [[nodiscard]] virtual MailboxResult MoveTo(MessageRef& message, const QString& from, const QString& to) = 0;
    // Marks message read (read false: unread). A message of which a send was attempted
    // keeps its state: Done, nothing changed.
    [[nodiscard]] virtual MailboxResult MarkRead(MessageRef& message, bool read) = 0;
    // Removes message, which must lie in from, for good, with its attachment files.
    [[nodiscard]] virtual MailboxResult DeleteForGood(MessageRef& message, const QString& from) = 0;
    // The result of sending message, which must lie in the Outbox: it keeps the header the
    // send produced and is marked sent; a delivered message moves to Sent Items.
    [[nodiscard]] virtual MailboxResult RecordSendResult(MessageRef& message, const CEmail& sent, bool delivered) = 0;

    // --- the Deleted folder
    // Removes every message of the Deleted folder for good and compacts the store. False
    // when the store refused (LastError() says why); what was removed stays removed.
    [[nodiscard]] virtual bool EmptyDeleted() = 0;

    // --- adding messages
    // Places message in the Outbox, read, its header fields built from its properties
    // (afterwards it names its own attachment files). Null when it could not be stored:
    // nothing is stored then, and LastError() says why.
    [[nodiscard]] virtual MessageRef Queue(CEmail& message) = 0;
    // Adds a received message to the Inbox, unread; null as for Queue.
    [[nodiscard]] virtual MessageRef AddReceived(CEmail& message) = 0;
    // Adds a received message to the Inbox, unread, held back for the next MakeDurable,
    // which commits all held messages in one go: until then no list shows it. False when it
    // could not be stored (nothing is held then, and LastError() says why).
    [[nodiscard]] virtual bool Receive(CEmail& message) = 0;
    // Commits the messages Receive holds, then makes everything stored so far survive a
    // power loss; false when it could not (a held message that was not committed stays
    // held for the next time).
    [[nodiscard]] virtual bool MakeDurable() = 0;
    // Forgets the messages Receive holds that MakeDurable could not commit: they are as if
    // never received (the attachment files written for them are left unnamed).
    virtual void DropReceived() = 0;

    // Why the last operation failed, in words for the user.
    virtual QString LastError() const = 0;
};
