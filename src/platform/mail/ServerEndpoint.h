#pragma once

#include "platform/Export.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Where and how a session connects, from the settings.
enum class TlsMode {
    None = 0,          // plain text
    StartTls = 1,      // STARTTLS (STLS) required: no password is sent without it
    Implicit = 2,      // TLS from the first byte (POP3S, SMTPS)
    StartTlsIfOffered, // STARTTLS when the server offers it (no setting stored)
};

struct ServerEndpoint
{
    QString host;
    quint16 port = 0;
    TlsMode tls = TlsMode::StartTlsIfOffered;
    QString caFile; // extra trusted CA certificates (PEM), besides the system's
    QByteArray trustedCertificate; // DER of the one certificate trusted for this host and port
    bool valid = false;
    QString problem; // why it is not valid
};

enum class MailProtocol { Pop3, Smtp };

// The endpoint for a server given as "host", "host:port" or "[v6 address]:port" (port
// then overrides explicitPort; explicitPort 0 means the protocol default). The security
// mode comes from the registry value Email_PopSecurity or Email_SmtpSecurity (0 none,
// 1 STARTTLS required, 2 implicit TLS); without one: implicit TLS on ports 995 and 465,
// STARTTLS required on 587, STARTTLS when offered elsewhere. The default port is the
// implicit-TLS port when the mode is implicit TLS (995, 465), else 110 and 25.
ORVEX_EXPORT ServerEndpoint ResolveServer(MailProtocol protocol, const QString& server, quint32 explicitPort);

// The same for given values instead of stored ones: mode is the stored security mode (0
// none, 1 STARTTLS required, 2 implicit TLS; none given: chosen by the port as above). The
// certificate trusted for the host and port comes from the data directory's trusted
// certificates.
ORVEX_EXPORT ServerEndpoint EndpointFor(MailProtocol protocol, const QString& server, quint32 explicitPort,
                                        std::optional<quint32> mode, const QString& caFile);

// Splits "host", "host:port" or "[v6 address]:port"; port stays as it is when the text
// names none. False when the text is none of these forms.
ORVEX_EXPORT bool SplitServer(const QString& text, QString* host, quint32* port);
