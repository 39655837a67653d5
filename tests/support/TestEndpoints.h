#pragma once

#include "platform/mail/ServerEndpoint.h"

#include <QString>

// Endpoints of test servers: plain text unless a test asks for another security mode.
inline ServerEndpoint popAt(const QString& server, TlsMode tls = TlsMode::None)
{
    return ResolveServer(MailProtocol::Pop3, server, 0, tls);
}

inline ServerEndpoint smtpAt(const QString& server, quint32 port = 0, TlsMode tls = TlsMode::None)
{
    return ResolveServer(MailProtocol::Smtp, server, port, tls);
}
