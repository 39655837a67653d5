/*
 * Turns the trust verdict of a failed TLS handshake into a dialog. An untrusted certificate is
 * offered for trust and, on Yes, stored for its host and port. A changed certificate is only
 * reported, with the fingerprint of the trusted certificate beside the new details. Ask dispatches
 * on peer.trust, and only a certificate that was actually stored makes it return true.
 */
#include "settings/CertificateQuestion.h"

#include "platform/gui/Prompter.h"
#include "platform/mail/TlsPeer.h"
#include "platform/mail/TrustedCertificates.h"

namespace {

QString serverOf(const TlsPeer& peer)
{
    return QStringLiteral("%1:%2").arg(peer.host).arg(peer.port);
}

bool askToTrust(QWidget* owner, const TlsPeer& peer)
{
    const QString text =
        QStringLiteral("The certificate of %1 is not trusted (%2).\n\n%3\n\nTrust this certificate for %1?")
            .arg(serverOf(peer), peer.failure, peer.certificate.Details());
    if (Prompter::instance().messageBox(owner, QStringLiteral("Untrusted Certificate"), text, Prompter::Icon::Warning,
                                        Prompter::Buttons::YesNo) != Prompter::Answer::Yes)
        return false;
    // When the store fails, the function returns false so that the caller does not connect again
    // only to be refused the same way.
    if (TrustedCertificates().Store(peer.host, peer.port, peer.certificate))
        return true;
    Prompter::instance().errorBox(owner, QStringLiteral("Untrusted Certificate"),
                                  QStringLiteral("The certificate could not be stored in the data directory."));
    return false;
}

void reportChange(QWidget* owner, const TlsPeer& peer)
{
    // The certificate trusted earlier is looked up so that its fingerprint can be compared with
    // the details now presented.
    const QString trusted = TrustedCertificates().Find(peer.host, peer.port).Sha256Fingerprint();
    const QString text =
        QStringLiteral("The certificate of %1 has changed since it was trusted; it was not accepted (%2).\n\n"
                       "The certificate presented now:\n%3\n\nThe trusted certificate's SHA-256 fingerprint: %4\n\n"
                       "If the server's administrator confirms the change, remove the trusted certificate in the "
                       "configuration and connect again.")
            .arg(serverOf(peer), peer.failure, peer.certificate.Details(), trusted);
    Prompter::instance().messageBox(owner, QStringLiteral("Certificate Changed"), text, Prompter::Icon::Warning,
                                    Prompter::Buttons::Ok);
}

} // namespace

bool CertificateQuestion::Ask(QWidget* owner, const TlsPeer& peer)
{
    // Without a certificate there is nothing to show or store.
    if (peer.certificate.isNull())
        return false;
    switch (peer.trust) {
    case TlsPeer::Trust::Untrusted: return askToTrust(owner, peer);
    case TlsPeer::Trust::Changed: reportChange(owner, peer); return false;
    // These verdicts are not certificate refusals, so no question is asked.
    case TlsPeer::Trust::None:
    case TlsPeer::Trust::Verified:
    case TlsPeer::Trust::Pinned: break;
    }
    return false;
}
