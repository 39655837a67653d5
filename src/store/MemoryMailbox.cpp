/*
 * Keeps the messages of the in-memory mailbox service in one vector, in the order added, each with
 * a number from m_lastNumber that no removal reuses. Every call on a ref finds its entry by a
 * linear scan through Find. Changes check the ref and the box before the refusal set by
 * RefuseChanges, so a missing message gives Gone even while changes are refused. First records the
 * number that Current later reports.
 */
#include "store/MemoryMailbox.h"

#include "store/EmailStore.h"

#include <algorithm>

MessageRef MemoryMailbox::RefOf(const Stored& stored) const
{
    // Find matches a ref to an entry only when the ref's generation is 0 and its fingerprint is
    // the decimal number, as every ref built here is; record 7 gets fingerprint "7".
    MessageRef ref;
    ref.m_recNo = stored.number;
    ref.m_fingerprint = QString::number(stored.number);
    return ref;
}

MemoryMailbox::Stored* MemoryMailbox::Find(const MessageRef& message, const QString& box)
{
    const auto found = std::find_if(m_messages.begin(), m_messages.end(),
                                    [&](const Stored& stored) { return RefOf(stored) == message; });
    if (found == m_messages.end() || (!box.isEmpty() && found->box != box))
        return nullptr;
    return &*found;
}

// Copies the refusal into m_error so that LastError gives its reason after the failing call.
bool MemoryMailbox::Refused()
{
    if (m_refusal.isEmpty())
        return false;
    m_error = m_refusal;
    return true;
}

MessageRef MemoryMailbox::At(qint64 recNo)
{
    for (const Stored& stored : m_messages)
        if (stored.number == recNo)
            return RefOf(stored);
    return {};
}

QList<MessageRef> MemoryMailbox::List(const QString& box)
{
    QList<MessageRef> messages;
    for (const Stored& stored : m_messages)
        if (stored.box == box)
            messages.append(RefOf(stored));
    return messages;
}

MessageRef MemoryMailbox::First(const QString& box)
{
    const QList<MessageRef> messages = List(box);
    // Numbers start at 1, so the 0 kept for an empty box makes Current's At(0) return a null ref.
    m_current = messages.isEmpty() ? 0 : messages.first().RecNo();
    return messages.value(0);
}

MessageRef MemoryMailbox::Current()
{
    return At(m_current);
}

std::optional<MessageFacts> MemoryMailbox::Facts(MessageRef& message)
{
    const Stored* stored = Find(message);
    if (!stored)
        return std::nullopt;
    return MessageFacts{stored->box, stored->email.Size(), stored->unread, stored->sent, stored->email.MailHeader()};
}

MailboxResult MemoryMailbox::Read(MessageRef& message, CEmail& email)
{
    const Stored* stored = Find(message);
    if (!stored)
        return MailboxResult::Gone;
    email = stored->email;
    return MailboxResult::Done;
}

MailboxResult MemoryMailbox::MoveTo(MessageRef& message, const QString& from, const QString& to)
{
    Stored* stored = Find(message, from);
    if (!stored)
        return MailboxResult::Gone;
    if (Refused())
        return MailboxResult::Failed;
    stored->box = to;
    return MailboxResult::Done;
}

MailboxResult MemoryMailbox::MarkRead(MessageRef& message, bool read)
{
    Stored* stored = Find(message);
    if (!stored)
        return MailboxResult::Gone;
    // Nothing is written when the message was sent or is already in the asked state: read true
    // with unread false gives Done without consulting the refusal.
    if (stored->sent || stored->unread != read)
        return MailboxResult::Done;
    if (Refused())
        return MailboxResult::Failed;
    stored->unread = !read;
    return MailboxResult::Done;
}

MailboxResult MemoryMailbox::DeleteForGood(MessageRef& message, const QString& from)
{
    const Stored* stored = Find(message, from);
    if (!stored)
        return MailboxResult::Gone;
    if (Refused())
        return MailboxResult::Failed;
    // The number is copied first because erasing from the vector leaves stored pointing at
    // nothing.
    const qint64 number = stored->number;
    std::erase_if(m_messages, [number](const Stored& each) { return each.number == number; });
    return MailboxResult::Done;
}

MailboxResult MemoryMailbox::RecordSendResult(MessageRef& message, const CEmail& sent, bool delivered)
{
    Stored* stored = Find(message, MailboxCode::Outbox);
    if (!stored)
        return MailboxResult::Gone;
    if (Refused())
        return MailboxResult::Failed;
    stored->email.SetMailHeader(sent.MailHeader());
    stored->sent = true;
    // Only a delivered message leaves the Outbox; an undelivered one stays there, marked sent and
    // with the new header.
    if (delivered)
        stored->box = MailboxCode::SentItems;
    return MailboxResult::Done;
}

bool MemoryMailbox::EmptyDeleted()
{
    if (Refused())
        return false;
    std::erase_if(m_messages, [](const Stored& each) { return each.box == MailboxCode::Deleted; });
    return true;
}

MessageRef MemoryMailbox::Add(CEmail& message, const QString& box, bool unread)
{
    if (Refused())
        return {};
    // Pre-increment makes the first message number 1; a newly added message is never marked sent.
    m_messages.push_back({++m_lastNumber, box, message, unread, false});
    return RefOf(m_messages.back());
}

MessageRef MemoryMailbox::Queue(CEmail& message)
{
    message.SetHeaderInfo();
    return Add(message, MailboxCode::Outbox, false);
}

MessageRef MemoryMailbox::AddReceived(CEmail& message)
{
    return Add(message, MailboxCode::Inbox, true);
}

bool MemoryMailbox::Receive(CEmail& message)
{
    return !AddReceived(message).IsNull();
}

bool MemoryMailbox::MakeDurable()
{
    return !Refused();
}
