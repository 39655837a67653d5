/*
 * Turns the user's server text and settings into a ServerEndpoint, and derives from an endpoint
 * the security its connection uses. ResolveServer parses the text with SplitServer, fills in the
 * protocol's default port, checks the range and looks up the certificate trusted for that host and
 * port. ConnectionSecurity and MayExpectTlsFromStart read only the endpoint's tls and port.
 */
#include "platform/mail/ServerEndpoint.h"

#include "platform/mail/TrustedCertificates.h"

#include <QRegularExpression>

bool SplitServer(const QString& text, QString* host, quint32* port)
{
    // The bracketed branch takes an IPv6 literal and drops the brackets; the other branch takes a
    // host name or an IPv4 address. "[::1]:995" gives host ::1 and port 995. The port allows up to
    // five digits, so 99999 parses here and ResolveServer rejects it.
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

ServerEndpoint ResolveServer(MailProtocol protocol, const QString& server, quint32 explicitPort, TlsMode tls,
                             const QString& caFile)
{
    const bool pop = protocol == MailProtocol::Pop3;
    ServerEndpoint endpoint;
    endpoint.tls = tls;
    endpoint.caFile = caFile.trimmed();
    quint32 port = explicitPort;
    if (!SplitServer(server, &endpoint.host, &port)) {
        endpoint.problem = QStringLiteral("The server name \"%1\" is not a host name or host:port.").arg(server);
        return endpoint;
    }
    // The default applies only when neither the text nor explicitPort gave a port. Auto and
    // StartTls take the plain ports 110 and 25.
    if (port == 0)
        port = tls == TlsMode::Implicit ? (pop ? 995 : 465) : (pop ? 110 : 25);
    if (port > 65535) {
        endpoint.problem = QStringLiteral("The port %1 is not a port number.").arg(port);
        return endpoint;
    }
    endpoint.port = static_cast<quint16>(port);
    // The lookup runs only once the port is final, because trust is kept per host and port, under
    // the host text as it was written.
    endpoint.trustedCertificate = TrustedCertificates().Find(endpoint.host, endpoint.port).Der();
    endpoint.valid = true;
    return endpoint;
}

TlsMode ConnectionSecurity(const ServerEndpoint& endpoint)
{
    if (endpoint.tls != TlsMode::Auto)
        return endpoint.tls;
    return endpoint.port == 995 || endpoint.port == 465 ? TlsMode::Implicit : TlsMode::StartTls;
}

bool MayExpectTlsFromStart(const ServerEndpoint& endpoint)
{
    // StartTls on 995, or Auto on 2525, gives true. Auto on 995 means implicit TLS and gives
    // false, as does StartTls on 587.
    if (ConnectionSecurity(endpoint) == TlsMode::Implicit)
        return false;
    const quint16 port = endpoint.port;
    const bool implicitTlsPort = port == 995 || port == 465;
    const bool plainPort = port == 110 || port == 25 || port == 587;
    return implicitTlsPort || !plainPort;
}
