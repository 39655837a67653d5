/*
 * Sends a message with two attachments through the local SMTP server, fetches it back over POP3
 * and compares every part. Further tests cover implicit-TLS log-on and failures classified by
 * MailErrorKind. TlsPop records the security status texts that CPop reports. The fixture base
 * stores security modes and the CA file before each test, and single tests override them through
 * RegSetup before creating their connections.
 */
#include "MailServerTest.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CPop.h"
#include "platform/mail/CSmtp.h"
#include "platform/mail/CStorage.h"
#include "settings/RegSetup.h"

#include <QFile>

#include <memory>

namespace {

// Collects only PopSecurity status texts and returns true for every status code.
class TlsPop : public CPop
{
public:
    using CPop::CPop;
    QStringList security;
    bool InternetStatus(int code, const QString& text) override
    {
        if (code == MailStatus::PopSecurity)
            security.append(text);
        return true;
    }
};

class MailRoundTripTest : public MailServerTest
{
protected:
    // Holds the SMTP settings both tests need; only the password varies, so the wrong-password
    // test reuses it.
    void configure(CSmtp& smtp, CEmail* email, const QString& password)
    {
        smtp.SetEmail(email);
        smtp.SetSecureSMTP(true);
        smtp.SetUserName(s_servers->user());
        smtp.SetPassword(password);
        smtp.SetMailApplication(QStringLiteral("Orvex Mail integration test"));
        smtp.SetTimeOut(10000);
    }
};

// Byte i is (i*31 + i/256) & 0xff. For example, i=1 gives 31 and i=256 gives 7937 & 0xff = 1.
// Because 31 is odd, the first 256 bytes already cover every value.
QByteArray binaryContent()
{
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.append(static_cast<char>((i * 31 + i / 256) & 0xff));
    return bytes;
}

TEST_F(MailRoundTripTest, MessageSentBySmtpComesBackThroughPop)
{
    // A space, umlauts and a euro sign in the file names check that attachment names survive
    // encoding in both directions.
    const QString binaryFile = tempPath(QStringLiteral("Jahresbericht 2025.bin"));
    const QString textFile = tempPath(QStringLiteral("Übersicht €.txt"));
    writeTextFile(binaryFile, binaryContent());
    // The CRLF endings and the lone dot line must come back byte for byte.
    writeTextFile(textFile, "Zeile eins\r\nZeile zwei: äöü\r\n.\r\n");

    CStorage outbox(dataDir() + QStringLiteral("/out"));
    CEmail sent = outbox.CreateNewEMail();
    sent.SetFrom(QStringLiteral("Jörg Müller <joerg@example.de>"));
    sent.SetDestList(QStringLiteral("\"Smith, Ann\" <ann@example.org>; bob@example.net"));
    sent.SetCCList(QStringLiteral("René Ærø <rene@example.fr>"));
    sent.SetBCCList(QStringLiteral("hidden@example.com"));
    sent.SetSubject(QStringLiteral("Grüße – Bericht für das Jahr 2025 ✓"));
    sent.SetBody(QStringLiteral("Hallo Ann,\nanbei der Bericht.\n.\nViele Grüße\nJörg\n"));
    sent.SetBodyHtml(QStringLiteral("<p>Hallo <b>Ann</b>, anbei der Bericht.</p>"));
    ASSERT_TRUE(sent.AddAttachment(binaryFile));
    ASSERT_TRUE(sent.AddAttachment(textFile));
    ASSERT_TRUE(outbox.SaveAttachments(sent, false));

    CSmtp smtp(nullptr, smtpEndpoint());
    configure(smtp, &sent, s_servers->password());
    ASSERT_TRUE(smtp.SendMail()) << smtp.ErrorMessage().toStdString();
    // The Bcc address must appear among the envelope recipients the server recorded, while the
    // received header below must not contain it.
    EXPECT_TRUE(s_servers->envelopes().contains("hidden@example.com")) << "Bcc is an envelope recipient";

    CStorage inbox(dataDir() + QStringLiteral("/in"));
    // Fetched mail is stored in the inbox storage passed here.
    TlsPop pop(popEndpoint(), &inbox);
    ASSERT_TRUE(pop.LogOn(s_servers->user(), s_servers->password())) << pop.ErrorMessage().toStdString();
    // Even on this endpoint the only security status reported is TLS, using the mode that SetUp
    // stored.
    EXPECT_EQ(pop.security, QStringList{QStringLiteral("The connection is encrypted (TLS).")});
    ASSERT_TRUE(pop.GetStatus()) << pop.ErrorMessage().toStdString();
    ASSERT_GE(pop.MailCount(), 1);
    const QList<CPop::IdEntry> ids = pop.GetListIDs();
    ASSERT_EQ(ids.size(), pop.MailCount());
    // Fetches the last message, numbered MailCount(), since POP3 numbers messages from 1.
    ASSERT_TRUE(pop.GetMail(pop.MailCount())) << pop.ErrorMessage().toStdString();
    // The mail is copied before DeleteMail and Disconnect run on the connection.
    CEmail received = *pop.Email();
    EXPECT_TRUE(pop.DeleteMail(pop.MailCount()));
    EXPECT_TRUE(pop.Disconnect());

    EXPECT_EQ(received.Subject(), sent.Subject());
    EXPECT_EQ(received.From(), sent.From());
    EXPECT_EQ(received.DestList(), sent.DestList());
    EXPECT_EQ(received.CCList(), sent.CCList());
    EXPECT_TRUE(received.BCCList().isEmpty());
    EXPECT_FALSE(received.MailHeader().contains(QStringLiteral("hidden@example.com")));
    EXPECT_EQ(received.Body(), sent.Body());
    EXPECT_EQ(received.BodyHtml(), sent.BodyHtml());
    // Attachment indices start at 1.
    ASSERT_EQ(received.AttachmentCount(), 2);
    EXPECT_EQ(received.GetAttachmentInfo(1, CEmail::AttachFileName).toString(),
              QStringLiteral("Jahresbericht 2025.bin"));
    EXPECT_EQ(received.GetAttachmentInfo(2, CEmail::AttachFileName).toString(), QStringLiteral("Übersicht €.txt"));
    // Saving writes the received attachments to disk. AttachPath then names the files compared
    // below.
    ASSERT_TRUE(inbox.SaveAttachments(received, false));
    EXPECT_EQ(readFile(received.GetAttachmentInfo(1, CEmail::AttachPath).toString()), binaryContent());
    EXPECT_EQ(readFile(received.GetAttachmentInfo(2, CEmail::AttachPath).toString()),
              QByteArray("Zeile eins\r\nZeile zwei: äöü\r\n.\r\n"));
}

TEST_F(MailRoundTripTest, ImplicitTlsLogOn)
{
    // Overrides SetUp's value before the endpoint is resolved, because endpointFor reads the
    // stored mode.
    EXPECT_TRUE(RegSetup().SetInt(QStringLiteral("Email_PopSecurity"), 2));
    TlsPop pop(popsEndpoint());
    ASSERT_TRUE(pop.LogOn(s_servers->user(), s_servers->password())) << pop.ErrorMessage().toStdString();
    EXPECT_EQ(pop.security, QStringList{QStringLiteral("The connection is encrypted (TLS).")});
    EXPECT_TRUE(pop.GetStatus());
    EXPECT_TRUE(pop.Disconnect());
}

TEST_F(MailRoundTripTest, WrongPasswordFailsOnBoth)
{
    CPop pop(popEndpoint());
    EXPECT_FALSE(pop.LogOn(s_servers->user(), QStringLiteral("wrong password")));
    // Auth separates a rejected password from TLS or settings failures.
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Auth) << pop.ErrorMessage().toStdString();

