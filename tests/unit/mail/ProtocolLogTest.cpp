/*
 * Checks the protocol log that CPop and CSmtp write when an endpoint names a log file. A table of
 * POP3 and SMTP sessions runs each scripted dialogue against FakeMailServer. The log is then
 * parsed into time-stamped lines, checked for the expected lines, and searched to make sure no
 * form of the password and no message body text appears. Further tests cover masking of secrets
 * quoted back in a refusal, appending, writing nothing without a file, a single notice for a log
 * that cannot be opened, rotation into a .1 file, and refusing a symbolic link. The fixture clears
 * the umask so each file's mode can be checked as created.
 */
#include "FakeMailServer.h"
#include "SessionRecorder.h"
#include "TestCertificate.h"
#include "TestEndpoints.h"
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CPop.h"
#include "platform/mail/CSmtp.h"
#include "platform/mail/PeerCertificate.h"
#include "platform/mail/ProtocolLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

#include <functional>

namespace {

// What the sessions write to the protocol log: every line both ways with its time, the
// server named, and nothing a user would not send to support: no password in any form,
// no message content.

const QByteArray kUser = "ann";
const QByteArray kPassword = "Tr0ub4dor3";
// The bracketed part of this greeting is what the APOP digest in secretForms is computed from.
const QByteArray kGreeting = "+OK POP3 ready <1896.697170952@dbc.mtview.ca.us>";
// Used in message() and in the SMTP body, so finding it in a log means content was logged.
const QByteArray kBodyLine = "the body says nobody should read this";

// The password and every form of it that goes over the wire to log on.
QList<QByteArray> secretForms()
{
    // Base64 of NUL, user, NUL and password, the string that the AUTH PLAIN scripts expect.
    const QByteArray plain = ('\0' + kUser + '\0' + kPassword).toBase64();
    // Hex MD5 of the greeting's bracketed part followed by the password, the form that APOP sends.
    const QByteArray digest =
        QCryptographicHash::hash("<1896.697170952@dbc.mtview.ca.us>" + kPassword, QCryptographicHash::Md5).toHex();
    // The password is 10 bytes, so its base64 ends in '=='; the forms with '=' removed also catch
    // a copy without padding.
    return {kPassword,
            kPassword.toBase64(),
            QByteArray(kPassword.toBase64()).replace('=', ""),
            plain,
            QByteArray(plain).replace('=', ""),
            digest};
}

QByteArray message()
{
    // Five lines as the log counts them for RETR: From, Subject, the empty line, the body line and
    // the stuffed line; for TOP 1 0 the three header lines count as 3.
    return "From: bob@y.org\r\nSubject: hello\r\n\r\n" + kBodyLine + "\r\n..a stuffed line\r\n";
}

// One table row: a dialogue to script on the server, the client to run against it, and lines that
// must appear in the log.
struct SessionCase
{
    const char* name;
    bool tls;
    std::function<void(FakeMailServer&)> script;
    std::function<bool(const ServerEndpoint&)> run;
    QStringList expectedLines; // each stands in the log after its time stamp
};

bool popSession(const ServerEndpoint& endpoint)
{
    CPop pop(endpoint);
    if (!pop.LogOn(QString::fromLatin1(kUser), QString::fromLatin1(kPassword)))
        return false;
    // Each step is kept in its own constant, so LIST, RETR and TOP are all sent in the order
    // popMailbox expects even when an earlier one fails; only the results are combined.
    const bool listed = pop.GetList().size() == 1;
    const bool retrieved = pop.GetMail(1);
    const bool topped = !pop.GetMailTop(1, 0).isEmpty();
    // Disconnect sends the QUIT that closes the script.
    return listed && retrieved && topped && pop.Disconnect();
}

void popMailbox(FakeMailServer& server)
{
    // LIST, RETR 1, TOP 1 0 and QUIT, in the order popSession calls them.
    server.expect("LIST")
        .send("+OK 1 message\r\n1 90\r\n.")
        .expect("RETR 1")
        .send("+OK 90 octets\r\n" + message() + ".")
        .expect("TOP 1 0")
        .send("+OK\r\nFrom: bob@y.org\r\nSubject: hello\r\n\r\n.")
        .expect("QUIT")
        .send("+OK bye");
}

bool smtpSession(const ServerEndpoint& endpoint)
{
    CEmail email;
    email.SetFrom(QStringLiteral("ann@x.org"));
    email.SetDestList(QStringLiteral("bob@y.org"));
    email.SetSubject(QStringLiteral("hello"));
    // The body carries kBodyLine and a line starting with a dot, so the log test can check that
    // body text never shows.
    email.SetBody(QString::fromLatin1(kBodyLine) + QStringLiteral("\n.a dot\nlast"));
    CSmtp smtp(&email, endpoint);
    smtp.SetSecureSMTP(true);
    smtp.SetUserName(QString::fromLatin1(kUser));
    smtp.SetPassword(QString::fromLatin1(kPassword));
    return smtp.SendMail();
}

void smtpEnvelope(FakeMailServer& server)
{
    // The envelope after authentication, shared by both SMTP rows: MAIL, RCPT, DATA with its
    // content, then QUIT.
    server.expect("MAIL FROM:<ann@x.org>")
        .send("250 OK")
        .expect("RCPT TO:<bob@y.org>")
        .send("250 OK")
        .expect("DATA")
        .send("354 go ahead")
        .expectData()
        .send("250 2.0.0 queued")
        .expect("QUIT")
        .send("221 bye");
}

// Expected lines are checked by membership only, so each row lists some lines, not all; '-->'
// marks a line the client sent and '<--' one it received.
const SessionCase kSessions[] = {
    {"PopUserPass",
     false,
     [](FakeMailServer& s) {
         s.send(kGreeting)
             .expect("CAPA")
             .send("+OK\r\nUSER\r\n.")
             .expect("USER " + kUser)
             .send("+OK")
             .expect("PASS " + kPassword)
             .send("+OK welcome");
         popMailbox(s);
     },
     popSession,
     {"--> CAPA", "<-- USER", "--> USER ann", "--> PASS ****", "<-- +OK welcome", "--> LIST", "<-- 1 90", "<-- .",
      "--> RETR 1", "<-- +OK 90 octets", "<-- (message content: 5 lines, not logged)", "--> TOP 1 0",
      "<-- (message content: 3 lines, not logged)", "--> QUIT", "<-- +OK bye"}},
    {"PopApop",
     false,
     [](FakeMailServer& s) {
         // expectPrefix accepts whatever follows 'APOP ann ', and the log must show that part as
         // ****.
         s.send(kGreeting).expect("CAPA").send("+OK\r\nUIDL\r\n.").expectPrefix("APOP ann ").send("+OK welcome");
         popMailbox(s);
     },
     popSession,
     {"--> APOP ann ****", "<-- +OK welcome", "--> QUIT"}},
    {"PopAuthPlain",
     true,
     [](FakeMailServer& s) {
         // The only TLS row: the server runs TLS from the start with the test certificate, and the
         // endpoint uses Implicit mode.
         s.send(kGreeting)
             .expect("CAPA")
             .send("+OK\r\nSASL PLAIN\r\n.")
             .expect("AUTH PLAIN")
             .send("+ ")
             .expect(('\0' + kUser + '\0' + kPassword).toBase64())
             .send("+OK welcome");
         popMailbox(s);
     },
     popSession,
     {"--> AUTH PLAIN", "<-- +", "--> ****", "<-- +OK welcome"}},
    {"SmtpAuthLogin",
     false,
     [](FakeMailServer& s) {
         // The 334 prompts are logged as received, but the client's answers to them are expected
         // as ****.
         s.send("220 fake ESMTP")
             .expectPrefix("EHLO ")
             .send("250-fake\r\n250 AUTH LOGIN")
             .expect("AUTH LOGIN")
             .send("334 VXNlcm5hbWU6")
             .expect(kUser.toBase64())
             .send("334 UGFzc3dvcmQ6")
             .expect(kPassword.toBase64())
             .send("235 2.7.0 accepted");
         smtpEnvelope(s);
     },
     smtpSession,
     {"<-- 220 fake ESMTP", "--> AUTH LOGIN", "<-- 334 UGFzc3dvcmQ6", "--> ****", "<-- 235 2.7.0 accepted",
      "--> MAIL FROM:<ann@x.org>", "--> DATA", "<-- 354 go ahead", "--> .", "<-- 250 2.0.0 queued"}},
    {"SmtpAuthPlain",
     false,
     [](FakeMailServer& s) {
         s.send("220 fake ESMTP")
             .expectPrefix("EHLO ")
             .send("250-fake\r\n250 AUTH PLAIN")
             .expect("AUTH PLAIN")
             .send("334 ")
             .expect(('\0' + kUser + '\0' + kPassword).toBase64())
             .send("235 2.7.0 accepted");
         smtpEnvelope(s);
     },
     smtpSession,
     {"--> AUTH PLAIN", "--> ****", "<-- 235 2.7.0 accepted", "--> RCPT TO:<bob@y.org>", "--> QUIT", "<-- 221 bye"}},
};

// Under a umask that takes nothing away, a file that is not created 0600 shows it.
class ProtocolLogTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        // umask(0) returns the previous mask, which TearDown puts back.
        m_umask = ::umask(0);
    }
    void TearDown() override
    {
        ::umask(m_umask);
        TestEnvironment::TearDown();
    }
    QString logPath() const { return dataDir() + QStringLiteral("/protocol.log"); }

