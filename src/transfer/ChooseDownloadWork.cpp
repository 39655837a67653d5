#include "transfer/ChooseDownloadWork.h"

#include "common/ProgressWindow.h"
#include "platform/mail/CMessage.h"
#include "transfer/DownloadLock.h"
#include "transfer/MailTransfer.h"
#include "transfer/PopDownload.h"
#include "transfer/PopSession.h"
#include "transfer/ServerIds.h"

#include <QSet>

#include <memory>
#include <optional>

namespace {

const QString kProcessing = QStringLiteral("Processing Selected Mail");
const QString kLogOnFailed = QStringLiteral("Failed to log on to a server - TRY AGAIN");
const QString kLoggingOn = QStringLiteral("Logging on to mail server...");
const QString kLoggingOff = QStringLiteral("Logging off from mail server...");
const QString kAborted = QStringLiteral("User aborted process part way through");
const QString kNotStoredLine = QStringLiteral("Email Download Failure - The message could not be stored\r\n");
const QString kDeleteFailedLine =
    QStringLiteral("Email Deletion Failure - Could not delete the message from the server\r\n");
const QString kOutOfStepLine =
    QStringLiteral("Email Download Failure - The server's answers did not match the commands: "
                   "nothing more was stored and nothing was deleted on the server\r\n");
const QString kGoneCauseLine = QStringLiteral("The server no longer lists the message.\r\n");

// The line under a failure line: the cause of the session's last failure, if known.
QString CauseLineOf(const CInternetSession& session)
{
    const QString cause = session.ErrorCause();
    return cause.isEmpty() ? QString() : cause + QStringLiteral("\r\n");
}

QString DownloadFailedLines(const CInternetSession& session)
{
    return QStringLiteral("Email Download Failure - ") + MailTransfer::RetrievalFailure(session) +
           QStringLiteral("\r\n");
}

// The line that says a QUIT after deletions was not confirmed, with its cause.
QString QuitFailedLine(const CInternetSession& session)
{
    return QStringLiteral("Email Deletion Failure - ") + MailTransfer::QuitFailedText() + QStringLiteral("\r\n") +
           CauseLineOf(session);
}

// Shows the progress window of a listing, which counts headers or IDs and lets the Cancel
// button work between two of them.
void ShowListingWindow(ProgressWindow& progress)
{
    progress.AVIResource(QStringLiteral("WebReceiveAVI"));
    progress.AppExec(true);
    progress.Show();
}

// Ends a listing session: nothing was changed on the server, so a failed QUIT loses nothing.
void EndListing(PopSession& session, ProgressWindow& progress)
{
    static_cast<void>(session.Quit());
    session.Pop().Progress(nullptr);
    progress.EndDialog();
}

} // namespace

ChooseDownloadWork::ChooseDownloadWork(QWidget* window, QObject* statusOwner, const PopAccount& account, Mailbox& store)
    : m_window(window)
    , m_statusOwner(statusOwner)
    , m_account(account)
    , m_store(store)
{
}

ChooseDownloadWork::Report ChooseDownloadWork::ListHeaders(
    const std::function<void(const CMessage& header, int number, qint64 size, const QString& id)>& add)
{
    ProgressWindow progress(m_window, QStringLiteral("Downloading Email Headers"), kLoggingOn);
    ShowListingWindow(progress);
    PopSession session(m_statusOwner, m_account);
    MyPop& pop = session.Pop();
    // The window counts headers; it keeps the windows alive and gives a Cancel while the
    // session waits for the server.
    pop.Progress(&progress, false);
    Report report;
    if (!session.LogOn()) {
        report = {QStringLiteral("Download Failure"), kLogOnFailed + MailTransfer::CauseLine(pop)};
        EndListing(session, progress);
        return report;
    }
    // The listing below says what the server holds; the status adds nothing to it.
    static_cast<void>(pop.GetStatus());
    progress.Message(QStringLiteral("Obtain initial list of headers..."));
    const QList<CPop::ListEntry> list = pop.GetList();
    const ServerIds ids = list.isEmpty() ? ServerIds() : ServerIds(pop.GetListIDs());
    const qsizetype n = list.size();
    progress.Count(n);
    CMessage parser;
    for (qsizetype i = 1; i <= n; ++i) {
        const CPop::ListEntry& entry = list.at(i - 1);
        progress.Message(QStringLiteral("Downloading %1 of %2").arg(i).arg(n));
        const QString header = pop.GetMailTop(entry.number, 1);
        if (!header.isEmpty()) {
            parser.SetMailHeader(header);
            parser.GetHeaderInfo();
            add(parser, int(i), entry.size, ids.IdOf(entry.number));
        }
        progress.StepIt(1);
        if (progress.Cancel()) {
            report = {QStringLiteral("Download In-Complete"), kAborted};
            break;
        }
    }
    // A cancel while the server was listing leaves no list: that is no empty mailbox.
    if (n == 0 && progress.Cancel())
        report = {QStringLiteral("Download In-Complete"), kAborted};
    else if (n == 0)
        report = {QStringLiteral("Download Complete"), QStringLiteral("There was no mail to collect")};
    EndListing(session, progress);
    return report;
}

