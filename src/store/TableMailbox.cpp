#include "store/TableMailbox.h"

#include "store/EmailStore.h"

namespace {

const QString NoIndex = QStringLiteral("The mail index is not open.");

bool ScopeTo(EmailStore& cursor, const QString& box)
{
    return cursor.OrderTopScope(box) && cursor.OrderBottomScope(box);
}

} // namespace

TableMailbox::TableMailbox(EmailStore* index)
    : m_index(index)
{
}

EmailStore* TableMailbox::Index()
{
    EmailStore* index = m_index ? m_index : MailIndex;
    if (!index || !index->Used()) {
        m_error = NoIndex;
        return nullptr;
    }
    return index;
}

MailboxResult TableMailbox::Find(MessageRef& message, const QString& box)
{
    EmailStore* index = Index();
    if (!index)
        return MailboxResult::Failed;
    if (!index->GoToMessage(message))
        return MailboxResult::Gone;
    if (!box.isEmpty() && index->FieldGet(EmailField::BoxId).toString() != box)
        return MailboxResult::Gone;
    return MailboxResult::Done;
}

MailboxResult TableMailbox::CommitChange(bool written)
{
    EmailStore& index = *Index();
    if (written && index.Commit())
        return MailboxResult::Done;
    m_error = index.LastError().text();
    index.DiscardChanges();
    return MailboxResult::Failed;
}

MessageRef TableMailbox::At(qint64 recNo)
{
    EmailStore* index = Index();
    return index ? index->MessageAt(recNo) : MessageRef();
}

QList<MessageRef> TableMailbox::List(const QString& box)
{
    QList<MessageRef> messages;
    if (!Index())
        return messages;
    EmailStore walker;
    // A table that cannot be ordered has been reported by its error handler: it lists nothing.
    const bool scoped = walker.SetOrder(EmailStore::OrderBoxDate) && ScopeTo(walker, box);
    for (bool more = scoped && walker.GoTop(); more; more = walker.Skip())
        messages.append(walker.CurrentMessage());
    m_error = walker.LastError().text();
    return messages;
}

MessageRef TableMailbox::First(const QString& box)
{
    EmailStore* index = Index();
    if (!index)
        return {};
    index->ClearOrderScope();
    const bool found = ScopeTo(*index, box) && index->GoTop();
    const MessageRef first = found ? index->CurrentMessage() : MessageRef();
    index->ClearOrderScope();
    return first;
}

MessageRef TableMailbox::Current()
{
    EmailStore* index = Index();
    return index ? index->CurrentMessage() : MessageRef();
}

std::optional<MessageFacts> TableMailbox::Facts(MessageRef& message)
{
    if (Find(message) != MailboxResult::Done)
        return std::nullopt;
    using namespace EmailField;
    const EmailStore& index = *Index();
    return MessageFacts{index.FieldGet(BoxId).toString(), index.MailSize(), index.FieldGet(Unread).toBool(),
                        index.FieldGet(Sent).toBool(), index.FieldGet(Header).toString()};
}

MailboxResult TableMailbox::Read(MessageRef& message, CEmail& email)
{
    const MailboxResult found = Find(message);
    if (found != MailboxResult::Done)
        return found;
    if (Index()->ReadEMail(email))
        return MailboxResult::Done;
    m_error = QStringLiteral("The message could not be read from the mail index.");
    return MailboxResult::Failed;
}

MailboxResult TableMailbox::MoveTo(MessageRef& message, const QString& from, const QString& to)
{
    const MailboxResult found = Find(message, from);
    if (found != MailboxResult::Done)
        return found;
    return CommitChange(Index()->FieldPut(EmailField::BoxId, to));
}

MailboxResult TableMailbox::MarkRead(MessageRef& message, bool read)
{
    const MailboxResult found = Find(message);
    if (found != MailboxResult::Done)
        return found;
    EmailStore& index = *Index();
    if (index.FieldGet(EmailField::Sent).toBool() || index.FieldGet(EmailField::Unread).toBool() != read)
        return MailboxResult::Done;
    return CommitChange(index.FieldPut(EmailField::Unread, !read));
}

MailboxResult TableMailbox::DeleteForGood(MessageRef& message, const QString& from)
{
    const MailboxResult found = Find(message, from);
    if (found != MailboxResult::Done)
        return found;
    return CommitChange(Index()->Delete());
}

MailboxResult TableMailbox::RecordSendResult(MessageRef& message, const CEmail& sent, bool delivered)
{
    const MailboxResult found = Find(message, MailboxCode::Outbox);
    if (found != MailboxResult::Done)
        return found;
    using namespace EmailField;
    EmailStore& index = *Index();
    bool written = index.FieldPut(Header, sent.MailHeader()) && index.FieldPut(Sent, true);
    if (delivered)
        written = written && index.FieldPut(BoxId, index.ApplySentboxRules(sent));
    return CommitChange(written);
}

bool TableMailbox::EmptyDeleted()
{
    EmailStore* index = Index();
    if (!index)
        return false;
    index->ClearOrderScope();
    // A folder that could not be walked whole is not packed.
    bool walked = ScopeTo(*index, MailboxCode::Deleted);
    for (bool more = walked && index->GoTop(); more; more = walked && index->Skip())
        walked = index->Delete();
    index->ClearOrderScope();
    if (walked && index->Pack())
        return true;
    m_error = index->LastError().text();
    return false;
}

MessageRef TableMailbox::Queue(CEmail& message)
{
    EmailStore* index = Index();
    if (!index)
        return {};
    if (index->AddEmailForTransmission(message) == 0) {
        m_error = index->StoreError();
        return {};
    }
    return index->CurrentMessage();
}

MessageRef TableMailbox::AddReceived(CEmail& message)
{
    EmailStore* index = Index();
    if (!index)
        return {};
    if (index->AddReceivedEmail(message) == 0) {
        m_error = index->StoreError();
        return {};
    }
    return index->CurrentMessage();
}

bool TableMailbox::MakeDurable()
{
    EmailStore* index = Index();
    if (!index)
        return false;
    if (index->MakeDurable())
        return true;
    m_error = index->StoreError().isEmpty() ? index->LastError().text() : index->StoreError();
    return false;
}
