/*
 * Checks that PopAccountFromSettings builds a POP account from stored settings. For each row it
 * writes the server, security, account, encrypted password and delete choice through RegSetup,
 * then reloads them with SetUserInfo. It then compares the account's endpoint host, port and TLS
 * mode, the raw server text, the credentials and the deletion choice with the row.
 */
#include "TestEnvironment.h"

#include "platform/runtime/Crypt.h"
#include "settings/PopAccount.h"
#include "settings/RegSetup.h"
#include "settings/UserInfo.h"

class PopAccountTest : public TestEnvironment
{ };

// The account value carries what the stored settings say: the server and its security,
// the credentials and the choice to delete downloaded mail on the server.
TEST_F(PopAccountTest, CarriesTheStoredAccount)
{
    // Each row pairs stored values with the account they must give. "pop.example.org:1995" splits
    // into host and port 1995, while "mail.example.net" has no port and gets 110. Security 2
    // expects implicit TLS and 1 expects STARTTLS. Delete setting 1 expects true and 0 expects
    // false.
    const struct
    {
        const char* server;
        int security;
        int deleteDownloads;
        QString host;
        quint16 port;
        TlsMode tls;
        bool deleteOnServer;
    } rows[] = {
        {"pop.example.org:1995", 2, 1, QStringLiteral("pop.example.org"), 1995, TlsMode::Implicit, true},
        {"mail.example.net", 1, 0, QStringLiteral("mail.example.net"), 110, TlsMode::StartTls, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.server);
        const RegSetup reg;
        EXPECT_TRUE(reg.SetString(QStringLiteral("Email_PopServer"), QLatin1String(row.server)));
        EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_PopSecurity"), row.security));
        EXPECT_TRUE(reg.SetString(QStringLiteral("Email_Account"), QStringLiteral("ann")));
        // The password is stored only in its Crypt form under PasswordKey(), so the plain,
        // non-ASCII text at the end shows it was decrypted on the way in.
        EXPECT_TRUE(
            reg.SetString(QStringLiteral("Email_Password"), Crypt(QStringLiteral("pop sécret"), PasswordKey())));
        EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_DeleteDownloads"), row.deleteDownloads));
        // The writes count only once SetUserInfo reloads them; ASSERT ends the row if that load
        // fails.
        ASSERT_TRUE(SetUserInfo());

        const PopAccount account = PopAccountFromSettings();
        EXPECT_TRUE(account.endpoint.valid) << account.endpoint.problem.toStdString();
        EXPECT_EQ(account.endpoint.host, row.host);
        EXPECT_EQ(account.endpoint.port, row.port);
        EXPECT_EQ(account.endpoint.tls, row.tls);
        // The server field keeps the text exactly as stored, port suffix included, apart from the
        // parsed endpoint.
        EXPECT_EQ(account.server, QLatin1String(row.server));
        EXPECT_EQ(account.user, QStringLiteral("ann"));
        EXPECT_EQ(account.password, QStringLiteral("pop sécret"));
        EXPECT_EQ(account.deleteOnServer, row.deleteOnServer);
    }
}
