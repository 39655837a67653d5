#pragma once

#include "platform/Export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A server's X.509 certificate as it was presented, with the details a user checks before
// trusting it. Built from its DER bytes; a certificate that cannot be parsed is null.
class ORVEX_EXPORT PeerCertificate
{
public:
    PeerCertificate() = default;
    static PeerCertificate FromDer(const QByteArray& der);
    // The first certificate of a PEM text.
    static PeerCertificate FromPem(const QByteArray& pem);

    bool isNull() const { return m_der.isEmpty(); }
    QByteArray Der() const { return m_der; }
    QByteArray Pem() const;
    // Distinguished names, one line each ("CN=mail.example.org, O=Example").
    QString Subject() const { return m_subject; }
    QString Issuer() const { return m_issuer; }
    QDateTime NotBefore() const { return m_notBefore; }
    QDateTime NotAfter() const { return m_notAfter; }
    // The SHA-256 digest of the DER bytes as colon-separated hex pairs.
    QString Sha256Fingerprint() const;
    // Subject, issuer, validity and fingerprint, one "Name: value" line each.
    QString Details() const;

    bool operator==(const PeerCertificate& other) const { return m_der == other.m_der; }

private:
    QByteArray m_der;
    QString m_subject;
    QString m_issuer;
    QDateTime m_notBefore;
    QDateTime m_notAfter;
};
