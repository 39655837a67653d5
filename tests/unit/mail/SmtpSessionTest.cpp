/*
 * Runs CSmtp sessions against a scripted FakeMailServer, checking what goes over the wire, which
 * error kind and text a failure gets, and what the session reports through its StatusLog. SetUp
 * builds one message with To, Cc and Bcc and a body of dot-led lines. configure attaches that
 * message to a session with user ann and password secret. authScript and envelopeScript supply the
 * usual greeting, AUTH PLAIN and envelope steps, so each test scripts only what differs. Later
 * tests cover per-step reply time-outs, the reply size limit, password masking, and kept sessions
 * that send several messages over one connection.
 */
#include "FakeMailServer.h"
#include "SessionRecorder.h"
#include "TestEndpoints.h"
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CSmtp.h"

#include <functional>

namespace {

// Compared whole with ErrorText and with the SmtpNotice log, so both must match it word for word.
const QString kNoEncryption = QStringLiteral(
    "The server offers no encryption; choose None in the configuration to send the password unencrypted.");

class RecordingSmtp : public CSmtp
{
public:
    using CSmtp::CSmtp;
    StatusLog log;
    bool InternetStatus(int code, const QString& text) override
    {
        // Only SmtpYield counts as a yield; every other code is logged for the checks.
        return log.record(code, text, MailStatus::SmtpYield);
    }
};

class SmtpSessionTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        m_email.SetFrom(QStringLiteral("Ann Smith <ann@x.org>"));
        m_email.SetDestList(QStringLiteral("bob@y.org"));
        m_email.SetCCList(QStringLiteral("\"Carl, Jr\" <carl@z.org>"));
        // The Bcc address gets its own RCPT TO, but the first test checks that it does not show in
        // the sent message.
        m_email.SetBCCList(QStringLiteral("dora@w.org"));
        m_email.SetSubject(QStringLiteral("Dots"));
        // Dot-led lines test stuffing: "." must go out as ".." and "..two" as "...two", with one
        // dot added to each.
        m_email.SetBody(QStringLiteral("first\n.\n..two\nlast"));
    }

    // Greeting, EHLO and AUTH PLAIN for ann/secret.
    static void authScript(FakeMailServer& server)
    {
        // expectPrefix lets the client give any name after EHLO. The AUTH PLAIN answer is NUL,
        // user, NUL, password, base64-encoded. The explicit length 11 keeps both NULs, where the
        // string literal alone would end at the first.
        server.send("220 fake ESMTP")
            .expectPrefix("EHLO ")
            .send("250-fake\r\n250-AUTH PLAIN\r\n250 8BITMIME")
            .expect("AUTH PLAIN")
            .send("334 ")
            .expect(QByteArray("\0ann\0secret", 11).toBase64())
            .send("235 2.7.0 Authentication successful");
    }

    // MAIL FROM and RCPT TO for the fixture's message, each accepted, then DATA and the
    // message.
    static void envelopeScript(FakeMailServer& server)
    {
        // Recipients come in To, Cc, Bcc order, each with its own RCPT TO. The reply to the
        // message is left to the caller, so one script serves accepted, refused and long replies.
        server.expect("MAIL FROM:<ann@x.org>")
            .send("250 OK")
            .expect("RCPT TO:<bob@y.org>")
            .send("250 OK")
            .expect("RCPT TO:<carl@z.org>")
            .send("250 OK")
            .expect("RCPT TO:<dora@w.org>")
            .send("250 OK")
            .expect("DATA")
            .send("354 go ahead")
            .expectData();
    }

    // count continuation lines of a reply with code, each about 1000 characters long.
    static QByteArray longReply(const QByteArray& code, int count)
    {
        // For code "250" and count 2 this gives "250-0 " and "250-1 ", each followed by 1000 r's
        // and CRLF, 1008 bytes a line. No line ends the reply, so the caller appends a final line
        // with a space after the code.
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += code + "-" + QByteArray::number(i) + ' ' + QByteArray(1000, 'r') + "\r\n";
        return text;
    }

    void configure(CSmtp& smtp)
    {
        smtp.SetEmail(&m_email);
        // The scripts answer EHLO with AUTH PLAIN and expect the log-on. The time-out test sets
        // this to false, and its scripts have no AUTH step.
        smtp.SetSecureSMTP(true);
        smtp.SetUserName(QStringLiteral("ann"));
        smtp.SetPassword(QStringLiteral("secret"));
        smtp.SetMailApplication(QStringLiteral("Test Mailer"));
    }

    // configure hands the session this object's address. Changes made to m_email after configure,
    // as in the injection test, therefore reach the next SendMail.
    CEmail m_email;
};

