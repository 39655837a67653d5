#pragma once

#include <QByteArray>
#include <QString>

// A self-signed server certificate with its key, both PEM, made for one test: a fresh
// P-256 key each time, so that two of them always differ. names is the subjectAltName
// list, e.g. "IP:127.0.0.1,DNS:localhost". The common name is taken as it is, of any length
// and with any characters, as a hostile server could make it. The certificate is valid from
// validFrom until validUntil, in seconds from now.
struct TestCertificate
{
    QByteArray certificatePem;
    QByteArray keyPem;

    static TestCertificate SelfSigned(const QString& commonName = QStringLiteral("127.0.0.1"),
                                      const QString& names = QStringLiteral("IP:127.0.0.1,DNS:localhost"),
                                      long validFrom = -3600, long validUntil = 30L * 24 * 3600);
};
