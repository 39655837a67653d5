/*
 * Tests the client's certificate handling against real local mail servers, whose certificate is
 * signed by a test authority that SetUp removes from the settings. The first test walks through
 * trust on first use. The log-on first fails as untrusted, and a scripted Yes to
 * CertificateQuestion pins the certificate. The next log-on then succeeds as Pinned, and a
 * different stored certificate makes the server's certificate look changed, which the user can
 * only acknowledge. The second test fills in the configuration dialog with the authority as the CA
 * file and checks the connection report for both POP and SMTP.
 */
#include "MailServerTest.h"
#include "ScriptedPrompter.h"
#include "TestCertificate.h"

#include "platform/mail/CPop.h"
#include "platform/mail/PeerCertificate.h"
#include "platform/mail/TrustedCertificates.h"
#include "settings/CertificateQuestion.h"
#include "settings/EmailConfig.h"
#include "settings/RegSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

// Dovecot's certificate, signed by the fixture's own authority, without that authority
// in the settings: the client meets it as a server certificate nothing vouches for.
class CertificateTrustIntegrationTest : public MailServerTest
{
protected:
    void SetUp() override
    {
        MailServerTest::SetUp();
        // Without the CA file the test authority vouches for nothing, so the first contact is
        // untrusted.
        EXPECT_TRUE(RegSetup().Remove(QStringLiteral("Email_CaFile")));
    }

    bool logOn(CPop& pop) { return pop.LogOn(s_servers->user(), s_servers->password()); }
};

TEST_F(CertificateTrustIntegrationTest, TrustedOnceAcceptedAfterAndAChangeRefused)
{
    CPop first(popEndpoint());
    ASSERT_FALSE(logOn(first));
    // The log-on is refused, yet the peer record still carries the certificate, so that its issuer
    // and fingerprint can be shown to the user.
    EXPECT_EQ(first.ErrorCause(), QStringLiteral("The server's certificate is not trusted."));
    ASSERT_EQ(first.Peer().trust, TlsPeer::Trust::Untrusted);
    EXPECT_EQ(first.Peer().certificate.Issuer(), QStringLiteral("CN=Orvex Mail Test CA"));

    {
        ScriptedPrompter prompter;
        // The scripted prompter answers the message titled Untrusted Certificate with Yes. nullopt
        // leaves its text unchecked, and the fingerprint is checked separately below.
        prompter.expectMessage(QStringLiteral("Untrusted Certificate"), std::nullopt, Prompter::Answer::Yes);
        // A true result means the user accepted. The next CPop on the same endpoint then logs on
        // with trust Pinned.
        ASSERT_TRUE(CertificateQuestion::Ask(nullptr, first.Peer()));
        EXPECT_TRUE(prompter.asked().first().text.contains(first.Peer().certificate.Sha256Fingerprint()));
    }
    CPop after(popEndpoint());
    ASSERT_TRUE(logOn(after)) << after.ErrorMessage().toStdString();
    EXPECT_EQ(after.Peer().trust, TlsPeer::Trust::Pinned);
    EXPECT_TRUE(after.GetStatus());
    EXPECT_TRUE(after.Disconnect());

    // Overwriting the stored entry for this host and port with an unrelated self-signed
    // certificate makes the server's real certificate look changed.
    const PeerCertificate other = PeerCertificate::FromPem(TestCertificate::SelfSigned().certificatePem);
    ASSERT_TRUE(TrustedCertificates().Store(QStringLiteral("127.0.0.1"), quint16(s_servers->popPort()), other));
    CPop changed(popEndpoint());
    EXPECT_FALSE(logOn(changed));
    EXPECT_EQ(changed.Peer().trust, TlsPeer::Trust::Changed);
    EXPECT_EQ(changed.ErrorCause(), QStringLiteral("The server's certificate has changed since it was trusted."));
    ScriptedPrompter prompter;
    // The changed-certificate message is answered with Ok, and Ask still returns false.
    prompter.expectMessage(QStringLiteral("Certificate Changed"), std::nullopt, Prompter::Answer::Ok);
    EXPECT_FALSE(CertificateQuestion::Ask(nullptr, changed.Peer()));
    // The stored entry is still the one written above: acknowledging the change does not pin the
    // server's new certificate.
    EXPECT_EQ(TrustedCertificates().Find(QStringLiteral("127.0.0.1"), quint16(s_servers->popPort())), other);
}