TEST_F(SmtpSessionTest, SendsToEveryRecipientWithSingleDotStuffing)
{
    FakeMailServer server;
    authScript(server);
    server.expect("MAIL FROM:<ann@x.org>")
        .send("250 OK")
        .expect("RCPT TO:<bob@y.org>")
        .send("250 OK")
        .expect("RCPT TO:<carl@z.org>")
        .send("250 OK")
        .expect("RCPT TO:<dora@w.org>")
        .send("250 OK")
        .expect("DATA")
        .send("354 go ahead")
        .expectData()
        .send("250 queued as 1")
        .expect("QUIT")
        .send("221 bye");
    server.start();
    // The message is attached by configure, not by the constructor. Host and port are given apart
    // here and as one host:port in most other tests.
    RecordingSmtp smtp(nullptr, smtpAt(QStringLiteral("127.0.0.1"), server.port()));
    configure(smtp);
    ASSERT_TRUE(smtp.SendMail()) << smtp.ErrorMessage().toStdString();
    server.finish();

    ASSERT_EQ(server.dataReceived().size(), 1);
    const QByteArray data = server.dataReceived().first();
    // Splitting on LF leaves each line's CR in place, hence the "\r" in the comparisons.
    const QList<QByteArray> lines = data.split('\n');
    EXPECT_TRUE(lines.contains("..\r")) << "a line of one dot goes out stuffed exactly once";
    EXPECT_TRUE(lines.contains("...two\r"));
    // No line is a lone dot, which also shows that the end-of-data dot line is not part of
    // dataReceived.
    EXPECT_FALSE(lines.contains(".\r"));
    EXPECT_FALSE(data.contains("dora@w.org")) << "Bcc is never written into the message";
    EXPECT_TRUE(data.contains("X-Mailer: Test Mailer\r\n"));
    // Undoing the stuffing drops one leading dot from each line and restores the LF. Empty pieces,
    // such as the one after the final LF, are skipped, while a blank CRLF line splits to "\r" and
    // stays.
    QByteArray unstuffed;
    for (const QByteArray& line : data.split('\n'))
        if (!line.isEmpty())
            unstuffed += (line.startsWith('.') ? line.mid(1) : line) + '\n';
    const CEmail received(unstuffed, nullptr);
    // The parsed body ends with an LF that the body set in SetUp lacked.
    EXPECT_EQ(received.Body(), QStringLiteral("first\n.\n..two\nlast\n"));

    // After sending, the stored header of m_email holds the added X-Mailer and Date lines and
    // keeps the Bcc line.
    const QString header = m_email.MailHeader();
    EXPECT_TRUE(header.contains(QStringLiteral("X-Mailer: Test Mailer")));
    EXPECT_TRUE(header.contains(QStringLiteral("\nDate: ")));
    EXPECT_TRUE(header.contains(QStringLiteral("Bcc: dora@w.org"))) << "kept locally for the record";
    // The byte reports add up to the size before stuffing, so the dots added on the wire are not
    // counted.
    EXPECT_EQ(smtp.log.byteTotal(MailStatus::SmtpBytes), unstuffed.size()) << "every byte of the message is reported";
    // No status text, the AUTH exchange included, holds the password.
    EXPECT_FALSE(smtp.log.anyTextContains(QStringLiteral("secret")));
    EXPECT_TRUE(smtp.log.texts(MailStatus::SmtpReply).contains(QStringLiteral("250 queued as 1")));
}

TEST_F(SmtpSessionTest, RcptRefusedFailsTheSend)
{
    FakeMailServer server;
    authScript(server);
    server.expect("MAIL FROM:<ann@x.org>")
        .send("250 OK")
        .expect("RCPT TO:<bob@y.org>")
        .send("550 5.1.1 No such user")
        .expect("QUIT")
        .send("221 bye");
    server.start();
    RecordingSmtp smtp(nullptr, smtpAt(server.hostAndPort()));
    configure(smtp);
    EXPECT_FALSE(smtp.SendMail());
    // A refused RCPT ends the send as Refused, with the server's reply kept word for word, and the
    // client still quits.
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Refused);
    EXPECT_EQ(smtp.ServerReply(), QStringLiteral("550 5.1.1 No such user"));
    EXPECT_TRUE(m_email.MailHeader().contains(QStringLiteral("Subject: Dots"))) << "the header as it would have gone";
    server.finish();
}