private:
    mode_t m_umask = 0;
};

// The text after each line's time stamp; fails the test for a line without one.
QStringList logLines(const QByteArray& content)
{
    // A stamp of date, T, time with milliseconds and Z, then one space; capture 1 is the rest of
    // the line.
    static const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z (.*)$"));
    QStringList lines;
    // Splits on newline only and skips empty pieces.
    for (const QString& line : QString::fromUtf8(content).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = stamped.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        // A line without a stamp fails the expectation but still adds an empty string.
        lines << match.captured(1);
    }
    return lines;
}

unsigned modeOf(const QString& path)
{
    struct stat status
    { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
    return status.st_mode & 07777;
}

TEST_F(ProtocolLogTest, SessionsLogEveryLineButNoSecretAndNoContent)
{
    // One self-signed certificate serves every TLS row, and its DER is set below as the endpoint's
    // trusted certificate.
    const TestCertificate certificate = TestCertificate::SelfSigned();
    for (const SessionCase& c : kSessions) {
        SCOPED_TRACE(c.name);
        // Each row starts without a log, so the first line must be that session's header.
        QFile::remove(logPath());
        FakeMailServer server;
        if (c.tls)
            server.startTls(certificate.certificatePem, certificate.keyPem);
        c.script(server);
        server.start();
        // The row's name prefix picks POP3 or SMTP.
        const bool pop = QByteArray(c.name).startsWith("Pop");
        ServerEndpoint endpoint =
            pop ? popAt(server.hostAndPort(), c.tls ? TlsMode::Implicit : TlsMode::None) : smtpAt(server.hostAndPort());
        endpoint.trustedCertificate = PeerCertificate::FromPem(certificate.certificatePem).Der();
        endpoint.protocolLog = logPath();
        EXPECT_TRUE(c.run(endpoint));
        server.finish();

        const QByteArray content = readFile(logPath());
        EXPECT_EQ(modeOf(logPath()), 0600u);
        const QStringList lines = logLines(content);
        ASSERT_FALSE(lines.isEmpty());
        // The header names the protocol, host:port, and whether TLS was used.
        EXPECT_EQ(lines.first(), QStringLiteral("=== %1 session with %2 (%3)")
                                     .arg(pop ? QStringLiteral("POP3") : QStringLiteral("SMTP"), server.hostAndPort(),
                                          c.tls ? QStringLiteral("TLS") : QStringLiteral("not encrypted")));
        for (const QString& expected : c.expectedLines)
            EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << content.toStdString();
        for (const QByteArray& secret : secretForms())
            EXPECT_FALSE(content.contains(secret)) << secret.toStdString() << "\n" << content.toStdString();
        // Neither the body line nor the text of the stuffed line may appear.
        EXPECT_FALSE(content.contains(kBodyLine)) << content.toStdString();
        EXPECT_FALSE(content.contains("stuffed")) << content.toStdString();
    }
}

// A server that quotes what the client sent to authenticate gets it masked in the log too.
TEST_F(ProtocolLogTest, ARefusalThatQuotesTheSecretIsMasked)
{
    const QByteArray plain = ('\0' + kUser + '\0' + kPassword).toBase64();
    const struct
    {
        const char* name;
        std::function<void(FakeMailServer&)> script;
        std::function<bool(const ServerEndpoint&)> run;
        QString refusal;
    } cases[] = {
        {"PopPass",
         [](FakeMailServer& s) {
             // CAPA gets -ERR, and the client is then expected to use USER and PASS; the refusal
             // repeats the password.
             s.send("+OK ready")
                 .expect("CAPA")
                 .send("-ERR")
                 .expect("USER " + kUser)
                 .send("+OK")
                 .expect("PASS " + kPassword)
                 .send("-ERR [AUTH] wrong password " + kPassword);
         },
         popSession, QStringLiteral("<-- -ERR [AUTH] wrong password ****")},
        {"SmtpPlain",
         [&plain](FakeMailServer& s) {
             s.send("220 fake ESMTP")
                 .expectPrefix("EHLO ")
                 .send("250-fake\r\n250 AUTH PLAIN")
                 .expect("AUTH PLAIN")
                 .send("334 ")
                 .expect(plain)
                 .send("535 5.7.8 bad data " + plain);
         },
         smtpSession, QStringLiteral("<-- 535 5.7.8 bad data ****")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath());
        FakeMailServer server;
        c.script(server);
        server.start();
        const bool pop = QByteArray(c.name).startsWith("Pop");
        ServerEndpoint endpoint = pop ? popAt(server.hostAndPort()) : smtpAt(server.hostAndPort());
        endpoint.protocolLog = logPath();
        EXPECT_FALSE(c.run(endpoint));
        server.finish();
        const QByteArray content = readFile(logPath());
        // The quoted secret must appear as **** in the logged refusal.
        EXPECT_TRUE(logLines(content).contains(c.refusal)) << content.toStdString();
        for (const QByteArray& secret : secretForms())
            EXPECT_FALSE(content.contains(secret)) << secret.toStdString() << "\n" << content.toStdString();
    }
}

TEST_F(ProtocolLogTest, SessionsAppendToTheLog)
{
    writeTextFile(logPath(), "an earlier line\n");
    // The earlier log is given mode 0600, the mode a log is expected to have, and must stay at the
    // front of the file.
    ASSERT_EQ(::chmod(QFile::encodeName(logPath()).constData(), 0600), 0);
    FakeMailServer server;
    server.send("+OK ready")
        .expect("CAPA")
        .send("-ERR")
        .expect("USER ann")
        .send("+OK")
        .expect("PASS x")
        .send("-ERR wrong");
    server.start();
    ServerEndpoint endpoint = popAt(server.hostAndPort());
    endpoint.protocolLog = logPath();
    CPop pop(endpoint);
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("x")));
    server.finish();
    const QByteArray content = readFile(logPath());
    EXPECT_TRUE(content.startsWith("an earlier line\n")) << content.toStdString();
    // The leading space shows the refusal is written after a time stamp.
    EXPECT_TRUE(content.contains(" <-- -ERR wrong\n")) << content.toStdString();
}

