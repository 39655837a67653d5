/*
 * Drives the OAuth sign-in, token storage and renewal, and the settings dialog against the
 * authorization server alone, so no root is needed. BrowserStandIn takes the browser's place
 * through ScriptedPrompter. It fetches the authorization URL without following the redirect,
 * optionally rewrites the redirect's query, then requests the loopback address and keeps its
 * answer. Each test starts with the tokens of both roles forgotten. Tests read the server's
 * request counters before and after to prove how many code exchanges and refreshes took place.
 * LoopTurns proves that the blocking run() keeps the event loop turning.
 */
#include "OAuthServers.h"
#include "ScriptedPrompter.h"
#include "TestEnvironment.h"

#include "platform/runtime/Crypt.h"
#include "settings/OAuthAccess.h"
#include "settings/OAuthDialog.h"
#include "settings/OAuthSettings.h"
#include "settings/OAuthSignIn.h"
#include "settings/OAuthTokenStore.h"
#include "settings/RegSetup.h"
#include "settings/SettingKeys.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

// The user's browser: follows the authorization URL to the provider, which signs the user
// in at once and redirects to the client's loopback address; the browser goes there,
// with the state changed when the test asks for that.
class BrowserStandIn
{
public:
    explicit BrowserStandIn(ScriptedPrompter& prompter)
    {
        prompter.setBrowser([this](const QUrl& url) { open(url); });
    }

    QUrl authorizationUrl;
    QUrl redirectedTo;
    QByteArray loopbackAnswer;
    bool changeState = false;
    // The provider's refusal ("error=access_denied") goes back instead of the code.
    bool refuse = false;
    std::function<void()> afterRedirect;

private:
    void open(const QUrl& url)
    {
        authorizationUrl = url;
        QNetworkRequest request(url);
        // Manual redirects let the Location header be read and changed before the loopback
        // request.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network.get(request);
        // The reply is the context object, so the slot is disconnected once the reply is deleted.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            // deleteLater, not delete, so the reply can still be read in this slot.
            reply->deleteLater();
            QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
            QUrlQuery query(location);
            // The code is replaced by error=access_denied. The state stays unless changeState is
            // also set, which is how the tests tell a real refusal from a forged one.
            if (refuse) {
                query.removeAllQueryItems(QStringLiteral("code"));
                query.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
            }
            if (changeState) {
                // Removing and then adding puts "forged" in place of the state that was sent.
                query.removeAllQueryItems(QStringLiteral("state"));
                query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
            }
            location.setQuery(query);
            redirectedTo = location;
            // Reaches the sign-in's loopback listener while run() waits in its event loop.
            QNetworkReply* back = m_network.get(QNetworkRequest(location));
            QObject::connect(back, &QNetworkReply::finished, back, [this, back] {
                back->deleteLater();
                // The listener's page; the first test looks for "sign-in is complete" in it.
                loopbackAnswer = back->readAll();
                // Runs only after the listener has answered, for example to cancel a sign-in that
                // the forged redirect left waiting.
                if (afterRedirect)
                    afterRedirect();
            });
        });
    }

    QNetworkAccessManager m_network;
};

// Counts the turns of the event loop while a flow waits: a zero timer fires on each.
class LoopTurns
{
public:
    LoopTurns()
    {
        // A count above zero after run() proves that events were processed during the wait.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { ++count; });
        m_timer.start(0);
    }
    int count = 0;

private:
    QTimer m_timer;
};

class OAuthSignInTest : public TestEnvironment
{
protected:
    // false starts the authorization server alone, so SetUp has no skip reason to check.
    static void SetUpTestSuite() { s_servers = new OAuthServers(false); }
    static void TearDownTestSuite()
    {
        delete s_servers;
        s_servers = nullptr;
    }
    void SetUp() override
    {
        TestEnvironment::SetUp();
        ASSERT_TRUE(s_servers->problem().isEmpty()) << s_servers->problem().toStdString();
        // Forgets both roles, so tokens kept by an earlier test do not count.
        OAuthAccess::Forget(MailServerRole::Pop);
        OAuthAccess::Forget(MailServerRole::Smtp);
    }

