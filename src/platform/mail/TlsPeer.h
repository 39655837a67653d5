#pragma once

#include "platform/mail/PeerCertificate.h"

#include <QString>

// What the TLS layer saw of the server on a session's last connection: the certificate it
// presented, whether it was trusted and why not, and what the handshake agreed on.
struct TlsPeer
{
    enum class Trust {
        None,      // no TLS handshake got as far as the certificate
        Verified,  // signed by a trusted authority (the system's or the CA file) for this name
        Pinned,    // exactly the certificate trusted for this host and port
        Untrusted, // not verified, and no certificate is trusted for this host and port
        Changed,   // not verified, and not the certificate trusted for this host and port
    };

    QString host;
    quint16 port = 0;
    PeerCertificate certificate; // the server's own certificate; null when none was seen
    Trust trust = Trust::None;
    QString failure; // why it was not verified: every flaw of the certificate
                     // (PeerCertificate::Flaws), and the TLS library's reason
                     // when it is another, joined by "; "
    QString version; // e.g. "TLSv1.3", once the handshake completed
    QString cipher;
    QString address; // the address reached, e.g. "127.0.0.1", once connected
    quint16 addressPort = 0;
};