    CEmail email;
    email.SetFrom(QStringLiteral("joerg@example.de"));
    email.SetDestList(QStringLiteral("ann@example.org"));
    email.SetSubject(QStringLiteral("never delivered"));
    CSmtp smtp(nullptr, smtpEndpoint());
    configure(smtp, &email, QStringLiteral("wrong password"));
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Auth) << smtp.ErrorMessage().toStdString();
    // Nothing of the rejected message may reach the server's record.
    EXPECT_FALSE(s_servers->envelopes().contains("never delivered"));
}

TEST_F(MailRoundTripTest, UntrustedCertificateFailsBeforeThePassword)
{
    // An empty CA file leaves the test authority unknown. Both the plain endpoint and the
    // implicit-TLS endpoint must then fail with Tls rather than Auth.
    EXPECT_TRUE(RegSetup().SetString(QStringLiteral("Email_CaFile"), QString()));
    CPop pop(popEndpoint());
    EXPECT_FALSE(pop.LogOn(s_servers->user(), s_servers->password()));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Tls) << pop.ErrorMessage().toStdString();

    EXPECT_TRUE(RegSetup().SetInt(QStringLiteral("Email_PopSecurity"), 2));
    CPop pops(popsEndpoint());
    EXPECT_FALSE(pops.LogOn(s_servers->user(), s_servers->password()));
    EXPECT_EQ(pops.ErrorKind(), MailErrorKind::Tls) << pops.ErrorMessage().toStdString();
}

TEST_F(MailRoundTripTest, UnreadableCaFileIsASettingsProblem)
{
    // A CA path that does not exist counts as a Settings error, not as a Tls error.
    EXPECT_TRUE(RegSetup().SetString(QStringLiteral("Email_CaFile"), tempPath(QStringLiteral("missing.pem"))));
    CPop pop(popEndpoint());
    EXPECT_FALSE(pop.LogOn(s_servers->user(), s_servers->password()));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Settings);
}

} // namespace
