#pragma once

#include "platform/Export.h"
#include "store/Mailbox.h"

class EmailStore;

// The mailbox service on the mail index table ("EMAIL.DBF"). It works through one cursor
// on the table, which it moves: the module-wide MailIndex, or the cursor it is given.
// Listing walks a cursor of its own, so the scope of the working cursor stays as it was.
class ORVEX_EXPORT TableMailbox : public Mailbox
{
public:
    // index: the cursor to work through; null: the module-wide MailIndex at each call.
    explicit TableMailbox(EmailStore* index = nullptr);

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
    [[nodiscard]] bool MakeDurable() override;
    QString LastError() const override { return m_error; }

private:
    // The working cursor; null (with the reason kept) when there is none open.
    EmailStore* Index();
    // Positions the working cursor on message; Gone when it is not there or lies in
    // another mailbox than box (an empty box: any).
    MailboxResult Find(MessageRef& message, const QString& box = QString());
    // Commits the change made on the found message, or drops it: Done or Failed.
    MailboxResult CommitChange(bool written);

    EmailStore* m_index = nullptr;
    QString m_error;
};
