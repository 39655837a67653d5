#pragma once

#include "MailServers.h"
#include "TestEnvironment.h"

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

    static MailServers* s_servers;
};
