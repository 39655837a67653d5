/*
 * Runs CPop::LogOn against a scripted FakeMailServer, one case per kind of capability answer. Each
 * case checks which mechanism is chosen, whether log-on falls back after a refusal, and what error
 * is reported when log-on fails. Two more tests check that credential text the server quotes back
 * never reaches the error or the status log, and that ServerProbe names the mechanism it used.
 */
#include "FakeMailServer.h"
#include "SessionRecorder.h"
#include "TestCertificate.h"
#include "TestEndpoints.h"
#include "TestEnvironment.h"

#include "platform/mail/CPop.h"
#include "platform/mail/PeerCertificate.h"
#include "platform/mail/ServerProbe.h"

namespace {

// The example of RFC 1939: this greeting's timestamp and the password "tanstaaf" give
// this digest.
const QByteArray kStampedGreeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";
const QByteArray kApopLine = "APOP mrose c4c9334bac560ecc979e58001b3e22fb";
// The SASL PLAIN response is an empty authorization name, then the user and the password, each
// after a NUL. The explicit length of 15 is needed because the literal starts with a NUL and would
// otherwise be read as empty.
const QByteArray kPlainLine = QByteArray("\0mrose\0tanstaaf", 15).toBase64();

// Records each status report in log and passes whatever StatusLog::record returns back to CPop.
class RecordingPop : public CPop
{
public:
    using CPop::CPop;
    StatusLog log;
    bool InternetStatus(int code, const QString& text) override { return log.record(code, text, MailStatus::PopYield); }
};

struct Step
{
    QByteArray client; // empty: the server speaks first
    QByteArray server;
};

// One log-on scenario. tls selects implicit TLS, and apopChosen sets the endpoint's apop option.
// loggedOn and mechanism are the expected results of LogOn and LogOnMechanism, checked on failure
// too.
struct LogOnCase
{
    const char* name;
    bool tls;
    bool apopChosen;
    QByteArray capabilities; // the answer to CAPA
    QList<Step> logOn;       // what follows the capabilities
    bool loggedOn;
    QString mechanism;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const LogOnCase& c, std::ostream* out)
{
    *out << c.name;
}

class PopLogOnTest : public TestEnvironment, public ::testing::WithParamInterface<LogOnCase>
{ };

TEST_P(PopLogOnTest, MechanismFollowsWhatTheServerOffers)
{
    const LogOnCase& c = GetParam();
    const TestCertificate certificate = TestCertificate::SelfSigned();
    FakeMailServer server;
    if (c.tls)
        server.startTls(certificate.certificatePem, certificate.keyPem);
    // The greeting always carries the RFC 1939 timestamp, so APOP is possible in every case, and
    // the client must send CAPA before anything else.
    server.send(kStampedGreeting).expect("CAPA").send(c.capabilities);
    for (const Step& step : c.logOn)
        server.expect(step.client).send(step.server);
    // QUIT is scripted only for a successful log-on; after a failure, the session must end without
    // it and report itself disconnected.
    if (c.loggedOn)
        server.expect("QUIT").send("+OK bye");
    server.start();

    ServerEndpoint endpoint = popAt(server.hostAndPort(), c.tls ? TlsMode::Implicit : TlsMode::None);
    // The session is given the DER form of the same self-signed certificate the fake server
    // presents.
    endpoint.trustedCertificate = PeerCertificate::FromPem(certificate.certificatePem).Der();
    endpoint.apop = c.apopChosen;
    RecordingPop pop(endpoint);
    const bool loggedOn = pop.LogOn(QStringLiteral("mrose"), QStringLiteral("tanstaaf"));
    EXPECT_EQ(loggedOn, c.loggedOn) << pop.ErrorMessage().toStdString();
    EXPECT_EQ(pop.LogOnMechanism(), c.mechanism);
    if (loggedOn) {
        EXPECT_TRUE(pop.Disconnect());
    } else {
        EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Auth);
        // The cause names the mechanism that was refused, which is the last one tried after any
        // fallback.
        EXPECT_EQ(pop.ErrorCause(),
                  QStringLiteral("The server rejected the user name or password (log-on by %1).").arg(c.mechanism));
        EXPECT_FALSE(pop.IsConnected());
    }
    server.finish();
}

