#pragma once

#include "platform/Export.h"
#include "platform/mail/CPop.h"
#include "transfer/InboxDelivery.h"
#include "transfer/ServerIds.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class Mailbox;
class UidLedger;

// The download from a logged-on POP3 session into the Inbox: the only code that drives
// the session while mail is downloaded, for both download paths (the full download and the
// header inspection):
//
// 1. CountWaiting, ListIds, ListSizes: what the server holds; what the ledger knows of the
//    IDs decides what is new.
// 2. Run, the one download loop: the retrieval is planned, then per message Fetch:
//    retrieved, then stored with its trace line in the same commit as its record
//    (InboxDelivery); a message stored before is not stored again. CheckpointIfDue about
//    once a second.
// 3. Finish at the end: the store is flushed to disk, then the ledger saved.
// 4. Delete: DELE only for a message that is stored (now or before). DELE only marks it;
//    the QUIT that ends the session removes it, and Quit sends QUIT only when Finish said
//    that everything stored is on disk. A server that pipelines gets the DELE of Run without
//    the loop waiting for its answer; the answers reach the watcher as they come, and all of
//    them before Run returns unless the watcher stopped it.
//
// Use it only while holding the account's DownloadLock (see InboxDelivery).
class ORVEX_EXPORT PopDownload
{
public:
    enum class Fetched { Stored, StoredBefore, NotRetrieved, NotStored };

    // A message to download: its number in this session, its size, its unique ID (empty:
    // none). again: fetched also when the ledger names the ID, for a message of which no
    // record is left in the mail store (see StillStored).
    struct Wanted
    {
        int number = 0;
        qint64 size = 0;
        QString id;
        bool again = false;
    };

    // What Run tells the flow that runs it, message by message, and asks of it; a part left
    // empty is not called (and stop then never stops).
    struct Watcher
    {
        // Message i (from 1) of n is next.
        std::function<void(qsizetype i, qsizetype n)> fetching;
        // What became of it.
        std::function<void(Fetched result)> fetched;
        // Its deletion on the server (deleteEach) was sent; accepted: the server took it.
        std::function<void(bool accepted)> deleted;
        // Asked after each message: true ends the loop.
        std::function<bool()> stop;
        // A checkpoint made what was stored so far durable.
        std::function<void()> checkpointed;
    };

    // pop: logged on; store: the mailbox the messages go into; ledger: the account's.
    PopDownload(CPop& pop, Mailbox& store, UidLedger ledger);

    // STAT: the number of messages waiting, 0 when the server did not say.
    int CountWaiting();
    // LIST: the number and size of every waiting message.
    QList<CPop::ListEntry> ListSizes();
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
    // The download loop: plans the retrieval of wanted, then fetches each in order (Fetch,
    // or FetchAgain for one wanted again), deletes it on the server when deleteEach, the
    // message is stored and the connection stands, and checkpoints when due, until watcher
    // says to stop.
    void Run(const QList<Wanted>& wanted, bool deleteEach, const Watcher& watcher);
    // DELE number; false when the server refused it or the message is not stored.
    [[nodiscard]] bool Delete(int number);
    // Makes what was stored durable when about a second has passed since the last time;
    // true when it did.
    bool CheckpointIfDue();
    // Makes what was stored durable. False when the store could not be flushed: then the
    // session must end without QUIT.
    [[nodiscard]] bool Finish();
    // QUIT, which makes the server remove what DELE marked: sent only when Finish made
    // everything stored durable, else the connection is dropped without it. False when
    // QUIT was not sent or the server did not confirm it.
    [[nodiscard]] bool Quit();

private:
    Fetched Retrieve(int number, const QString& id);
    void sendDelete(int number, const Watcher& watcher);
    void reportDeletions(const Watcher& watcher, bool all);

    CPop& m_pop;
    InboxDelivery m_inbox;
    QSet<int> m_stored; // message numbers of this session that are stored
    bool m_idsWithdrawn = false;
    bool m_durable = true; // nothing was stored since the last successful Finish
    QElapsedTimer m_sinceCheckpoint;
};
