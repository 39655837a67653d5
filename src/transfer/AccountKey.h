#pragma once

#include "platform/Export.h"

#include <QString>

// The POP3 account that the files kept per account in the data directory belong to (the
// UidLedger, the download lock): the server's host name, in lower case and without port,
// and the account name. Another port or another security mode leaves the account as it is.
class ORVEX_EXPORT AccountKey
{
public:
    // server: the server as the settings hold it ("host", "host:port", "[v6 address]:port").
    AccountKey(const QString& server, const QString& account);
    // The account of the settings (Email_PopServer, Email_Account).
    static AccountKey FromSettings();

    QString Host() const { return m_host; }
    QString Account() const { return m_account; }
    // The hex SHA-1 of "host\naccount": a plain file name part whatever the two hold.
    QString Hash() const;
    // The hex SHA-1 of "server\naccount" with the whole server text in lower case, which
    // named the account's files before they followed the account.
    QString ServerTextHash() const;

private:
    QString m_server;
    QString m_host;
    QString m_account;
};
