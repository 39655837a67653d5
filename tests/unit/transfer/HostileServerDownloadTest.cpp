// The full download against servers that misbehave on purpose: answers out of step with
// the commands, a connection cut in the middle of pipelined answers, unique IDs withdrawn.
#include "ScriptedPrompter.h"
#include "TransferFixture.h"

#include "transfer/MailTransfer.h"

namespace {

const QString kDownloadFailure = QStringLiteral("Email Download Failure");

class HostileServerDownloadTest : public TransferFixture
{
protected:
    static QByteArray answer(const QString& subject) { return "+OK\r\n" + message(subject) + "."; }
};

// One answer too many after the first message: the second message is not stored under the
// empty answer, nothing is deleted (no QUIT follows the DELE), and the user is told. The
// next session starts clean and stores the rest.
TEST_F(HostileServerDownloadTest, AnswersOutOfStepStoreAndDeleteNothingMore)
{
    const QStringList subjects{"one", "two", "three"};
    FakeMailServer server;
    pipeliningLogOnScript(server);
    listScript(server, subjects);
    server.expect("RETR 1")
        .expect("RETR 2")
        .expect("RETR 3")
        .send(answer("one") + "\r\n+OK\r\n.\r\n" + answer("two") + "\r\n" + answer("three"))
        .expect("DELE 1")
        .close();
    server.acceptNext();
    pipeliningLogOnScript(server);
    listScript(server, subjects);
    server.expect("DELE 1").send("+OK");
    server.expect("RETR 2").expect("RETR 3").send(answer("two") + "\r\n" + answer("three"));
    server.expect("DELE 2").send("+OK").expect("DELE 3").send("+OK");
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort(), true);
    {
        ScriptedPrompter prompter;
        prompter.expectMessage(
            kDownloadFailure,
            QStringLiteral("The download stopped.\r\nThe server's answers did not match the commands: "
                           "nothing more was stored, nothing was deleted on the server, and the "
                           "connection was closed."),
            Prompter::Answer::Ok);
        MailTransfer(m_window).CheckEmails();
    }
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), QStringList{"one"});
    {
        ScriptedPrompter prompter;
        MailTransfer(m_window).CheckEmails();
    }
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), subjects);
}

// Delete mode: the connection breaks in the fourth answer while DELE 1 waits behind the
// answers. The three answers read whole are stored all the same; the next session deletes
// them without fetching them again.
TEST_F(HostileServerDownloadTest, AnswersReadBeforeACutAreStored)
{
    const QStringList subjects{"one", "two", "three", "four"};
    FakeMailServer server;
    pipeliningLogOnScript(server);
    listScript(server, subjects);
    server.expect("RETR 1")
        .expect("RETR 2")
        .expect("RETR 3")
        .expect("RETR 4")
        .send(answer("one") + "\r\n" + answer("two") + "\r\n" + answer("three") + "\r\n+OK\r\nSubject: four")
        .expect("DELE 1")
        .close();
    server.acceptNext();
    pipeliningLogOnScript(server);
    listScript(server, subjects);
    server.expect("DELE 1").send("+OK").expect("DELE 2").send("+OK").expect("DELE 3").send("+OK");
    server.expect("RETR 4").send(answer("four")).expect("DELE 4").send("+OK");
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort(), true);
    {
        ScriptedPrompter prompter;
        prompter.expectMessage(QStringLiteral("Email Deletion Failure"), std::nullopt, Prompter::Answer::Ok);
        MailTransfer(m_window).CheckEmails();
    }
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"one", "two", "three"}));
    {
        ScriptedPrompter prompter;
        MailTransfer(m_window).CheckEmails();
    }
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), subjects);
}

// Mail kept on the server: once the server has listed IDs, a refused UIDL downloads
// nothing (it would store every kept message again), and the user is told why.
TEST_F(HostileServerDownloadTest, WithdrawnIdsDownloadNothingKeptOnTheServer)
{
    const QStringList subjects{"one", "two"};
    FakeMailServer server;
    logOnScript(server);
    listScript(server, subjects);
    retrScript(server, 1, "one");
    retrScript(server, 2, "two");
    server.expect("QUIT").send("+OK bye");
    for (int session = 0; session < 2; ++session) {
        server.acceptNext();
        logOnScript(server);
        server.expect("STAT").send("+OK 2 200").expect("UIDL").send("-ERR command not supported");
        server.expect("LIST").send("+OK\r\n1 100\r\n2 100\r\n.");
        server.expect("QUIT").send("+OK bye");
    }
    server.start();
    usePop(server.hostAndPort());
    {
        ScriptedPrompter prompter;
        MailTransfer(m_window).CheckEmails();
    }
    for (int session = 0; session < 2; ++session) {
        ScriptedPrompter prompter;
        prompter.expectMessage(kDownloadFailure,
                               QStringLiteral("The server no longer lists message IDs, as it did before: the messages "
                                              "kept on it cannot be told from those already downloaded, so none was "
                                              "downloaded."),
                               Prompter::Answer::Ok);
        MailTransfer(m_window).CheckEmails();
    }
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), subjects);
}

} // namespace