    // Endpoints are found through the issuer's metadata; this is a public client with no secret.
    static OAuthSettings byIssuer()
    {
        OAuthSettings settings;
        settings.enabled = true;
        settings.issuer = s_servers->issuer();
        settings.clientId = s_servers->clientId();
        settings.scope = s_servers->scope();
        return settings;
    }

    // Each call is one GET to the control endpoint; the difference between two reads is the number
    // of requests of that kind the test caused.
    static int count(const char* what) { return s_servers->counts().value(QLatin1String(what)).toInt(); }

    // The settings file and every other file under the test's folders, as bytes.
    QByteArray everythingStored() const
    {
        QByteArray all;
        // Scans both folders recursively, hidden files included, so a token written anywhere under
        // them is found.
        for (const QString& root : {configDir(), dataDir()}) {
            QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                if (file.open(QIODevice::ReadOnly))
                    all += file.readAll();
            }
        }
        return all;
    }

    static OAuthServers* s_servers;
};

OAuthServers* OAuthSignInTest::s_servers = nullptr;

TEST_F(OAuthSignInTest, FirstSignInGetsTokensThroughTheBrowserWithPkce)
{
    // Two clients: a public one found through the issuer, and a confidential one with explicit
    // endpoints and a secret.
    const struct
    {
        OAuthSettings settings;
    } cases[] = {{byIssuer()}, {[] {
                     OAuthSettings confidential;
                     confidential.authorizationUrl = s_servers->issuer() + QStringLiteral("/authorize");
                     confidential.tokenUrl = s_servers->issuer() + QStringLiteral("/token");
                     confidential.clientId = s_servers->confidentialClientId();
                     confidential.clientSecret = s_servers->clientSecret();
                     confidential.scope = s_servers->scope();
                     return confidential;
                 }()}};
    for (const auto& each : cases) {
        ScriptedPrompter prompter;
        BrowserStandIn browser(prompter);
        const int codesBefore = count("token_authorization_code");
        OAuthSignIn signIn(each.settings);
        // Created before run(), so only the turns during the sign-in are counted.
        LoopTurns turns;
        OAuthGrant grant;
        ASSERT_TRUE(signIn.run(&grant)) << signIn.cause().toStdString();
        EXPECT_FALSE(grant.accessToken.isEmpty());
        EXPECT_FALSE(grant.refreshToken.isEmpty());
        EXPECT_TRUE(grant.expiresAt.isValid());
        // Exactly one code exchange per sign-in.
        EXPECT_EQ(count("token_authorization_code"), codesBefore + 1);
        EXPECT_GT(turns.count, 0);

        const QUrlQuery query(browser.authorizationUrl);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        // A PKCE S256 challenge is the unpadded base64url form of a 32-byte SHA-256 digest: 32 × 4
        // / 3 = 42.67, rounded up to 43 characters.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
        // FullyDecoded, because redirect_uri travels percent-encoded inside the query.
        const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
        EXPECT_GT(redirect.port(), 0);
        EXPECT_TRUE(browser.loopbackAnswer.contains("sign-in is complete"));

        // The listener is gone once the sign-in is over.
        QTcpSocket late;
        // Connecting to the redirect port after run() returns must fail within 2 seconds.
        late.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(redirect.port()));
        EXPECT_FALSE(late.waitForConnected(2000));
        EXPECT_TRUE(signIn.redirectUrl().isEmpty());
    }
}