// The connection report of the configuration dialog on both real servers, with the
// fixture's authority typed as the CA file.
TEST_F(CertificateTrustIntegrationTest, ConnectionReportOnBothServers)
{
    // Email_Directory is set to the test's data directory, with a trailing slash.
    EXPECT_TRUE(RegSetup().SetString(QStringLiteral("Email_Directory"), dataDir() + QLatin1Char('/')));
    ScriptedPrompter prompter;
    // Only the report's title is fixed in advance; its text is read afterwards from asked().
    prompter.expectText(QStringLiteral("Connection Report"));
    EmailConfig dialog;
    // Dialog widgets are found by object name; a null result would crash the calls below.
    const auto edit = [&dialog](const char* name) { return dialog.findChild<QLineEdit*>(QLatin1String(name)); };
    edit("SLEPopServer")->setText(QStringLiteral("127.0.0.1"));
    edit("PopPort")->setText(QString::number(s_servers->popsPort()));
    dialog.findChild<QComboBox*>(QStringLiteral("PopSecurity"))->setCurrentIndex(3);
    edit("SLEAccount")->setText(s_servers->user());
    edit("SLEPassword")->setText(s_servers->password());
    edit("SLESmtpServer")->setText(QStringLiteral("127.0.0.1"));
    edit("SmtpPort")->setText(QString::number(s_servers->smtpPort()));
    dialog.findChild<QComboBox*>(QStringLiteral("SmtpSecurity"))->setCurrentIndex(2);
    dialog.findChild<QCheckBox*>(QStringLiteral("Authentication"))->setChecked(true);
    edit("SLESmtpUserName")->setText(s_servers->user());
    edit("SLESmtpPassword")->setText(s_servers->password());
    edit("SLECaFile")->setText(s_servers->caFile());
    // PBTest runs the connection test for both servers and shows the result through the prompter.
    dialog.PBTest();

    const QString report = prompter.asked().last().text;
    const QStringList lines = report.split(QLatin1Char('\n'));
    // Each expected line must appear as a whole line of the report, not merely as a substring.
    for (const QString& line :
         {QStringLiteral("Address reached: 127.0.0.1 port %1").arg(s_servers->popsPort()),
          QStringLiteral("Address reached: 127.0.0.1 port %1").arg(s_servers->smtpPort()),
          QStringLiteral("Certificate subject: CN=127.0.0.1"),
          QStringLiteral("Certificate issuer: CN=Orvex Mail Test CA"), QStringLiteral("UIDL: yes"),
          QStringLiteral("PIPELINING: yes"), QStringLiteral("Log-on as \"%1\": succeeded").arg(s_servers->user())})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << report.toStdString();
    // A count of 2 shows that the report holds one section for each of the two servers.
    EXPECT_EQ(report.count(QStringLiteral("Certificate trusted: yes, by a certificate authority")), 2)
        << report.toStdString();
    EXPECT_EQ(report.count(QStringLiteral("Log-on as \"%1\": succeeded").arg(s_servers->user())), 2);
    EXPECT_EQ(report.count(QStringLiteral("TLS: TLSv1.")), 2);
    EXPECT_TRUE(report.contains(QStringLiteral("Authentication mechanisms: USER, PLAIN, LOGIN")))
        << report.toStdString();
    // The typed password must not appear anywhere in the report.
    EXPECT_FALSE(report.contains(s_servers->password()));
}

} // namespace
