/*
 * Tests how CPop reports TLS trust when it logs on over implicit TLS, and how it words connection
 * failures. Each test builds a fresh certificate with TestCertificate, scripts the FakeMailServer,
 * and starts the server before CPop connects. Some tests pin a certificate for a host and port
 * with TrustedCertificates first. After LogOn, the test calls server.finish() and then checks
 * CPop's error kind and cause, and the TlsPeer it recorded: trust state, certificate details,
 * protocol and address.
 */
#include "FakeMailServer.h"
#include "TestCertificate.h"
#include "TestEndpoints.h"
#include "TestEnvironment.h"

#include "platform/mail/CPop.h"
#include "platform/mail/PeerCertificate.h"
#include "platform/mail/TrustedCertificates.h"

#include <QDateTime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kLocal = QStringLiteral("127.0.0.1");

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// POP3 sessions over TLS from the first byte, against the fake server with certificates
// made for each test.
class TlsTrustTest : public TestEnvironment
{
protected:
    // Scripts a full logon behind an implicit TLS handshake: greeting, a CAPA answer that offers
    // USER, then the USER and PASS exchanges, in exactly this order. Callers append any later
    // steps, such as QUIT.
    static void logOnScript(FakeMailServer& server, const TestCertificate& certificate)
    {
        server.startTls(certificate.certificatePem, certificate.keyPem)
            .send("+OK fake POP3 ready")
            .expect("CAPA")
            .send("+OK\r\nUSER\r\n.")
            .expect("USER ann")
            .send("+OK")
            .expect("PASS secret")
            .send("+OK logged in");
    }

    // Gives the PeerCertificate form of a test certificate, so it can be compared with what CPop
    // reports and stored in TrustedCertificates.
    static PeerCertificate peerOf(const TestCertificate& certificate)
    {
        return PeerCertificate::FromPem(certificate.certificatePem);
    }
};

