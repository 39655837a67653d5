#include "TestEnvironment.h"

#include "platform/mail/ServerEndpoint.h"
#include "settings/RegSetup.h"

#include <optional>

namespace {

struct EndpointCase
{
    const char* name;
    MailProtocol protocol;
    QString server;
    quint32 port;
    std::optional<quint32> storedMode;
    QString host;
    quint16 expectedPort;
    TlsMode tls;
};

class ServerEndpointTest : public TestEnvironment, public ::testing::WithParamInterface<EndpointCase>
{
};

TEST_P(ServerEndpointTest, PortAndSecurity)
{
    const EndpointCase& c = GetParam();
    const QString value = c.protocol == MailProtocol::Pop3 ? QStringLiteral("Email_PopSecurity")
                                                           : QStringLiteral("Email_SmtpSecurity");
    if (c.storedMode) {
        EXPECT_TRUE(RegSetup().SetInt(value, *c.storedMode));
    }
    const ServerEndpoint endpoint = ResolveServer(c.protocol, c.server, c.port);
    ASSERT_TRUE(endpoint.valid) << endpoint.problem.toStdString();
    EXPECT_EQ(endpoint.host, c.host);
    EXPECT_EQ(endpoint.port, c.expectedPort);
    EXPECT_EQ(endpoint.tls, c.tls);
}

constexpr auto Pop = MailProtocol::Pop3;
constexpr auto Smtp = MailProtocol::Smtp;
const std::optional<quint32> Missing;

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerEndpointTest,
    ::testing::Values(
        EndpointCase{"PopDefault", Pop, QStringLiteral("pop.x.org"), 0, Missing, QStringLiteral("pop.x.org"), 110,
                     TlsMode::StartTlsIfOffered},
        EndpointCase{"Pop995IsImplicit", Pop, QStringLiteral("pop.x.org:995"), 0, Missing, QStringLiteral("pop.x.org"),
                     995, TlsMode::Implicit},
        EndpointCase{"PopStoredImplicitDefaultsTo995", Pop, QStringLiteral("pop.x.org"), 0, 2u,
                     QStringLiteral("pop.x.org"), 995, TlsMode::Implicit},
        EndpointCase{"PopStoredNoneWins", Pop, QStringLiteral("pop.x.org:995"), 0, 0u, QStringLiteral("pop.x.org"), 995,
                     TlsMode::None},
        EndpointCase{"PopStoredStartTls", Pop, QStringLiteral("pop.x.org"), 0, 1u, QStringLiteral("pop.x.org"), 110,
                     TlsMode::StartTls},
        EndpointCase{"UnknownStoredModeRequiresTls", Pop, QStringLiteral("pop.x.org"), 0, 7u,
                     QStringLiteral("pop.x.org"), 110, TlsMode::StartTls},
        EndpointCase{"PopIpv6", Pop, QStringLiteral("[::1]:1100"), 0, Missing, QStringLiteral("::1"), 1100,
                     TlsMode::StartTlsIfOffered},
        EndpointCase{"SmtpPortZeroIs25", Smtp, QStringLiteral("smtp.x.org"), 0, Missing, QStringLiteral("smtp.x.org"), 25,
                     TlsMode::StartTlsIfOffered},
        EndpointCase{"Smtp587RequiresStartTls", Smtp, QStringLiteral("smtp.x.org"), 587, Missing,
                     QStringLiteral("smtp.x.org"), 587, TlsMode::StartTls},
        EndpointCase{"Smtp465IsImplicit", Smtp, QStringLiteral("smtp.x.org"), 465, Missing,
                     QStringLiteral("smtp.x.org"), 465, TlsMode::Implicit},
        EndpointCase{"SmtpStoredImplicitDefaultsTo465", Smtp, QStringLiteral("smtp.x.org"), 0, 2u,
                     QStringLiteral("smtp.x.org"), 465, TlsMode::Implicit},
        EndpointCase{"SmtpNameWithPortWins", Smtp, QStringLiteral("smtp.x.org:2525"), 587, Missing,
                     QStringLiteral("smtp.x.org"), 2525, TlsMode::StartTlsIfOffered}),
    [](const ::testing::TestParamInfo<EndpointCase>& info) { return std::string(info.param.name); });

TEST_F(ServerEndpointTest, NamesThatAreNotServers)
{
    for (const QString& name : {QString(), QStringLiteral("a b"), QStringLiteral("x.org:"), QStringLiteral("x.org:70000"),
                                QStringLiteral("user@x.org"), QStringLiteral("x.org/path"), QStringLiteral("[zz]:1")}) {
        const ServerEndpoint endpoint = ResolveServer(MailProtocol::Pop3, name, 0);
        EXPECT_FALSE(endpoint.valid) << name.toStdString();
        EXPECT_FALSE(endpoint.problem.isEmpty());
    }
}

TEST_F(ServerEndpointTest, CaFileComesFromTheSettings)
{
    EXPECT_EQ(ResolveServer(MailProtocol::Smtp, QStringLiteral("x.org"), 0).caFile, QString());
    EXPECT_TRUE(RegSetup().SetString(QStringLiteral("Email_CaFile"), QStringLiteral("/etc/orvex/ca.pem")));
    EXPECT_EQ(ResolveServer(MailProtocol::Smtp, QStringLiteral("x.org"), 0).caFile, QStringLiteral("/etc/orvex/ca.pem"));
}

} // namespace
