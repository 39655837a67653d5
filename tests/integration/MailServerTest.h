#pragma once

#include "MailServers.h"
#include "TestEnvironment.h"

#include "platform/mail/ServerEndpoint.h"

#include <QString>

// Base fixture of the tests against the real servers: one set of servers for each test
// suite, and for each test its own settings that require STARTTLS on both servers and
// trust the fixture's certificate.
class MailServerTest : public TestEnvironment
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static QString popServer();
    // The endpoint of server, secured and trusting as the test's settings say.
    static ServerEndpoint endpointFor(MailProtocol protocol, const QString& server, quint32 port = 0);
    static ServerEndpoint popEndpoint() { return endpointFor(MailProtocol::Pop3, popServer()); }
    static ServerEndpoint popsEndpoint();
    static ServerEndpoint smtpEndpoint();

    static MailServers* s_servers;
};
