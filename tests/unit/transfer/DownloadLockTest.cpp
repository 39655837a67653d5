// One download per account and data directory at a time.
#include "ScriptedPrompter.h"
#include "TransferFixture.h"

#include "platform/mail/CMessage.h"
#include "store/EmailStore.h"
#include "store/MailService.h"
#include "transfer/AccountKey.h"
#include "transfer/ChooseDownloadDialog.h"
#include "transfer/DownloadLock.h"
#include "transfer/MailTransfer.h"

#include <QProcess>

#include <functional>

#include <sys/stat.h>

namespace {

// Both the error box and a status report must contain exactly this text.
const QString kBusy = QStringLiteral("Another program is downloading mail for this account.");

class DownloadLockTest : public TransferFixture
{ };

// Another process holds the lock under another port of the same host: the account is
// busy until that process is killed.
TEST_F(DownloadLockTest, OneHolderAtATimeAndTheLockDiesWithItsProcess)
{
    // The worker's "lock" mode takes the lock and prints "locked"; reading that line proves the
    // lock is held before this process tries it.
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QStringLiteral(TRANSFER_WORKER),
                 {QStringLiteral("lock"), dataDir(), QStringLiteral("Mail.Example.org:995")});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));

    // The key differs from the worker's only in letter case and port, yet it must collide with it.
    DownloadLock mine(dataDir(), AccountKey(QStringLiteral("mail.example.org"), QStringLiteral("ann")));
    EXPECT_EQ(mine.TryLock(), DownloadLock::State::Busy);
    struct stat status
    { };
    ASSERT_EQ(::stat(QFile::encodeName(mine.FilePath()).constData(), &status), 0);
    // Only the owner may read or write the lock file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A kill gives the worker no chance to clean up, so the lock must be freed by the process
    // ending.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_EQ(mine.TryLock(), DownloadLock::State::Held);
    // `mine` still holds the lock, so another instance in the same process for the same host must
    // be refused.
    DownloadLock second(dataDir(), AccountKey(QStringLiteral("MAIL.example.org:110"), QStringLiteral("ann")));
    EXPECT_EQ(second.TryLock(), DownloadLock::State::Busy) << "a second holder in the same process";
    // A different user on the same host has its own lock.
    DownloadLock otherAccount(dataDir(), AccountKey(QStringLiteral("mail.example.org"), QStringLiteral("bob")));
    EXPECT_EQ(otherAccount.TryLock(), DownloadLock::State::Held);
}

// Both download paths find the account locked: they store nothing, never reach the server
// (nothing listens on its port) and say why in the status line and an error box.
TEST_F(DownloadLockTest, ADownloadThatFindsTheAccountLockedStoresNothingAndSaysSo)
{
    // Each flow pairs a trace name with a body that sets up its expected prompts and runs one
    // download path.
    struct Flow
    {
        const char* name;
        std::function<void(ScriptedPrompter&)> run;
    };
    const Flow flows[] = {
        {"full download",
         [this](ScriptedPrompter& prompter) {
             prompter.expectError(kBusy, QStringLiteral("Email Download Failure"));
             MailTransfer(m_window).CheckEmails();
             EXPECT_EQ(m_window.timerCalls, QStringList{QStringLiteral("set")}) << "the timer is re-armed";
         }},
        {"header inspection",
         [this](ScriptedPrompter& prompter) {
             ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
             dialog.AddListViewItem(CMessage(message(QStringLiteral("one"))), 1, message(QStringLiteral("one")).size(),
                                    QStringLiteral("uid-one"));
             dialog.SelectAllButton();
             // -1 is a sentinel value: if OKButton closed the dialog, the result would change.
             dialog.setResult(-1);
             // The confirmation is answered Yes, so the flow goes on to the lock check.
             prompter.expectMessage(QStringLiteral("Process Selections"), std::nullopt, Prompter::Answer::Yes);
             prompter.expectError(kBusy, QStringLiteral("Email Download Failure"));
             dialog.OKButton();
             EXPECT_EQ(dialog.result(), -1) << "the dialog stays open";
         }},
    };
    // Nothing listens on port 1, so any connection attempt would fail instead of reaching a
    // server.
    usePop(QStringLiteral("127.0.0.1:1"), true);
    // The lock uses port 110 while the account uses port 1, and the two must still collide.
    DownloadLock other(dataDir(), AccountKey(QStringLiteral("127.0.0.1:110"), QStringLiteral("ann")));
    ASSERT_EQ(other.TryLock(), DownloadLock::State::Held);
    for (const Flow& flow : flows) {
        SCOPED_TRACE(flow.name);
        // Clearing the reports makes each flow's check see only its own messages.
        m_window.reports.clear();
        // Each flow gets a fresh prompter; scriptUsedUp() then confirms that every expected prompt
        // was shown.
        ScriptedPrompter prompter;
        flow.run(prompter);
        EXPECT_TRUE(prompter.scriptUsedUp());
        EXPECT_TRUE(m_window.anyReportContaining(kBusy));
        EXPECT_TRUE(subjectsIn(MailboxCode::Inbox).isEmpty());
    }
}

} // namespace
