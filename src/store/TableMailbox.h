#pragma once

#include "platform/Export.h"
#include "store/Mailbox.h"

#include <memory>

class EmailStore;

// The mailbox service on the mail index table ("EMAIL.DBF"). Each operation works through
// a cursor of its own on the table, so the module-wide MailIndex, which other code walks,
// never moves but for First, which stands it on a mailbox's first message (Current is the
// message it stands on). A service given a cursor works through that one for everything.
class ORVEX_EXPORT TableMailbox : public Mailbox
{
public:
    // index: the cursor to work through; null: cursors of its own, and the module-wide
    // MailIndex for First and Current.
    explicit TableMailbox(EmailStore* index = nullptr);
    // Commits what Receive holds (unless it was dropped).
    ~TableMailbox() override;

    MessageRef At(qint64 recNo) override;
    QList<MessageRef> List(const QString& box) override;
    MessageRef First(const QString& box) override;
    MessageRef Current() override;
    std::optional<MessageFacts> Facts(MessageRef& message) override;
    [[nodiscard]] MailboxResult Read(MessageRef& message, CEmail& email) override;
    [[nodiscard]] MailboxResult MoveTo(MessageRef& message, const QString& from, const QString& to) override;
    [[nodiscard]] MailboxResult MarkRead(MessageRef& message, bool read) override;
    [[nodiscard]] MailboxResult DeleteForGood(MessageRef& message, const QString& from) override;
    [[nodiscard]] MailboxResult RecordSendResult(MessageRef& message, const CEmail& sent, bool delivered) override;
    [[nodiscard]] bool EmptyDeleted() override;
    [[nodiscard]] MessageRef Queue(CEmail& message) override;
    [[nodiscard]] MessageRef AddReceived(CEmail& message) override;
    [[nodiscard]] bool Receive(CEmail& message) override;
    [[nodiscard]] bool MakeDurable() override;
    void DropReceived() override;
    QString LastError() const override { return m_error; }

private:
    // The cursor of one operation: the one given, or one of its own on the table.
    class Cursor;
    // The shared index for First and Current; null (with the reason kept) when none is open.
    EmailStore* SharedIndex();
    // Positions cursor on message; Gone when it is not there or lies in another mailbox
    // than box (an empty box: any), Failed when the table is not open.
    MailboxResult Find(Cursor& cursor, MessageRef& message, const QString& box = QString());
    // Commits the change made on the found message, or drops it: Done or Failed.
    MailboxResult CommitChange(EmailStore& index, bool written);

    EmailStore* m_index = nullptr;
    // The cursor that holds the received messages until MakeDurable; null when it holds none.
    std::unique_ptr<Cursor> m_receiving;
    QString m_error;
};
