/*
 * Keeps trusted certificates as owner-only PEM files named from the host and port. Find, Store and
 * Remove all reach a file through fileFor; List parses the file names back into host and port and
 * re-reads each through Find. Store writes through QSaveFile, so a failed write leaves the earlier
 * certificate in place.
 */
#include "platform/mail/TrustedCertificates.h"

#include "platform/runtime/RunTime.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QString kSuffix = QStringLiteral(".pem");

// Host names are kept in lower case; an address keeps its form.
QString hostKey(const QString& host)
{
    // " Mail.Host " becomes "mail.host".
    return host.trimmed().toLower();
}

} // namespace

TrustedCertificates::TrustedCertificates()
    : TrustedCertificates(QDir(WorkDir()).filePath(QStringLiteral("certificates")))
{
}

TrustedCertificates::TrustedCertificates(const QString& folder)
    : m_folder(folder)
{
}

// "host_port.pem", the host percent-encoded, so that an IPv6 address makes a file name too.
QString TrustedCertificates::fileFor(const QString& host, quint16 port) const
{
    // Host "::1" and port 995 give "%3A%3A1_995.pem".
    const QString name = QString::fromLatin1(QUrl::toPercentEncoding(hostKey(host))) + QLatin1Char('_') +
                         QString::number(port) + kSuffix;
    return QDir(m_folder).filePath(name);
}

PeerCertificate TrustedCertificates::Find(const QString& host, quint16 port) const
{
    QFile file(fileFor(host, port));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 1 MiB is read; a missing or unreadable file gives a null certificate.
    return PeerCertificate::FromPem(file.read(1024 * 1024));
}

bool TrustedCertificates::Store(const QString& host, quint16 port, const PeerCertificate& certificate) const
{
    // A null certificate, a blank host or port 0 is refused before anything touches the disk.
    if (certificate.isNull() || hostKey(host).isEmpty() || port == 0)
        return false;
    if (!QDir().mkpath(m_folder))
        return false;
    // The folder's mode is set on each store, and the result is not checked.
    QFile::setPermissions(m_folder, kOwnerOnly | QFileDevice::ExeOwner);
    QSaveFile file(fileFor(host, port));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly))
        return false;
    const QByteArray pem = certificate.Pem();
    return file.write(pem) == pem.size() && file.commit();
}

bool TrustedCertificates::Remove(const QString& host, quint16 port) const
{
    QFile file(fileFor(host, port));
    // A missing file counts as removed.
    return !file.exists() || file.remove();
}

QList<TrustedCertificates::Entry> TrustedCertificates::List() const
{
    QList<Entry> entries;
    const QStringList names = QDir(m_folder).entryList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString stem = name.chopped(kSuffix.size());
        // The last underscore splits host from port, because percent-encoding leaves an underscore
        // inside a host unencoded.
        const qsizetype split = stem.lastIndexOf(QLatin1Char('_'));
        bool portOk = false;
        const uint port = split > 0 ? stem.mid(split + 1).toUInt(&portOk) : 0;
        if (!portOk || port == 0 || port > 65535)
            continue;
        const QString host = QUrl::fromPercentEncoding(stem.left(split).toLatin1());
        // A file is listed only if Find reads a certificate back from the name it rebuilds.
        const PeerCertificate certificate = Find(host, static_cast<quint16>(port));
        if (!certificate.isNull())
            entries.append({host, static_cast<quint16>(port), certificate});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.host != b.host ? a.host < b.host : a.port < b.port; });
    return entries;
}
