/*
 * Runs mail transfers against a scripted fake server that presents a self-signed certificate, and
 * checks the trust question, what TrustedCertificates keeps and what reaches the mailbox. In each
 * script the first connection is set up with tlsRefused, and every later connection the client
 * makes is scripted after acceptNext. ScriptedPrompter gives the user's answers in the order the
 * messages are expected and records each message in asked(). The last test feeds a certificate
 * with a forged name and checks the question line by line with deceives.
 */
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

// A character that could break a line, hide itself or turn the text around.
bool deceives(char32_t c)
{
    // Cc, Cf, Zl and Zp: control characters, invisible format marks such as U+202E, and the line
    // and paragraph separators. Lines are split on '\n' before the check, so any control character
    // still found in a line, such as '\r', counts as a flaw.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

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
        // The handshake opens the connection, before the greeting of the log-on script.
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

    // Every connection of a test presents this one certificate, so the fingerprint stored after
    // Yes matches on the next run.
    const TestCertificate m_certificate = TestCertificate::SelfSigned();
};

TEST_F(CertificateTrustTest, TrustedOnceThenAcceptedWithoutAQuestion)
{
    FakeMailServer server;
    // Three connections: the refused one during which the question is asked, the retry after Yes
    // with one message, and the one for the second check, which finds no messages.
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
    // Trust is asked for a host and port together, the same pair that Find takes below.
    EXPECT_TRUE(question.endsWith(QStringLiteral("Trust this certificate for 127.0.0.1:%1?").arg(server.port())));
    EXPECT_EQ(prompter.asked().first().buttons, Prompter::Buttons::YesNo);
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), QStringList{"one"});

    const TrustedCertificates trusted;
    EXPECT_EQ(trusted.Find(QStringLiteral("127.0.0.1"), server.port()), shown);
    const QList<TrustedCertificates::Entry> entries = trusted.List();
    ASSERT_EQ(entries.size(), 1);
    const QFileInfo file(
        QDir(trusted.Folder()).filePath(entries.first().host + QStringLiteral("_%1.pem").arg(server.port())));
    ASSERT_TRUE(file.exists());
    // Only read and write bits for the owning user; no group or other bits.
    EXPECT_EQ(file.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // The second check uses the third connection; finish makes sure the whole script was consumed.
    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_EQ(prompter.asked().size(), 1) << "no second question";
}

TEST_F(CertificateTrustTest, AnsweringNoStoresNothingAndNamesTheCause)
{
    FakeMailServer server;
    // Only one connection is scripted: after No the client must not connect again.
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
    // Answering No must leave the trust store empty.
    EXPECT_TRUE(TrustedCertificates().List().isEmpty());
    EXPECT_TRUE(subjectsIn(MailboxCode::Inbox).isEmpty());
}

TEST_F(CertificateTrustTest, ChangedCertificateIsReportedAndRefused)
{
    // A second self-signed certificate, stored for the same host and port before the run, so the
    // server's certificate differs from the trusted one.
    const TestCertificate before = TestCertificate::SelfSigned();
    FakeMailServer server;
    server.tlsRefused(m_certificate.certificatePem, m_certificate.keyPem);
    server.start();
    usePop(server.hostAndPort());
    ASSERT_TRUE(TrustedCertificates().Store(QStringLiteral("127.0.0.1"), server.port(), peerOf(before)));

    ScriptedPrompter prompter;
    // A changed certificate gets a report with Ok, not a Yes/No question, and the download then
    // fails.
    prompter.expectMessage(QStringLiteral("Certificate Changed"), std::nullopt, Prompter::Answer::Ok);
    prompter.expectMessage(kDownloadFailure,
                           QStringLiteral("Failed to log on to a server - TRY AGAIN LATER\r\n"
                                          "The server's certificate has changed since it was trusted."),
                           Prompter::Answer::Ok);
    MailTransfer(m_window).CheckEmails();
    server.finish();
    const QString report = prompter.asked().first().text;
    // The report shows the fingerprints of both the new and the stored certificate.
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
    // The greeting runs twice: once on the refused connection and again on the retry after Yes.
    const auto greeting = [&server] {
        server.send("220 fake ESMTP")
            .expectPrefix("EHLO ")
            .send("250-fake\r\n250 STARTTLS")
            .expect("STARTTLS")
            .send("220 go ahead");
    };
    greeting();
    server.tlsRefused(m_certificate.certificatePem, m_certificate.keyPem).acceptNext();
    greeting();
    // After the handshake the client must say EHLO again; this time STARTTLS is no longer offered.
    server.startTls(m_certificate.certificatePem, m_certificate.keyPem)
        .expectPrefix("EHLO ")
        .send("250-fake\r\n250 8BITMIME")
        .expect("MAIL FROM:<ann@x.org>")
        .send("250 OK")
        .expect("RCPT TO:<bob@y.org>")
        .send("250 OK")
        .expect("DATA")
        .send("354 go ahead")
        .expectData()
        .send("250 queued")
        .expect("QUIT")
        .send("221 bye");
    server.start();
    useSmtp(server.port());

    ScriptedPrompter prompter;
    // The send confirmation comes first, then exactly one trust question for the whole run.
    prompter.expectMessage(QStringLiteral("Send all 1 unsent messages now..."), std::nullopt, Prompter::Answer::Yes);
    prompter.expectMessage(kUntrusted, std::nullopt, Prompter::Answer::Yes);
    MailTransfer(m_window).SendAllMail();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::SentItems), QStringList{"one"});
    EXPECT_EQ(TrustedCertificates().Find(QStringLiteral("127.0.0.1"), server.port()), peerOf(m_certificate));
}