TEST_F(TlsTrustTest, UntrustedCertificateIsReportedWithItsDetails)
{
    const TestCertificate certificate = TestCertificate::SelfSigned();
    FakeMailServer server;
    // No POP3 dialogue is scripted after the handshake, because LogOn must fail on the
    // certificate.
    server.tlsRefused(certificate.certificatePem, certificate.keyPem);
    server.start();
    CPop pop(popAt(server.hostAndPort(), TlsMode::Implicit));
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    server.finish();

    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Tls);
    EXPECT_EQ(pop.ErrorCause(), QStringLiteral("The server's certificate is not trusted."));
    const TlsPeer& peer = pop.Peer();
    EXPECT_EQ(peer.trust, TlsPeer::Trust::Untrusted);
    EXPECT_EQ(peer.host, kLocal);
    EXPECT_EQ(peer.port, server.port());
    EXPECT_EQ(peer.certificate, peerOf(certificate));
    // The failure text is only checked for mentioning a self-signed certificate, not matched word
    // for word.
    EXPECT_TRUE(peer.failure.contains(QStringLiteral("self"))) << peer.failure.toStdString();
    EXPECT_EQ(peer.certificate.Subject(), QStringLiteral("CN=127.0.0.1"));
    EXPECT_EQ(peer.certificate.Issuer(), QStringLiteral("CN=127.0.0.1"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_LT(peer.certificate.NotBefore(), now);
    // The test expects the certificate to stay valid beyond 29 days from now.
    EXPECT_GT(peer.certificate.NotAfter(), now.addDays(29));
    // 32 SHA-256 bytes shown as two characters each, with one separator between neighbours, give
    // 32*3-1 = 95 characters.
    EXPECT_EQ(peer.certificate.Sha256Fingerprint().size(), 32 * 3 - 1);
}

// The trusted certificate is accepted as it is, also when it names another host.
TEST_F(TlsTrustTest, TrustedCertificateIsAcceptedForItsHostAndPort)
{
    const TestCertificate certificate =
        TestCertificate::SelfSigned(QStringLiteral("mail.example.org"), QStringLiteral("DNS:mail.example.org"));
    FakeMailServer server;
    logOnScript(server, certificate);
    server.expect("QUIT").send("+OK bye");
    server.start();
    ASSERT_TRUE(TrustedCertificates().Store(kLocal, server.port(), peerOf(certificate)));

    CPop pop(popAt(server.hostAndPort(), TlsMode::Implicit));
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret"))) << pop.ErrorMessage().toStdString();
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
    const TlsPeer& peer = pop.Peer();
    EXPECT_EQ(peer.trust, TlsPeer::Trust::Pinned);
    EXPECT_TRUE(peer.version.startsWith(QStringLiteral("TLSv1"))) << peer.version.toStdString();
    EXPECT_FALSE(peer.cipher.isEmpty());
    // peer.address and addressPort give the endpoint that was actually connected, alongside host
    // and port.
    EXPECT_EQ(peer.address, kLocal);
    EXPECT_EQ(peer.addressPort, server.port());
}

TEST_F(TlsTrustTest, CertificateTrustedForAnotherPortIsNotAccepted)
{
    const TestCertificate certificate = TestCertificate::SelfSigned();
    FakeMailServer server;
    server.tlsRefused(certificate.certificatePem, certificate.keyPem);
    server.start();
    // Pinning for the neighbouring port must not cover this one. The cast is needed because
    // port()+1 is promoted to int.
    ASSERT_TRUE(TrustedCertificates().Store(kLocal, static_cast<quint16>(server.port() + 1), peerOf(certificate)));
    CPop pop(popAt(server.hostAndPort(), TlsMode::Implicit));
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    server.finish();
    EXPECT_EQ(pop.Peer().trust, TlsPeer::Trust::Untrusted);
}

TEST_F(TlsTrustTest, ChangedCertificateIsRefusedAsChanged)
{
    const TestCertificate trusted = TestCertificate::SelfSigned();
    // Two SelfSigned calls yield distinct certificates, so the presented one differs from the
    // pinned one.
    const TestCertificate presented = TestCertificate::SelfSigned();
    FakeMailServer server;
    server.tlsRefused(presented.certificatePem, presented.keyPem);
    server.start();
    ASSERT_TRUE(TrustedCertificates().Store(kLocal, server.port(), peerOf(trusted)));
    CPop pop(popAt(server.hostAndPort(), TlsMode::Implicit));
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    server.finish();
    EXPECT_EQ(pop.Peer().trust, TlsPeer::Trust::Changed);
    EXPECT_EQ(pop.Peer().certificate, peerOf(presented));
    EXPECT_EQ(pop.ErrorCause(), QStringLiteral("The server's certificate has changed since it was trusted."));
}

TEST_F(TlsTrustTest, NothingAnsweringIsNamedWithTheAddress)
{
    const quint16 port = closedPort();
    // No TlsMode is passed, so the refusal comes from the plain TCP connect.
    CPop pop(popAt(QStringLiteral("127.0.0.1:%1").arg(port)));
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_EQ(pop.ErrorCause(), QStringLiteral("Nothing answers at 127.0.0.1:%1.").arg(port));
}

TEST_F(TlsTrustTest, SilentServerIsNamedAsNotAnsweringInTime)
{
    FakeMailServer server;
    server.stall();
    server.start();
    CPop pop(popAt(server.hostAndPort()));
    // A short time-out makes LogOn give up while the stalled server stays silent.
    pop.SetTimeOut(300);
    EXPECT_FALSE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    server.finish();
    // No greeting on a port that is not POP3's own: the server may wait for TLS.
    EXPECT_EQ(pop.ErrorCause(), QStringLiteral("The server did not answer in time; this port may expect TLS from the "
                                               "start: choose SSL/TLS."));
}

TEST_F(TlsTrustTest, TrustedCertificatesAreListedReplacedAndRemoved)
{
    const PeerCertificate first = peerOf(TestCertificate::SelfSigned());
    const PeerCertificate second = peerOf(TestCertificate::SelfSigned());
    const TrustedCertificates trusted;
    ASSERT_TRUE(trusted.Store(QStringLiteral("::1"), 995, first));
    ASSERT_TRUE(trusted.Store(QStringLiteral("Mail.Example.org"), 465, first));
    // Host names match regardless of case, so this Store replaces the Mail.Example.org entry
    // instead of adding a third one.
    ASSERT_TRUE(trusted.Store(QStringLiteral("mail.example.org"), 465, second));

    const QList<TrustedCertificates::Entry> entries = trusted.List();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).host, QStringLiteral("::1"));
    EXPECT_EQ(entries.at(0).port, 995);
    EXPECT_EQ(entries.at(0).certificate, first);
    EXPECT_EQ(entries.at(1).host, QStringLiteral("mail.example.org"));
    EXPECT_EQ(entries.at(1).certificate, second) << "the later one replaces the earlier";

    EXPECT_TRUE(trusted.Remove(QStringLiteral("::1"), 995));
    // After Remove, Find returns a null certificate for that host and port.
    EXPECT_TRUE(trusted.Find(QStringLiteral("::1"), 995).isNull());
    EXPECT_EQ(trusted.List().size(), 1);
}

} // namespace
