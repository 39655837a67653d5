/*
 * Sends mail through a Postfix server with STARTTLS and password AUTH, and checks delivery by
 * reading the mailbox over POP. Each test builds its own CSmtp through configure. That helper sets
 * the sender, the recipients, the secure mode and the credentials, and a test may override them
 * before SendMail. The tests cover a delivered message, a refused recipient, a wrong password and
 * the "Test settings" probe report.
 */
#include "MailServerTest.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CPop.h"
#include "platform/mail/CSmtp.h"
#include "platform/mail/ServerProbe.h"

#include <QCoreApplication>

namespace {

// Sending through a real MTA: STARTTLS, then AUTH, which Postfix offers only after it.
class PostfixTest : public MailServerTest
{
protected:
    // Every test sends through Postfix's own port, not the plain SMTP test server.
    static ServerEndpoint postfixEndpoint()
    {
        return endpointFor(MailProtocol::Smtp, QStringLiteral("127.0.0.1"),
                           static_cast<quint32>(s_servers->postfixPort()));
    }

    void configure(CSmtp& smtp, CEmail& email, const QString& to, const QString& subject)
    {
        email.SetFrom(QStringLiteral("Ann <ann@localhost>"));
        email.SetDestList(to);
        email.SetSubject(subject);
        email.SetBody(QStringLiteral("Sent through Postfix.\n"));
        smtp.SetEmail(&email);
        // The secure mode is on because Postfix offers AUTH only after STARTTLS.
        smtp.SetSecureSMTP(true);
        smtp.SetUserName(s_servers->user());
        smtp.SetPassword(s_servers->password());
        smtp.SetTimeOut(10000);
    }

    // Whether a message with this subject waits in the mailbox; Postfix delivers after it
    // has answered, so the mailbox is asked until the message is there or a while has gone.
    bool delivered(const QString& subject)
    {
        // Up to 300 attempts, each opening a new POP session and listing the mailbox anew, because
        // Postfix may deliver after it has answered.
        for (int attempt = 0; attempt < 300; ++attempt) {
            CPop pop(popEndpoint());
            // A failed log-on gives false at once, without retrying.
            if (!pop.LogOn(s_servers->user(), s_servers->password()))
                return false;
            for (const CPop::ListEntry& entry : pop.GetList())
                if (pop.GetMailTop(entry.number, 0).contains(QStringLiteral("Subject: ") + subject)) {
                    static_cast<void>(pop.Disconnect());
                    return true;
                }
            // QUIT's answer changes nothing here: nothing was deleted.
            static_cast<void>(pop.Disconnect());
        }
        // Every attempt ran without finding the message.
        return false;
    }
};

TEST_F(PostfixTest, MessageGoesThroughStartTlsAndAuth)
{
    // The process id in the subject keeps this run from matching mail left in the mailbox by an
    // earlier run.
    const QString subject = QStringLiteral("Through Postfix %1").arg(QCoreApplication::applicationPid());
    CEmail email;
    CSmtp smtp(nullptr, postfixEndpoint());
    configure(smtp, email, QStringLiteral("ann@localhost"), subject);
    ASSERT_TRUE(smtp.SendMail()) << smtp.ErrorMessage().toStdString();
    // A TLSv1 protocol version on the peer shows the session was encrypted after STARTTLS.
    EXPECT_TRUE(smtp.Peer().version.startsWith(QStringLiteral("TLSv1"))) << "STARTTLS carried the session";
    EXPECT_TRUE(delivered(subject));
}

TEST_F(PostfixTest, RefusedRecipientIsNamed)
{
    CEmail email;
    CSmtp smtp(nullptr, postfixEndpoint());
    configure(smtp, email, QStringLiteral("nobody@localhost"), QStringLiteral("Nobody"));
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Refused);
    // The server's own reply text is kept, so the refused recipient's SMTP status can be checked.
    EXPECT_TRUE(smtp.ServerReply().startsWith(QStringLiteral("550 5.1.1"))) << smtp.ServerReply().toStdString();
}

TEST_F(PostfixTest, WrongPasswordIsRefused)
{
    CEmail email;
    CSmtp smtp(nullptr, postfixEndpoint());
    configure(smtp, email, QStringLiteral("ann@localhost"), QStringLiteral("Refused"));
    // Overrides the password that configure set, so only AUTH fails.
    smtp.SetPassword(QStringLiteral("not the password"));
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Auth);
}

// "Test settings" against Postfix: the capabilities after STARTTLS, and the log-on.
TEST_F(PostfixTest, TestSettingsReportsTheLogOn)
{
    // The probe connects, reads the capabilities after STARTTLS and tries the log-on;
    // ServerReportText renders what it found.
    ServerProbe probe(MailProtocol::Smtp);
    const ServerReport report = probe.Run(postfixEndpoint(), s_servers->user(), s_servers->password());
    const QString text = ServerReportText(report);
    EXPECT_TRUE(report.connected) << text.toStdString();
    EXPECT_TRUE(report.loggedOn) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Authentication mechanisms: PLAIN, LOGIN"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Log-on as \"%1\": succeeded").arg(s_servers->user())))
        << text.toStdString();

    // A second probe with a wrong password must connect but not log on, and must give the fixed
    // failure text.
    ServerProbe refused(MailProtocol::Smtp);
    const ServerReport wrong = refused.Run(postfixEndpoint(), s_servers->user(), QStringLiteral("not the password"));
    EXPECT_FALSE(wrong.loggedOn);
    EXPECT_EQ(wrong.logOnFailure.toStdString(), "The server rejected the user name or password.");
}

} // namespace
