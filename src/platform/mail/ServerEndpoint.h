#pragma once

#include "platform/Export.h"

#include <QByteArray>
#include <QString>

// How a session secures its connection: the user's choice, or Auto when none is stored.
enum class TlsMode {
    None = 0,     // plain text, passwords included: only when the user chose it
    StartTls = 1, // STARTTLS (STLS) required: no password is sent without it
    Implicit = 2, // TLS from the first byte (POP3S, SMTPS)
    Auto,         // no choice stored: implicit TLS on ports 995 and 465, else STARTTLS required
};

// Where and how a session connects. The sessions take it from their caller and read no
// settings themselves.
struct ServerEndpoint
{
    QString host;
    quint16 port = 0;
    TlsMode tls = TlsMode::Auto;
    QString caFile;                // extra trusted CA certificates (PEM), besides the system's
    QByteArray trustedCertificate; // DER of the one certificate trusted for this host and port
    bool apop = false;             // POP3: the user chose APOP, which the log-on then tries first
    QString protocolLog;           // the file of the protocol log (see ProtocolLog); empty: none
    bool valid = false;
    QString problem; // why it is not valid
};

enum class MailProtocol { Pop3, Smtp };

// The endpoint for a server given as "host", "host:port" or "[v6 address]:port" (port
// then overrides explicitPort; explicitPort 0 means the protocol default), secured as tls
// says, trusting caFile besides the system's certificates. The default port is the
// implicit-TLS port (995, 465) when tls is Implicit, else 110 and 25. The certificate
// trusted for the host and port comes from the data directory's trusted certificates.
ORVEX_EXPORT ServerEndpoint ResolveServer(MailProtocol protocol, const QString& server, quint32 explicitPort,
                                          TlsMode tls = TlsMode::Auto, const QString& caFile = QString());

// The security a connection to endpoint uses: Auto is implicit TLS on the implicit-TLS
// ports (995, 465) and STARTTLS required on every other port; the other modes stay.
ORVEX_EXPORT TlsMode ConnectionSecurity(const ServerEndpoint& endpoint);

// Whether a connection to endpoint that heard nothing from the server may have waited for a
// greeting while the server waited for a TLS handshake: the connection does not use TLS
// from the start, and the port is one of the implicit-TLS ports (995, 465) or none of the
// plain ports of POP3 and SMTP (110, 25, 587).
ORVEX_EXPORT bool MayExpectTlsFromStart(const ServerEndpoint& endpoint);

// Splits "host", "host:port" or "[v6 address]:port"; port stays as it is when the text
// names none. False when the text is none of these forms.
ORVEX_EXPORT bool SplitServer(const QString& text, QString* host, quint32* port);
