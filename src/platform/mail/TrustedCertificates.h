#pragma once

#include "platform/Export.h"
#include "platform/mail/PeerCertificate.h"

#include <QList>
#include <QString>

// The certificates the user chose to trust, one per server host and port, each kept as a
// PEM file of its own (readable by the owner only) in the folder "certificates" of the
// data directory. A trusted certificate is accepted for its host and port exactly as it
// is, and for nothing else.
class ORVEX_EXPORT TrustedCertificates
{
public:
    struct Entry
    {
        QString host;
        quint16 port = 0;
        PeerCertificate certificate;
    };

    // The store in the data directory (WorkDir).
    TrustedCertificates();
    explicit TrustedCertificates(const QString& folder);

    // The certificate trusted for host and port; null when there is none.
    PeerCertificate Find(const QString& host, quint16 port) const;
    // Trusts certificate for host and port, replacing the one trusted before.
    [[nodiscard]] bool Store(const QString& host, quint16 port, const PeerCertificate& certificate) const;
    // False when a certificate was trusted and could not be removed.
    [[nodiscard]] bool Remove(const QString& host, quint16 port) const;
    // Every trusted certificate, ordered by host and port.
    QList<Entry> List() const;

    QString Folder() const { return m_folder; }

private:
    QString fileFor(const QString& host, quint16 port) const;

    QString m_folder;
};
