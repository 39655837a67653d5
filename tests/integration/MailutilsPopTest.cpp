/*
 * Runs the POP3 client against the fixture's mailutils server. The first test appends one message
 * to the server's mbox file, then fetches it and checks that the encoded sender name and the 8-bit
 * UTF-8 body are decoded. The second test checks that a wrong password fails as an Auth error that
 * names USER/PASS. Both endpoints come from endpointFor, so they use the fixture's STARTTLS and
 * certificate settings.
 */
#include "MailServerTest.h"

#include "platform/mail/CEmail.h"
#include "platform/mail/CPop.h"
#include "platform/mail/CStorage.h"

#include <QFile>

namespace {

// A server whose greeting carries an APOP timestamp although it has no APOP secret for the
// user: the log-on must go by USER/PASS.
class MailutilsPopTest : public MailServerTest
{
protected:
    static ServerEndpoint mailutilsEndpoint()
    {
        // Host and port are given in one string, so endpointFor's port argument stays 0.
        return endpointFor(MailProtocol::Pop3, QStringLiteral("127.0.0.1:%1").arg(s_servers->mailutilsPort()));
    }

    static void deliver(const QByteArray& message)
    {
        // The file is opened in append mode, so each call adds one more message to the mbox.
        QFile inbox(s_servers->mailutilsInbox());
        ASSERT_TRUE(inbox.open(QIODevice::Append));
        // The first string is the mbox "From " separator line that opens each message. A fatal
        // assertion here returns only from this helper, not from the test.
        ASSERT_TRUE(inbox.write("From joerg@example.de Mon Jan  5 10:00:00 2026\n" + message + "\n") > 0);
    }
};

TEST_F(MailutilsPopTest, DownloadsAfterAGreetingWithAnApopTimestamp)
{
    // The sender name is an RFC 2047 encoded word and the body is raw UTF-8 sent as 8bit. The
    // expectations at the end check both in decoded form.
    deliver("From: =?UTF-8?Q?J=C3=B6rg?= <joerg@example.de>\nTo: ann@localhost\nSubject: Bericht\n"
            "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
            "Hallo Ann,\nsch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f"
            "e.\n");

    CStorage inbox(dataDir() + QStringLiteral("/in"));
    CPop pop(mailutilsEndpoint(), &inbox);
    ASSERT_TRUE(pop.LogOn(s_servers->mailutilsUser(), s_servers->password())) << pop.ErrorMessage().toStdString();
    EXPECT_EQ(pop.LogOnMechanism(), QStringLiteral("USER/PASS"));
    ASSERT_TRUE(pop.GetStatus()) << pop.ErrorMessage().toStdString();
    // Exactly one message is required, so GetMail(1) fetches the message just delivered.
    ASSERT_EQ(pop.MailCount(), 1);
    ASSERT_EQ(pop.GetListIDs().size(), 1);
    ASSERT_TRUE(pop.GetMail(1)) << pop.ErrorMessage().toStdString();
    // The message is copied out before Disconnect.
    const CEmail received = *pop.Email();
    EXPECT_TRUE(pop.Disconnect());

    EXPECT_EQ(received.Subject(), QStringLiteral("Bericht"));
    EXPECT_EQ(received.FromName(), QStringLiteral("Jörg"));
    EXPECT_EQ(received.Body(), QStringLiteral("Hallo Ann,\nschöne Grüße.\n"));
}

TEST_F(MailutilsPopTest, RefusedLogOnNamesTheMechanism)
{
    // No storage is passed, because only the log-on is tested.
    CPop pop(mailutilsEndpoint());
    EXPECT_FALSE(pop.LogOn(s_servers->mailutilsUser(), QStringLiteral("wrong password")));
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Auth) << pop.ErrorMessage().toStdString();
    // The failure text must name the mechanism that was tried.
    EXPECT_TRUE(pop.ErrorMessage().contains(QStringLiteral("USER/PASS"))) << pop.ErrorMessage().toStdString();
}

} // namespace
