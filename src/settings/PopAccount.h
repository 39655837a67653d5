#pragma once

#include "platform/Export.h"
#include "platform/mail/ServerEndpoint.h"

#include <QString>

// The POP3 account a download works for, as one value: where the server is, the
// credentials, and whether downloaded mail is deleted on the server. The download flows
// take it from their caller and read no settings themselves.
struct PopAccount
{
    ServerEndpoint endpoint;
    // The server as the settings hold it ("host", "host:port"): with user, it names the
    // files kept per account in the data directory.
    QString server;
    QString user;
    QString password;
    bool deleteOnServer = false;
};

// The account of the settings: the endpoint PopEndpoint gives, the server name, the
// account name and password, and the choice to delete downloaded mail on the server.
ORVEX_EXPORT PopAccount PopAccountFromSettings();
