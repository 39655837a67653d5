#include "platform/mail/ServerEndpoint.h"

#include "platform/mail/TrustedCertificates.h"
#include "settings/RegSetup.h"

#include <QRegularExpression>

bool SplitServer(const QString& text, QString* host, quint32* port)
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

ServerEndpoint ResolveServer(MailProtocol protocol, const QString& server, quint32 explicitPort)
{
    const RegSetup reg;
    const QString modeValue =
        protocol == MailProtocol::Pop3 ? QStringLiteral("Email_PopSecurity") : QStringLiteral("Email_SmtpSecurity");
    const std::optional<quint32> mode = reg.Exists(modeValue) ? std::optional(reg.QueryInt(modeValue)) : std::nullopt;
    return EndpointFor(protocol, server, explicitPort, mode, reg.QueryString(QStringLiteral("Email_CaFile")));
}

ServerEndpoint EndpointFor(MailProtocol protocol, const QString& server, quint32 explicitPort,
                           std::optional<quint32> mode, const QString& caFile)
{
    const bool pop = protocol == MailProtocol::Pop3;
    ServerEndpoint endpoint;
    endpoint.caFile = caFile.trimmed();

    quint32 port = explicitPort;
    if (!SplitServer(server, &endpoint.host, &port)) {
        endpoint.problem = QStringLiteral("The server name \"%1\" is not a host name or host:port.").arg(server);
        return endpoint;
    }
    const bool stored = mode.has_value();
    const quint32 storedMode = mode.value_or(0);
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
    endpoint.trustedCertificate = TrustedCertificates().Find(endpoint.host, endpoint.port).Der();
    endpoint.valid = true;
    return endpoint;
}