QString ChooseDownloadWork::ListIds(Report& report)
{
    ProgressWindow progress(m_window, QStringLiteral("Downloading Email IDs"), kLoggingOn);
    ShowListingWindow(progress);
    PopSession session(m_statusOwner, m_account);
    MyPop& pop = session.Pop();
    pop.Progress(&progress, false);
    QString listing;
    if (!session.LogOn()) {
        report = {QStringLiteral("Download Failure"), kLogOnFailed + MailTransfer::CauseLine(pop)};
    } else {
        // The listing below says what the server holds; the status adds nothing to it.
        static_cast<void>(pop.GetStatus());
        progress.Message(QStringLiteral("Obtain initial list of IDs"));
        const QList<CPop::IdEntry> ids = pop.GetListIDs();
        progress.Count(ids.size());
        listing = QStringLiteral("Mail-No.  Mail-ID\r\n") + QString(29, QLatin1Char('-')) + QStringLiteral("\r\n");
        for (const CPop::IdEntry& entry : ids) {
            listing += QStringLiteral("%1").arg(entry.number, 4) + QString(6, QLatin1Char(' ')) + entry.id +
                       QStringLiteral("\r\n");
            progress.StepIt(1);
        }
        if (ids.isEmpty()) {
            report = {QStringLiteral("Download Complete"), QStringLiteral("There was no mail to review")};
            listing.clear();
        }
    }
    EndListing(session, progress);
    return listing;
}

ChooseDownloadWork::Outcome ChooseDownloadWork::Process(QList<Selected> selected, bool download, bool deleteAfter,
                                                        QString& errors, QString& skipped)
{
    // Held until the session has ended, its QUIT included.
    const std::unique_ptr<DownloadLock> lock = MailTransfer::LockAccount(m_statusOwner, m_account);
    if (!lock)
        return Outcome::Busy;
    // The processing takes no status reports: the session runs without owner.
    PopSession session(nullptr, m_account);
    MyPop& pop = session.Pop();
    std::optional<PopDownload> transfer;
    bool mayQuit = true;
    bool deleted = false;
    bool loggedOn = false;
    static_cast<void>(InWindow(session, kLoggingOn, [&](ProgressWindow& progress) {
        loggedOn = session.LogOn();
        if (!loggedOn) {
            errors = kLogOnFailed + MailTransfer::CauseLine(pop);
            return false;
        }
        if (download) {
            // The messages are found by the listing of their IDs, not by the counts of STAT.
            transfer.emplace(pop, m_store, MailTransfer::AccountLedger(m_account));
            static_cast<void>(transfer->CountWaiting());
            MapToCurrentNumbers(transfer->ListIds(), selected, &errors,
                                QStringLiteral("Email Download Failure - Email no longer available on server\r\n"));
            mayQuit = DownloadSelected(session, *transfer, selected, progress, deleteAfter, errors, skipped, deleted);
        } else {
            static_cast<void>(pop.GetStatus());
            MapToCurrentNumbers(ServerIds(pop.GetListIDs()), selected, &errors, kDeleteFailedLine);
            deleted = DeleteSelected(selected, progress, errors, false, pop,
                                     [&pop](int number) { return pop.DeleteMail(number); });
        }
        return true;
    }));
    if (!loggedOn)
        return Outcome::NotLoggedOn;
    // A QUIT the server does not confirm removes nothing on the server, and what was stored
    // stays stored.
    if (mayQuit &&
        !InWindow(session, kLoggingOff,
                  [&](ProgressWindow&) { return transfer ? transfer->Quit() : session.Quit(); }) &&
        deleted)
        errors += QuitFailedLine(pop);
    return Outcome::Processed;
}

bool ChooseDownloadWork::InWindow(PopSession& session, const QString& text,
                                  const std::function<bool(ProgressWindow&)>& step)
{
    ProgressWindow progress(m_window, kProcessing, text);
    progress.AVIResource(QStringLiteral("WebReceiveAVI"));
    progress.Show();
    session.Pop().Progress(&progress, false);
    const bool done = step(progress);
    session.Pop().Progress(nullptr);
    progress.EndDialog();
    return done;
}

