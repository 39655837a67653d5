/*
 * Runs the full send-and-receive flow against real SMTP and POP3 servers using password log-on.
 * The test queues two messages in a temporary data directory, made the current directory for the
 * duration of the test. It checks that both messages end in Sent Items and in the Inbox, and that
 * the Outbox is left empty. All global state the flow reads is set by hand: settings, UserInfo
 * slots, MailStorage, MailIndex and DialUpConnection. It is put back at the end.
 */
#include "MailServers.h"
#include "ScriptedPrompter.h"
#include "StoredMail.h"
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "settings/RegSetup.h"
#include "settings/UserInfo.h"
#include "store/DataFiles.h"
#include "store/DialUpConnection.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"
#include "transfer/MailTransfer.h"

namespace {

// Two messages queued in the Outbox go out through the real SMTP server on send-and-receive
// and come back through the real POP3 server into the Inbox.
TEST(SendReceiveTest, QueuedMailArrivesInTheInbox)
{
    // The servers are local to this test and stop when it returns.
    MailServers servers;
    if (!servers.skipReason().isEmpty())
        GTEST_SKIP() << servers.skipReason().toStdString();
    ASSERT_TRUE(servers.problem().isEmpty()) << servers.problem().toStdString();
    QTemporaryDir data;
    const QString previous = QDir::currentPath();
    // The data files are looked up from the current directory, so it is switched to the temporary
    // one and restored at the end.
    QDir::setCurrent(data.path());
    RegSetup reg;
    // Security setting 1 for both servers, with the servers' CA file for their certificates.
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_PopSecurity"), 1));
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_SmtpSecurity"), 1));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_CaFile"), servers.caFile()));
    ASSERT_TRUE(CreateMissingDataFiles(data.path()));
    MyStorage storage(data.filePath(QStringLiteral("no-root")));
    MailStorage = &storage;
    {
        EmailStore index;
        EXPECT_TRUE(index.SetOrder(EmailStore::OrderBoxDate));
        MailIndex = &index;
        UserInfo.set(SlotPopServer, QStringLiteral("127.0.0.1:%1").arg(servers.popPort()));
        UserInfo.set(SlotAccount, servers.user());
        // Password slots are filled here, unlike the OAuth setup, so both servers log on with the
        // password.
        UserInfo.set(SlotPassword, servers.password());
        UserInfo.set(SlotSmtpServer, QStringLiteral("127.0.0.1"));
        UserInfo.set(SlotSmtpPort, quint32(servers.smtpPort()));
        UserInfo.set(SlotSmtpAuth, true);
        UserInfo.set(SlotSmtpUserName, servers.user());
        UserInfo.set(SlotSmtpPassword, servers.password());
        UserInfo.set(SlotInspectHeaders, false);
        UserInfo.set(SlotDeleteDownloads, true);
        // The two subjects are already in sorted order, matching the sorted lists SubjectsIn
        // returns.
        for (const QString& subject : {QStringLiteral("First queued"), QStringLiteral("Second queued")}) {
            CEmail email = storage.CreateNewEmail();
            email.SetFrom(QStringLiteral("Ann <ann@example.org>"));
            email.SetDestList(QStringLiteral("ann@example.org"));
            email.SetSubject(subject);
            email.SetBody(QStringLiteral("Text of ") + subject + QLatin1Char('\n'));
            ASSERT_GT(index.AddEmailForTransmission(email), 0);
        }

        ScriptedPrompter prompter;
        // The "2" in the expected prompt must match the two queued messages.
        prompter.expectMessage(QStringLiteral("Send all 2 unsent messages now..."),
                               QStringLiteral("Confirm Transmission"), Prompter::Answer::Yes);
        prompter.expectMessage(QStringLiteral("Download all available mail in full"),
                               QStringLiteral("Confirm Mail Download"), Prompter::Answer::Yes);
        TransferWindow window;
        // Cleared before the transfer so it starts with no dial-up connection object.
        DialUpConnection = nullptr;
        MailTransfer(window).SendReceive();
        MailIndex = nullptr;
    }
    // Expected list in sorted order: "First queued" sorts before "Second queued".
    const QStringList both{QStringLiteral("First queued"), QStringLiteral("Second queued")};
    EXPECT_EQ(SubjectsIn(MailboxCode::Inbox), both);
    EXPECT_EQ(SubjectsIn(MailboxCode::SentItems), both);
    // An empty Outbox shows that each queued message was sent and moved.
    EXPECT_TRUE(SubjectsIn(MailboxCode::Outbox).isEmpty());
    // Globals and the current directory are restored before the temporary directory is removed.
    MailStorage = nullptr;
    UserInfo.clear();
    QDir::setCurrent(previous);
}

} // namespace
