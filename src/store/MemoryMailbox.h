#pragma once

#include "platform/Export.h"
#include "store/Mailbox.h"

#include <QDateTime>

#include <vector>

// The mailbox service held in memory, for the tests of the flows and windows that use the
// service: the same rules as the table (TableMailbox), without files. A message keeps its
// number for good (emptying Deleted renumbers nothing), and its attachments stay where the
// message had them.
//
// RefuseChanges makes every later change and addition fail with the reason given, as a
// store that refuses does.
class ORVEX_EXPORT MemoryMailbox : public Mailbox
{
public:
    MemoryMailbox() = default;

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
    // Adds at once: there is nothing to batch in memory.
    [[nodiscard]] bool Receive(CEmail& message) override;
    [[nodiscard]] bool MakeDurable() override;
    void DropReceived() override { }
    QString LastError() const override { return m_error; }

    // From now on every change fails with reason (an empty reason: changes work again).
    void RefuseChanges(const QString& reason) { m_refusal = reason; }

private:
    struct Stored
    {
        qint64 number = 0;
        QString box;
        CEmail email;
        bool unread = false;
        bool sent = false;
    };

    MessageRef RefOf(const Stored& stored) const;
    // The stored message of ref in box (an empty box: any); null when there is none.
    Stored* Find(const MessageRef& message, const QString& box = QString());
    // Failed with the refusal's reason when changes are refused.
    bool Refused();
    MessageRef Add(CEmail& message, const QString& box, bool unread);

    std::vector<Stored> m_messages; // in the order added
    qint64 m_lastNumber = 0;
    qint64 m_current = 0;
    QString m_refusal;
    QString m_error;
};
