#pragma once

#include "platform/Export.h"

struct TlsPeer;
class QWidget;

// The question after a TLS handshake that failed on the server's certificate. A
// certificate that nothing vouches for is shown (subject, issuer, validity, SHA-256
// fingerprint) with the question whether to trust it for this server; on Yes it is kept
// in the trusted certificates and accepted for that host and port from then on. A
// certificate that differs from the one trusted for the server is reported as changed and
// never accepted here: the user removes the trusted one in the configuration first.
class ORVEX_EXPORT CertificateQuestion
{
public:
    // Asks when peer's certificate was refused; true when the user trusted it and it was
    // stored, so that the caller may connect once more. False, without a question, for
    // any other failure.
    static bool Ask(QWidget* owner, const TlsPeer& peer);
};