TEST_F(SmtpSessionTest, AuthRefused)
{
    FakeMailServer server;
    server.send("220 fake ESMTP")
        .expectPrefix("EHLO ")
        .send("250-fake\r\n250 AUTH PLAIN")
        .expect("AUTH PLAIN")
        .send("334 ")
        .expect(QByteArray("\0ann\0secret", 11).toBase64())
        .send("535 5.7.8 Authentication credentials invalid");
    server.start();
    RecordingSmtp smtp(nullptr, smtpAt(server.hostAndPort()));
    configure(smtp);
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Auth);
    server.finish();
}

TEST_F(SmtpSessionTest, RequiredStartTlsNotOfferedSendsNothing)
{
    FakeMailServer server;
    // The script ends after EHLO. With StartTls required and not offered, the client must send
    // nothing further, neither AUTH nor MAIL FROM.
    server.send("220 fake ESMTP").expectPrefix("EHLO ").send("250-fake\r\n250 AUTH PLAIN");
    server.start();
    RecordingSmtp smtp(nullptr, smtpAt(server.hostAndPort(), 0, TlsMode::StartTls));
    configure(smtp);
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Insecure);
    server.finish();
}

// Without a security choice of the user the password never goes out in clear: a server
// that offers no STARTTLS, or refuses it, gets no password, and the failure says what to do.
TEST_F(SmtpSessionTest, AutoWithoutStartTlsSendsNoPassword)
{
    const struct
    {
        const char* name;
        QByteArray extensions;
        bool startTlsRefused;
    } cases[] = {
        {"not offered", "250-fake\r\n250 AUTH PLAIN", false},
        {"refused", "250-fake\r\n250-STARTTLS\r\n250 AUTH PLAIN", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMailServer server;
        server.send("220 fake ESMTP").expectPrefix("EHLO ").send(c.extensions);
        // A 454 to STARTTLS ends in the same Insecure failure as a server that never offered it.
        if (c.startTlsRefused)
            server.expect("STARTTLS").send("454 4.7.0 TLS not available");
        server.start();
        RecordingSmtp smtp(nullptr, smtpAt(server.hostAndPort(), 0, TlsMode::Auto));
        configure(smtp);
        EXPECT_FALSE(smtp.SendMail());
        EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Insecure);
        // The same text is both the error and a notice in the log.
        EXPECT_EQ(smtp.ErrorText(), kNoEncryption);
        EXPECT_TRUE(smtp.log.texts(MailStatus::SmtpNotice).contains(kNoEncryption));
        server.finish();
    }
}

TEST_F(SmtpSessionTest, DataRefusedAfterTheMessage)
{
    FakeMailServer server;
    authScript(server);
    server.expect("MAIL FROM:<ann@x.org>")
        .send("250 OK")
        .expect("RCPT TO:<bob@y.org>")
        .send("250 OK")
        .expect("RCPT TO:<carl@z.org>")
        .send("250 OK")
        .expect("RCPT TO:<dora@w.org>")
        .send("250 OK")
        .expect("DATA")
        .send("354 go ahead")
        .expectData()
        .send("554 5.6.0 Message rejected")
        .expect("QUIT")
        .send("221 bye");
    server.start();
    RecordingSmtp smtp(nullptr, smtpAt(server.hostAndPort()));
    configure(smtp);
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Refused);
    server.finish();
}

TEST_F(SmtpSessionTest, AddressesThatCouldInjectCommandsAreRefusedBeforeConnecting)
{
    // The empty SmtpConnecting log at the end shows that neither send below tried to reach this
    // address.
    RecordingSmtp smtp(nullptr, smtpAt(QStringLiteral("127.0.0.1:1")));
    configure(smtp);
    // An address carrying CRLF and a further command is refused as a Settings error.
    m_email.SetDestList(QStringList{QStringLiteral("bob@y.org>\r\nRSET")});
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Settings);
    // With no recipient left at all, the send is again a Settings error.
    m_email.SetDestList(QString());
    m_email.SetCCList(QString());
    m_email.SetBCCList(QString());
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Settings);
    EXPECT_TRUE(smtp.log.texts(MailStatus::SmtpConnecting).isEmpty());
}

