/*
 * Drives ServerProbe, CPop and CSmtp against a scripted FakeMailServer, checking what a probe
 * reports and how a failure is named. Each server is scripted as a chain of send and expect steps,
 * started, used by the client, then finished; acceptNext carries the script on to a second
 * connection. The probe's Run returns a ServerReport with connection and log-on results, while
 * RecordingProbe keeps its status reports in a StatusLog. The later tests cover the hint that a
 * silent port may expect TLS from the start, and the port rule MayExpectTlsFromStart behind it.
 */
#include "FakeMailServer.h"
#include "SessionRecorder.h"
#include "TestCertificate.h"
#include "TestEndpoints.h"
#include "TestEnvironment.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CPop.h"
#include "platform/mail/CSmtp.h"
#include "platform/mail/ServerProbe.h"

namespace {

// Checked with contains, so the hint may be part of a longer cause.
const QString kTlsFromStart = QStringLiteral("this port may expect TLS from the start: choose SSL/TLS");
// A multi-line EHLO reply: lines with "250-" continue it and the "250 " line ends it. The
// capabilities expected later are the lines after the host name line.
const QByteArray kEhlo = "250-fake.example.org\r\n250-PIPELINING\r\n250-8BITMIME\r\n250 AUTH PLAIN LOGIN";

class RecordingProbe : public ServerProbe
{
public:
    using ServerProbe::ServerProbe;
    StatusLog log;
    bool InternetStatus(int code, const QString& text) override
    {
        // Keeps the two yield codes out of the log: PopYield is judged as itself and any other
        // code against SmtpYield, so one recorder serves both protocols.
        return log.record(code, text, code == MailStatus::PopYield ? MailStatus::PopYield : MailStatus::SmtpYield);
    }
};

class ServerProbeTest : public TestEnvironment
{ };

// The greeting and the capabilities of the connection libcurl makes are the probe's
// findings: a server may refuse a second EHLO on one connection.
TEST_F(ServerProbeTest, SmtpIsGreetedOnceAndItsLogOnReported)
{
    FakeMailServer server;
    // Two connections are scripted. On the first the client sends one EHLO and quits; the second,
    // taken by acceptNext, carries the AUTH PLAIN log-on.
    server.send("220 fake ESMTP")
        .expect("EHLO localhost")
        .send(kEhlo)
        .expect("QUIT")
        .send("221 bye")
        .acceptNext()
        .send("220 fake ESMTP")
        .expect("EHLO localhost")
        .send(kEhlo)
        .expect("AUTH PLAIN")
        .send("334 ")
        .expect(QByteArray("\0ann\0secret", 11).toBase64())
        .send("235 2.7.0 Authentication successful")
        .expect("QUIT")
        .send("221 bye");
    server.start();
    RecordingProbe probe(MailProtocol::Smtp);
    const ServerReport report =
        probe.Run(smtpAt(server.hostAndPort()), QStringLiteral("ann"), QStringLiteral("secret"));
    server.finish();
    EXPECT_TRUE(report.connected) << report.connectFailure.toStdString();
    // Each capability is an EHLO line after the host name line, with its 250 code and separator
    // removed.
    EXPECT_EQ(report.capabilities, (QStringList{"PIPELINING", "8BITMIME", "AUTH PLAIN LOGIN"}));
    EXPECT_TRUE(report.loggedOn) << report.logOnFailure.toStdString();
}

TEST_F(ServerProbeTest, SmtpLogOnFailureIsNamed)
{
    FakeMailServer server;
    // Only the start of the credentials line is matched, so the script accepts whatever password
    // follows it.
    server.send("220 fake ESMTP")
        .expect("EHLO localhost")
        .send(kEhlo)
        .expect("QUIT")
        .send("221 bye")
        .acceptNext()
        .send("220 fake ESMTP")
        .expect("EHLO localhost")
        .send(kEhlo)
        .expect("AUTH PLAIN")
        .send("334 ")
        .expectPrefix("AGFubgB")
        .send("535 5.7.8 Authentication credentials invalid");
    server.start();
    RecordingProbe probe(MailProtocol::Smtp);
    const ServerReport report = probe.Run(smtpAt(server.hostAndPort()), QStringLiteral("ann"), QStringLiteral("wrong"));
    server.finish();
    EXPECT_TRUE(report.connected) << report.connectFailure.toStdString();
    EXPECT_FALSE(report.loggedOn);
    // A 535 reply becomes this fixed text, not the server's own words.
    EXPECT_EQ(report.logOnFailure.toStdString(), "The server rejected the user name or password.");
}

struct EndlessCase
{
    const char* name;
    MailProtocol protocol;
    bool secondCapa; // the answer without end is the one to the probe's own CAPA
};

// An answer without end is cut off: the probe ends with a cause instead of reading on.
TEST_F(ServerProbeTest, AnAnswerWithoutEndIsCutOff)
{
    // Rows: POP's first CAPA answered without end, POP's second CAPA answered without end after a
    // normal first one, and SMTP's EHLO.
    for (const EndlessCase& row :
         {EndlessCase{"CAPA of the log-on", MailProtocol::Pop3, false},
          EndlessCase{"CAPA of the probe", MailProtocol::Pop3, true}, EndlessCase{"EHLO", MailProtocol::Smtp, false}}) {
        SCOPED_TRACE(row.name);
        FakeMailServer server;
        if (row.protocol == MailProtocol::Smtp) {
            server.send("220 fake ESMTP")
                .expect("EHLO localhost")
                .send("250-fake.example.org")
                .flood("250-X-ENDLESS a capability line that never ends", 500000);
        } else {
            server.send("+OK ready").expect("CAPA");
            // The first CAPA gets a complete answer ending in the dot line, so the endless answer
            // falls on the probe's own CAPA.
            if (row.secondCapa)
                server.send("+OK\r\nUSER\r\n.").expect("CAPA");
            server.send("+OK").flood("X-ENDLESS a capability line that never ends", 500000);
        }
        server.start();
        RecordingProbe probe(row.protocol);
        const ServerReport report =
            probe.Run(row.protocol == MailProtocol::Pop3 ? popAt(server.hostAndPort()) : smtpAt(server.hostAndPort()),
                      QString(), QString());
        server.finish();
        // The connection counts as failed even though the greeting arrived, and at most 200
        // capability lines are kept from an answer of far more.
        EXPECT_FALSE(report.connected);
        EXPECT_EQ(report.connectFailure.toStdString(), "The server's answer is too long.");
        EXPECT_LE(report.capabilities.size(), 200);
    }
}

// A server that waits for a TLS handshake while the client waits for its greeting: the
// cause names the way out.
TEST_F(ServerProbeTest, SilenceOnAPortThatSpeaksTlsNamesTheCause)
{
    // The fake server needs a certificate and key to speak TLS on its port.
    const TestCertificate certificate = TestCertificate::SelfSigned();
    FakeMailServer pop;
    pop.tlsRefused(certificate.certificatePem, certificate.keyPem);
    pop.start();
    RecordingProbe probe(MailProtocol::Pop3);
    // A short time-out so the silent wait ends quickly.
    probe.SetTimeOut(300);
    const ServerReport report = probe.Run(popAt(pop.hostAndPort(), TlsMode::Auto), QString(), QString());
    pop.finish();
    EXPECT_FALSE(report.connected);
    EXPECT_TRUE(report.connectFailure.contains(kTlsFromStart)) << report.connectFailure.toStdString();
}

TEST_F(ServerProbeTest, SessionsNameTheCauseOnAPortThatSpeaksTls)
{
    const TestCertificate certificate = TestCertificate::SelfSigned();
    {
        FakeMailServer server;
        server.tlsRefused(certificate.certificatePem, certificate.keyPem);
        server.start();
        // StartTls waits for a plain greeting before any TLS, so a port that speaks TLS at once
        // stays silent and the hint is added; SMTP under Auto below gets the same.
        CPop pop(popAt(server.hostAndPort(), TlsMode::StartTls));
        pop.SetTimeOut(300);
        EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
        server.finish();
        // The failure is a Timeout whose cause also carries the hint.
        EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Timeout);
        EXPECT_TRUE(pop.ErrorCause().contains(kTlsFromStart)) << pop.ErrorCause().toStdString();
    }
    {
        FakeMailServer server;
        server.tlsRefused(certificate.certificatePem, certificate.keyPem);
        server.start();
        CEmail email;
        email.SetFrom(QStringLiteral("ann@x.org"));
        email.SetDestList(QStringLiteral("bob@y.org"));
        CSmtp smtp(&email, smtpAt(server.hostAndPort(), 0, TlsMode::Auto));
        // Only the greeting wait is shortened, since this server never greets.
        SmtpTimeOuts timeOuts;
        timeOuts.greetingMs = 300;
        smtp.SetReplyTimeOuts(timeOuts);
        EXPECT_FALSE(smtp.SendMail());
        server.finish();
        EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Timeout);
        EXPECT_TRUE(smtp.ErrorCause().contains(kTlsFromStart)) << smtp.ErrorCause().toStdString();
    }
}

