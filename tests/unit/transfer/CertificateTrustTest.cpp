#include "ScriptedPrompter.h"
#include "TestCertificate.h"
#include "TransferFixture.h"

#include "platform/mail/PeerCertificate.h"
#include "platform/mail/TrustedCertificates.h"
#include "settings/RegSetup.h"
#include "store/EmailStore.h"
#include "transfer/MailTransfer.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kDownloadFailure = QStringLiteral("Email Download Failure");
const QString kUntrusted = QStringLiteral("Untrusted Certificate");

// The full download from a POP3 server that speaks TLS from the first byte, with a
// self-signed certificate that no authority vouches for.
class CertificateTrustTest : public TransferFixture
{
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        EXPECT_TRUE(RegSetup().SetInt(QStringLiteral("Email_PopSecurity"), 2));
        EXPECT_TRUE(RegSetup().SetInt(QStringLiteral("Email_SmtpSecurity"), 1));
    }

    // TLS with certificate, then the log-on, one message and QUIT.
    static void downloadScript(FakeMailServer& server, const TestCertificate& certificate)
    {
        server.startTls(certificate.certificatePem, certificate.keyPem);
        logOnScript(server);
        listScript(server, {"one"});
        retrScript(server, 1, "one");
        server.expect("QUIT").send("+OK bye");
    }

    static PeerCertificate peerOf(const TestCertificate& certificate)
    {
        return PeerCertificate::FromPem(certificate.certificatePem);
    }

    const TestCertificate m_certificate = TestCertificate::SelfSigned();
};

TEST_F(CertificateTrustTest, TrustedOnceThenAcceptedWithoutAQuestion)
{
    FakeMailServer server;
    server.tlsRefused(m_certificate.certificatePem, m_certificate.keyPem).acceptNext();
    downloadScript(server, m_certificate);
    server.acceptNext();
    server.startTls(m_certificate.certificatePem, m_certificate.keyPem);
    logOnScript(server);
    server.expect("STAT").send("+OK 0 0").expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());

    ScriptedPrompter prompter;
    prompter.expectMessage(kUntrusted, std::nullopt, Prompter::Answer::Yes);
    MailTransfer(m_window).CheckEmails();
    ASSERT_EQ(prompter.asked().size(), 1);
    const QString question = prompter.asked().first().text;
    const PeerCertificate shown = peerOf(m_certificate);
    EXPECT_TRUE(question.contains(QStringLiteral("Subject: CN=127.0.0.1"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("Issuer: CN=127.0.0.1")));
    EXPECT_TRUE(question.contains(QStringLiteral("Valid until: ")));
    EXPECT_TRUE(question.contains(shown.Sha256Fingerprint()));
    EXPECT_TRUE(question.endsWith(QStringLiteral("Trust this certificate for 127.0.0.1:%1?").arg(server.port())));
    EXPECT_EQ(prompter.asked().first().buttons, Prompter::Buttons::YesNo);
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), QStringList{"one"});

    const TrustedCertificates trusted;
    EXPECT_EQ(trusted.Find(QStringLiteral("127.0.0.1"), server.port()), shown);
    const QList<TrustedCertificates::Entry> entries = trusted.List();
    ASSERT_EQ(entries.size(), 1);
    const QFileInfo file(QDir(trusted.Folder()).filePath(entries.first().host + QStringLiteral("_%1.pem").arg(server.port())));
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_EQ(prompter.asked().size(), 1) << "no second question";
}

TEST_F(CertificateTrustTest, AnsweringNoStoresNothingAndNamesTheCause)
{
    FakeMailServer server;
    server.tlsRefused(m_certificate.certificatePem, m_certificate.keyPem);
    server.start();
    usePop(server.hostAndPort());

    ScriptedPrompter prompter;
    prompter.expectMessage(kUntrusted, std::nullopt, Prompter::Answer::No);
    prompter.expectMessage(kDownloadFailure,
                           QStringLiteral("Failed to log on to a server - TRY AGAIN LATER\r\n"
                                          "The server's certificate is not trusted."),
                           Prompter::Answer::Ok);
    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_TRUE(TrustedCertificates().List().isEmpty());
    EXPECT_TRUE(subjectsIn(MailboxCode::Inbox).isEmpty());
}

TEST_F(CertificateTrustTest, ChangedCertificateIsReportedAndRefused)
{
    const TestCertificate before = TestCertificate::SelfSigned();
    FakeMailServer server;
    server.tlsRefused(m_certificate.certificatePem, m_certificate.keyPem);
    server.start();
    usePop(server.hostAndPort());
    ASSERT_TRUE(TrustedCertificates().Store(QStringLiteral("127.0.0.1"), server.port(), peerOf(before)));

    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Certificate Changed"), std::nullopt, Prompter::Answer::Ok);
    prompter.expectMessage(kDownloadFailure,
                           QStringLiteral("Failed to log on to a server - TRY AGAIN LATER\r\n"
                                          "The server's certificate has changed since it was trusted."),
                           Prompter::Answer::Ok);
    MailTransfer(m_window).CheckEmails();
    server.finish();
    const QString report = prompter.asked().first().text;
    EXPECT_TRUE(report.contains(peerOf(m_certificate).Sha256Fingerprint())) << report.toStdString();
    EXPECT_TRUE(report.contains(peerOf(before).Sha256Fingerprint()));
    EXPECT_EQ(TrustedCertificates().Find(QStringLiteral("127.0.0.1"), server.port()), peerOf(before))
        << "the trusted certificate stays as it was";
    EXPECT_TRUE(subjectsIn(MailboxCode::Inbox).isEmpty());
}

// Sending over STARTTLS: the question comes once for the whole run, and the message goes
// after Yes.
TEST_F(CertificateTrustTest, SmtpAsksOnceAndSendsAfterYes)
{
    queue(QStringLiteral("one"));
    FakeMailServer server;
    const auto greeting = [&server] {
        server.send("220 fake ESMTP").expectPrefix("EHLO ").send("250-fake\r\n250 STARTTLS")
            .expect("STARTTLS").send("220 go ahead");
    };
    greeting();
    server.tlsRefused(m_certificate.certificatePem, m_certificate.keyPem).acceptNext();
    greeting();
    server.startTls(m_certificate.certificatePem, m_certificate.keyPem)
        .expectPrefix("EHLO ").send("250-fake\r\n250 8BITMIME")
        .expect("MAIL FROM:<ann@x.org>").send("250 OK")
        .expect("RCPT TO:<bob@y.org>").send("250 OK")
        .expect("DATA").send("354 go ahead").expectData().send("250 queued")
        .expect("QUIT").send("221 bye");
    server.start();
    useSmtp(server.port());

    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Send all 1 unsent messages now..."), std::nullopt, Prompter::Answer::Yes);
    prompter.expectMessage(kUntrusted, std::nullopt, Prompter::Answer::Yes);
    MailTransfer(m_window).SendAllMail();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::SentItems), QStringList{"one"});
    EXPECT_EQ(TrustedCertificates().Find(QStringLiteral("127.0.0.1"), server.port()), peerOf(m_certificate));
}

} // namespace
