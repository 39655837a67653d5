#pragma once

#include "platform/Export.h"
#include "platform/mail/ServerEndpoint.h"
#include "platform/mail/TlsPeer.h"

#include <QString>
#include <QStringList>

// What a connection test found out about one server: where it connected, what TLS and
// certificate it met, what the server offers and whether the log-on worked. Holds no
// password.
struct ServerReport
{
    MailProtocol protocol = MailProtocol::Pop3;
    ServerEndpoint endpoint;
    bool connected = false;
    QString connectFailure; // the cause, when it did not connect
    TlsPeer peer;
    QStringList capabilities; // the CAPA lines (POP3) or the EHLO lines (SMTP), as sent
    QString user;             // the name the log-on was tried with; empty: not tried
    bool loggedOn = false;
    QString logOnFailure; // the cause, when the log-on failed
    QString mechanism;    // POP3: the log-on mechanism that worked, else the last one tried
};

// The report as plain text, one "Name: value" line per finding, for the user to read or
// send to the server's administrator.
ORVEX_EXPORT QString ServerReportText(const ServerReport& report);
