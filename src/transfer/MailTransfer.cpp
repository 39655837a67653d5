#include "transfer/MailTransfer.h"

#include "common/ProgressPace.h"
#include "common/ProgressWindow.h"
#include "platform/gui/Prompter.h"
#include "platform/mail/MailError.h"
#include "platform/runtime/RunTime.h"
#include "settings/CertificateQuestion.h"
#include "settings/ServerSettings.h"
#include "settings/UserInfo.h"
#include "store/DialUpConnection.h"
#include "store/EmailStore.h"
#include "store/Mailbox.h"
#include "transfer/AccountKey.h"
#include "transfer/AccountToken.h"
#include "transfer/ChooseDownloadDialog.h"
#include "transfer/DownloadLock.h"
#include "transfer/MyPop.h"
#include "transfer/MySmtp.h"
#include "transfer/PopDownload.h"
#include "transfer/PopSession.h"
#include "transfer/SessionOwner.h"
#include "transfer/TransferOwner.h"
#include "transfer/UidLedger.h"

namespace {

// What the server holds, seen through the ledger.
struct Survey
{
    QList<PopDownload::Wanted> fetch; // to download, in server order
    QList<int> storedBefore;          // already stored by an earlier download
    qint64 bytes = 0;                 // size of what is to be downloaded
    bool byId = false;                // the server lists message IDs
};

// Goes through the messages that LIST names; the count that STAT announces only says
// whether there is anything at all, and sizes nothing.
Survey SurveyMailbox(PopDownload& download)
{
    Survey survey;
    if (download.CountWaiting() == 0) {
        survey.byId = true;
        return survey;
    }
    const ServerIds ids = download.ListIds();
    const QList<CPop::ListEntry> list = download.ListSizes();
    survey.byId = !ids.IsEmpty();
    for (const CPop::ListEntry& entry : list) {
        const QString id = ids.IdOf(entry.number);
        if (!id.isEmpty() && download.IsStored(id)) {
            survey.storedBefore.append(entry.number);
        } else {
            survey.fetch.append({entry.number, entry.size, id, false});
            survey.bytes += entry.size;
        }
    }
    return survey;
}

QString Plural(qsizetype n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}

bool AskYesNo(const QString& caption, const QString& text)
{
    return Prompter::instance().messageBox(nullptr, caption, text, Prompter::Icon::Information,
                                           Prompter::Buttons::YesNo) == Prompter::Answer::Yes;
}

} // namespace

QString MailTransfer::RetrievalFailure(const CInternetSession& session)
{
    // The message is there, but beyond what the session takes: the session's words say so.
    if (session.ErrorKind() == MailErrorKind::TooLarge)
        return session.ErrorText();
    return QStringLiteral("Email no longer available on server") + CauseLine(session);
}

QString MailTransfer::QuitFailedText()
{
    return QStringLiteral("The server did not confirm the end of the session: no message was deleted from the server");
}

QString MailTransfer::CauseLine(const CInternetSession& session)
{
    const QString cause = session.ErrorCause();
    return cause.isEmpty() ? QString() : QStringLiteral("\r\n") + cause;
}

// The waits on the server outside the download's own window (log-on, listing, QUIT) keep
// the windows alive and can be cancelled in a progress window of their own.
bool MailTransfer::WaitOnServer(MyPop& pop, const QString& text, const std::function<bool()>& step)
{
    ProgressWindow progress(m_owner.OwnerWindow(), QStringLiteral("Connecting"), text);
    progress.AVIResource(QStringLiteral("WebReceiveAVI"));
    progress.Show();
    pop.Progress(&progress, false);
    const bool done = step();
    pop.Progress(nullptr);
    progress.EndDialog();
    return done;
}

MailTransfer::MailTransfer(TransferOwner& owner, Mailbox& mailbox)
    : m_owner(owner)
    , m_mailbox(mailbox)
{
}

UidLedger MailTransfer::AccountLedger(const PopAccount& account)
{
    return UidLedger(WorkDir(), AccountKey(account.server, account.user));
}

std::unique_ptr<DownloadLock> MailTransfer::LockAccount(QObject* statusOwner, const PopAccount& account)
{
    auto lock = std::make_unique<DownloadLock>(WorkDir(), AccountKey(account.server, account.user));
    const DownloadLock::State state = lock->TryLock();
    if (state == DownloadLock::State::Held)
        return lock;
    const QString text = state == DownloadLock::State::Busy
                             ? QStringLiteral("Another program is downloading mail for this account.")
                             : lock->Problem();
    SessionOwner(statusOwner).forward(MailStatus::PopFailure, text);
    Prompter::instance().errorBox(nullptr, QStringLiteral("Email Download Failure"), text);
    return nullptr;
}

