#pragma once

#include "platform/Export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// A server's X.509 certificate as it was presented, with the details a user checks before
// trusting it. Built from its DER bytes; a certificate that cannot be parsed is null.
//
// The server chooses the names in its certificate: they are shown on one line each, with
// every control, format (among them the bidirectional marks, embeddings, overrides and
// isolates) and line or paragraph separator character written as "<U+202E>", and cut after
// 160 characters with "…" (an ellipsis).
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
    // Distinguished names as shown, one line each ("CN=mail.example.org,O=Example").
    QString Subject() const { return m_subject; }
    QString Issuer() const { return m_issuer; }
    QDateTime NotBefore() const { return m_notBefore; }
    QDateTime NotAfter() const { return m_notAfter; }
    // The SHA-256 digest of the DER bytes as colon-separated hex pairs.
    QString Sha256Fingerprint() const;
    // Fingerprint, subject, issuer and validity, one "Name: value" line each.
    QString Details() const;
    // Why the certificate does not vouch for host at the time given, in plain words, in
    // this order: "it is self-signed", "it expired on ..." or "it is not valid before ...",
    // "it is not valid for the host name ...". Empty when none of these holds.
    QStringList Flaws(const QString& host, const QDateTime& at) const;

    bool operator==(const PeerCertificate& other) const { return m_der == other.m_der; }

private:
    QByteArray m_der;
    QString m_subject;
    QString m_issuer;
    QDateTime m_notBefore;
    QDateTime m_notAfter;
};
