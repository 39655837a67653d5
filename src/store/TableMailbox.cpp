/*
 * Carries out the mailbox service on the mail index table. Most calls open a short-lived Cursor on
 * the index given at construction, or on a new EmailStore of their own when none was given. They
 * find the message through GoToMessage and write through CommitChange, which commits or discards.
 * First and Current use the shared index instead, so they move its position. Receive keeps one
 * cursor alive across calls, so held messages build up until MakeDurable or DropReceived.
 */
#include "store/TableMailbox.h"

#include "store/EmailStore.h"

#include <memory>

namespace {

const QString NoIndex = QStringLiteral("The mail index is not open.");

bool ScopeTo(EmailStore& cursor, const QString& box)
{
    return cursor.OrderTopScope(box) && cursor.OrderBottomScope(box);
}

} // namespace

class TableMailbox::Cursor
{
public:
    explicit Cursor(EmailStore* given)
    {
        // With no index given, the cursor owns a new EmailStore, which ends with the Cursor.
        if (!given)
            m_own = std::make_unique<EmailStore>();
        m_index = given ? given : m_own.get();
    }
    // Null, with the reason in error, when the table is not open.
    EmailStore* Open(QString& error)
    {
        if (m_index->Used())
            return m_index;
        error = NoIndex;
        return nullptr;
    }
    EmailStore& operator*() const { return *m_index; }
    EmailStore* operator->() const { return m_index; }

private:
    std::unique_ptr<EmailStore> m_own;
    EmailStore* m_index = nullptr;
};

TableMailbox::TableMailbox(EmailStore* index)
    : m_index(index)
{
}

TableMailbox::~TableMailbox() = default;

EmailStore* TableMailbox::SharedIndex()
{
    // Falls back on the global MailIndex when no index was given; either may be null or not open.
    EmailStore* index = m_index ? m_index : MailIndex;
    if (!index || !index->Used()) {
        m_error = NoIndex;
        return nullptr;
    }
    return index;
}

MailboxResult TableMailbox::Find(Cursor& cursor, MessageRef& message, const QString& box)
{
    if (!cursor.Open(m_error))
        return MailboxResult::Failed;
    // GoToMessage refuses a record that is deleted or holds another message, and the service
    // reports that as Gone, not Failed.
    if (!cursor->GoToMessage(message))
        return MailboxResult::Gone;
    if (!box.isEmpty() && cursor->FieldGet(EmailField::BoxId).toString() != box)
        return MailboxResult::Gone;
    return MailboxResult::Done;
}

MailboxResult TableMailbox::CommitChange(EmailStore& index, bool written)
{
    // Commit runs only when every write succeeded. Any failure keeps the index's error text and
    // discards the pending changes, so none of them reach the table.
    if (written && index.Commit())
        return MailboxResult::Done;
    m_error = index.LastError().text();
    index.DiscardChanges();
    return MailboxResult::Failed;
}

MessageRef TableMailbox::At(qint64 recNo)
{
    Cursor cursor(m_index);
    return cursor.Open(m_error) ? cursor->MessageAt(recNo) : MessageRef();
}

QList<MessageRef> TableMailbox::List(const QString& box)
{
    QList<MessageRef> messages;
    // A walker of its own leaves the order, scope and position of the shared index as they were.
    EmailStore walker;
    if (!walker.Used()) {
        m_error = NoIndex;
        return messages;
    }
    // A table that cannot be ordered has been reported by its error handler: it lists nothing.
    const bool scoped = walker.SetOrder(EmailStore::OrderBoxDate) && ScopeTo(walker, box);
    for (bool more = scoped && walker.GoTop(); more; more = walker.Skip())
        messages.append(walker.CurrentMessage());
    return messages;
}

MessageRef TableMailbox::First(const QString& box)
{
    EmailStore* index = SharedIndex();
    if (!index)
        return {};
    // Scope is cleared before and after, so an earlier scope neither limits the search nor
    // outlives it; the shared index stays on the first record found.
    index->ClearOrderScope();
    const bool found = ScopeTo(*index, box) && index->GoTop();
    const MessageRef first = found ? index->CurrentMessage() : MessageRef();
    index->ClearOrderScope();
    return first;
}

MessageRef TableMailbox::Current()
{
    EmailStore* index = SharedIndex();
    return index ? index->CurrentMessage() : MessageRef();
}

std::optional<MessageFacts> TableMailbox::Facts(MessageRef& message)
{
    Cursor cursor(m_index);
    if (Find(cursor, message) != MailboxResult::Done)
        return std::nullopt;
    using namespace EmailField;
    return MessageFacts{cursor->FieldGet(BoxId).toString(), cursor->MailSize(), cursor->FieldGet(Unread).toBool(),
                        cursor->FieldGet(Sent).toBool(), cursor->FieldGet(Header).toString()};
}

MailboxResult TableMailbox::Read(MessageRef& message, CEmail& email)
{
    Cursor cursor(m_index);
    const MailboxResult found = Find(cursor, message);
    if (found != MailboxResult::Done)
        return found;
    if (cursor->ReadEMail(email))
        return MailboxResult::Done;
    m_error = QStringLiteral("The message could not be read from the mail index.");
    return MailboxResult::Failed;
}