// A redirect that does not carry the state sent is no answer: no code is exchanged, the
// sign-in keeps waiting (the event loop alive) until the user cancels it.
TEST_F(OAuthSignInTest, RedirectWithTheWrongStateIsRefused)
{
    ScriptedPrompter prompter;
    BrowserStandIn browser(prompter);
    browser.changeState = true;
    const int codesBefore = count("token_authorization_code");
    OAuthSignIn signIn(byIssuer());
    // The forged redirect is ignored, so without this cancel run() would keep waiting.
    browser.afterRedirect = [&signIn] { signIn.cancel(); };
    LoopTurns turns;
    OAuthGrant grant;
    EXPECT_FALSE(signIn.run(&grant));
    EXPECT_EQ(signIn.cause(), QStringLiteral("The sign-in was cancelled."));
    EXPECT_TRUE(grant.accessToken.isEmpty());
    EXPECT_EQ(QUrlQuery(browser.redirectedTo).queryItemValue(QStringLiteral("state")), QStringLiteral("forged"));
    // No code was exchanged.
    EXPECT_EQ(count("token_authorization_code"), codesBefore);
    EXPECT_GT(turns.count, 0);
    QTcpSocket late;
    // The port comes from the redirect target, because the authorization URL is not parsed here.
    late.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(browser.redirectedTo.port()));
    EXPECT_FALSE(late.waitForConnected(2000));
}

// The provider's refusal ends the sign-in with its reason; the same refusal with another
// state is no answer of the provider, and the sign-in waits on.
TEST_F(OAuthSignInTest, RefusalCountsOnlyWithTheRightState)
{
    const struct
    {
        bool forged;
        QString cause;
    } cases[] = {{false, QStringLiteral("The provider refused the sign-in (access_denied).")},
                 {true, QStringLiteral("The sign-in was cancelled.")}};
    for (const auto& each : cases) {
        ScriptedPrompter prompter;
        BrowserStandIn browser(prompter);
        browser.refuse = true;
        browser.changeState = each.forged;
        OAuthSignIn signIn(byIssuer());
        // In the real-refusal case the cause must stay the provider's reason even though cancel is
        // also called.
        browser.afterRedirect = [&signIn] { signIn.cancel(); };
        OAuthGrant grant;
        EXPECT_FALSE(signIn.run(&grant));
        EXPECT_EQ(signIn.cause(), each.cause);
    }
}

// The token endpoint's refusal of the code ends the sign-in with its reason.
TEST_F(OAuthSignInTest, WrongClientSecretIsRefusedAtTheTokenEndpoint)
{
    ScriptedPrompter prompter;
    BrowserStandIn browser(prompter);
    OAuthSettings settings = byIssuer();
    // The confidential client ID with a wrong secret: authorization succeeds and the code exchange
    // fails with invalid_client.
    settings.clientId = s_servers->confidentialClientId();
    settings.clientSecret = QStringLiteral("not the secret");
    OAuthSignIn signIn(settings);
    OAuthGrant grant;
    EXPECT_FALSE(signIn.run(&grant));
    EXPECT_EQ(signIn.cause(), QStringLiteral("The provider refused the sign-in (invalid_client)."));
    // The browser was used, so the failure came at the token endpoint, not before it.
    EXPECT_FALSE(browser.authorizationUrl.isEmpty());
    EXPECT_TRUE(signIn.redirectUrl().isEmpty());
}

TEST_F(OAuthSignInTest, SettingsThatCannotSignInSaySo)
{
    const struct
    {
        QString issuer;
        QString clientId;
        QString cause;
    } cases[] = {
        {s_servers->issuer(), QString(), QStringLiteral("Enter the client ID that the provider gave you.")},
        {QStringLiteral("http://example.org"), QStringLiteral("id"),
         QStringLiteral("The issuer URL must be an https:// address.")},
        {s_servers->issuer() + QStringLiteral("/nothing"), QStringLiteral("id"),
         QStringLiteral("The issuer %1/nothing publishes no metadata (HTTP 404).").arg(s_servers->issuer())},
    };
    for (const auto& each : cases) {
        ScriptedPrompter prompter;
        BrowserStandIn browser(prompter);
        OAuthSettings settings = byIssuer();
        settings.issuer = each.issuer;
        settings.clientId = each.clientId;
        OAuthSignIn signIn(settings);
        OAuthGrant grant;
        EXPECT_FALSE(signIn.run(&grant));
        EXPECT_EQ(signIn.cause(), each.cause);
        EXPECT_TRUE(browser.authorizationUrl.isEmpty());
    }
}