void MailTransfer::SendReceive()
{
    m_owner.KillTheTimer();
    if (!DialUpConnection || DialUpConnection->VerifyConnection()) {
        SendAllMail();
        if (UserInfo.flag(SlotInspectHeaders)) {
            if (AskYesNo(QStringLiteral("Download all available headers"),
                         QStringLiteral("Confirm Header Only Download")))
                CheckEmailHeaders();
        } else if (AskYesNo(QStringLiteral("Download all available mail in full"),
                            QStringLiteral("Confirm Mail Download"))) {
            CheckEmails();
        }
        if (DialUpConnection)
            DialUpConnection->HangUp();
    }
    m_owner.FillListView();
    m_owner.SetMyTimer();
}

void MailTransfer::CheckEmailHeaders()
{
    m_owner.KillTheTimer();
    {
        ChooseDownloadDialog dialog(m_owner.OwnerWindow(), PopAccountFromSettings(), m_mailbox);
        dialog.Show();
    }
    m_owner.FillListView();
    m_owner.SetMyTimer();
}

void MailTransfer::CheckEmails()
{
    Report report;
    const PopAccount account = PopAccountFromSettings();
    // Held until the session has ended, its QUIT included.
    if (const std::unique_ptr<DownloadLock> lock = LockAccount(m_owner.OwnerWindow(), account))
        report = RunDownload(account, m_mailbox);
    if (!report.caption.isEmpty())
        Prompter::instance().messageBox(nullptr, report.caption, report.text, Prompter::Icon::None,
                                        Prompter::Buttons::Ok);
    m_owner.SetMyTimer();
}

MailTransfer::Report MailTransfer::RunDownload(const PopAccount& account, Mailbox& store)
{
    Report report;
    PopSession session(m_owner.OwnerWindow(), account);
    MyPop& pop = session.Pop();
    if (!WaitOnServer(pop, QStringLiteral("Logging on to mail server..."), [&session] { return session.LogOn(); })) {
        report = {QStringLiteral("Email Download Failure"),
                  QStringLiteral("Failed to log on to a server - TRY AGAIN LATER") + CauseLine(pop)};
        return report;
    }
    PopDownload download(pop, store, AccountLedger(account));
    bool deleted = false;
    const bool mayQuit = DownloadAll(download, pop, account.deleteOnServer, report, deleted);
    // QUIT applies the deletions; without a durable index the session ends without it. A
    // QUIT the server does not confirm removes nothing on the server, and what was stored
    // stays stored. A session that ended early (lost, or out of step) sends no QUIT: its
    // report stands.
    if (mayQuit && pop.IsConnected() &&
        !WaitOnServer(pop, QStringLiteral("Logging off from mail server..."),
                      [&download] { return download.Quit(); }) &&
        deleted)
        report = {QStringLiteral("Email Deletion Failure"), QuitFailedText() + QLatin1Char('.') + CauseLine(pop)};
    return report;
}