MailboxResult TableMailbox::MoveTo(MessageRef& message, const QString& from, const QString& to)
{
    Cursor cursor(m_index);
    const MailboxResult found = Find(cursor, message, from);
    if (found != MailboxResult::Done)
        return found;
    return CommitChange(*cursor, cursor->FieldPut(EmailField::BoxId, to));
}

MailboxResult TableMailbox::MarkRead(MessageRef& message, bool read)
{
    Cursor cursor(m_index);
    const MailboxResult found = Find(cursor, message);
    if (found != MailboxResult::Done)
        return found;
    // A sent message, or one already in the asked state, needs no write and counts as Done.
    if (cursor->FieldGet(EmailField::Sent).toBool() || cursor->FieldGet(EmailField::Unread).toBool() != read)
        return MailboxResult::Done;
    return CommitChange(*cursor, cursor->FieldPut(EmailField::Unread, !read));
}

MailboxResult TableMailbox::DeleteForGood(MessageRef& message, const QString& from)
{
    Cursor cursor(m_index);
    const MailboxResult found = Find(cursor, message, from);
    if (found != MailboxResult::Done)
        return found;
    return CommitChange(*cursor, cursor->Delete());
}

MailboxResult TableMailbox::RecordSendResult(MessageRef& message, const CEmail& sent, bool delivered)
{
    Cursor cursor(m_index);
    const MailboxResult found = Find(cursor, message, MailboxCode::Outbox);
    if (found != MailboxResult::Done)
        return found;
    using namespace EmailField;
    // The && chain stops at the first failed write, and CommitChange then discards the writes
    // already made.
    bool written = cursor->FieldPut(Header, sent.MailHeader()) && cursor->FieldPut(Sent, true);
    if (delivered)
        written = written && cursor->FieldPut(BoxId, cursor->ApplySentboxRules(sent));
    return CommitChange(*cursor, written);
}

bool TableMailbox::EmptyDeleted()
{
    Cursor cursor(m_index);
    EmailStore* index = cursor.Open(m_error);
    if (!index)
        return false;
    // The order in use is remembered so that it can be put back after the walk under OrderBoxDate.
    const QString order = index->OrderName();
    index->ClearOrderScope();
    // A folder that could not be walked whole is not packed.
    bool walked = index->SetOrder(EmailStore::OrderBoxDate) && ScopeTo(*index, MailboxCode::Deleted);
    // walked in the step condition ends the loop at the first Delete that fails, and the pack is
    // then skipped.
    for (bool more = walked && index->GoTop(); more; more = walked && index->Skip())
        walked = index->Delete();
    index->ClearOrderScope();
    walked = walked && index->SetOrder(order);
    if (walked && index->Pack())
        return true;
    m_error = index->LastError().text();
    return false;
}

MessageRef TableMailbox::Queue(CEmail& message)
{
    Cursor cursor(m_index);
    if (!cursor.Open(m_error))
        return {};
    // A result of 0 means nothing was added. Otherwise the cursor stands on the new record, and
    // its ref is returned.
    if (cursor->AddEmailForTransmission(message) == 0) {
        m_error = cursor->StoreError();
        return {};
    }
    return cursor->CurrentMessage();
}

MessageRef TableMailbox::AddReceived(CEmail& message)
{
    Cursor cursor(m_index);
    if (!cursor.Open(m_error))
        return {};
    if (cursor->AddReceivedEmail(message) == 0) {
        m_error = cursor->StoreError();
        return {};
    }
    return cursor->CurrentMessage();
}

bool TableMailbox::Receive(CEmail& message)
{
    // The receiving cursor is kept between calls, so each held message stays with it until
    // MakeDurable writes them or DropReceived drops them.
    if (!m_receiving)
        m_receiving = std::make_unique<Cursor>(m_index);
    if (!m_receiving->Open(m_error))
        return false;
    if ((*m_receiving)->HoldReceivedEmail(message))
        return true;
    m_error = (*m_receiving)->StoreError();
    return false;
}

void TableMailbox::DropReceived()
{
    if (!m_receiving)
        return;
    (*m_receiving)->DropHeld();
    m_receiving.reset();
}

bool TableMailbox::MakeDurable()
{
    // Taking the cursor out means success leaves no receiving cursor behind; when there was none,
    // a fresh cursor still runs MakeDurable on the index.
    std::unique_ptr<Cursor> receiving = std::move(m_receiving);
    if (!receiving)
        receiving = std::make_unique<Cursor>(m_index);
    Cursor& cursor = *receiving;
    if (!cursor.Open(m_error))
        return false;
    if (cursor->MakeDurable())
        return true;
    // StoreError is preferred; when it is empty, the index's last error text is used.
    m_error = cursor->StoreError().isEmpty() ? cursor->LastError().text() : cursor->StoreError();
    // The cursor is kept only while it still holds messages, so a later MakeDurable can try them
    // again.
    if (cursor->HeldCount() > 0)
        m_receiving = std::move(receiving);
    return false;
}