TEST_F(ProtocolLogTest, WithoutAFileNothingIsWritten)
{
    FakeMailServer server;
    server.send("+OK ready").expect("CAPA").send("-ERR").expect("USER ann").send("+OK").expect("PASS x").send("+OK");
    server.expect("QUIT").send("+OK bye");
    server.start();
    // No protocolLog is set on this endpoint.
    CPop pop(popAt(server.hostAndPort()));
    EXPECT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("x")));
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
    // The data directory must hold no file at all, hidden ones included.
    EXPECT_TRUE(QDir(dataDir()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(dataDir()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

// A log that cannot be written is said once per connection; the session goes on without it.
TEST_F(ProtocolLogTest, ALogThatCannotBeWrittenIsReportedAndTheSessionGoesOn)
{
    // The same recording subclass as in the session tests, defined here to collect notices.
    class RecordingPop : public CPop
    {
    public:
        using CPop::CPop;
        StatusLog log;
        bool InternetStatus(int code, const QString& text) override
        {
            return log.record(code, text, MailStatus::PopYield);
        }
    };
    FakeMailServer server;
    server.send("+OK ready").expect("CAPA").send("-ERR").expect("USER ann").send("+OK").expect("PASS x").send("+OK");
    server.expect("QUIT").send("+OK bye");
    server.start();
    ServerEndpoint endpoint = popAt(server.hostAndPort());
    // The directory missing does not exist, so the log cannot be opened.
    endpoint.protocolLog = dataDir() + QStringLiteral("/missing/protocol.log");
    RecordingPop pop(endpoint);
    EXPECT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("x")));
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
    const QStringList notices = pop.log.texts(MailStatus::PopNotice);
    // Lines go both ways in this session, yet exactly one notice is expected.
    ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
    EXPECT_TRUE(
        notices.first().startsWith(QStringLiteral("The protocol log %1 cannot be opened: ").arg(endpoint.protocolLog)))
        << notices.first().toStdString();
}

TEST_F(ProtocolLogTest, AFullLogMovesToItsOlderFile)
{
    // 300 bytes is the size limit. A stamp is 24 characters, so each NOOP line takes 36 bytes and
    // the header 63, 423 in all, more than one file may hold.
    ProtocolLog log(logPath(), 300);
    ASSERT_TRUE(log.Start(QStringLiteral("POP3 session with example.org:110")));
    for (int i = 0; i < 10; ++i)
        log.Sent(QStringLiteral("NOOP %1").arg(i));
    // Rotation must leave no error behind.
    EXPECT_TRUE(log.Error().isEmpty()) << log.Error().toStdString();
    const QByteArray newer = readFile(logPath());
    const QByteArray older = readFile(logPath() + QStringLiteral(".1"));
    EXPECT_LE(newer.size(), 300);
    EXPECT_LE(older.size(), 300);
    EXPECT_TRUE(newer.endsWith(" --> NOOP 9\n")) << newer.toStdString();
    EXPECT_FALSE(older.isEmpty());
    EXPECT_EQ(modeOf(logPath()), 0600u);
    EXPECT_EQ(modeOf(logPath() + QStringLiteral(".1")), 0600u);
    // Every line stands whole in one of the two files, none lost.
    QStringList expected{QStringLiteral("=== POP3 session with example.org:110")};
    for (int i = 0; i < 10; ++i)
        expected << QStringLiteral("--> NOOP %1").arg(i);
    // The older and then the newer file, read together, give every line once and in order.
    EXPECT_EQ(logLines(older + newer), expected);
}

TEST_F(ProtocolLogTest, ALinkInPlaceOfTheFileIsNotFollowed)
{
    const QString target = tempPath(QStringLiteral("elsewhere"));
    writeTextFile(target, "keep\n");
    // logPath becomes a symbolic link to a file outside the data directory.
    ASSERT_TRUE(QFile::link(target, logPath()));
    ProtocolLog log(logPath());
    EXPECT_FALSE(log.Start(QStringLiteral("SMTP session with example.org:25")));
    EXPECT_TRUE(log.Error().startsWith(QStringLiteral("The protocol log "))) << log.Error().toStdString();
    // The target keeps its one line, so Start wrote nothing through the link.
    EXPECT_EQ(readFile(target), QByteArray("keep\n"));
}

} // namespace
