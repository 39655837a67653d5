/*
 * Checks the POP3 and SMTP clients and the server probe against servers that accept only bearer
 * tokens. Each log-on must use the mechanism the server offers, with OAUTHBEARER preferred.
 * Expired tokens and password log-ons must fail as Auth errors. No form of the token may appear in
 * status lines, error texts, protocol logs or probe reports. One OAuthServers instance serves the
 * whole suite, and SetUp skips the tests without root, then issues a fresh access token for each
 * test. Recording wraps a session class to collect its status lines, and leakedForms lists every
 * encoding the tests scan for.
 */
#include "OAuthServers.h"
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CPop.h"
#include "platform/mail/CSmtp.h"
#include "platform/mail/ServerProbe.h"

#include <QJsonObject>

namespace {

// Every status line a session reports.
template <class Session> class Recording : public Session
{
public:
    using Session::Session;
    // Filled by InternetStatus; the tests also append error texts and reports here so they are
    // scanned the same way.
    QStringList lines;
    // Overrides the session's status hook; empty texts are not kept.
    bool InternetStatus(int, const QString& text) override
    {
        if (!text.isEmpty())
            lines.append(text);
        return true;
    }
};

// The forms in which a token could leak: itself, and the SASL messages that carry it, in
// base64 too.
QStringList leakedForms(const QString& user, const QString& token, int port)
{
    // The bearer part is shared by both SASL messages.
    const QByteArray bearer = "auth=Bearer " + token.toUtf8();
    // XOAUTH2 initial response: the user field, then the bearer field, each ended by \x01, with
    // one more \x01 at the end.
    const QByteArray xoauth2 = "user=" + user.toUtf8() + '\x01' + bearer + "\x01\x01";
    // OAUTHBEARER: the GS2 header with the user, then host and port fields. Host and port must
    // match what the client sent, or the base64 would differ and a leak would go unnoticed;
    // endpoint() always uses 127.0.0.1.
    const QByteArray oauthbearer = "n,a=" + user.toUtf8() + ",\x01host=127.0.0.1\x01port=" + QByteArray::number(port) +
                                   '\x01' + bearer + "\x01\x01";
    // Four forms: the raw token, the token in base64, and each SASL message in base64. The raw
    // SASL messages are not listed because they contain the raw token, which is already checked.
    return {token, QString::fromLatin1(token.toUtf8().toBase64()), QString::fromLatin1(xoauth2.toBase64()),
            QString::fromLatin1(oauthbearer.toBase64())};
}

void expectNoTokenIn(const QStringList& texts, const QStringList& forms)
{
    // Every text is checked against every form; each match fails on its own and prints the text.
    for (const QString& text : texts)
        for (const QString& form : forms)
            EXPECT_FALSE(text.contains(form)) << text.toStdString();
}

class OAuthSessionTest : public TestEnvironment
{
protected:
    // One set of servers for the suite, started before the first SetUp.
    static void SetUpTestSuite() { s_servers = new OAuthServers; }
    static void TearDownTestSuite()
    {
        delete s_servers;
        s_servers = nullptr;
    }
    void SetUp() override
    {
        TestEnvironment::SetUp();
        if (!s_servers->skipReason().isEmpty())
            GTEST_SKIP() << s_servers->skipReason().toStdString();
        ASSERT_TRUE(s_servers->problem().isEmpty()) << s_servers->problem().toStdString();
        // A fresh token for each test. expireAccessTokens only ends tokens issued so far, so
        // tokens issued after ExpiredTokenIsRefusedByBoth still work.
        m_token = s_servers->issueTokens().value(QStringLiteral("access_token")).toString();
        ASSERT_FALSE(m_token.isEmpty());
    }

    static ServerEndpoint endpoint(MailProtocol protocol, int port, const QString& protocolLog = QString())
    {
        // Every endpoint uses STARTTLS and trusts the helper's CA file.
        ServerEndpoint at = ResolveServer(protocol, QStringLiteral("127.0.0.1"), static_cast<quint32>(port),
                                          TlsMode::StartTls, s_servers->caFile());
        // Only the tests that check the log pass a path.
        at.protocolLog = protocolLog;
        return at;
    }

