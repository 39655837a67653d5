#include "transfer/PopDownload.h"

#include "platform/mail/CPop.h"
#include "platform/mail/MailError.h"

namespace {

// How often a running download makes what it stored durable.
constexpr qint64 kCheckpointMs = 1000;

} // namespace

PopDownload::PopDownload(CPop& pop, Mailbox& store, UidLedger ledger)
    : m_pop(pop)
    , m_inbox(store, std::move(ledger))
{
    m_sinceCheckpoint.start();
}

int PopDownload::CountWaiting()
{
    // A failed STAT leaves the count at 0.
    static_cast<void>(m_pop.GetStatus());
    return m_pop.MailCount();
}

QList<CPop::ListEntry> PopDownload::ListSizes()
{
    return m_pop.GetList();
}

ServerIds PopDownload::ListIds()
{
    const ServerIds ids(m_pop.GetListIDs());
    if (ids.IsEmpty()) {
        m_idsWithdrawn = m_pop.ErrorKind() == MailErrorKind::Refused && m_inbox.ServerListedIds();
        return ids;
    }
    m_inbox.NoteServerListsIds();
    m_inbox.KeepOnly(ids.Listed());
    for (const QString& id : ids.Listed())
        if (const int number = ids.NumberOf(id); number > 0 && IsStored(id))
            m_stored.insert(number);
    if (ids.NotUnique() > 0)
        m_pop.InternetStatus(MailStatus::PopNotice,
                             QStringLiteral("The IDs of %1 messages on the server are not unique: they are downloaded "
                                            "each time and never deleted by their ID.")
                                 .arg(ids.NotUnique()));
    return ids;
}

PopDownload::Fetched PopDownload::Fetch(int number, const QString& id)
{
    if (!id.isEmpty() && IsStored(id)) {
        m_stored.insert(number);
        return Fetched::StoredBefore;
    }
    return Retrieve(number, id);
}

PopDownload::Fetched PopDownload::FetchAgain(int number, const QString& id)
{
    return Retrieve(number, id);
}

PopDownload::Fetched PopDownload::Retrieve(int number, const QString& id)
{
    if (!m_pop.GetMail(number))
        return Fetched::NotRetrieved;
    m_durable = false;
    if (!m_inbox.Store(*m_pop.Email(), id))
        return Fetched::NotStored;
    m_stored.insert(number);
    return Fetched::Stored;
}

void PopDownload::Run(const QList<Wanted>& wanted, bool deleteEach, const Watcher& watcher)
{
    QList<CPop::ListEntry> plan;
    for (const Wanted& message : wanted)
        if (message.again || message.id.isEmpty() || !IsStored(message.id))
            plan.append({message.number, message.size});
    m_pop.PlanRetrieval(plan);
    const qsizetype n = wanted.size();
    for (qsizetype i = 1; i <= n; ++i) {
        const Wanted& message = wanted.at(i - 1);
        if (watcher.fetching)
            watcher.fetching(i, n);
        const Fetched result =
            message.again ? FetchAgain(message.number, message.id) : Fetch(message.number, message.id);
        // The deletions sent before come first: when the connection was lost, theirs is the
        // failure that ended the session, as it was for a DELE that waited for its answer.
        reportDeletions(watcher, false);
        if (watcher.fetched)
            watcher.fetched(result);
        const bool stored = result == Fetched::Stored || result == Fetched::StoredBefore;
        if (deleteEach && stored && m_pop.IsConnected())
            sendDelete(message.number, watcher);
        // Stopped, the loop does not wait for the answers still to come: QUIT reads them.
        if (watcher.stop && watcher.stop())
            return;
        if (CheckpointIfDue() && watcher.checkpointed)
            watcher.checkpointed();
    }
    reportDeletions(watcher, true);
}

// A server that pipelines gets the DELE without the loop waiting for its answer.
void PopDownload::sendDelete(int number, const Watcher& watcher)
{
    if (!m_pop.ServerPipelines()) {
        const bool accepted = Delete(number);
        if (watcher.deleted)
            watcher.deleted(accepted);
        return;
    }
    if (!(m_stored.contains(number) && m_pop.SendDelete(number)) && watcher.deleted)
        watcher.deleted(false);
}

// The answers to the DELE commands that have come, or all of them.
void PopDownload::reportDeletions(const Watcher& watcher, bool all)
{
    while (const std::optional<CPop::Deletion> deletion = m_pop.TakeDeletion(all))
        if (watcher.deleted)
            watcher.deleted(deletion->accepted);
}

bool PopDownload::Delete(int number)
{
    return m_stored.contains(number) && m_pop.DeleteMail(number);
}

bool PopDownload::CheckpointIfDue()
{
    if (m_sinceCheckpoint.elapsed() < kCheckpointMs)
        return false;
    // A flush that fails here is tried again by Finish, whose result counts.
    static_cast<void>(Finish());
    return true;
}

bool PopDownload::Finish()
{
    m_sinceCheckpoint.restart();
    m_durable = m_inbox.Checkpoint();
    return m_durable;
}

bool PopDownload::Quit()
{
    if (!m_durable) {
        m_pop.Close();
        return false;
    }
    return m_pop.Disconnect();
}
