#include "transfer/InboxDelivery.h"

#include "store/Mailbox.h"
#include "transfer/TraceScan.h"

InboxDelivery::InboxDelivery(Mailbox& store, UidLedger ledger)
    : m_store(store)
    , m_ledger(std::move(ledger))
    , m_trace(m_ledger.Folder(), m_ledger.Account())
{
    // An unreadable ledger starts empty and uncovered: the catch-up then reads every record.
    if (!m_ledger.Load())
        m_ledger.SetCovered({});
    TraceScan::CatchUp(m_ledger, m_records, m_trace);
}

InboxDelivery::~InboxDelivery()
{
    // Nothing was deleted on the server for what is dropped: the next download stores it.
    if (m_holding && !m_store.MakeDurable())
        m_store.DropReceived();
}

bool InboxDelivery::Store(CEmail& message, const QString& id)
{
    m_trace.Stamp(message, id);
    if (!m_store.Receive(message))
        return false;
    m_ledger.Add(id);
    m_holding = true;
    return true;
}

QSet<QString> InboxDelivery::StillStored(QSet<QString> ids)
{
    QSet<QString> found;
    for (qint64 recNo = m_records.LastRec(); recNo >= 1 && !ids.isEmpty(); --recNo) {
        const std::optional<QString> header = m_records.Header(recNo, true);
        if (!header)
            continue;
        const QString id = m_trace.IdIn(*header);
        if (ids.remove(id))
            found.insert(id);
    }
    return found;
}

bool InboxDelivery::Checkpoint()
{
    if (!m_store.MakeDurable())
        return false;
    m_holding = false;
    m_ledger.SetCovered(TraceScan::CoverageOf(m_records));
    // A ledger that cannot be saved now is caught up from the trace lines at the next start.
    if (m_ledger.IsDirty())
        static_cast<void>(m_ledger.Save());
    return true;
}
