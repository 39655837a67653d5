/*
 * Checks what a POP or SMTP session reports when a log-on fails: a text that quotes the password
 * shows it as ****, no text shows any form of the SMTP credentials, and text that merely holds the
 * password's letters is left alone. RecordingPop and RecordingSmtp catch every status report in a
 * StatusLog, and everyText gathers those with the session's error message, cause and server reply.
 * Each exchange is scripted on a FakeMailServer that is started, used by one log-on or send, and
 * finished before the texts are checked.
 */
#include "FakeMailServer.h"
#include "SessionRecorder.h"
#include "TestEndpoints.h"
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CPop.h"
#include "platform/mail/CSmtp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

// What a server says back during the log-on: the password is masked where the client sent
// it, what the client sent to authenticate never reaches a text, and nothing else is
// touched, however short the password.

class RecordingPop : public CPop
{
public:
    using CPop::CPop;
    // Holds each report that InternetStatus hands over.
    StatusLog log;
    bool InternetStatus(int code, const QString& text) override { return log.record(code, text, MailStatus::PopYield); }
};

class RecordingSmtp : public CSmtp
{
public:
    using CSmtp::CSmtp;
    StatusLog log;
    bool InternetStatus(int code, const QString& text) override
    {
        return log.record(code, text, MailStatus::SmtpYield);
    }
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialized, so sin_port is 0 and bind lets the system pick a free port; getsockname
    // reads it back, and closing the socket leaves it with no listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Every text a session gave: its reports and its error.
QStringList everyText(const StatusLog& log, const CInternetSession& session)
{
    QStringList texts;
    for (const auto& report : log.reports)
        texts << report.second;
    return texts << session.ErrorMessage() << session.ErrorCause() << session.ServerReply();
}

class LogOnEchoTest : public TestEnvironment
{ };

TEST_F(LogOnEchoTest, AOneLetterPasswordGarblesNoText)
{
    const quint16 port = closedPort();
    // The connection is refused, so the error must name the port; the password was never sent, so
    // no text may contain ****.
    RecordingPop refused(popAt(QStringLiteral("127.0.0.1:%1").arg(port)));
    EXPECT_FALSE(refused.LogOn(QStringLiteral("ann"), QStringLiteral("p")));
    EXPECT_TRUE(refused.ErrorText().contains(QStringLiteral(" port %1").arg(port)))
        << refused.ErrorText().toStdString();
    for (const QString& text : everyText(refused.log, refused))
        EXPECT_FALSE(text.contains(QStringLiteral("****"))) << text.toStdString();

    FakeMailServer server;
    // CAPA lists USER, so the client logs on with USER and PASS; the refusal quotes p once, among
    // words like password and perhaps that also hold the letter.
    server.send("+OK POP3 ready, please log on")
        .expect("CAPA")
        .send("+OK\r\nUSER\r\n.")
        .expect("USER ann")
        .send("+OK password please")
        .expect("PASS p")
        .send("-ERR [AUTH] wrong password p, perhaps");
    server.start();
    RecordingPop pop(popAt(server.hostAndPort()));
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("p")));
    server.finish();
    const QStringList replies = pop.log.texts(MailStatus::PopReply);
    // Replies with the letter p inside words come through unchanged.
    EXPECT_TRUE(replies.contains(QStringLiteral("+OK POP3 ready, please log on"))) << replies.join('\n').toStdString();
    EXPECT_TRUE(replies.contains(QStringLiteral("+OK password please"))) << replies.join('\n').toStdString();
    // Only the quoted p becomes ****.
    EXPECT_EQ(pop.ServerReply(), QStringLiteral("-ERR [AUTH] wrong password ****, perhaps"));
}

// The server refuses the authentication by quoting what the client sent.
TEST_F(LogOnEchoTest, ARefusalThatQuotesTheClientsDataShowsNoneOfIt)
{
    // The PLAIN credentials are an empty authorization identity, the user and the password, each
    // after a NUL, 11 bytes in all; base64 gives 16 characters ending in one =, which unpadded
    // drops.
    const QByteArray plain = QByteArray("\0ann\0secret", 11).toBase64();
    const QByteArray user = QByteArray("ann").toBase64();
    const QByteArray password = QByteArray("secret").toBase64();
    const QByteArray unpadded = QByteArray(plain).replace('=', "");
    const struct
    {
        const char* name;
        QByteArray mechanism;
        std::function<void(FakeMailServer&)> exchange;
        QByteArray refusal;
    } cases[] = {
        {"PLAIN quoted", "PLAIN", [&](FakeMailServer& s) { s.expect("AUTH PLAIN").send("334 ").expect(plain); },
         "535 5.7.8 Authentication failed for " + plain},
        {"PLAIN quoted without padding, in quotes", "PLAIN",
         [&](FakeMailServer& s) { s.expect("AUTH PLAIN").send("334 ").expect(plain); },
         "535 5.7.8 bad data \"" + unpadded + "\""},
        {"LOGIN quoted", "LOGIN",
         [&](FakeMailServer& s) {
             // LOGIN answers the server's two 334 prompts with the base64 user name, then the
             // base64 password.
             s.expect("AUTH LOGIN").send("334 VXNlcm5hbWU6").expect(user).send("334 UGFzc3dvcmQ6").expect(password);
         },
         "535 5.7.8 rejected " + user + " " + password},
        {"password in clear words", "PLAIN",
         [&](FakeMailServer& s) { s.expect("AUTH PLAIN").send("334 ").expect(plain); },
         "535 5.7.8 password secret is wrong"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMailServer server;
        server.send("220 fake ESMTP").expectPrefix("EHLO ").send("250-fake\r\n250 AUTH " + c.mechanism);
        c.exchange(server);
        // After the credentials the server refuses with the case's text, which quotes them in some
        // form or names the password outright.
        server.send(c.refusal);
        server.start();
        CEmail email;
        email.SetFrom(QStringLiteral("ann@x.org"));
        email.SetDestList(QStringLiteral("bob@y.org"));
        RecordingSmtp smtp(&email, smtpAt(server.hostAndPort()));
        smtp.SetSecureSMTP(true);
        smtp.SetUserName(QStringLiteral("ann"));
        smtp.SetPassword(QStringLiteral("secret"));
        EXPECT_FALSE(smtp.SendMail());
        server.finish();
        EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Auth) << smtp.ErrorMessage().toStdString();
        EXPECT_TRUE(smtp.ServerReply().startsWith(QStringLiteral("535 5.7.8 "))) << smtp.ServerReply().toStdString();
        // No report, error, cause or reply may contain any of the five forms of the credentials.
        for (const QString& text : everyText(smtp.log, smtp))
            for (const QByteArray& sent : {plain, unpadded, user, password, QByteArray("secret")})
                EXPECT_FALSE(text.contains(QString::fromLatin1(sent))) << text.toStdString();
    }
}

} // namespace