// A server may answer the message with a long reply: what counts is its last line, and
// only a bounded part of it is kept and shown.
TEST_F(SmtpSessionTest, LongReplyAfterTheMessageIsJudgedByItsLastLine)
{
    struct Case
    {
        const char* name;
        QByteArray code;
        QByteArray lastLine;
        bool sent;
    };
    const QList<Case> cases = {
        {"accepted", "250", "250 2.0.0 queued as 42", true},
        {"refused", "554", "554 5.7.1 rejected after all", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMailServer server;
        authScript(server);
        envelopeScript(server);
        // 399 lines of about 1 KB plus the final line make a reply of about 400 KB. ServerReply is
        // that last line, and what reaches the log stays under 16 KB.
        server.send(longReply(c.code, 399) + c.lastLine).expect("QUIT").send("221 bye");
        server.start();
        RecordingSmtp smtp(nullptr, smtpAt(server.hostAndPort()));
        configure(smtp);
        EXPECT_EQ(smtp.SendMail(), c.sent) << smtp.ErrorMessage().toStdString();
        EXPECT_EQ(smtp.ErrorKind(), c.sent ? MailErrorKind::None : MailErrorKind::Refused);
        EXPECT_EQ(smtp.ServerReply(), QString::fromLatin1(c.lastLine));
        const QStringList shown = smtp.log.texts(MailStatus::SmtpReply);
        EXPECT_TRUE(shown.contains(QString::fromLatin1(c.lastLine)));
        EXPECT_LT(shown.join(QString()).size(), 16 * 1024) << "of a reply of about 400 KB";
        server.finish();
        // The message data arrived in both cases; the refusal comes only after it.
        EXPECT_EQ(server.dataReceived().size(), 1);
    }
}

// Each step of the dialogue waits for the server as long as its own time-out says, whatever
// the session's TimeOut; a server silent beyond it fails the send as timed out.
TEST_F(SmtpSessionTest, EachStepWaitsAsLongAsItsOwnTimeOut)
{
    // The greeting and an EHLO reply without AUTH, matching SetSecureSMTP(false) below.
    const auto greeting = [](FakeMailServer& server) {
        server.send("220 fake ESMTP").expectPrefix("EHLO ").send("250-fake\r\n250 8BITMIME");
    };
    // Adds an accepted MAIL FROM and accepted RCPT TOs for the first recipients.
    const auto envelope = [&greeting](FakeMailServer& server, int recipients) {
        greeting(server);
        server.expect("MAIL FROM:<ann@x.org>").send("250 OK");
        const QByteArray rcpt[] = {"RCPT TO:<bob@y.org>", "RCPT TO:<carl@z.org>", "RCPT TO:<dora@w.org>"};
        for (int i = 0; i < recipients; ++i)
            server.expect(rcpt[i]).send("250 OK");
    };
    // Each script stops where the server would answer the step under test; the greeting row
    // scripts nothing at all. hold then keeps the server silent. step names the one time-out that
    // is shortened, and RCPT TO shares mailMs with MAIL FROM.
    const struct
    {
        const char* name;
        qint64 SmtpTimeOuts::*step;
        std::function<void(FakeMailServer&)> script;
    } cases[] = {
        {"greeting", &SmtpTimeOuts::greetingMs, [](FakeMailServer&) {}},
        {"MAIL FROM", &SmtpTimeOuts::mailMs,
         [&greeting](FakeMailServer& s) {
             greeting(s);
             s.expect("MAIL FROM:<ann@x.org>");
         }},
        {"RCPT TO", &SmtpTimeOuts::mailMs,
         [&envelope](FakeMailServer& s) {
             envelope(s, 2);
             s.expect("RCPT TO:<dora@w.org>");
         }},
        {"DATA", &SmtpTimeOuts::dataMs,
         [&envelope](FakeMailServer& s) {
             envelope(s, 3);
             s.expect("DATA");
         }},
        {"end of data", &SmtpTimeOuts::endMs,
         [&envelope](FakeMailServer& s) {
             envelope(s, 3);
             s.expect("DATA").send("354 go ahead").expectData();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMailServer server;
        c.script(server);
        server.hold();
        server.start();
        RecordingSmtp smtp(nullptr, smtpAt(server.hostAndPort()));
        configure(smtp);
        smtp.SetSecureSMTP(false);
        // The session TimeOut of 100 is shorter than the step's 400, yet the failure text names
        // 0.4 seconds: the step's own wait decides.
        smtp.SetTimeOut(100);
        // Every step gets 20000 ms, far longer than the shortened one, so the shortened step is
        // the one that expires.
        SmtpTimeOuts timeOuts{20000, 20000, 20000, 20000, 20000};
        // Sets the member step points to, for example dataMs for the DATA row, to 400 ms.
        timeOuts.*c.step = 400;
        smtp.SetReplyTimeOuts(timeOuts);
        EXPECT_FALSE(smtp.SendMail());
        EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Timeout) << smtp.ErrorMessage().toStdString();
        EXPECT_TRUE(smtp.ErrorText().contains(QStringLiteral("within 0.4 seconds"))) << smtp.ErrorText().toStdString();
        server.finish();
    }
}

// The waits of the real dialogue are those of RFC 5321; the session's TimeOut limits only
// the TCP connection.
TEST_F(SmtpSessionTest, RealTimeOutsAreTheRfcs)
{
    // 5 * 60 * 1000 is 300000 ms, five minutes, for the greeting and for MAIL. DATA gets two
    // minutes, blockMs three and the end of data ten.
    const SmtpTimeOuts timeOuts = CSmtp().ReplyTimeOuts();
    EXPECT_EQ(timeOuts.greetingMs, 5 * 60 * 1000);
    EXPECT_EQ(timeOuts.mailMs, 5 * 60 * 1000);
    EXPECT_EQ(timeOuts.dataMs, 2 * 60 * 1000);
    EXPECT_EQ(timeOuts.blockMs, 3 * 60 * 1000);
    EXPECT_EQ(timeOuts.endMs, 10 * 60 * 1000);
}

// A reply that never ends fails once it passes the largest reply, however fast it comes.
TEST_F(SmtpSessionTest, EndlessReplyEndsAtTheLimit)
{
    FakeMailServer server;
    authScript(server);
    envelopeScript(server);
    server.send(longReply("250", 40)).stall();
    server.start();
    RecordingSmtp smtp(nullptr, smtpAt(server.hostAndPort()));
    configure(smtp);
    SessionLimits limits;
    // At 1008 bytes a line, 8 lines make 8064 bytes, so the 8192-byte limit is passed within the
    // ninth line. That comes long before the 2000 time-out, so the failure is Protocol rather than
    // Timeout.
    limits.largestReply = 8 * 1024;
    smtp.SetLimits(limits);
    smtp.SetTimeOut(2000);
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Protocol) << smtp.ErrorMessage().toStdString();
    EXPECT_TRUE(smtp.ErrorText().contains(QStringLiteral("too long"))) << smtp.ErrorText().toStdString();
    server.finish();
}

// The password is masked where the server could echo it, in the log-on exchange; later
// texts stay as the server sent them, even with a one-letter password.
TEST_F(SmtpSessionTest, PasswordIsMaskedOnlyInTheLogOnExchange)
{
    // With the one-letter password p, the AUTH answer has length 6: NUL, the three letters of ann,
    // NUL and p. The 235 reply "OK p" is logged as "OK ****", while the later 550 text, whose p's
    // are ordinary letters, stays whole in ServerReply and ErrorMessage.
    FakeMailServer server;
    server.send("220 fake ESMTP")
        .expectPrefix("EHLO ")
        .send("250-fake\r\n250 AUTH PLAIN")
        .expect("AUTH PLAIN")
        .send("334 ")
        .expect(QByteArray("\0ann\0p", 6).toBase64())
        .send("235 2.7.0 OK p")
        .expect("MAIL FROM:<ann@x.org>")
        .send("250 OK")
        .expect("RCPT TO:<bob@y.org>")
        .send("550 5.1.1 no recipient here, please check")
        .expect("QUIT")
        .send("221 bye");
    server.start();
    RecordingSmtp smtp(nullptr, smtpAt(server.hostAndPort()));
    configure(smtp);
    smtp.SetPassword(QStringLiteral("p"));
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Refused);
    EXPECT_EQ(smtp.ServerReply(), QStringLiteral("550 5.1.1 no recipient here, please check"));
    EXPECT_TRUE(smtp.ErrorMessage().contains(QStringLiteral("no recipient here, please check")))
        << smtp.ErrorMessage().toStdString();
    EXPECT_TRUE(smtp.log.texts(MailStatus::SmtpReply).contains(QStringLiteral("235 2.7.0 OK ****")));
    server.finish();
}

