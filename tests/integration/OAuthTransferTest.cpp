/*
 * Runs the mail client's transfer flows against test servers that accept only OAuth 2.0, with a
 * POP and an SMTP token pair stored for each role and both access tokens already expired. The
 * suite shares one OAuthServers instance, and the tests compare the servers' refresh counter with
 * a baseline taken before each flow. Each test installs its own storage and index through the
 * globals MailStorage and MailIndex, and TearDown clears them. The tests cover three cases: a full
 * send-and-receive on renewed tokens, a revoked SMTP grant on send, and a revoked POP grant on two
 * periodic checks.
 */
#include "OAuthServers.h"
#include "ScriptedPrompter.h"
#include "StoredMail.h"
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "settings/OAuthAccess.h"
#include "settings/OAuthSettings.h"
#include "settings/RegSetup.h"
#include "settings/SettingKeys.h"
#include "settings/UserInfo.h"
#include "store/DataFiles.h"
#include "store/DialUpConnection.h"
#include "store/EmailStore.h"
#include "store/MyStorage.h"
#include "transfer/MailTransfer.h"

namespace {

// The account signed in with OAuth 2.0 on both servers, which take nothing else; the access
// tokens it holds have run out, so each is renewed without the user before its log-on.
class OAuthTransferTest : public TestEnvironment
{
protected:
    // The servers are built once for the whole suite and shared by every test, so their counters
    // keep growing from one test to the next.
    static void SetUpTestSuite() { s_servers = new OAuthServers; }
    static void TearDownTestSuite()
    {
        // The pointer is reset after deletion so the static never points at freed servers.
        delete s_servers;
        s_servers = nullptr;
    }
    void SetUp() override
    {
        TestEnvironment::SetUp();
        // A non-empty skip reason means the servers cannot run here, so the test is skipped rather
        // than failed.
        if (!s_servers->skipReason().isEmpty())
            GTEST_SKIP() << s_servers->skipReason().toStdString();
        // A problem string means the servers were meant to run but failed to start, which is a
        // real failure.
        ASSERT_TRUE(s_servers->problem().isEmpty()) << s_servers->problem().toStdString();
        const RegSetup reg;
        // Both servers get security setting 1 and the servers' CA file, so the client's TLS
        // connections use that CA.
        EXPECT_TRUE(reg.SetInt(SettingKey::PopSecurity, 1));
        EXPECT_TRUE(reg.SetInt(SettingKey::SmtpSecurity, 1));
        EXPECT_TRUE(reg.SetString(SettingKey::CaFile, s_servers->caFile()));
        OAuthSettings settings;
        settings.enabled = true;
        settings.issuer = s_servers->issuer();
        settings.clientId = s_servers->clientId();
        settings.scope = s_servers->scope();
        // Each role saves its own OAuth settings and gets its own token pair from the issuer.
        for (const MailServerRole role : {MailServerRole::Pop, MailServerRole::Smtp}) {
            ASSERT_TRUE(settings.save(role));
            const QJsonObject issued = s_servers->issueTokens();
            // Index 0 holds the POP refresh token and index 1 the SMTP one, kept so a test can
            // revoke one role's grant.
            m_refresh[role == MailServerRole::Pop ? 0 : 1] = issued.value(QStringLiteral("refresh_token")).toString();
            // The expiry is ten seconds in the past, so the first log-on of each role must go
            // through the refresh token rather than the stored access token.
            ASSERT_TRUE(OAuthAccess::Accept(role, {issued.value(QStringLiteral("access_token")).toString(),
                                                   QDateTime::currentDateTimeUtc().addSecs(-10),
                                                   m_refresh[role == MailServerRole::Pop ? 0 : 1]}));
        }
        ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
        // The POP server is given as host:port in one slot, while the SMTP port has a slot of its
        // own.
        UserInfo.set(SlotPopServer, QStringLiteral("127.0.0.1:%1").arg(s_servers->popPort()));
        // No password slots are set for either server, so only the OAuth tokens can log the
        // account on.
        UserInfo.set(SlotAccount, s_servers->user());
        UserInfo.set(SlotSmtpServer, QStringLiteral("127.0.0.1"));
        UserInfo.set(SlotSmtpPort, quint32(s_servers->smtpPort()));
        UserInfo.set(SlotSmtpAuth, true);
        UserInfo.set(SlotSmtpUserName, s_servers->user());
        UserInfo.set(SlotInspectHeaders, false);
        UserInfo.set(SlotDeleteDownloads, true);
        DialUpConnection = nullptr;
    }
    void TearDown() override
    {
        // Tokens are forgotten after each test so the next SetUp starts from the pair it accepts
        // itself.
        OAuthAccess::Forget(MailServerRole::Pop);
        OAuthAccess::Forget(MailServerRole::Smtp);
        // The storage and index live on the test's stack, so the globals are cleared before they
        // go out of scope.
        MailIndex = nullptr;
        MailStorage = nullptr;
        TestEnvironment::TearDown();
    }

    // Queues a message from Ann to Ann in the Outbox; an ASSERT failure here ends only this
    // helper, not the calling test.
    void queue(EmailStore& index, MyStorage& storage, const QString& subject)
    {
        CEmail email = storage.CreateNewEmail();
        email.SetFrom(QStringLiteral("Ann <ann@example.org>"));
        email.SetDestList(QStringLiteral("ann@example.org"));
        email.SetSubject(subject);
        email.SetBody(QStringLiteral("Text of ") + subject + QLatin1Char('\n'));
        ASSERT_GT(index.AddEmailForTransmission(email), 0);
    }

