#include "FakeMailServer.h"
#include "SessionRecorder.h"
#include "TestEndpoints.h"
#include "TestEnvironment.h"

#include "platform/mail/CPop.h"
#include "platform/mail/CStorage.h"

namespace {

class PipelinePop : public CPop
{
public:
    using CPop::CPop;
    StatusLog log;
    bool InternetStatus(int code, const QString& text) override { return log.record(code, text, MailStatus::PopYield); }
};

// Retrieval with a plan: the RETR commands go out ahead only to a server that announces
// PIPELINING, and every answer still reaches the message it belongs to.
class PopPipeliningTest : public TestEnvironment
{
protected:
    static void logOnScript(FakeMailServer& server, bool pipelining)
    {
        server.send("+OK fake POP3 ready")
            .expect("CAPA")
            .send(pipelining ? "+OK\r\nUSER\r\nUIDL\r\nPIPELINING\r\n." : "+OK\r\nUSER\r\nUIDL\r\n.")
            .expect("USER ann")
            .send("+OK")
            .expect("PASS secret")
            .send("+OK logged in");
    }

    static QByteArray message(const QByteArray& subject)
    {
        return "From: Ann <ann@x.org>\r\nTo: bob@y.org\r\nSubject: " + subject + "\r\n\r\nbody of " + subject +
               "\r\n..a dotted line\r\n";
    }

    static QByteArray answer(const QByteArray& subject) { return "+OK\r\n" + message(subject) + "."; }

    static QList<CPop::ListEntry> plan(int count)
    {
        QList<CPop::ListEntry> entries;
        for (int n = 1; n <= count; ++n)
            entries.append({n, 100});
        return entries;
    }

    // A session logged on to server, failing within seconds where it would wait for an
    // answer that a script does not give.
    std::unique_ptr<PipelinePop> logOn(FakeMailServer& server)
    {
        auto pop = std::make_unique<PipelinePop>(popAt(server.hostAndPort()), &m_storage);
        pop->SetTimeOut(3000);
        EXPECT_TRUE(pop->LogOn(QStringLiteral("ann"), QStringLiteral("secret"))) << pop->ErrorMessage().toStdString();
        return pop;
    }

    static QString subjectOf(const CPop& pop) { return pop.Email() ? pop.Email()->Subject() : QString(); }

