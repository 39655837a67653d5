/*
 * Parses a server certificate with OpenSSL once and keeps its DER bytes beside the shown text of
 * its names and dates. FromPem turns the first PEM certificate into DER and goes through FromDer,
 * so both routes share one parse. A DER that d2i_X509 rejects leaves m_der empty, which is what
 * isNull tests. Every name passes through nameText and shownField, so whatever reaches the user is
 * one bounded line. Pem, the fingerprint and Details come from the stored fields alone; Flaws
 * parses m_der again to run OpenSSL's own checks.
 */
#include "platform/mail/PeerCertificate.h"

#include <QCryptographicHash>
#include <QHostAddress>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace {

// The longest field shown, in characters, the ellipsis of a cut field included.
constexpr qsizetype kShownFieldLength = 160;

// A character that could break the line, hide itself or turn the text around.
bool deceives(char32_t c)
{
    // Going by category rather than by a list of code points catches every character the Unicode
    // tables put in these groups. Other_Format holds the bidirectional embeddings, overrides and
    // isolates as well as zero-width characters.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

// The field on one line, the deceiving characters made visible, cut to kShownFieldLength.
QString shownField(const QString& text)
{
    // The ellipsis is counted inside the limit, so with 160 only 159 characters fit before it. A
    // 159-letter field is shown whole. A 160-letter field becomes 159 letters and the ellipsis.
    const QString ellipsis = QStringLiteral("\u2026");
    QString shown;
    for (const char32_t c : text.toUcs4()) {
        // The padding gives at least four hex digits, so U+0007 shows as <U+0007>. Calling toUpper
        // after arg turns the digits upper case: 0x202E reads <U+202E>.
        const QString piece = deceives(c) ? QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper()
                                          : QString::fromUcs4(&c, 1);
        if (shown.size() + piece.size() > kShownFieldLength - ellipsis.size())
            return shown + ellipsis;
        shown += piece;
    }
    return shown;
}

// Prints the name in RFC 2253 form through a memory BIO. Clearing ASN1_STRFLGS_ESC_MSB keeps
// non-ASCII characters as UTF-8 bytes instead of escapes, so fromUtf8 reads them back. When the
// BIO cannot be made the text is empty.
QString nameText(const X509_NAME* name)
{
    BIO* out = BIO_new(BIO_s_mem());
    if (!out)
        return {};
    X509_NAME_print_ex(out, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminating NUL. The size is
    // therefore passed on, and the text is copied before BIO_free releases the buffer.
    const long size = BIO_get_mem_data(out, &data);
    const QString text = QString::fromUtf8(data, static_cast<qsizetype>(size));
    BIO_free(out);
    return shownField(text);
}

// ASN1_TIME_to_tm reads both UTCTime and GeneralizedTime as UTC. tm_year counts from 1900 and
// tm_mon from 0, so 2031-06-30 arrives as 131, 5 and 30. A missing or unreadable time gives an
// invalid QDateTime, which utcText shows as "unknown" and Flaws skips.
QDateTime timeOf(const ASN1_TIME* time)
{
    std::tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

QString utcText(const QDateTime& time)
{
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")) : QStringLiteral("unknown");
}

} // namespace

// d2i_X509 moves the pointer it is given, so a local copy is passed. The fields are filled only
// after the parse succeeds, so a failed parse returns a certificate that is entirely empty.
PeerCertificate PeerCertificate::FromDer(const QByteArray& der)
{
    PeerCertificate certificate;
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    X509* x509 = d2i_X509(nullptr, &bytes, der.size());
    if (!x509)
        return certificate;
    certificate.m_der = der;
    certificate.m_subject = nameText(X509_get_subject_name(x509));
    certificate.m_issuer = nameText(X509_get_issuer_name(x509));
    certificate.m_notBefore = timeOf(X509_get0_notBefore(x509));
    certificate.m_notAfter = timeOf(X509_get0_notAfter(x509));
    X509_free(x509);
    return certificate;
}

PeerCertificate PeerCertificate::FromPem(const QByteArray& pem)
{
    // PEM_read_bio_X509 takes the first certificate block and skips any text before it. Encoding
    // it again with i2d_X509 gives the DER that FromDer parses, so the PEM and the DER of one
    // certificate compare equal.
    BIO* in = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    if (!in)
        return {};
    X509* x509 = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    if (!x509)
        return {};
    unsigned char* der = nullptr;
    // With a null output pointer, i2d_X509 allocates the buffer itself; it is copied into bytes
    // before OPENSSL_free releases it.
    const int size = i2d_X509(x509, &der);
    X509_free(x509);
    if (size <= 0)
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return FromDer(bytes);
}

// Writes the base64 of the DER in lines of 64 characters between the BEGIN and END lines, as PEM
// readers expect. A null certificate gives an empty text rather than an empty block.
QByteArray PeerCertificate::Pem() const
{
    if (isNull())
        return {};
    QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
    const QByteArray base64 = m_der.toBase64();
    for (qsizetype i = 0; i < base64.size(); i += 64)
        pem += base64.mid(i, 64) + '\n';
    return pem + "-----END CERTIFICATE-----\n";
}

QString PeerCertificate::Sha256Fingerprint() const
{
    // toHex(':') puts a colon between the two digits of each byte and the next, so the 32 digest
    // bytes give 95 characters.
    return QString::fromLatin1(QCryptographicHash::hash(m_der, QCryptographicHash::Sha256).toHex(':').toUpper());
}

QString PeerCertificate::Details() const
{
    return QStringLiteral("SHA-256 fingerprint: %1\nSubject: %2\nIssuer: %3\nValid from: %4\nValid until: %5")
        .arg(Sha256Fingerprint(), m_subject, m_issuer, utcText(m_notBefore), utcText(m_notAfter));
}

// m_der is parsed again so that OpenSSL can check the signature and the host names. A null
// certificate gives an empty list.
QStringList PeerCertificate::Flaws(const QString& host, const QDateTime& at) const
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_der.constData());
    X509* x509 = isNull() ? nullptr : d2i_X509(nullptr, &bytes, m_der.size());
    if (!x509)
        return {};
    QStringList flaws;
    // Passing 1 makes OpenSSL verify the signature with the certificate's own key as well as
    // compare issuer with subject. Only a result of 1 counts, so an error (-1) does not add the
    // flaw.
    if (X509_self_signed(x509, 1) == 1)
        flaws << QStringLiteral("it is self-signed");
    // Expiry is checked first and excludes the "not valid before" flaw, so at most one date flaw
    // is listed. The comparison is strict: at exactly m_notAfter the certificate has not yet
    // expired. A date that is unknown adds no flaw.
    if (m_notAfter.isValid() && at > m_notAfter)
        flaws << QStringLiteral("it expired on %1").arg(utcText(m_notAfter));
    else if (m_notBefore.isValid() && at < m_notBefore)
        flaws << QStringLiteral("it is not valid before %1").arg(utcText(m_notBefore));
    const QByteArray name = host.toUtf8();
    // QHostAddress parses IPv4 and IPv6 literals. An address is matched against the certificate's
    // IP entries, any other host against its DNS names with X509_check_host and flags 0. The host
    // in the message passes through shownField, so it stays on one line.
    const bool named = QHostAddress(host).isNull()
                           ? X509_check_host(x509, name.constData(), static_cast<size_t>(name.size()), 0, nullptr) == 1
                           : X509_check_ip_asc(x509, name.constData(), 0) == 1;
    if (!named)
        flaws << QStringLiteral("it is not valid for the host name %1").arg(shownField(host));
    X509_free(x509);
    return flaws;
}