// Without a keyring (as here: no Secret Service) the refresh token goes into the setting,
// enciphered as the passwords are; it is readable nowhere else, neither plain nor in base64.
TEST_F(OAuthSignInTest, RefreshTokenFallsBackToTheEncipheredSetting)
{
    // Tokens are taken from the control endpoint, with no browser.
    const QJsonObject issued = s_servers->issueTokens();
    const QString refresh = issued.value(QStringLiteral("refresh_token")).toString();
    const QString access = issued.value(QStringLiteral("access_token")).toString();
    // An invalid QDateTime is passed as the expiry.
    ASSERT_TRUE(OAuthAccess::Accept(MailServerRole::Pop, {access, QDateTime(), refresh}));
    EXPECT_TRUE(OAuthTokenStore::KeyringMissing());
    const QString valueName = OAuthValueName(MailServerRole::Pop, SettingKey::OAuthRefreshToken);
    // The stored value is the refresh token enciphered with the password key, the same way
    // passwords are stored.
    EXPECT_EQ(RegSetup().QueryString(valueName), Crypt(refresh, PasswordKey()));
    EXPECT_EQ(OAuthTokenStore(MailServerRole::Pop).refreshToken(), refresh);
    const QByteArray stored = everythingStored();
    // Non-empty, so the scan below examines real files.
    EXPECT_FALSE(stored.isEmpty());
    for (const QString& token : {refresh, access}) {
        // Neither token may appear raw or in base64 under the test's folders.
        EXPECT_FALSE(stored.contains(token.toUtf8()));
        EXPECT_FALSE(stored.contains(token.toUtf8().toBase64()));
    }
}

// A token about to expire is renewed with the refresh token, without the user; the renewed
// one is used from then on.
TEST_F(OAuthSignInTest, ExpiringTokenIsRefreshedOnce)
{
    // The settings are saved so OAuthAccess knows the issuer and client for the refresh.
    ASSERT_TRUE(OAuthSettings(byIssuer()).save(MailServerRole::Smtp));
    const QJsonObject issued = s_servers->issueTokens();
    const QString old = issued.value(QStringLiteral("access_token")).toString();
    // The expiry is only 30 seconds away, and the test expects the first accessToken() call to
    // refresh it.
    ASSERT_TRUE(OAuthAccess::Accept(MailServerRole::Smtp, {old, QDateTime::currentDateTimeUtc().addSecs(30),
                                                           issued.value(QStringLiteral("refresh_token")).toString()}));
    const int before = count("token_refresh_token");
    OAuthAccess access(MailServerRole::Smtp);
    const QString renewed = access.accessToken();
    EXPECT_FALSE(renewed.isEmpty()) << access.cause().toStdString();
    EXPECT_NE(renewed, old);
    // The second call returns the renewed token without another refresh; the count below stays at
    // before + 1.
    EXPECT_EQ(access.accessToken(), renewed);
    EXPECT_EQ(count("token_refresh_token"), before + 1);

    // Refused by the server: renewed once more.
    const QString again = access.renewAfterRefusal();
    EXPECT_FALSE(again.isEmpty());
    EXPECT_NE(again, renewed);
    EXPECT_EQ(count("token_refresh_token"), before + 2);
}