// A kept session sends many messages through one connection and one AUTH, RSET between
// them, and quits once at its end.
TEST_F(SmtpSessionTest, KeptSessionSendsEveryMessageOnOneConnection)
{
    FakeMailServer server;
    authScript(server);
    // One greeting and AUTH, then the first envelope and message; messages 2 and 3 each get a RSET
    // before their envelope, and a single QUIT follows the last one.
    envelopeScript(server);
    server.send("250 queued as 1");
    for (int i = 2; i <= 3; ++i) {
        server.expectAlone("RSET").send("250 flushed");
        envelopeScript(server);
        server.send("250 queued as " + QByteArray::number(i));
    }
    server.expect("QUIT").send("221 bye");
    server.start();
    RecordingSmtp smtp(nullptr, smtpAt(QStringLiteral("127.0.0.1"), server.port()));
    configure(smtp);
    // Per the script, SendMail leaves the connection open after each message instead of quitting.
    smtp.SetKeepSession(true);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(smtp.SendMail()) << i << smtp.ErrorMessage().toStdString();
    // Sends the one QUIT the script expects.
    smtp.EndSession();
    server.finish();
    EXPECT_EQ(server.dataReceived().size(), 3);
}

struct LimitCase
{
    const char* name;
    bool dropped;     // the server drops the connection after the first message
    QByteArray reply; // else its reply to the second MAIL FROM
};

