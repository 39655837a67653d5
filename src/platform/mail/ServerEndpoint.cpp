#include "platform/mail/ServerEndpoint.h"

#include "settings/RegSetup.h"

#include <QRegularExpression>

namespace {

bool splitServer(const QString& text, QString* host, quint32* port)
{
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]+))(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    *host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (!match.captured(3).isEmpty())
        *port = match.captured(3).toUInt();
    return true;
}

} // namespace

ServerEndpoint ResolveServer(MailProtocol protocol, const QString& server, quint32 explicitPort)
{
    const bool pop = protocol == MailProtocol::Pop3;
    const RegSetup reg;
    const QString modeValue = pop ? QStringLiteral("Email_PopSecurity") : QStringLiteral("Email_SmtpSecurity");
    ServerEndpoint endpoint;
    endpoint.caFile = reg.QueryString(QStringLiteral("Email_CaFile")).trimmed();

    quint32 port = explicitPort;
    if (!splitServer(server, &endpoint.host, &port)) {
        endpoint.problem = QStringLiteral("The server name \"%1\" is not a host name or host:port.").arg(server);
        return endpoint;
    }
    const bool stored = reg.Exists(modeValue);
    const quint32 storedMode = stored ? reg.QueryInt(modeValue) : 0;
    if (port == 0)
        port = stored && storedMode == 2 ? (pop ? 995 : 465) : (pop ? 110 : 25);
    if (port > 65535) {
        endpoint.problem = QStringLiteral("The port %1 is not a port number.").arg(port);
        return endpoint;
    }
    endpoint.port = static_cast<quint16>(port);
    if (stored)
        endpoint.tls = storedMode == 0 ? TlsMode::None : storedMode == 2 ? TlsMode::Implicit : TlsMode::StartTls;
    else if (port == 995 || port == 465)
        endpoint.tls = TlsMode::Implicit;
    else if (port == 587)
        endpoint.tls = TlsMode::StartTls;
    else
        endpoint.tls = TlsMode::StartTlsIfOffered;
    endpoint.valid = true;
    return endpoint;
}