// A silent server where the user chose SSL/TLS, or one that greeted and then went
// silent, is only slow.
TEST_F(ServerProbeTest, SilenceAfterTheGreetingOrUnderTlsNamesNoTls)
{
    FakeMailServer greeted;
    // This server greets and takes CAPA, then goes quiet. A greeting shows the port speaks plain
    // text, so the cause names no TLS.
    greeted.send("+OK ready").expect("CAPA").stall();
    greeted.start();
    CPop pop(popAt(greeted.hostAndPort(), TlsMode::None));
    pop.SetTimeOut(300);
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    greeted.finish();
    EXPECT_EQ(pop.ErrorCause().toStdString(), "The server did not answer in time.");

    FakeMailServer silent;
    // hold keeps the connection open without a word. Under Implicit the client already uses TLS
    // from the start, so the hint is not given.
    silent.hold();
    silent.start();
    CPop tls(popAt(silent.hostAndPort(), TlsMode::Implicit));
    tls.SetTimeOut(300);
    EXPECT_FALSE(tls.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    silent.finish();
    EXPECT_EQ(tls.ErrorCause().toStdString(), "The server did not answer in time.");
}

struct PortCase
{
    quint16 port;
    TlsMode tls;
    bool tlsFromStart;
};

// Ports that speak TLS at once, and ports of no known plain protocol, may expect TLS from
// the start unless the connection uses it.
TEST_F(ServerProbeTest, WhichPortsMayExpectTlsFromTheStart)
{
    // 995 and 465 are implicit-TLS ports, so StartTls or None there gives the hint, while Auto on
    // 995 resolves to Implicit and gives none. 110, 25 and 587 belong to plain protocols and never
    // give it. 2110 is of no known protocol, so it gives the hint unless Implicit is chosen.
    for (const PortCase& row : {PortCase{995, TlsMode::StartTls, true}, PortCase{995, TlsMode::Auto, false},
                                PortCase{995, TlsMode::Implicit, false}, PortCase{465, TlsMode::None, true},
                                PortCase{110, TlsMode::StartTls, false}, PortCase{25, TlsMode::Auto, false},
                                PortCase{587, TlsMode::StartTls, false}, PortCase{2110, TlsMode::Auto, true},
                                PortCase{2110, TlsMode::Implicit, false}}) {
        SCOPED_TRACE(row.port);
        ServerEndpoint endpoint;
        endpoint.host = QStringLiteral("mail.x.org");
        endpoint.port = row.port;
        endpoint.tls = row.tls;
        // Set by hand because the endpoint is built directly instead of through ResolveServer.
        endpoint.valid = true;
        EXPECT_EQ(MayExpectTlsFromStart(endpoint), row.tlsFromStart);
    }
}

} // namespace