    // The lines of the protocol log, which holds the log-on.
    static QStringList logLines(const QString& log)
    {
        const QStringList lines = QString::fromUtf8(readFile(log)).split(QLatin1Char('\n'));
        // Guards against an empty check: without the AUTH exchange in the log, the leak scan would
        // pass on a log that never held the token.
        EXPECT_TRUE(lines.filter(QStringLiteral("--> AUTH")).size() > 0) << "the log-on is in the log";
        return lines;
    }

    static CEmail message(const QString& subject)
    {
        CEmail email;
        email.SetFrom(QStringLiteral("ann@example.org"));
        email.SetDestList(QStringLiteral("ann@example.org"));
        email.SetSubject(subject);
        email.SetBody(QStringLiteral("Sent with a token.\n"));
        return email;
    }

    static void configure(CSmtp& smtp, CEmail* email, const QString& token)
    {
        // The email points at the caller's local CEmail, which stays in scope through SendMail.
        smtp.SetEmail(email);
        smtp.SetSecureSMTP(true);
        smtp.SetUserName(s_servers->user());
        smtp.SetAccessToken(token);
        smtp.SetTimeOut(10000);
    }

    QString m_token;
    static OAuthServers* s_servers;
};

OAuthServers* OAuthSessionTest::s_servers = nullptr;

// Each server takes the token by the mechanism it offers, OAUTHBEARER first; neither the
// status lines nor the protocol log show the token in any form.
TEST_F(OAuthSessionTest, PopLogsOnWithTheMechanismTheServerOffers)
{
    // The first port offers both mechanisms, and the client must pick OAUTHBEARER; the second
    // offers only XOAUTH2.
    const struct
    {
        int port;
        QString mechanism;
    } cases[] = {{s_servers->popPort(), QStringLiteral("SASL OAUTHBEARER")},
                 {s_servers->popXoauth2Port(), QStringLiteral("SASL XOAUTH2")}};
    for (const auto& each : cases) {
        // A separate log for each port, so the two cases never scan each other's log.
        const QString log = tempPath(QStringLiteral("pop-%1.log").arg(each.port));
        Recording<CPop> pop(endpoint(MailProtocol::Pop3, each.port, log));
        pop.SetTimeOut(10000);
        ASSERT_TRUE(pop.LogOnWithToken(s_servers->user(), m_token)) << pop.ErrorMessage().toStdString();
        EXPECT_EQ(pop.LogOnMechanism(), each.mechanism);
        EXPECT_TRUE(pop.GetStatus()) << pop.ErrorMessage().toStdString();
        EXPECT_TRUE(pop.Disconnect());
        // Non-empty lines make sure the leak scan below had something to check.
        EXPECT_FALSE(pop.lines.isEmpty());
        expectNoTokenIn(pop.lines, leakedForms(s_servers->user(), m_token, each.port));
        expectNoTokenIn(logLines(log), leakedForms(s_servers->user(), m_token, each.port));
    }
}

TEST_F(OAuthSessionTest, SmtpSendsWithTheMechanismTheServerOffers)
{
    const struct
    {
        int port;
        QString mechanism;
        QString subject;
    } cases[] = {{s_servers->smtpPort(), QStringLiteral("SASL OAUTHBEARER"), QStringLiteral("by OAUTHBEARER")},
                 {s_servers->smtpXoauth2Port(), QStringLiteral("SASL XOAUTH2"), QStringLiteral("by XOAUTH2")}};
    for (const auto& each : cases) {
        // A distinct subject for each case.
        CEmail email = message(each.subject);
        const QString log = tempPath(QStringLiteral("smtp-%1.log").arg(each.port));
        Recording<CSmtp> smtp(nullptr, endpoint(MailProtocol::Smtp, each.port, log));
        configure(smtp, &email, m_token);
        ASSERT_TRUE(smtp.SendMail()) << smtp.ErrorMessage().toStdString();
        EXPECT_EQ(smtp.LogOnMechanism(), each.mechanism);
        EXPECT_FALSE(smtp.lines.isEmpty());
        expectNoTokenIn(smtp.lines, leakedForms(s_servers->user(), m_token, each.port));
        expectNoTokenIn(logLines(log), leakedForms(s_servers->user(), m_token, each.port));
    }
    EXPECT_EQ(s_servers->envelopes().count("ann@example.org"), 4);
}

// A token the server no longer takes fails with Auth, marked as a refused token, and nothing
// of it shows in the texts of the failure.
TEST_F(OAuthSessionTest, ExpiredTokenIsRefusedByBoth)
{
    // Ends every access token issued so far, including m_token.
    s_servers->expireAccessTokens();
    Recording<CPop> pop(endpoint(MailProtocol::Pop3, s_servers->popPort()));
    pop.SetTimeOut(10000);
    EXPECT_FALSE(pop.LogOnWithToken(s_servers->user(), m_token));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Auth) << pop.ErrorMessage().toStdString();
    // TokenRefused marks a refused token, as distinct from other Auth failures.
    EXPECT_TRUE(pop.TokenRefused());
    // The error texts are added so they are scanned for the token too.
    pop.lines << pop.ErrorMessage() << pop.ErrorCause();
    expectNoTokenIn(pop.lines, leakedForms(s_servers->user(), m_token, s_servers->popPort()));