// A revoked refresh token: one clear request to sign in again, and the provider is not asked
// again until the user signs in.
TEST_F(OAuthSignInTest, RevokedRefreshTokenAsksToSignInAgainOnce)
{
    ASSERT_TRUE(OAuthSettings(byIssuer()).save(MailServerRole::Pop));
    const QJsonObject issued = s_servers->issueTokens();
    const QString refresh = issued.value(QStringLiteral("refresh_token")).toString();
    // The expiry is an hour away, so only renewAfterRefusal contacts the token endpoint.
    ASSERT_TRUE(OAuthAccess::Accept(MailServerRole::Pop, {issued.value(QStringLiteral("access_token")).toString(),
                                                          QDateTime::currentDateTimeUtc().addSecs(3600), refresh}));
    s_servers->revoke(refresh);
    const int before = count("token_refresh_token");
    OAuthAccess access(MailServerRole::Pop);
    // The revoked refresh token gets invalid_grant, and the stored refresh token is removed.
    EXPECT_TRUE(access.renewAfterRefusal().isEmpty());
    EXPECT_TRUE(access.signInNeeded());
    EXPECT_EQ(access.cause(), QStringLiteral("The provider refused to renew the sign-in for the POP3 server "
                                             "(invalid_grant): sign in again in the configuration."));
    EXPECT_TRUE(OAuthTokenStore(MailServerRole::Pop).refreshToken().isEmpty());

    // After the refusal, even the unexpired access token is no longer handed out.
    EXPECT_TRUE(access.accessToken().isEmpty());
    EXPECT_TRUE(access.signInNeeded());
    EXPECT_EQ(access.cause(),
              QStringLiteral("Sign-in needed for the POP3 server: choose \"Sign in…\" in the configuration."));
    // Only the single refused refresh reached the server.
    EXPECT_EQ(count("token_refresh_token"), before + 1);
}

// The dialog signs in with the values typed, says where the sign-in is kept, shows no token,
// and stores the values on OK.
TEST_F(OAuthSignInTest, DialogSignsInWithTheValuesTyped)
{
    ScriptedPrompter prompter;
    BrowserStandIn browser(prompter);
    OAuthDialog dialog(MailServerRole::Pop);
    dialog.show();
    EXPECT_EQ(dialog.signInState(), QStringLiteral("Not signed in."));
    auto* issuer = dialog.findChild<QLineEdit*>(QStringLiteral("Issuer"));
    ASSERT_NE(issuer, nullptr);
    // The issuer field stays disabled until the second entry of Method is chosen.
    EXPECT_FALSE(issuer->isEnabled());
    dialog.findChild<QComboBox*>(QStringLiteral("Method"))->setCurrentIndex(1);
    EXPECT_TRUE(issuer->isEnabled());
    issuer->setText(s_servers->issuer());
    dialog.findChild<QLineEdit*>(QStringLiteral("ClientId"))->setText(s_servers->clientId());
    dialog.findChild<QLineEdit*>(QStringLiteral("Scope"))->setText(s_servers->scope());
    dialog.findChild<QPushButton*>(QStringLiteral("PBSignIn"))->click();
    EXPECT_EQ(dialog.signInState(), QStringLiteral("Signed in."));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("KeyringNote"))->text(),
              QStringLiteral("No keyring of the desktop answers: the sign-in is kept in the settings, enciphered as "
                             "the passwords are."));
    const QString refresh = OAuthTokenStore(MailServerRole::Pop).refreshToken();
    ASSERT_FALSE(refresh.isEmpty());
    // No field or label of the dialog may show the refresh token.
    for (const QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        EXPECT_FALSE(edit->text().contains(refresh));
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(refresh));

    // OK stores the POP3 settings only; the SMTP role stays disabled.
    dialog.findChild<QPushButton*>(QStringLiteral("PBOK"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const OAuthSettings stored = OAuthSettings::Load(MailServerRole::Pop);
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.issuer, s_servers->issuer());
    EXPECT_EQ(stored.clientId, s_servers->clientId());
    EXPECT_FALSE(OAuthSettings::Load(MailServerRole::Smtp).enabled);
}

} // namespace
