/*
 * Tests that transfer failures tell the user their cause. A server that does not answer is named
 * by its address, both when downloading and when sending. A required STARTTLS that the server does
 * not offer is named. A failed retrieval says whether the message was too large or was refused by
 * the server. Prompts are checked through ScriptedPrompter expectations, and servers are scripted
 * with FakeMailServer.
 */
#include "ScriptedPrompter.h"
#include "TransferFixture.h"

#include "settings/RegSetup.h"
#include "settings/UserInfo.h"
#include "store/EmailStore.h"
#include "transfer/MailTransfer.h"
#include "transfer/MyPop.h"
#include "transfer/PopSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    // The value-initialised address leaves the port at 0, so bind lets the system pick a free
    // loopback port. Reading that port back and closing the socket leaves a port where a connect
    // is refused.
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

using FailureCauseTest = TransferFixture;

TEST_F(FailureCauseTest, DownloadFromAServerThatIsDownNamesTheAddress)
{
    const quint16 port = closedPort();
    usePop(QStringLiteral("127.0.0.1:%1").arg(port));
    ScriptedPrompter prompter;
    prompter.expectMessage(
        QStringLiteral("Email Download Failure"),
        QStringLiteral("Failed to log on to a server - TRY AGAIN LATER\r\nNothing answers at 127.0.0.1:%1.").arg(port),
        Prompter::Answer::Ok);
    MailTransfer(m_window).CheckEmails();
}

TEST_F(FailureCauseTest, RequiredStartTlsThatIsNotOfferedIsNamed)
{
    // The expected message treats value 1 as a setting that requires encryption, while the CAPA
    // answer below lists only USER and offers no STLS.
    EXPECT_TRUE(RegSetup().SetInt(QStringLiteral("Email_PopSecurity"), 1));
    FakeMailServer server;
    server.send("+OK fake POP3 ready").expect("CAPA").send("+OK\r\nUSER\r\n.");
    server.start();
    usePop(server.hostAndPort());
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Email Download Failure"),
                           QStringLiteral("Failed to log on to a server - TRY AGAIN LATER\r\n"
                                          "The server offers no encryption, which the security setting requires."),
                           Prompter::Answer::Ok);
    MailTransfer(m_window).CheckEmails();
    server.finish();
}

// A message too large for the session is said to be too large, not to be gone; one that
// the server refuses is no longer available, for the reason the server gave.
TEST_F(FailureCauseTest, ARetrievalFailureSaysWhyTheMessageWasNotDownloaded)
{
    FakeMailServer server;
    logOnScript(server);
    // The 80 lines of 82 bytes each make 6560 bytes, above the 4096-byte limit set below, so RETR
    // 1 fails for its size.
    QByteArray huge = "+OK\r\nSubject: huge\r\n\r\n";
    for (int i = 0; i < 80; ++i)
        huge += QByteArray(80, 'h') + "\r\n";
    // RETR 2 is refused with the text the expected message quotes, and QUIT answers the Disconnect
    // at the end.
    server.expect("RETR 1").send(huge + ".").expect("RETR 2").send("-ERR gone").expect("QUIT").send("+OK");
    server.start();
    usePop(server.hostAndPort());
    PopSession session(&m_window, PopAccountFromSettings());
    MyPop& pop = session.Pop();
    SessionLimits limits;
    limits.largestMessage = 4096;
    pop.SetLimits(limits);
    ASSERT_TRUE(session.LogOn());
    EXPECT_FALSE(pop.GetMail(1));
    // Each failure text is read right after its own GetMail, before the next command can change
    // the session's error.
    const QString tooLarge = MailTransfer::RetrievalFailure(pop);
    EXPECT_TRUE(tooLarge.contains(QStringLiteral("the message is too large"))) << tooLarge.toStdString();
    EXPECT_FALSE(tooLarge.contains(QStringLiteral("no longer available"))) << tooLarge.toStdString();
    EXPECT_FALSE(pop.GetMail(2));
    EXPECT_EQ(MailTransfer::RetrievalFailure(pop),
              QStringLiteral("Email no longer available on server\r\nThe server refused the command: -ERR gone"));
    EXPECT_TRUE(pop.Disconnect());
    server.finish();
}

TEST_F(FailureCauseTest, SendingToAServerThatIsDownNamesTheAddress)
{
    const qint64 rec = queue(QStringLiteral("one"));
    const quint16 port = closedPort();
    useSmtp(port);
    ScriptedPrompter prompter;
    prompter.expectMessage(
        QStringLiteral("Error..."),
        QStringLiteral("The Email was NOT sent successfully\r\nNothing answers at 127.0.0.1:%1.").arg(port),
        Prompter::Answer::Ok);
    EXPECT_FALSE(MailTransfer(m_window).SendEmails(rec));
    EXPECT_EQ(subjectsIn(MailboxCode::Outbox), QStringList{"one"});
}

} // namespace