    CEmail email = message(QStringLiteral("never delivered"));
    Recording<CSmtp> smtp(nullptr, endpoint(MailProtocol::Smtp, s_servers->smtpPort()));
    configure(smtp, &email, m_token);
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Auth) << smtp.ErrorMessage().toStdString();
    EXPECT_TRUE(smtp.TokenRefused());
    smtp.lines << smtp.ErrorMessage() << smtp.ErrorCause();
    expectNoTokenIn(smtp.lines, leakedForms(s_servers->user(), m_token, s_servers->smtpPort()));
    EXPECT_FALSE(s_servers->envelopes().contains("never delivered"));
}

// The servers take no password at all.
TEST_F(OAuthSessionTest, PasswordLogOnIsRefused)
{
    CPop pop(endpoint(MailProtocol::Pop3, s_servers->popPort()));
    pop.SetTimeOut(10000);
    // The token is sent as a plain password. It must fail as Auth, but not be marked as a refused
    // token, because no token mechanism was used.
    EXPECT_FALSE(pop.LogOn(s_servers->user(), m_token));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Auth);
    EXPECT_FALSE(pop.TokenRefused());

    CEmail email = message(QStringLiteral("never delivered"));
    CSmtp smtp(nullptr, endpoint(MailProtocol::Smtp, s_servers->smtpPort()));
    // An empty token makes SMTP fall back to the password set next.
    configure(smtp, &email, QString());
    smtp.SetPassword(m_token);
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Auth) << smtp.ErrorMessage().toStdString();
    EXPECT_FALSE(smtp.TokenRefused());
}

// "Test settings" with a token: the mechanisms offered and whether the token log-on works;
// the token shows nowhere in the report or the status lines.
TEST_F(OAuthSessionTest, ProbeReportsTheTokenLogOn)
{
    // POP3 reports its offer as a "SASL" capability and SMTP as an "AUTH" line. The chosen
    // mechanism is named "SASL ..." for both protocols.
    const struct
    {
        MailProtocol protocol;
        int port;
        QString offer;
        QString mechanism;
    } cases[] = {{MailProtocol::Pop3, s_servers->popPort(), QStringLiteral("SASL OAUTHBEARER XOAUTH2"),
                  QStringLiteral("SASL OAUTHBEARER")},
                 {MailProtocol::Pop3, s_servers->popXoauth2Port(), QStringLiteral("SASL XOAUTH2"),
                  QStringLiteral("SASL XOAUTH2")},
                 {MailProtocol::Smtp, s_servers->smtpPort(), QStringLiteral("AUTH OAUTHBEARER XOAUTH2"),
                  QStringLiteral("SASL OAUTHBEARER")},
                 {MailProtocol::Smtp, s_servers->smtpXoauth2Port(), QStringLiteral("AUTH XOAUTH2"),
                  QStringLiteral("SASL XOAUTH2")}};
    for (const auto& each : cases) {
        Recording<ServerProbe> probe(each.protocol);
        probe.SetAccessToken(m_token);
        // The password is empty, so only the token set above can log on.
        const ServerReport report = probe.Run(endpoint(each.protocol, each.port), s_servers->user(), QString());
        EXPECT_TRUE(report.capabilities.contains(each.offer)) << report.capabilities.join(u'|').toStdString();
        EXPECT_TRUE(report.loggedOn) << report.logOnFailure.toStdString();
        EXPECT_EQ(report.mechanism, each.mechanism);
        // The report's text is scanned as well as the status lines.
        probe.lines << ServerReportText(report);
        expectNoTokenIn(probe.lines, leakedForms(s_servers->user(), m_token, each.port));
    }
}

} // namespace
