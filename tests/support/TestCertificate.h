#pragma once

#include <QByteArray>
#include <QString>

// A self-signed server certificate with its key, both PEM, made for one test: a fresh
// P-256 key each time, so that two of them always differ. names is the subjectAltName
// list, e.g. "IP:127.0.0.1,DNS:localhost".
struct TestCertificate
{
    QByteArray certificatePem;
    QByteArray keyPem;

    static TestCertificate SelfSigned(const QString& commonName = QStringLiteral("127.0.0.1"),
                                      const QString& names = QStringLiteral("IP:127.0.0.1,DNS:localhost"));
};