bool MailTransfer::DownloadAll(PopDownload& download, MyPop& pop, bool deleteOnServer, Report& report, bool& deleted)
{
    Survey survey;
    static_cast<void>(WaitOnServer(pop, QStringLiteral("Listing messages on mail server..."), [&] {
        survey = SurveyMailbox(download);
        return true;
    }));
    if (pop.ErrorKind() == MailErrorKind::Aborted) {
        report = {QStringLiteral("Email Download Failure"),
                  QStringLiteral("Failed to list the messages on the server.") + CauseLine(pop)};
        return download.Finish();
    }
    if (download.IdsWithdrawn() && !deleteOnServer) {
        // Without IDs the messages kept on the server cannot be told from those stored before.
        report = {QStringLiteral("Email Download Failure"),
                  QStringLiteral("The server no longer lists message IDs, as it did before: the messages kept on it "
                                 "cannot be told from those already downloaded, so none was downloaded.")};
        return download.Finish();
    }
    // A whole sentence: sent as a notice, which the status line shows uncut.
    if (!survey.byId)
        SessionOwner(m_owner.OwnerWindow())
            .forward(MailStatus::PopNotice,
                     QStringLiteral("The server lists no message IDs: every waiting message is downloaded"));
    const qsizetype n = survey.fetch.size();

    ProgressWindow progress(m_owner.OwnerWindow(), QStringLiteral("Download %1 EMail%2").arg(n).arg(Plural(n)),
                            QString(), survey.bytes);
    progress.AVIResource(QStringLiteral("WebReceiveAVI"));
    progress.Show();
    pop.Progress(&progress);

    // Once the connection is gone, the failure that ended it is the one reported: the
    // answers read before it are still stored, and what they would delete is deleted by
    // the next download.
    bool sessionEnded = false;
    const auto failed = [&](const Report& failure) {
        if (sessionEnded)
            return;
        report = pop.OutOfStep() ? Report{QStringLiteral("Email Download Failure"),
                                          QStringLiteral("The download stopped.") + CauseLine(pop)}
                                 : failure;
        sessionEnded = !pop.IsConnected();
    };
    PopDownload::Watcher watcher;
    watcher.deleted = [&](bool accepted) {
        if (accepted)
            deleted = true;
        else
            failed({QStringLiteral("Email Deletion Failure"),
                    QStringLiteral("Could not delete the message from the server.") + CauseLine(pop)});
    };
    if (deleteOnServer)
        for (const int number : survey.storedBefore)
            if (pop.IsConnected())
                watcher.deleted(download.Delete(number));
    ProgressPace pace;
    qsizetype current = 0;
    watcher.fetching = [&](qsizetype i, qsizetype count) {
        current = i;
        if (pace.Due())
            progress.Message(QStringLiteral("Downloading %1 of %2").arg(i).arg(count));
    };
    watcher.fetched = [&](PopDownload::Fetched result) {
        if (result == PopDownload::Fetched::NotRetrieved)
            failed({QStringLiteral("Email Download Failure"), RetrievalFailure(pop)});
        else if (result == PopDownload::Fetched::NotStored)
            report = {QStringLiteral("Email Download Failure"), QStringLiteral("The message could not be stored.")};
    };
    watcher.stop = [&] {
        if (!progress.Cancel())
            return false;
        report = {QStringLiteral("Email Download Interrupted"),
                  QStringLiteral("Only retrieved %1 emails.").arg(current)};
        return true;
    };
    watcher.checkpointed = [this] { m_owner.FillListView(); };
    download.Run(survey.fetch, deleteOnServer, watcher);
    progress.EndDialog();
    pop.Progress(nullptr);
    const bool durable = download.Finish();
    m_owner.FillListView();
    if (!durable)
        report = {QStringLiteral("Email Download Failure"),
                  QStringLiteral("The downloaded mail could not be saved to disk; nothing was deleted on the server.")};
    return durable;
}

void MailTransfer::SendAllMail()
{
    QList<qint64> recNos;
    qint64 total = 0;
    for (MessageRef message : m_mailbox.List(MailboxCode::Outbox)) {
        recNos.append(message.RecNo());
        if (const std::optional<MessageFacts> facts = m_mailbox.Facts(message))
            total += facts->size;
    }
    if (recNos.isEmpty())
        return;
    if (AskYesNo(QStringLiteral("Send all %1 unsent messages now...").arg(recNos.size()),
                 QStringLiteral("Confirm Transmission"))) {
        SendEmails(recNos, total);
        m_owner.FillListView();
    }
}

bool MailTransfer::SendEmails(const QList<qint64>& recNos, qint64 total)
{
    return SendList(recNos, total);
}

bool MailTransfer::SendEmails(qint64 recNo)
{
    MessageRef message = m_mailbox.At(recNo);
    const std::optional<MessageFacts> facts = m_mailbox.Facts(message);
    return SendList({recNo}, facts ? facts->size : 0);
}

bool MailTransfer::SendEmails()
{
    MessageRef message = m_mailbox.Current();
    const std::optional<MessageFacts> facts = m_mailbox.Facts(message);
    return SendList({message.RecNo()}, facts ? facts->size : 0);
}

std::unique_ptr<DownloadLock> MailTransfer::LockSending(QWidget* owner)
{
    auto lock = std::make_unique<DownloadLock>(WorkDir(), AccountKey::FromSettings(), QStringLiteral("SEND"));
    const DownloadLock::State state = lock->TryLock();
    if (state == DownloadLock::State::Held)
        return lock;
    const QString text = state == DownloadLock::State::Busy
                             ? QStringLiteral("Another program is sending mail for this account; nothing was sent.")
                             : lock->Problem();
    SessionOwner(owner).forward(MailStatus::SmtpFailure, text);
    Prompter::instance().messageBox(owner, QStringLiteral("Error..."), text, Prompter::Icon::None,
                                    Prompter::Buttons::Ok);
    return nullptr;
}

QList<MessageRef> MailTransfer::OutboxMessages(const QList<qint64>& recNos)
{
    QList<MessageRef> messages;
    for (const qint64 recNo : recNos) {
        MessageRef message = m_mailbox.At(recNo);
        const std::optional<MessageFacts> facts = m_mailbox.Facts(message);
        if (facts && facts->box == MailboxCode::Outbox)
            messages.append(message);
    }
    return messages;
}

