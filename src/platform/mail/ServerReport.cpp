/*
 * Renders a ServerReport as "Name: value" lines. ServerReportText writes the protocol and endpoint
 * first, then the address reached or the connection failure, the TLS and certificate findings, and
 * it stops there when the server was not reached. Otherwise it lists the capabilities, then UIDL,
 * PIPELINING and the mechanisms derived from them through offers and mechanisms, and finally the
 * log-on outcome. The other helpers turn enums into phrases.
 */
#include "platform/mail/ServerReport.h"

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// Auto, and any value outside the listed cases, reads "Auto".
QString modeText(TlsMode mode)
{
    switch (mode) {
    case TlsMode::None: return QStringLiteral("none");
    case TlsMode::StartTls: return QStringLiteral("STARTTLS required");
    case TlsMode::Implicit: return QStringLiteral("SSL/TLS");
    case TlsMode::Auto: break;
    }
    return QStringLiteral("Auto");
}

// For Auto it shows the mode ConnectionSecurity resolves to, e.g. "Auto (SSL/TLS)".
QString securityText(const ServerEndpoint& endpoint)
{
    if (endpoint.tls != TlsMode::Auto)
        return modeText(endpoint.tls);
    return QStringLiteral("Auto (%1)").arg(modeText(ConnectionSecurity(endpoint)));
}

// peer.failure is appended only for the two untrusted kinds; None gives "unknown".
QString trustText(const TlsPeer& peer)
{
    switch (peer.trust) {
    case TlsPeer::Trust::Verified:
        return QStringLiteral("yes, by a certificate authority (the system's or the CA file's)");
    case TlsPeer::Trust::Pinned: return QStringLiteral("yes, it is the certificate trusted for this server");
    case TlsPeer::Trust::Untrusted: return QStringLiteral("no (%1)").arg(peer.failure);
    case TlsPeer::Trust::Changed:
        return QStringLiteral("no, it differs from the certificate trusted for this server (%1)").arg(peer.failure);
    case TlsPeer::Trust::None: break;
    }
    return QStringLiteral("unknown");
}

// Only the first word of each line is compared, ignoring case: "SASL PLAIN" offers SASL but not
// PLAIN.
bool offers(const QStringList& capabilities, const QString& name)
{
    for (const QString& line : capabilities)
        if (line.section(QLatin1Char(' '), 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// POP3: USER (name and password in clear words, RFC 1939) and the SASL mechanisms (RFC
// 2449); SMTP: the AUTH mechanisms (RFC 4954).
QStringList mechanisms(const ServerReport& report)
{
    // The POP3 lines "USER", "SASL PLAIN XOAUTH2" and "UIDL" give USER, PLAIN and XOAUTH2. For
    // SMTP, "AUTH LOGIN PLAIN" counts, but "AUTH=LOGIN" does not, since its first word is not
    // AUTH.
    QStringList found;
    const bool pop = report.protocol == MailProtocol::Pop3;
    if (pop && offers(report.capabilities, QStringLiteral("USER")))
        found << QStringLiteral("USER");
    for (const QString& line : report.capabilities) {
        const QString word = line.section(QLatin1Char(' '), 0, 0).toUpper();
        if ((pop && word == QStringLiteral("SASL")) || (!pop && word == QStringLiteral("AUTH")))
            found << line.section(QLatin1Char(' '), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    // The first occurrence keeps its place.
    found.removeDuplicates();
    return found;
}

} // namespace

QString ServerReportText(const ServerReport& report)
{
    const bool pop = report.protocol == MailProtocol::Pop3;
    QStringList lines;
    lines << (pop ? QStringLiteral("POP3 server") : QStringLiteral("SMTP server"));
    // With invalid settings only the heading and the settings problem are written.
    if (!report.endpoint.valid) {
        lines << QStringLiteral("Settings: %1").arg(report.endpoint.problem);
        return lines.join(QLatin1Char('\n'));
    }
    const TlsPeer& peer = report.peer;
    lines << QStringLiteral("Server: %1, port %2, security: %3")
                 .arg(report.endpoint.host)
                 .arg(report.endpoint.port)
                 .arg(securityText(report.endpoint));
    if (report.connected)
        lines << QStringLiteral("Address reached: %1 port %2").arg(peer.address).arg(peer.addressPort);
    else
        lines << QStringLiteral("Connection: failed. %1").arg(report.connectFailure);
    // Shown even without a connection, since a handshake may have finished before the failure;
    // "not encrypted" is claimed only when connected.
    if (!peer.version.isEmpty())
        lines << QStringLiteral("TLS: %1, cipher %2").arg(peer.version, peer.cipher);
    else if (report.connected)
        lines << QStringLiteral("TLS: none, the connection is not encrypted");
    // Written even when the connection failed, so a rejected certificate can be inspected.
    if (!peer.certificate.isNull()) {
        lines << QStringLiteral("Certificate subject: %1").arg(peer.certificate.Subject())
              << QStringLiteral("Certificate issuer: %1").arg(peer.certificate.Issuer())
              << QStringLiteral("Certificate expires: %1")
                     .arg(peer.certificate.NotAfter().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")))
              << QStringLiteral("Certificate SHA-256 fingerprint: %1").arg(peer.certificate.Sha256Fingerprint())
              << QStringLiteral("Certificate trusted: %1").arg(trustText(peer));
    }
    // Capabilities and log-on mean nothing without a connection.
    if (!report.connected)
        return lines.join(QLatin1Char('\n'));

    lines << (pop ? QStringLiteral("Capabilities (CAPA):") : QStringLiteral("Capabilities (EHLO):"));
    for (const QString& capability : report.capabilities)
        lines << QStringLiteral("  ") + capability;
    if (pop)
        lines << QStringLiteral("UIDL: %1").arg(yesNo(offers(report.capabilities, QStringLiteral("UIDL"))));
    lines << QStringLiteral("PIPELINING: %1").arg(yesNo(offers(report.capabilities, QStringLiteral("PIPELINING"))));
    const QStringList offered = mechanisms(report);
    lines << QStringLiteral("Authentication mechanisms: %1")
                 .arg(offered.isEmpty() ? QStringLiteral("none offered") : offered.join(QStringLiteral(", ")));
    if (report.user.isEmpty())
        lines << QStringLiteral("Log-on: not tried, no user name given");
    else if (report.loggedOn)
        lines << QStringLiteral("Log-on as \"%1\": succeeded").arg(report.user);
    else
        lines << QStringLiteral("Log-on as \"%1\": failed. %2").arg(report.user, report.logOnFailure);
    // Written whether the log-on succeeded or failed.
    if (!report.mechanism.isEmpty())
        lines << QStringLiteral("Log-on mechanism: %1").arg(report.mechanism);
    return lines.join(QLatin1Char('\n'));
}
