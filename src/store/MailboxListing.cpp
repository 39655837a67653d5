#include "store/MailboxListing.h"

#include "store/EmailStore.h"

MailboxListing::MailboxListing()
    : m_rows(std::make_unique<EmailStore>())
{
    if (m_rows->Used())
        m_reader = std::make_unique<DbServer>(m_rows->File(), true, true);
    // Fails only for a table that did not open with its order, which its error handler
    // has reported; such a table lists nothing.
    m_ordered = m_rows->SetOrder(EmailStore::OrderBoxDate);
    Show(MailboxCode::Root);
}

MailboxListing::~MailboxListing() = default;

DbServer* MailboxListing::Cursor() const
{
    return m_rows.get();
}

void MailboxListing::Show(const QString& box)
{
    m_rows->ClearOrderScope();
    static_cast<void>(m_ordered && m_rows->OrderTopScope(box) && m_rows->OrderBottomScope(box));
}

QVariant MailboxListing::Field(qint64 recNo, const QString& field) const
{
    if (!m_reader || recNo <= 0)
        return {};
    if (m_readerRecNo != recNo) {
        if (!m_reader->GoTo(recNo))
            return {};
        m_readerRecNo = recNo;
    }
    return m_reader->FieldGet(field);
}
