#pragma once

#include "platform/Export.h"
#include "store/IndexRecords.h"
#include "transfer/UidLedger.h"
#include "transfer/UidTrace.h"

#include <QSet>
#include <QString>

class CEmail;
class Mailbox;

// The Inbox end of a download, shared by the full download and the header inspection: it
// knows which server messages the mail index holds already, stores each new one with its
// trace line (UidTrace) in its record, and at each checkpoint commits what it stored in one
// go and makes it durable.
//
// At its start the ledger is read and caught up with the mail index (TraceScan), so the
// messages that a session stored before it was killed count as stored although the ledger
// on disk does not name them yet. Use it only while holding the account's DownloadLock:
// the catch-up relies on nobody else storing the account's mail in the meantime.
class ORVEX_EXPORT InboxDelivery
{
public:
    // store: the mailbox the messages go into.
    InboxDelivery(Mailbox& store, UidLedger ledger);
    // Commits what was stored since the last checkpoint (the ledger is caught up from the
    // trace lines at the next start); what cannot be committed is dropped, so that nothing
    // stored now reaches the mail index behind the ledger's back later.
    ~InboxDelivery();
    InboxDelivery(const InboxDelivery&) = delete;
    InboxDelivery& operator=(const InboxDelivery&) = delete;

    bool IsStored(const QString& id) const { return m_ledger.Contains(id); }
    // Forgets the IDs of the messages that are no longer on the server (present: the IDs
    // the server lists).
    void KeepOnly(const QSet<QString>& present) { m_ledger.KeepOnly(present); }
    // Whether the account's server has listed unique IDs (see UidLedger).
    bool ServerListedIds() const { return m_ledger.ServerListedIds(); }
    void NoteServerListsIds() { m_ledger.NoteServerListsIds(); }
    // Stamps message with the trace line of id (none when id is empty) and adds it to the
    // Inbox of the store, held back for the next Checkpoint (Mailbox::Receive). False when
    // the message could not be stored (the store's LastError() says why).
    [[nodiscard]] bool Store(CEmail& message, const QString& id);
    // Commits what was stored since the last time, forces the attachment files and the mail
    // index to disk, then saves the ledger that names what it holds. False when they could
    // not be flushed: then nothing may be deleted on the server.
    [[nodiscard]] bool Checkpoint();
    // The IDs among ids that the trace line of a record not marked deleted names: the
    // messages of which a record is still in the mail store, in any mailbox. Reads the
    // records from the last back and stops once every ID is found.
    QSet<QString> StillStored(QSet<QString> ids);

private:
    Mailbox& m_store;
    UidLedger m_ledger;
    UidTrace m_trace;
    IndexRecords m_records; // reads the trace lines without moving the store
    bool m_holding = false; // a message was stored since the last checkpoint
};
