#pragma once

#include "platform/Export.h"
#include "settings/PopAccount.h"

#include <QList>
#include <QString>

#include <functional>

class CInternetSession;
class CMessage;
class Mailbox;
class PopDownload;
class PopSession;
class ProgressWindow;
class QObject;
class QWidget;
class ServerIds;

// The server work of ChooseDownloadDialog, the dialog that shows the waiting headers and
// takes the ticks: the listing of the headers waiting on the POP3 server, the listing of
// their unique IDs, and the processing of the ticked messages (download into the Inbox,
// optionally deleting them on the server afterwards, or deletion unread).
//
// Every server action opens its own session, in a progress window of its own over window
// for each wait on the server (log-on and work, deletions, QUIT), so that the windows stay
// alive and Cancel ends the wait. Each listed message keeps its unique ID; the processing
// maps every ticked message to its current number by that ID, so a mailbox that changed in
// between never makes it act on other messages (one whose message is gone is skipped with a
// line in the error text). Without UIDL the listed numbers are used.
//
// The download runs on the loop the full download uses too (PopDownload): only messages
// that were retrieved and stored are deleted after it, and only after they were flushed to
// disk (and noted in the account's UidLedger); when a cancel has cut the connection, the
// deletions run on a new one. A ticked message that an earlier session stored already is
// not stored again, only deleted when so asked. The processing holds the account's
// DownloadLock for its whole session.
class ORVEX_EXPORT ChooseDownloadWork
{
public:
    // A ticked message as the listing gave it.
    struct Selected
    {
        int number = 0;
        qint64 size = 0;
        QString id;
        QString subject;
    };
    // What the user is told after a listing; empty caption: nothing.
    struct Report
    {
        QString caption;
        QString text;
    };
    enum class Outcome { Busy, NotLoggedOn, Processed };

    // window: the parent of the progress windows; statusOwner: takes the status reports of
    // the listings and the lock (the main window); store: the mail index the messages go into.
    ChooseDownloadWork(QWidget* window, QObject* statusOwner, const PopAccount& account, Mailbox& store);

    // Lists the header of every waiting message through add (its POP3 number in the
    // listing, its size in bytes, its unique ID or empty); a header the server sends empty
    // is left out. Cancel keeps what was listed.
    Report
    ListHeaders(const std::function<void(const CMessage& header, int number, qint64 size, const QString& id)>& add);
    // The server's unique IDs as a listing ("Mail-No.  Mail-ID" and a line per message);
    // empty with report set when there is none or the log-on failed.
    QString ListIds(Report& report);
    // Downloads (deleteAfter: then deletes on the server what was stored) or deletes the
    // selected messages. errors gets a line per failure, skipped one per message not
    // downloaded because it is still stored. Busy: another program downloads for the
    // account (said in the status line and a box), nothing was done.
    Outcome Process(QList<Selected> selected, bool download, bool deleteAfter, QString& errors, QString& skipped);

private:
    // Runs step, a wait on session's server, while a progress window of its own over the
    // window, showing text, keeps the windows alive and offers Cancel; step's result.
    bool InWindow(PopSession& session, const QString& text, const std::function<bool(ProgressWindow&)>& step);
    // Download mode on a logged-on session; false when the session must end without QUIT.
    // deleted: set when the server accepted a deletion.
    bool DownloadSelected(PopSession& session, PopDownload& transfer, const QList<Selected>& selected,
                          ProgressWindow& progress, bool deleteAfter, QString& errors, QString& skipped, bool& deleted);
    // Deletes stored on a new session, found by their IDs; errors gets a line per failure.
    void DeleteOnNewSession(QList<Selected> stored, QString& errors);
    // Deletes the selected messages from the last to the first through remove, a deletion
    // on session; true when remove succeeded for one of them at least.
    static bool DeleteSelected(const QList<Selected>& selected, ProgressWindow& progress, QString& errors,
                               bool countDown, const CInternetSession& session, const std::function<bool(int)>& remove);
    // Maps selected to the numbers that ids (the listing of the logged-on session) gives
    // their IDs; those whose message is gone are removed (with failureLine added to errors
    // for each when not null).
    static void MapToCurrentNumbers(const ServerIds& ids, QList<Selected>& selected, QString* errors,
                                    const QString& failureLine);

    QWidget* m_window;
    QObject* m_statusOwner;
    PopAccount m_account;
    Mailbox& m_store;
};