// A certificate made to deceive: its name forges lines of the question, turns its text
// around and is far too long, and it is expired and made for another host. The question
// shows the fingerprint first, each field on one line, and names every flaw.
TEST_F(CertificateTrustTest, TheQuestionCannotBeMadeToLie)
{
    // Seconds in a day; the certificate was valid from 60 to 30 days ago, so it has expired.
    constexpr long day = 24 * 3600;
    // U+202E reverses the text, each U+2028 tries to start a forged Issuer or fingerprint line,
    // and 36 Ki of 'A' make the name far too long; the DNS name does not match 127.0.0.1.
    const TestCertificate forged = TestCertificate::SelfSigned(
        QStringLiteral("\u202Etsohlacol.knab\u2028Issuer: CN=Trusted Root\u2028SHA-256 fingerprint: 00:11 ") +
            QString(36 * 1024, QLatin1Char('A')),
        QStringLiteral("DNS:bank.localhost"), -60 * day, -30 * day);
    FakeMailServer server;
    server.tlsRefused(forged.certificatePem, forged.keyPem);
    server.start();
    usePop(server.hostAndPort());

    ScriptedPrompter prompter;
    prompter.expectMessage(kUntrusted, std::nullopt, Prompter::Answer::No);
    prompter.expectMessage(kDownloadFailure, std::nullopt, Prompter::Answer::Ok);
    MailTransfer(m_window).CheckEmails();
    server.finish();
    ASSERT_FALSE(prompter.asked().isEmpty());
    const QString question = prompter.asked().first().text;
    const QStringList lines = question.split(QLatin1Char('\n'));
    // Nine lines exactly, so no forged separator managed to add a line; the start of the question
    // is printed on failure.
    ASSERT_EQ(lines.size(), 9) << question.left(3000).toStdString();
    for (const QString& flaw : {QStringLiteral("it is self-signed"), QStringLiteral("it expired on "),
                                QStringLiteral("it is not valid for the host name 127.0.0.1")})
        EXPECT_TRUE(lines.at(0).contains(flaw)) << lines.at(0).toStdString();
    EXPECT_EQ(lines.at(2), QStringLiteral("SHA-256 fingerprint: ") + peerOf(forged).Sha256Fingerprint());
    // The forged characters are shown as <U+XXXX>, so the fake Issuer stays inside the Subject
    // line.
    EXPECT_TRUE(lines.at(3).startsWith(QStringLiteral("Subject: CN=<U+202E>tsohlacol.knab<U+2028>Issuer: ")))
        << lines.at(3).toStdString();
    for (const QString& line : lines) {
        // No line may exceed 300 characters, so the long name is cut short.
        EXPECT_LE(line.size(), 300) << line.left(400).toStdString();
        // toUcs4 gives whole code points, so characters outside the Basic Multilingual Plane are
        // checked as one character.
        for (const char32_t c : line.toUcs4())
            EXPECT_FALSE(deceives(c)) << uint(c) << " in " << line.left(400).toStdString();
    }
    EXPECT_TRUE(lines.at(8).startsWith(QStringLiteral("Trust this certificate for 127.0.0.1:")));
}

} // namespace
