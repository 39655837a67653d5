// A second process for the transfer tests, on the data directory DIR and the POP3 server
// SERVER ("host:port", account "ann", password "secret"), deleting on the server:
//   transfer_worker full DIR SERVER
//       runs the full download into the Inbox;
//   transfer_worker choose DIR SERVER
//       runs the header inspection: lists the headers, ticks them all and downloads them;
//   transfer_worker checkpoint DIR SERVER
//       stores and deletes message after message, with a checkpoint after the second
//       only; then the last checkpoint and QUIT;
//   transfer_worker lock DIR SERVER
//       takes the account's download lock, writes "locked" to stdout and holds the lock
//       until stdin ends.
// Every question is answered Yes; every report and status line goes to stderr. The exit
// code is 0 once the flow has ended, whatever it reported.
#include "platform/gui/Prompter.h"
#include "settings/RegSetup.h"
#include "settings/UserInfo.h"
#include "store/DataFiles.h"
#include "store/EmailStore.h"
#include "store/MailService.h"
#include "store/MyStorage.h"
#include "transfer/AccountKey.h"
#include "transfer/ChooseDownloadDialog.h"
#include "transfer/DownloadLock.h"
#include "transfer/MailTransfer.h"
#include "transfer/PopDownload.h"
#include "transfer/PopSession.h"
#include "transfer/SessionStatusOwner.h"
#include "transfer/TransferOwner.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& kind, const QString& caption, const QString& text)
{
    std::fprintf(stderr, "transfer_worker %s: %s: %s\n", qPrintable(kind), qPrintable(caption), qPrintable(text));
}

class AnsweringPrompter : public Prompter
{
public:
    Answer messageBox(QWidget*, const QString& caption, const QString& text, Icon, Buttons buttons) override
    {
        say(QStringLiteral("message"), caption, text);
        return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
    }
    void errorBox(QWidget*, const QString& caption, const QString& text) override
    {
        say(QStringLiteral("error"), caption, text);
    }
    void textBox(QWidget*, const QString& caption, const QString& text) override
    {
        say(QStringLiteral("text"), caption, text);
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    QStringList openFileNames(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    QString folderName(QWidget*, const QString&, const QString&) override { return {}; }
    void setBusy(bool) override { }
    bool shellExecute(const QString&, const QString&) override { return false; }
    QIcon fileTypeIcon(const QString&) override { return {}; }
    QString tempPath() override { return QDir::tempPath() + QLatin1Char('/'); }
};

class WorkerWindow : public QWidget, public TransferOwner, public SessionStatusOwner
{
    Q_OBJECT

public:
    bool SessionStatus(const MailStatusReport& report) override
    {
        say(QStringLiteral("status"), QString::number(report.code), report.information);
        return true;
    }
    QWidget* OwnerWindow() override { return this; }
    void FillListView() override { }
    QString Mailbox() const override { return MailboxCode::Inbox; }
    void KillTheTimer() override { }
    void SetMyTimer() override { }
};

// The settings, tables and store of the data directory, as the host sets them up.
bool setUp(const QString& folder, const QString& server)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder + QStringLiteral("/config"));
    if (!RegSetup().SetInt(QStringLiteral("Email_PopSecurity"), 0) || !QDir::setCurrent(folder) ||
        !CreateMissingDataFiles(folder))
        return false;
    UserInfo.set(SlotPopServer, server);
    UserInfo.set(SlotAccount, QStringLiteral("ann"));
    UserInfo.set(SlotPassword, QStringLiteral("secret"));
    UserInfo.set(SlotDeleteDownloads, true);
    return true;
}

int checkpointAfterTheSecond(WorkerWindow& window)
{
    const PopAccount account = PopAccountFromSettings();
    PopSession session(&window, account);
    if (!session.LogOn())
        return 1;
    PopDownload download(session.Pop(), MailService(), MailTransfer::AccountLedger(account));
    const ServerIds ids = download.ListIds();
    for (int number = 1; number <= ids.Listed().size(); ++number) {
        if (download.Fetch(number, ids.IdOf(number)) != PopDownload::Fetched::Stored || !download.Delete(number))
            return 1;
        if (number == 2 && !download.Finish())
            return 1;
    }
    return download.Finish() && download.Quit() ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || !setUp(args.at(2), args.at(3)))
        return 2;
    AnsweringPrompter prompter;
    Prompter::install(&prompter);
    MyStorage storage(args.at(2) + QStringLiteral("/files"));
    MailStorage = &storage;
    EmailStore index;
    if (!index.Used() || !index.SetOrder(EmailStore::OrderBoxDate))
        return 1;
    MailIndex = &index;
    WorkerWindow window;

    if (args.at(1) == QLatin1String("full")) {
        MailTransfer(window).CheckEmails();
    } else if (args.at(1) == QLatin1String("lock")) {
        DownloadLock lock(args.at(2), AccountKey(args.at(3), QStringLiteral("ann")));
        if (lock.TryLock() != DownloadLock::State::Held)
            return 1;
        std::printf("locked\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) { }
    } else if (args.at(1) == QLatin1String("checkpoint")) {
        if (checkpointAfterTheSecond(window) != 0)
            return 1;
    } else if (args.at(1) == QLatin1String("choose")) {
        ChooseDownloadDialog dialog(&window, PopAccountFromSettings(), MailService());
        dialog.PostShowDialog();
        dialog.SelectAllButton();
        dialog.OKButton();
    } else {
        return 2;
    }
    Prompter::install(nullptr);
    return 0;
}

#include "TransferWorker.moc"
