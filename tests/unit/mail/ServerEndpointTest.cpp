/*
 * Checks how the mail server settings become a ServerEndpoint: host, port, the TLS mode read from
 * the settings, and the security ConnectionSecurity derives for the connection. The parameterised
 * test optionally writes a security value, puts the server name and port into UserInfo, then
 * builds PopEndpoint or SmtpEndpoint. Two more tests feed bad names straight to ResolveServer and
 * check that the CA file setting reaches both endpoints.
 */
#include "TestEnvironment.h"

#include "platform/mail/ServerEndpoint.h"
#include "settings/RegSetup.h"
#include "settings/ServerSettings.h"
#include "settings/UserInfo.h"

#include <optional>

namespace {

struct EndpointCase
{
    const char* name;
    MailProtocol protocol;
    QString server;
    quint32 port;
    // Empty means no security value is written, and every such case resolves as Auto. Written
    // values 0, 1 and 2 give None, StartTls and Implicit, and the unknown 7 gives StartTls.
    std::optional<quint32> storedMode;
    QString host;
    quint16 expectedPort;
    TlsMode tls;        // as the settings give it
    // What ConnectionSecurity makes of tls on this port: in these cases Auto becomes Implicit on
    // 995 and 465 and StartTls elsewhere.
    TlsMode connection; // as the connection is secured
};

class ServerEndpointTest : public TestEnvironment, public ::testing::WithParamInterface<EndpointCase>
{
protected:
    void TearDown() override
    {
        // UserInfo is a shared object rather than a fixture member, so the server and port slots
        // one case sets are cleared before the next case runs.
        UserInfo.clear();
        TestEnvironment::TearDown();
    }
};

TEST_P(ServerEndpointTest, PortAndSecurityFromTheSettings)
{
    const EndpointCase& c = GetParam();
    const bool pop = c.protocol == MailProtocol::Pop3;
    const QString value = pop ? QStringLiteral("Email_PopSecurity") : QStringLiteral("Email_SmtpSecurity");
    if (c.storedMode) {
        EXPECT_TRUE(RegSetup().SetInt(value, *c.storedMode));
    }
    UserInfo.set(pop ? SlotPopServer : SlotSmtpServer, c.server);
    // Both protocols store the port in SlotSmtpPort. Every POP case passes 0, so its port comes
    // from the server name or the default: 110, or 995 when Implicit is stored.
    UserInfo.set(SlotSmtpPort, c.port);
    const ServerEndpoint endpoint = pop ? PopEndpoint() : SmtpEndpoint();
    // A failed resolution stops the case here and shows its problem text, since the remaining
    // checks assume a resolved endpoint.
    ASSERT_TRUE(endpoint.valid) << endpoint.problem.toStdString();
    EXPECT_EQ(endpoint.host, c.host);
    EXPECT_EQ(endpoint.port, c.expectedPort);
    EXPECT_EQ(endpoint.tls, c.tls);
    // Example: for PopIpv6, "[::1]:1100" gives host ::1 without brackets, port 1100 and tls Auto,
    // and ConnectionSecurity turns that into StartTls. For SmtpNameWithPortWins, the 2525 in the
    // name beats the stored 587.
    EXPECT_EQ(ConnectionSecurity(endpoint), c.connection);
}

constexpr auto Pop = MailProtocol::Pop3;
constexpr auto Smtp = MailProtocol::Smtp;
// An empty optional, so the case writes no security value.
const std::optional<quint32> Missing;

// Auto: implicit TLS on 995 and 465, STARTTLS required everywhere else; plain text only
// when None is stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerEndpointTest,
    ::testing::Values(EndpointCase{"PopAutoRequiresStartTls", Pop, QStringLiteral("pop.x.org"), 0, Missing,
                                   QStringLiteral("pop.x.org"), 110, TlsMode::Auto, TlsMode::StartTls},
                      EndpointCase{"Pop995IsImplicit", Pop, QStringLiteral("pop.x.org:995"), 0, Missing,
                                   QStringLiteral("pop.x.org"), 995, TlsMode::Auto, TlsMode::Implicit},
                      EndpointCase{"PopStoredImplicitDefaultsTo995", Pop, QStringLiteral("pop.x.org"), 0, 2u,
                                   QStringLiteral("pop.x.org"), 995, TlsMode::Implicit, TlsMode::Implicit},
                      EndpointCase{"PopStoredNoneWins", Pop, QStringLiteral("pop.x.org:995"), 0, 0u,
                                   QStringLiteral("pop.x.org"), 995, TlsMode::None, TlsMode::None},
                      EndpointCase{"PopStoredStartTls", Pop, QStringLiteral("pop.x.org"), 0, 1u,
                                   QStringLiteral("pop.x.org"), 110, TlsMode::StartTls, TlsMode::StartTls},
                      EndpointCase{"UnknownStoredModeRequiresTls", Pop, QStringLiteral("pop.x.org"), 0, 7u,
                                   QStringLiteral("pop.x.org"), 110, TlsMode::StartTls, TlsMode::StartTls},
                      EndpointCase{"PopIpv6", Pop, QStringLiteral("[::1]:1100"), 0, Missing, QStringLiteral("::1"),
                                   1100, TlsMode::Auto, TlsMode::StartTls},
                      EndpointCase{"SmtpPortZeroIs25", Smtp, QStringLiteral("smtp.x.org"), 0, Missing,
                                   QStringLiteral("smtp.x.org"), 25, TlsMode::Auto, TlsMode::StartTls},
                      EndpointCase{"Smtp587RequiresStartTls", Smtp, QStringLiteral("smtp.x.org"), 587, Missing,
                                   QStringLiteral("smtp.x.org"), 587, TlsMode::Auto, TlsMode::StartTls},
                      EndpointCase{"Smtp465IsImplicit", Smtp, QStringLiteral("smtp.x.org"), 465, Missing,
                                   QStringLiteral("smtp.x.org"), 465, TlsMode::Auto, TlsMode::Implicit},
                      EndpointCase{"SmtpStoredImplicitDefaultsTo465", Smtp, QStringLiteral("smtp.x.org"), 0, 2u,
                                   QStringLiteral("smtp.x.org"), 465, TlsMode::Implicit, TlsMode::Implicit},
                      EndpointCase{"SmtpNameWithPortWins", Smtp, QStringLiteral("smtp.x.org:2525"), 587, Missing,
                                   QStringLiteral("smtp.x.org"), 2525, TlsMode::Auto, TlsMode::StartTls}),
    [](const ::testing::TestParamInfo<EndpointCase>& info) { return std::string(info.param.name); });

