/*
 * Builds a throwaway self-signed certificate and its private key with OpenSSL and returns both as
 * PEM text. SelfSigned makes a fresh P-256 key and a random serial, sets the validity window
 * relative to now, uses the common name as both subject and issuer, adds the subjectAltName
 * extension and signs with SHA-256. It then writes each object into a memory BIO, which drain
 * copies out and frees. Every step feeds one ok flag, so the first failure skips the rest, leaves
 * both PEM fields empty and records a non-fatal test failure.
 */
#include "TestCertificate.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// Copies the whole content of a memory BIO into a QByteArray, then frees the BIO, so the caller
// must not touch out afterwards. The copy has to come before BIO_free because data points into the
// BIO's own buffer.
QByteArray drain(BIO* out)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    QByteArray bytes(data, static_cast<qsizetype>(size));
    BIO_free(out);
    return bytes;
}

} // namespace

TestCertificate TestCertificate::SelfSigned(const QString& commonName, const QString& names, long validFrom,
                                            long validUntil)
{
    TestCertificate made;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial below 2^63, so its DER encoding needs no leading zero
    // byte and stays positive.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    // Version value 2 is the zero-based code for X.509 v3, which the extension added below
    // requires. The offsets are seconds from now: with the defaults, the certificate is valid from
    // an hour ago for 30 days. The && chain stops at the first failing call.
    bool ok = key && certificate && number && X509_set_version(certificate, 2) == 1 &&
              BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) &&
              X509_gmtime_adj(X509_getm_notBefore(certificate), validFrom) &&
              X509_gmtime_adj(X509_getm_notAfter(certificate), validUntil) && X509_set_pubkey(certificate, key) == 1;
    // Freed on every path: BN_to_ASN1_INTEGER has already written the value into the certificate's
    // own serial field.
    BN_free(number);
    if (ok) {
        X509_NAME* name = X509_get_subject_name(certificate);
        const QByteArray cn = commonName.toUtf8();
        // The bytes go in with their explicit length, so a common name of any length or content is
        // taken as it is. Copying the same name into the issuer is what makes the certificate
        // self-signed.
        ok = X509_NAME_add_entry_by_txt(name, "CN", V_ASN1_UTF8STRING,
                                        reinterpret_cast<const unsigned char*>(cn.constData()), int(cn.size()), -1,
                                        0) == 1 &&
             X509_set_issuer_name(certificate, name) == 1;
    }
    if (ok) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // Subject and issuer are both this certificate, so any extension that looks at the issuer
        // resolves to itself.
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names.toLatin1().constData());
        ok = extension && X509_add_ext(certificate, extension, -1) == 1;
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because any field changed after it would invalidate the signature.
    ok = ok && X509_sign(certificate, key, EVP_sha256()) > 0;
    if (ok) {
        BIO* certificateOut = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(certificateOut, certificate);
        made.certificatePem = drain(certificateOut);
        BIO* keyOut = BIO_new(BIO_s_mem());
        // The key is written without a cipher or passphrase, so a test server can load it
        // directly.
        PEM_write_bio_PrivateKey(keyOut, key, nullptr, nullptr, 0, nullptr, nullptr);
        made.keyPem = drain(keyOut);
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    // Non-fatal: the test goes on with the empty PEM fields and is marked failed.
    if (!ok)
        ADD_FAILURE() << "the test certificate cannot be made";
    return made;
}