bool MailTransfer::SendList(const QList<qint64>& recNos, qint64 total)
{
    if (recNos.isEmpty())
        return true;
    // Another program that was started with the same messages finds them in Sent Items
    // once it gets the lock: the messages are looked up under it.
    const std::unique_ptr<DownloadLock> sendLock = LockSending(m_owner.OwnerWindow());
    if (!sendLock)
        return false;
    // The send knows each message by its identity: while it waits for the server other
    // windows run, and the mail index may move or be packed.
    QList<MessageRef> messages = OutboxMessages(recNos);
    bool allSent = messages.size() == recNos.size();
    if (messages.isEmpty()) {
        Prompter::instance().messageBox(m_owner.OwnerWindow(), QStringLiteral("Error..."),
                                        QStringLiteral("The message is no longer in the Outbox; it was not sent."),
                                        Prompter::Icon::None, Prompter::Buttons::Ok);
        return false;
    }
    // The endpoint carries the port of the settings (a "host:port" server name wins).
    MySmtp smtp(m_owner.OwnerWindow(), nullptr, SmtpEndpoint());
    smtp.SetKeepSession(true);
    smtp.SetSecureSMTP(UserInfo.flag(SlotSmtpAuth));
    smtp.SetUserName(UserInfo.text(SlotSmtpUserName));
    smtp.SetPassword(UserInfo.text(SlotSmtpPassword));
    // Signed in with OAuth 2.0, a run without a token sends nothing and says why.
    AccountToken token(MailServerRole::Smtp);
    if (token.chosen() && smtp.SecureSMTP() && !token.prepare(smtp)) {
        Prompter::instance().messageBox(m_owner.OwnerWindow(), QStringLiteral("Error..."),
                                        (recNos.size() == 1 ? QStringLiteral("The") : QStringLiteral("One or more")) +
                                            QStringLiteral(" Email was NOT sent successfully\r\n") + token.cause(),
                                        Prompter::Icon::None, Prompter::Buttons::Ok);
        return false;
    }

    ProgressWindow progress(m_owner.OwnerWindow(), QStringLiteral("Send Email"), QString(), total);
    progress.AVIResource(QStringLiteral("WebSendAVI"));
    progress.Show();
    smtp.Progress(&progress);
    QString cause;
    bool trustAsked = false;

    const qsizetype n = messages.size();
    for (qsizetype i = 1; i <= n; ++i) {
        progress.Message(QStringLiteral("Sending %1 of %2").arg(i).arg(n));
        MessageRef& message = messages[i - 1];
        const std::optional<MessageFacts> facts = m_mailbox.Facts(message);
        if (!facts || facts->box != MailboxCode::Outbox) {
            allSent = false;
            continue;
        }
        CEmail email;
        if (m_mailbox.Read(message, email) != MailboxResult::Done) {
            // Never sent without the part the table could not read; it stays queued.
            allSent = false;
            if (cause.isEmpty())
                cause = QStringLiteral("\r\nThe message could not be read from the mail index.");
            continue;
        }
        smtp.SetEmail(&email);
        bool sent = smtp.SendMail();
        if (!sent && token.renewOnce(smtp))
            sent = smtp.SendMail();
        // The certificate question comes at most once in a run.
        if (!sent && !trustAsked && smtp.ErrorKind() == MailErrorKind::Tls) {
            trustAsked = true;
            if (CertificateQuestion::Ask(nullptr, smtp.Peer())) {
                smtp.SetTrustedCertificate(smtp.Peer().certificate.Der());
                sent = smtp.SendMail();
            }
        }
        if (!sent && cause.isEmpty())
            cause = CauseLine(smtp);
        // Events ran while the server was answering: the message is found again.
        // A message gone meanwhile keeps what the server said.
        const bool recorded = m_mailbox.RecordSendResult(message, email, sent) != MailboxResult::Failed;
        allSent = allSent && sent && recorded;
    }
    smtp.EndSession();
    smtp.SetEmail(nullptr);
    smtp.Progress(nullptr);
    progress.EndDialog();

    if (allSent) {
        if (m_owner.Mailbox() == MailboxCode::Outbox)
            m_owner.FillListView();
    } else {
        Prompter::instance().messageBox(m_owner.OwnerWindow(), QStringLiteral("Error..."),
                                        (recNos.size() == 1 ? QStringLiteral("The") : QStringLiteral("One or more")) +
                                            QStringLiteral(" Email was NOT sent successfully") + cause,
                                        Prompter::Icon::None, Prompter::Buttons::Ok);
    }
    return allSent;
}