TEST_F(ServerEndpointTest, NamesThatAreNotServers)
{
    // Each name fails for its own reason: empty, a space, a colon with no port, a port above
    // 65535, a user part, a path, and brackets around something that is not an IPv6 address.
    for (const QString& name :
         {QString(), QStringLiteral("a b"), QStringLiteral("x.org:"), QStringLiteral("x.org:70000"),
          QStringLiteral("user@x.org"), QStringLiteral("x.org/path"), QStringLiteral("[zz]:1")}) {
        // Called directly with a port of 0, without going through UserInfo.
        const ServerEndpoint endpoint = ResolveServer(MailProtocol::Pop3, name, 0);
        EXPECT_FALSE(endpoint.valid) << name.toStdString();
        EXPECT_FALSE(endpoint.problem.isEmpty());
    }
}

TEST_F(ServerEndpointTest, CaFileComesFromTheSettings)
{
    UserInfo.set(SlotSmtpServer, QStringLiteral("x.org"));
    // Before Email_CaFile is written the endpoint carries an empty path. One write then reaches
    // both the SMTP and the POP endpoint, so the CA file is shared rather than kept per protocol.
    EXPECT_EQ(SmtpEndpoint().caFile, QString());
    EXPECT_TRUE(RegSetup().SetString(QStringLiteral("Email_CaFile"), QStringLiteral("/etc/orvex/ca.pem")));
    EXPECT_EQ(SmtpEndpoint().caFile, QStringLiteral("/etc/orvex/ca.pem"));
    EXPECT_EQ(PopEndpoint().caFile, QStringLiteral("/etc/orvex/ca.pem"));
}

} // namespace