    CStorage m_storage{dataDir()};
};

TEST_F(PopPipeliningTest, RetrCommandsGoOutAheadAndAnErrInTheBatchFailsOnlyItsMessage)
{
    FakeMailServer server;
    logOnScript(server, true);
    server.expect("RETR 1")
        .expect("RETR 2")
        .expect("RETR 3")
        .send(answer("one"))
        .send("-ERR message 2 is gone")
        .send(answer("three"))
        .expect("QUIT")
        .send("+OK bye");
    server.start();
    const auto pop = logOn(server);
    pop->PlanRetrieval(plan(3));

    ASSERT_TRUE(pop->GetMail(1)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("one"));
    EXPECT_FALSE(pop->GetMail(2));
    EXPECT_EQ(pop->ErrorKind(), MailErrorKind::Refused);
    EXPECT_EQ(pop->ServerReply(), QStringLiteral("-ERR message 2 is gone"));
    EXPECT_TRUE(pop->IsConnected());
    ASSERT_TRUE(pop->GetMail(3)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("three"));
    EXPECT_EQ(pop->Email()->Body(), QStringLiteral("body of three\n.a dotted line\n"));
    EXPECT_TRUE(pop->Disconnect());
    server.finish();
}

// A long plan goes out a window of commands at a time, sent in one piece; the window is
// topped up while the messages are taken, and each message is still its own.
TEST_F(PopPipeliningTest, ALongPlanGoesOutAWindowAtATime)
{
    constexpr int kWindow = 32;
    constexpr int kMessages = 40;
    const auto retrievals = [](int first, int last) {
        QList<QByteArray> lines;
        QByteArray answers;
        for (int n = first; n <= last; ++n) {
            lines.append("RETR " + QByteArray::number(n));
            answers += (n > first ? "\r\n" : "") + answer("message " + QByteArray::number(n));
        }
        return std::make_pair(lines, answers);
    };
    FakeMailServer server;
    logOnScript(server, true);
    const auto [firstLines, firstAnswers] = retrievals(1, kWindow);
    const auto [restLines, restAnswers] = retrievals(kWindow + 1, kMessages);
    server.expectTogether(firstLines)
        .send(firstAnswers)
        .expectTogether(restLines)
        .send(restAnswers)
        .expect("QUIT")
        .send("+OK bye");
    server.start();
    const auto pop = logOn(server);
    pop->PlanRetrieval(plan(kMessages));

    for (int n = 1; n <= kMessages; ++n) {
        ASSERT_TRUE(pop->GetMail(n)) << n << ": " << pop->ErrorMessage().toStdString();
        EXPECT_EQ(subjectOf(*pop), QStringLiteral("message %1").arg(n));
    }
    EXPECT_TRUE(pop->Disconnect());
    server.finish();
}

// A message is handed over as soon as its answer has come: the next answer is read ahead only
// when the server has sent it, never waited for.
TEST_F(PopPipeliningTest, AMessageIsHandedOverWithoutWaitingForTheNext)
{
    FakeMailServer server;
    logOnScript(server, true);
    server.expectTogether({"RETR 1", "RETR 2"})
        .send(answer("one"))
        .hold()
        .send(answer("two"))
        .expect("QUIT")
        .send("+OK bye");
    server.start();
    const auto pop = logOn(server);
    pop->PlanRetrieval(plan(2));

    ASSERT_TRUE(pop->GetMail(1)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("one"));
    // The server says the rest once the session waits for it.
    pop->log.onYield = [&server] {
        if (server.isHolding())
            server.release();
        return true;
    };
    ASSERT_TRUE(pop->GetMail(2)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("two"));
    EXPECT_TRUE(pop->Disconnect());
    server.finish();
}

TEST_F(PopPipeliningTest, WithoutPipeliningEachRetrWaitsForItsAnswer)
{
    FakeMailServer server;
    logOnScript(server, false);
    server.expectAlone("RETR 1")
        .send(answer("one"))
        .expectAlone("RETR 2")
        .send(answer("two"))
        .expect("QUIT")
        .send("+OK bye");
    server.start();
    const auto pop = logOn(server);
    pop->PlanRetrieval(plan(2));

    ASSERT_TRUE(pop->GetMail(1)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("one"));
    ASSERT_TRUE(pop->GetMail(2)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("two"));
    EXPECT_TRUE(pop->Disconnect());
    server.finish();
}

// A DELE goes out behind the RETR commands in flight; its answer is read after theirs,
// which are kept for the GetMail calls that follow.
TEST_F(PopPipeliningTest, DeleteBetweenPipelinedRetrievalsKeepsTheAnswersInOrder)
{
    FakeMailServer server;
    logOnScript(server, true);
    server.expect("RETR 1")
        .expect("RETR 2")
        .expect("RETR 3")
        .send(answer("one"))
        .send(answer("two"))
        .send(answer("three"))
        .expect("DELE 1")
        .send("+OK marked 1")
        .expect("DELE 2")
        .send("-ERR cannot mark 2")
        .expect("DELE 3")
        .send("+OK marked 3")
        .expect("QUIT")
        .send("+OK bye");
    server.start();
    const auto pop = logOn(server);
    pop->PlanRetrieval(plan(3));

    ASSERT_TRUE(pop->GetMail(1)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("one"));
    EXPECT_TRUE(pop->DeleteMail(1)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(pop->ServerReply(), QStringLiteral("+OK marked 1"));
    ASSERT_TRUE(pop->GetMail(2)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("two"));
    EXPECT_FALSE(pop->DeleteMail(2));
    EXPECT_EQ(pop->ServerReply(), QStringLiteral("-ERR cannot mark 2"));
    ASSERT_TRUE(pop->GetMail(3)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("three"));
    EXPECT_TRUE(pop->DeleteMail(3));
    EXPECT_TRUE(pop->Disconnect());
    server.finish();
}

// Asked out of turn, a message still gets its own answer: the answers before it are kept.
TEST_F(PopPipeliningTest, MessagesAskedOutOfTurnGetTheirOwnAnswers)
{
    FakeMailServer server;
    logOnScript(server, true);
    server.expect("RETR 1")
        .expect("RETR 2")
        .send(answer("one"))
        .send(answer("two"))
        .expect("RETR 4")
        .send(answer("four"))
        .expect("QUIT")
        .send("+OK bye");
    server.start();
    const auto pop = logOn(server);
    pop->PlanRetrieval(plan(2));

    ASSERT_TRUE(pop->GetMail(2)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("two"));
    ASSERT_TRUE(pop->GetMail(4)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("four"));
    ASSERT_TRUE(pop->GetMail(1)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("one"));
    EXPECT_TRUE(pop->Disconnect());
    server.finish();
}

// Stopping after the first message: QUIT waits behind the answers still in flight.
TEST_F(PopPipeliningTest, QuitAfterTheFirstOfABatchReadsPastTheRest)
{
    FakeMailServer server;
    logOnScript(server, true);
    server.expect("RETR 1")
        .expect("RETR 2")
        .expect("RETR 3")
        .send(answer("one"))
        .send(answer("two"))
        .send(answer("three"))
        .expect("QUIT")
        .send("+OK bye");
    server.start();
    const auto pop = logOn(server);
    pop->PlanRetrieval(plan(3));

    ASSERT_TRUE(pop->GetMail(1)) << pop->ErrorMessage().toStdString();
    EXPECT_TRUE(pop->Disconnect()) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(pop->ServerReply(), QStringLiteral("+OK bye"));
    server.finish();
}

// A cancel while a pipelined answer arrives ends the session without QUIT (the stall
// fails the test if anything more is sent).
TEST_F(PopPipeliningTest, CancelInTheMiddleOfABatchDropsTheConnection)
{
    FakeMailServer server;
    logOnScript(server, true);
    server.expect("RETR 1").expect("RETR 2").expect("RETR 3").send(answer("one") + "\r\n+OK\r\nSubject: two").stall();
    server.start();
    const auto pop = logOn(server);
    pop->PlanRetrieval(plan(3));
    pop->log.onYield = [&server] { return !server.isStalling(); };

    ASSERT_TRUE(pop->GetMail(1)) << pop->ErrorMessage().toStdString();
    EXPECT_FALSE(pop->GetMail(2));
    EXPECT_EQ(pop->ErrorKind(), MailErrorKind::Aborted);
    EXPECT_FALSE(pop->IsConnected());
    EXPECT_FALSE(pop->GetMail(3));
    EXPECT_TRUE(pop->Disconnect());
    server.finish();
}

// POP3 answers carry no tag: an answer that cannot be its message's, or an answer to no
// command, puts the session out of step. Nothing more is taken, the connection ends
// without QUIT (the script has none), and every later call fails.
TEST_F(PopPipeliningTest, AnswersOutOfStepEndTheSessionWithoutQuit)
{
    const QByteArray stray = "+OK\r\n.";
    struct Case
    {
        const char* name;
        QList<qint64> listedSizes;
        QByteArray answers; // sent in one piece after the RETR commands
        int taken;          // messages retrieved before the fault shows
        bool faultAtDelete; // the fault shows at DELE of the last one taken, else at RETR
    };
    const Case cases[] = {
        {"an empty answer more after the first",
         {100, 100, 100},
         answer("one") + "\r\n" + stray + "\r\n" + answer("two") + "\r\n" + answer("three"),
         1,
         false},
        {"an answer far from its listed size",
         {100, 90000, 100},
         answer("one") + "\r\n" + answer("two") + "\r\n" + answer("three"),
         1,
         false},
        {"an answer after the last",
         {100, 100, 100},
         answer("one") + "\r\n" + answer("two") + "\r\n" + answer("three") + "\r\n" + stray,
         3,
         true},
    };
    const QStringList subjects{"one", "two", "three"};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakeMailServer server;
        logOnScript(server, true);
        server.expect("RETR 1").expect("RETR 2").expect("RETR 3").send(row.answers);
        server.start();
        const auto pop = logOn(server);
        QList<CPop::ListEntry> listed;
        for (int n = 1; n <= row.listedSizes.size(); ++n)
            listed.append({n, row.listedSizes.at(n - 1)});
        pop->PlanRetrieval(listed);

        for (int n = 1; n <= row.taken; ++n) {
            ASSERT_TRUE(pop->GetMail(n)) << pop->ErrorMessage().toStdString();
            EXPECT_EQ(subjectOf(*pop), subjects.at(n - 1));
        }
        const bool faulted = row.faultAtDelete ? pop->DeleteMail(row.taken) : pop->GetMail(row.taken + 1);
        EXPECT_FALSE(faulted);
        EXPECT_TRUE(pop->OutOfStep());
        EXPECT_EQ(pop->ErrorKind(), MailErrorKind::Protocol);
        EXPECT_TRUE(pop->ErrorCause().contains(QStringLiteral("nothing was deleted")))
            << pop->ErrorCause().toStdString();
        EXPECT_FALSE(pop->IsConnected());
        for (int n = row.taken + 1; n <= 3; ++n)
            EXPECT_FALSE(pop->GetMail(n)) << "message " << n;
        EXPECT_TRUE(pop->Disconnect());
        server.finish();
    }
}

// The connection breaks in the middle of the fourth answer while a DELE waits behind
// them: the three answers read whole before the break are still taken.
TEST_F(PopPipeliningTest, AnswersReadBeforeACutAreStillTaken)
{
    FakeMailServer server;
    logOnScript(server, true);
    server.expect("RETR 1")
        .expect("RETR 2")
        .expect("RETR 3")
        .expect("RETR 4")
        .send(answer("one") + "\r\n" + answer("two") + "\r\n" + answer("three") + "\r\n+OK\r\nSubject: four")
        .expect("DELE 1")
        .close();
    server.start();
    const auto pop = logOn(server);
    pop->PlanRetrieval(plan(4));

    ASSERT_TRUE(pop->GetMail(1)) << pop->ErrorMessage().toStdString();
    EXPECT_FALSE(pop->DeleteMail(1));
    EXPECT_FALSE(pop->IsConnected());
    EXPECT_FALSE(pop->OutOfStep());
    ASSERT_TRUE(pop->GetMail(2)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("two"));
    ASSERT_TRUE(pop->GetMail(3)) << pop->ErrorMessage().toStdString();
    EXPECT_EQ(subjectOf(*pop), QStringLiteral("three"));
    EXPECT_FALSE(pop->GetMail(4));
    EXPECT_EQ(pop->ErrorKind(), MailErrorKind::Network);
    EXPECT_TRUE(pop->Disconnect());
    EXPECT_FALSE(pop->GetMail(3)) << "nothing is kept past the end of the session";
    server.finish();
}

} // namespace