void PrintTo(const LimitCase& c, std::ostream* out)
{
    *out << c.name;
}

class SmtpSessionLimitTest : public SmtpSessionTest, public ::testing::WithParamInterface<LimitCase>
{ };

// A server that limits the messages per session gets the next message on a new session.
TEST_P(SmtpSessionLimitTest, NextMessageGoesOnANewSession)
{
    FakeMailServer server;
    authScript(server);
    envelopeScript(server);
    server.send("250 queued as 1");
    // The first connection ends with a drop right after message 1, or with a refusal of the second
    // MAIL FROM after RSET.
    if (GetParam().dropped) {
        server.close();
    } else {
        server.expectAlone("RSET").send("250 flushed");
        server.expect("MAIL FROM:<ann@x.org>").send(GetParam().reply);
        // After 452 the client quits. A 421 already closes the session, so no QUIT is scripted.
        if (!GetParam().reply.startsWith("421"))
            server.expect("QUIT").send("221 bye");
        server.close();
    }
    // The second connection repeats greeting, AUTH and envelope for message 2, then quits.
    server.acceptNext();
    authScript(server);
    envelopeScript(server);
    server.send("250 queued as 2").expect("QUIT").send("221 bye");
    server.start();
    RecordingSmtp smtp(nullptr, smtpAt(QStringLiteral("127.0.0.1"), server.port()));
    configure(smtp);
    smtp.SetKeepSession(true);
    EXPECT_TRUE(smtp.SendMail()) << smtp.ErrorMessage().toStdString();
    EXPECT_TRUE(smtp.SendMail()) << smtp.ErrorMessage().toStdString();
    smtp.EndSession();
    server.finish();
    // One data block for each message, across the two connections.
    EXPECT_EQ(server.dataReceived().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Limits, SmtpSessionLimitTest,
                         ::testing::Values(LimitCase{"TooManyMessages", false, "452 4.5.3 Too many messages sent"},
                                           LimitCase{"ClosingSession", false, "421 4.7.0 Too many messages, closing"},
                                           LimitCase{"Dropped", true, {}}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// Once the message's content went out, a refusal is the message's own: it is not sent
// again, and the session goes on with the next message.
TEST_F(SmtpSessionTest, MessageRefusedAfterItsContentIsNotSentAgain)
{
    FakeMailServer server;
    authScript(server);
    envelopeScript(server);
    // A 451 right after the content: the client answers with RSET instead of sending the content
    // again. The next envelope belongs to the test's second SendMail.
    server.send("451 4.3.0 try later").expectAlone("RSET").send("250 flushed");
    envelopeScript(server);
    server.send("250 queued").expect("QUIT").send("221 bye");
    server.start();
    RecordingSmtp smtp(nullptr, smtpAt(QStringLiteral("127.0.0.1"), server.port()));
    configure(smtp);
    smtp.SetKeepSession(true);
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Refused);
    // This second call is the test's own; the session did not resend the first message by itself.
    EXPECT_TRUE(smtp.SendMail()) << smtp.ErrorMessage().toStdString();
    smtp.EndSession();
    server.finish();
    // Two data blocks: the refused first message and the accepted second.
    EXPECT_EQ(server.dataReceived().size(), 2);
}

} // namespace