// Read together, the cases say the following. USER offered beside a timestamp wins unless APOP is
// chosen. A refused APOP falls back to USER/PASS once, but not when APOP was chosen without TLS.
// SASL is used only over TLS, PLAIN is taken before LOGIN when both are listed, and a refused SASL
// is not retried. An unknown SASL mechanism with no USER leaves APOP. A CAPA answered with -ERR
// counts as no capabilities.
INSTANTIATE_TEST_SUITE_P(
    Offers, PopLogOnTest,
    ::testing::Values(
        LogOnCase{"UserOfferedBesideTimestamp",
                  false,
                  false,
                  "+OK\r\nUSER\r\nUIDL\r\n.",
                  {{"USER mrose", "+OK"}, {"PASS tanstaaf", "+OK welcome"}},
                  true,
                  "USER/PASS"},
        LogOnCase{"OnlyTimestamp", false, false, "+OK\r\nUIDL\r\nTOP\r\n.", {{kApopLine, "+OK welcome"}}, true, "APOP"},
        LogOnCase{"RefusedApopFallsBackOnce",
                  false,
                  false,
                  "-ERR unknown command",
                  {{kApopLine, "-ERR no APOP secret"}, {"USER mrose", "+OK"}, {"PASS tanstaaf", "+OK welcome"}},
                  true,
                  "USER/PASS"},
        LogOnCase{"RefusedFallbackFails",
                  false,
                  false,
                  "+OK\r\n.",
                  {{kApopLine, "-ERR no APOP secret"}, {"USER mrose", "+OK"}, {"PASS tanstaaf", "-ERR wrong"}},
                  false,
                  "USER/PASS"},
        LogOnCase{"ChosenApopWithoutTlsStaysApop",
                  false,
                  true,
                  "+OK\r\nUSER\r\n.",
                  {{kApopLine, "-ERR no APOP secret"}},
                  false,
                  "APOP"},
        LogOnCase{"ChosenApopOverTlsFallsBack",
                  true,
                  true,
                  "+OK\r\nUSER\r\n.",
                  {{kApopLine, "-ERR no APOP secret"}, {"USER mrose", "+OK"}, {"PASS tanstaaf", "+OK"}},
                  true,
                  "USER/PASS"},
        LogOnCase{"SaslPlainOverTls",
                  true,
                  false,
                  "+OK\r\nUSER\r\nSASL LOGIN PLAIN\r\n.",
                  {{"AUTH PLAIN", "+ "}, {kPlainLine, "+OK welcome"}},
                  true,
                  "SASL PLAIN"},
        LogOnCase{"SaslLoginOverTls",
                  true,
                  false,
                  "+OK\r\nSASL CRAM-MD5 LOGIN\r\n.",
                  {{"AUTH LOGIN", "+ VXNlcm5hbWU6"}, {"bXJvc2U=", "+ UGFzc3dvcmQ6"}, {"dGFuc3RhYWY=", "+OK"}},
                  true,
                  "SASL LOGIN"},
        LogOnCase{"SaslWithoutTlsTakesUser",
                  false,
                  false,
                  "+OK\r\nSASL PLAIN\r\nUSER\r\n.",
                  {{"USER mrose", "+OK"}, {"PASS tanstaaf", "+OK"}},
                  true,
                  "USER/PASS"},
        LogOnCase{"RefusedSaslIsNotRetried",
                  true,
                  false,
                  "+OK\r\nSASL PLAIN\r\nUSER\r\n.",
                  {{"AUTH PLAIN", "+ "}, {kPlainLine, "-ERR [AUTH] failed"}},
                  false,
                  "SASL PLAIN"},
        LogOnCase{"UnknownSaslTakesApop", false, false, "+OK\r\nSASL GSSAPI\r\n.", {{kApopLine, "+OK"}}, true, "APOP"}),
    [](const ::testing::TestParamInfo<LogOnCase>& info) { return std::string(info.param.name); });

class PopLogOnReportTest : public TestEnvironment
{ };

// A server that quotes what the client sent to authenticate shows it nowhere.
TEST_F(PopLogOnReportTest, PopLogOnHidesWhatTheServerQuotes)
{
    const TestCertificate certificate = TestCertificate::SelfSigned();
    FakeMailServer server;
    // Over implicit TLS, with only SASL PLAIN offered, the server refuses the credential and
    // quotes it back in its -ERR line.
    server.startTls(certificate.certificatePem, certificate.keyPem)
        .send("+OK ready")
        .expect("CAPA")
        .send("+OK\r\nSASL PLAIN\r\n.")
        .expect("AUTH PLAIN")
        .send("+ ")
        .expect(kPlainLine)
        .send("-ERR cannot decode " + kPlainLine);
    server.start();
    ServerEndpoint endpoint = popAt(server.hostAndPort(), TlsMode::Implicit);
    endpoint.trustedCertificate = PeerCertificate::FromPem(certificate.certificatePem).Der();
    RecordingPop pop(endpoint);
    EXPECT_FALSE(pop.LogOn(QStringLiteral("mrose"), QStringLiteral("tanstaaf")));
    // Neither the error message nor any logged status text may carry the base64 credential the
    // server echoed.
    EXPECT_FALSE(pop.ErrorMessage().contains(QString::fromLatin1(kPlainLine))) << pop.ErrorMessage().toStdString();
    EXPECT_FALSE(pop.log.anyTextContains(QString::fromLatin1(kPlainLine)));
    server.finish();
}

// "Test settings" logs on as the download does and names the mechanism.
TEST_F(PopLogOnReportTest, ServerProbeNamesThePopMechanism)
{
    FakeMailServer server;
    // The script covers two connections. On the first, the probe must send CAPA twice and then
    // QUIT. acceptNext then takes the second, where log-on runs CAPA and then USER/PASS, because
    // USER is offered beside the timestamp.
    server.send(kStampedGreeting)
        .expect("CAPA")
        .send("+OK\r\nUSER\r\n.")
        .expect("CAPA")
        .send("+OK\r\nUSER\r\n.")
        .expect("QUIT")
        .send("+OK")
        .acceptNext()
        .send(kStampedGreeting)
        .expect("CAPA")
        .send("+OK\r\nUSER\r\n.")
        .expect("USER mrose")
        .send("+OK")
        .expect("PASS tanstaaf")
        .send("+OK")
        .expect("QUIT")
        .send("+OK bye");
    server.start();
    // Run gets an endpoint without TLS plus the credentials. The report must show a successful
    // log-on, and its text must name USER/PASS.
    ServerProbe probe(MailProtocol::Pop3);
    const ServerReport report =
        probe.Run(popAt(server.hostAndPort()), QStringLiteral("mrose"), QStringLiteral("tanstaaf"));
    EXPECT_TRUE(report.loggedOn) << report.logOnFailure.toStdString();
    EXPECT_TRUE(ServerReportText(report).contains(QStringLiteral("Log-on mechanism: USER/PASS")))
        << ServerReportText(report).toStdString();
    server.finish();
}

} // namespace