bool ChooseDownloadWork::DownloadSelected(PopSession& session, PopDownload& transfer, const QList<Selected>& selected,
                                          ProgressWindow& progress, bool deleteAfter, QString& errors, QString& skipped,
                                          bool& deleted)
{
    MyPop& pop = session.Pop();
    qint64 total = 0;
    for (const Selected& message : selected)
        total += message.size;
    pop.Progress(&progress);
    progress.Count(total);
    // A ticked message is downloaded, also one downloaded before, unless a record of it is
    // still in the mail store.
    QSet<QString> storedBefore;
    for (const Selected& message : selected)
        if (!message.id.isEmpty() && transfer.IsStored(message.id))
            storedBefore.insert(message.id);
    const QSet<QString> stillStored = transfer.StillStored(storedBefore);
    QList<PopDownload::Wanted> wanted;
    for (const Selected& message : selected)
        wanted.append({message.number, message.size, message.id, !stillStored.contains(message.id)});

    // Only what is stored may be deleted on the server afterwards.
    QList<Selected> stored;
    qsizetype current = 0;
    quint64 position = 0;
    PopDownload::Watcher watcher;
    watcher.fetching = [&](qsizetype i, qsizetype n) {
        current = i - 1;
        progress.Message(QStringLiteral("Retrieving %1 of %2").arg(i).arg(n));
        position = progress.Position();
    };
    watcher.fetched = [&](PopDownload::Fetched result) {
        const Selected& message = selected.at(current);
        switch (result) {
        case PopDownload::Fetched::StoredBefore:
            progress.Position(qint64(position) + message.size);
            skipped += QStringLiteral("Already in the mail store, not downloaded again: ") + message.subject +
                       QStringLiteral("\r\n");
            stored.append(message);
            break;
        case PopDownload::Fetched::NotRetrieved:
            progress.Position(qint64(position) + message.size);
            errors += DownloadFailedLines(pop);
            break;
        case PopDownload::Fetched::NotStored: errors += kNotStoredLine; break;
        case PopDownload::Fetched::Stored: stored.append(message); break;
        }
    };
    watcher.stop = [&] {
        if (!progress.Cancel())
            return false;
        errors += QStringLiteral("User aborted Download\r\n");
        return true;
    };
    transfer.Run(wanted, false, watcher);
    pop.Progress(nullptr);
    progress.EndDialog();

    // Nothing is deleted on the server before what was downloaded is safely on disk.
    if (!transfer.Finish()) {
        errors += QStringLiteral("Email Download Failure - The downloaded mail could not be saved to disk\r\n");
        return false;
    }
    // What the session stored before its answers went out of step is not deleted either.
    if (pop.OutOfStep()) {
        errors += kOutOfStepLine;
        return true;
    }
    if (!deleteAfter)
        return true;
    if (pop.IsConnected()) {
        deleted =
            InWindow(session, QStringLiteral("Deleting messages on mail server..."), [&](ProgressWindow& deleting) {
                return DeleteSelected(stored, deleting, errors, true, pop,
                                      [&transfer](int number) { return transfer.Delete(number); });
            });
        return true;
    }
    // A cancel cut the connection in the middle of a retrieval: the stored messages are
    // deleted on a new one, found by their IDs.
    DeleteOnNewSession(stored, errors);
    return true;
}

void ChooseDownloadWork::DeleteOnNewSession(QList<Selected> stored, QString& errors)
{
    PopSession again(nullptr, m_account);
    MyPop& pop = again.Pop();
    std::optional<PopDownload> transfer;
    bool deleted = false;
    static_cast<void>(InWindow(again, kLoggingOn, [&](ProgressWindow& progress) {
        if (again.LogOn()) {
            // The messages are found by the listing of their IDs, not by the counts of STAT.
            transfer.emplace(pop, m_store, MailTransfer::AccountLedger(m_account));
            static_cast<void>(transfer->CountWaiting());
            MapToCurrentNumbers(transfer->ListIds(), stored, nullptr, QString());
        }
        deleted = DeleteSelected(stored, progress, errors, true, pop,
                                 [&transfer](int number) { return transfer && transfer->Delete(number); });
        return deleted;
    }));
    if (transfer && !InWindow(again, kLoggingOff, [&](ProgressWindow&) { return transfer->Quit(); }) && deleted)
        errors += QuitFailedLine(pop);
}

bool ChooseDownloadWork::DeleteSelected(const QList<Selected>& selected, ProgressWindow& progress, QString& errors,
                                        bool countDown, const CInternetSession& session,
                                        const std::function<bool(int)>& remove)
{
    bool deleted = false;
    const qsizetype k = selected.size();
    progress.Count(k);
    for (qsizetype j = k; j >= 1; --j) {
        const qsizetype shown = countDown ? j : k + 1 - j;
        progress.Message(QStringLiteral("Deleting %1 of %2").arg(shown).arg(k));
        if (remove(selected.at(j - 1).number))
            deleted = true;
        else
            errors += kDeleteFailedLine + CauseLineOf(session);
        progress.StepIt(1);
    }
    return deleted;
}

void ChooseDownloadWork::MapToCurrentNumbers(const ServerIds& ids, QList<Selected>& selected, QString* errors,
                                             const QString& failureLine)
{
    // A message listed without a unique ID keeps its listed number.
    QList<Selected> current;
    for (Selected message : selected) {
        if (!message.id.isEmpty()) {
            message.number = ids.NumberOf(message.id);
            if (message.number == 0) {
                if (errors)
                    *errors += failureLine + kGoneCauseLine;
                continue;
            }
        }
        current.append(message);
    }
    selected = current;
}
