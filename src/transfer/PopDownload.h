#pragma once

#include "platform/Export.h"
#include "transfer/InboxDelivery.h"
#include "transfer/ServerIds.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>

class CPop;
class Mailbox;
class UidLedger;

// The order of work of a download from a logged-on POP3 session into the Inbox, one for
// both download paths (the full download and the header inspection):
//
// 1. ListIds: the server's unique IDs; what the ledger knows of them decides what is new.
// 2. Fetch per message: retrieved, then stored with its trace line in the same commit as its
//    record (InboxDelivery); a message stored before is not stored again.
// 3. CheckpointIfDue about once a second, and Finish at the end: the store is flushed to
//    disk, then the ledger saved.
// 4. Delete: DELE only for a message that is stored (now or before). DELE only marks it;
//    the QUIT that ends the session removes it, and the caller may send QUIT only when
//    Finish said that everything stored is on disk.
//
// Use it only while holding the account's DownloadLock (see InboxDelivery).
class ORVEX_EXPORT PopDownload
{
public:
    enum class Fetched { Stored, StoredBefore, NotRetrieved, NotStored };

    // pop: logged on; store: the mailbox the messages go into; ledger: the account's.
    PopDownload(CPop& pop, Mailbox& store, UidLedger ledger);

    // UIDL. The ledger forgets the IDs the server no longer lists; when some IDs are not
    // unique, the session's status report says so once. The ledger notes that the server
    // lists IDs.
    ServerIds ListIds();
    // True when ListIds found UIDL refused by a server that listed IDs before: then the
    // messages kept on it cannot be told from those stored before.
    bool IdsWithdrawn() const { return m_idsWithdrawn; }
    bool IsStored(const QString& id) const { return m_inbox.IsStored(id); }
    // Retrieves and stores message number, whose unique ID is id (empty: none).
    Fetched Fetch(int number, const QString& id);
    // The same, also when the ledger names id: for a message of which no record is left in
    // the mail store (see StillStored).
    Fetched FetchAgain(int number, const QString& id);
    // The IDs among ids of which a record is still in the mail store.
    QSet<QString> StillStored(const QSet<QString>& ids) { return m_inbox.StillStored(ids); }
    // DELE number; false when the server refused it or the message is not stored.
    [[nodiscard]] bool Delete(int number);
    // Makes what was stored durable when about a second has passed since the last time;
    // true when it did.
    bool CheckpointIfDue();
    // Makes what was stored durable. False when the store could not be flushed: then the
    // session must end without QUIT.
    [[nodiscard]] bool Finish();

private:
    Fetched Retrieve(int number, const QString& id);

    CPop& m_pop;
    InboxDelivery m_inbox;
    QSet<int> m_stored; // message numbers of this session that are stored
    bool m_idsWithdrawn = false;
    QElapsedTimer m_sinceCheckpoint;
};