    // Reads the servers' count of refresh-token grants; tests use differences from a baseline,
    // since the count runs across the whole suite.
    static int refreshes() { return s_servers->counts().value(QStringLiteral("token_refresh_token")).toInt(); }

    QString m_refresh[2];
    static OAuthServers* s_servers;
};

OAuthServers* OAuthTransferTest::s_servers = nullptr;

TEST_F(OAuthTransferTest, SendAndReceiveWithRenewedTokensOnly)
{
    // The storage root is a subdirectory of the data directory.
    MyStorage storage(dataDir() + QStringLiteral("/no-root"));
    MailStorage = &storage;
    EmailStore index;
    EXPECT_TRUE(index.SetOrder(EmailStore::OrderBoxDate));
    MailIndex = &index;
    queue(index, storage, QStringLiteral("Sent by token"));
    // Baseline for the refresh count, taken before any session opens.
    const int before = refreshes();

    // The prompter expects the send confirmation, then the download confirmation, and answers Yes
    // to both.
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Send all 1 unsent messages now..."), QStringLiteral("Confirm Transmission"),
                           Prompter::Answer::Yes);
    prompter.expectMessage(QStringLiteral("Download all available mail in full"),
                           QStringLiteral("Confirm Mail Download"), Prompter::Answer::Yes);
    TransferWindow window;
    // One send-and-receive runs an SMTP session and then a POP session, each with its own expired
    // token.
    MailTransfer(window).SendReceive();
    MailIndex = nullptr;

    // The message shows in Sent Items after sending and, fetched back by POP, in the Inbox.
    EXPECT_EQ(SubjectsIn(MailboxCode::SentItems), QStringList{QStringLiteral("Sent by token")});
    EXPECT_EQ(SubjectsIn(MailboxCode::Inbox), QStringList{QStringLiteral("Sent by token")});
    // No browser call means no interactive sign-in was started.
    EXPECT_TRUE(prompter.browserCalls().isEmpty());
    // Plus 2 means one refresh for SMTP and one for POP.
    EXPECT_EQ(refreshes(), before + 2);
}

// A revoked sign-in: one message that says to sign in again, nothing sent, and the provider
// asked once.
TEST_F(OAuthTransferTest, RevokedSignInAsksToSignInAgain)
{
    // Revokes the SMTP grant (index 1), so its refresh is refused with invalid_grant.
    s_servers->revoke(m_refresh[1]);
    MyStorage storage(dataDir() + QStringLiteral("/no-root"));
    MailStorage = &storage;
    EmailStore index;
    EXPECT_TRUE(index.SetOrder(EmailStore::OrderBoxDate));
    MailIndex = &index;
    queue(index, storage, QStringLiteral("Never sent"));
    const int before = refreshes();

    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Error..."),
                           QStringLiteral("The Email was NOT sent successfully\r\nThe provider refused to renew the "
                                          "sign-in for the SMTP server (invalid_grant): sign in again in the "
                                          "configuration."),
                           Prompter::Answer::Ok);
    TransferWindow window;
    // Only the send runs here, for the last record; it must report failure.
    EXPECT_FALSE(MailTransfer(window).SendEmails(index.LastRec()));
    MailIndex = nullptr;
    // The refused message stays queued in the Outbox.
    EXPECT_EQ(SubjectsIn(MailboxCode::Outbox), QStringList{QStringLiteral("Never sent")});
    // Plus 1 means the SMTP refresh was tried once; no POP session ran to ask again.
    EXPECT_EQ(refreshes(), before + 1);
}

// The periodic check with a revoked sign-in opens no browser: it says once that the user must
// sign in again, and the next check asks the provider no more.
TEST_F(OAuthTransferTest, CheckWithARevokedSignInOpensNoBrowser)
{
    // Revokes the POP grant (index 0).
    s_servers->revoke(m_refresh[0]);
    MyStorage storage(dataDir() + QStringLiteral("/no-root"));
    MailStorage = &storage;
    EmailStore index;
    MailIndex = &index;
    const int before = refreshes();
    const QString failure = QStringLiteral("Failed to log on to a server - TRY AGAIN LATER\r\n");
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Email Download Failure"),
                           failure + QStringLiteral("The provider refused to renew the sign-in for the POP3 server "
                                                    "(invalid_grant): sign in again in the configuration."),
                           Prompter::Answer::Ok);
    // The second check's message differs: the provider is not asked again, and the user is told to
    // sign in.
    prompter.expectMessage(QStringLiteral("Email Download Failure"),
                           failure + QStringLiteral("Sign-in needed for the POP3 server: choose \"Sign in…\" in the "
                                                    "configuration."),
                           Prompter::Answer::Ok);
    TransferWindow window;
    MailTransfer(window).CheckEmails();
    MailTransfer(window).CheckEmails();
    MailIndex = nullptr;
    EXPECT_TRUE(prompter.browserCalls().isEmpty());
    // Plus 1 over two checks shows that only the first check asked the provider.
    EXPECT_EQ(refreshes(), before + 1);
}

} // namespace
