/*
 * Shares one MailServers instance across the integration suite: it is created before the first
 * test and deleted after the last. Each test's SetUp skips when the servers report a skip reason
 * and fails on a startup problem. It then stores the security modes and the CA file from which the
 * endpoints are resolved.
 */
#include "MailServerTest.h"

#include "settings/RegSetup.h"
#include "settings/ServerSettings.h"

MailServers* MailServerTest::s_servers = nullptr;

void MailServerTest::SetUpTestSuite()
{
    s_servers = new MailServers;
}

void MailServerTest::TearDownTestSuite()
{
    delete s_servers;
    s_servers = nullptr;
}

void MailServerTest::SetUp()
{
    TestEnvironment::SetUp();
    if (!s_servers->skipReason().isEmpty())
        GTEST_SKIP() << s_servers->skipReason().toStdString();
    ASSERT_TRUE(s_servers->problem().isEmpty()) << s_servers->problem().toStdString();
    const RegSetup reg;
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_PopSecurity"), 1));
    EXPECT_TRUE(reg.SetInt(QStringLiteral("Email_SmtpSecurity"), 1));
    EXPECT_TRUE(reg.SetString(QStringLiteral("Email_CaFile"), s_servers->caFile()));
}

ServerEndpoint MailServerTest::endpointFor(MailProtocol protocol, const QString& server, quint32 port)
{
    const QString mode =
        protocol == MailProtocol::Pop3 ? QStringLiteral("Email_PopSecurity") : QStringLiteral("Email_SmtpSecurity");
    // Resolves with the security mode and CA file stored at call time, so a test that changes them
    // must do so before asking for an endpoint.
    return ResolveServer(protocol, server, port, StoredSecurity(mode),
                         RegSetup().QueryString(QStringLiteral("Email_CaFile")));
}

ServerEndpoint MailServerTest::popsEndpoint()
{
    // For this endpoint the port is written into the server string instead of being passed
    // separately.
    return endpointFor(MailProtocol::Pop3, QStringLiteral("127.0.0.1:%1").arg(s_servers->popsPort()));
}

ServerEndpoint MailServerTest::smtpEndpoint()
{
    return endpointFor(MailProtocol::Smtp, QStringLiteral("127.0.0.1"), static_cast<quint32>(s_servers->smtpPort()));
}

QString MailServerTest::popServer()
{
    return QStringLiteral("127.0.0.1:%1").arg(s_servers->popPort());
}
