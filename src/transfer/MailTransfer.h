#pragma once

#include "platform/Export.h"
#include "settings/PopAccount.h"
#include "store/MailService.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class CInternetSession;
class DownloadLock;
class Mailbox;
class MessageRef;
class MyPop;
class PopDownload;
class QObject;
class QWidget;
class TransferOwner;
class UidLedger;

// The receive and send flows of the main window: send-and-receive, the full download of the
// waiting mail into the Inbox, the header inspection, and the sending of the Outbox. Every
// question and report goes through the Prompter; the sessions report their status to the
// owner's window, which also owns the progress windows.
//
// Mail is never lost: a downloaded message is deleted on the server only after the mail
// index has been flushed to disk, and the deletions take effect only with the QUIT that
// follows that flush; a session that cannot make the index durable ends without QUIT.
//
// Messages left on the server are fetched once: each stored message carries its unique ID
// in a trace line written with its record, the IDs of the stored messages are kept in a
// UidLedger per account, and only messages whose ID is not in it are downloaded (see
// PopDownload, the order of work that the header inspection shares). In delete mode a
// message whose ID is already in the ledger is deleted on the server without being stored
// again. A download killed at any moment therefore loses nothing and stores nothing twice
// when it runs again. A server without UIDL gets every waiting message each time, and so
// does a message whose ID the listing does not name uniquely (see ServerIds).
//
// One download per account and data directory runs at a time: a download holds the
// account's DownloadLock for its whole session, and one that finds it held stores nothing
// and says "Another program is downloading mail for this account."
class ORVEX_EXPORT MailTransfer
{
public:
    // mailbox: where the mail is received into and sent from.
    explicit MailTransfer(TransferOwner& owner, Mailbox& mailbox = MailService());

    // Stops the check timer; when the connection is available sends the Outbox (after its
    // own question), then asks whether to download the headers (header inspection on) or
    // all mail, and hangs up; refreshes the message list and re-arms the timer.
    void SendReceive();
    // Downloads every waiting message into the Inbox (deleting it on the server when the
    // settings say so) and reports the last failure once at the end; re-arms the timer.
    // Downloads nothing when another program holds the account's download lock.
    void CheckEmails();
    // Runs the header inspection dialog, then refreshes the list and re-arms the timer.
    void CheckEmailHeaders();
    // Asks before sending every message of the Outbox; refreshes the list afterwards.
    void SendAllMail();
    // Sends the messages of the given records (total: the sum of their sizes) through one
    // SMTP session (a new one only when the server limits the messages per session), under
    // the account's send lock (LockSending); a sent message moves to Sent Items, every attempted one is marked sent
    // and keeps the header the send produced. Only messages of the Outbox are sent, and
    // each result is written on the message that was sent, found again by its identity
    // after every wait. True when every message was sent.
    bool SendEmails(const QList<qint64>& recNos, qint64 total);
    // The one record recNo, or the message the mailbox stands on (Mailbox::Current).
    bool SendEmails(qint64 recNo);
    bool SendEmails();

    // The ledger of account, in the data directory.
    static UidLedger AccountLedger(const PopAccount& account);
    // The download lock of account, held; null when another program holds it or it cannot
    // be taken, which is then said in statusOwner's status line and in an error box.
    static std::unique_ptr<DownloadLock> LockAccount(QObject* statusOwner, const PopAccount& account);
    // The send lock of the account in the settings, held while one program sends its
    // Outbox; null when another program holds it or it cannot be taken, which is then said
    // in owner's status line and in an error box over it.
    static std::unique_ptr<DownloadLock> LockSending(QWidget* owner);
    // The line to put under a failure box: CR LF and the cause of the session's last
    // failure in plain words; empty when the cause is not known.
    static QString CauseLine(const CInternetSession& session);
    // Why session could not retrieve a message, for a failure box: that the message is too
    // large to download, in the session's words, or else "Email no longer available on
    // server" and the cause line.
    static QString RetrievalFailure(const CInternetSession& session);
    // What a failed QUIT after deletions means (without a full stop): POP3 removes the
    // messages that DELE marked only when the server confirms the QUIT that ends the session.
    static QString QuitFailedText();

private:
    struct Report
    {
        QString caption;
        QString text;
    };

    // Logs on to account's server, downloads into store and ends the session; the failure
    // to report, if any.
    Report RunDownload(const PopAccount& account, Mailbox& store);
    // Runs step, a wait on the server outside the download's own window, while a window of
    // its own showing text keeps the windows alive and offers Cancel; step's result.
    bool WaitOnServer(MyPop& pop, const QString& text, const std::function<bool()>& step);
    // The download on pop, a logged-on session: survey the mailbox, retrieve, store, delete
    // (when deleteOnServer). False when the mail index could not be made durable, so the
    // session must end without QUIT. deleted: set when the server accepted a deletion.
    bool DownloadAll(PopDownload& download, MyPop& pop, bool deleteOnServer, Report& report, bool& deleted);
    bool SendList(const QList<qint64>& recNos, qint64 total);
    // The messages of the records that lie in the Outbox, in the order given.
    QList<MessageRef> OutboxMessages(const QList<qint64>& recNos);

    TransferOwner& m_owner;
    Mailbox& m_mailbox;
};
