// The full download from servers that announce PIPELINING and then misbehave in the middle
// of the pipelined answers: no message is lost or stored twice, the windows stay alive, and
// the next download fetches what is missing.
#include "EventLoopWatch.h"
#include "ScriptedPrompter.h"
#include "TransferFixture.h"

#include "transfer/MailTransfer.h"

#include <functional>

namespace {

// The longest the event loop may stand still.
constexpr qint64 kLongestGapMs = 500;

const QStringList kSubjects{"one", "two", "three"};

// What the server does once the three RETR commands came together, given the answer to each.
using Answers = std::function<void(FakeMailServer& server, const QList<QByteArray>& answers)>;

struct ServerCase
{
    const char* name;
    Answers answers;
    QList<int> missing; // the messages the first download does not store
    bool slow;          // the download waits long enough for the timer to fire
};

void PrintTo(const ServerCase& row, std::ostream* out)
{
    *out << row.name;
}

const ServerCase kServers[] = {
    {"answers slowly",
     [](FakeMailServer& server, const QList<QByteArray>& answers) {
         server.trickle(answers.at(0) + "\r\n" + answers.at(1) + "\r\n" + answers.at(2), 1)
             .expect("QUIT")
             .send("+OK bye");
     },
     {},
     true},
    {"cuts the connection after the second answer",
     [](FakeMailServer& server, const QList<QByteArray>& answers) {
         server.send(answers.at(0) + "\r\n" + answers.at(1)).close();
     },
     {3},
     false},
    {"refuses the second message",
     [](FakeMailServer& server, const QList<QByteArray>& answers) {
         server.send(answers.at(0) + "\r\n-ERR message 2 is locked\r\n" + answers.at(2)).expect("QUIT").send("+OK bye");
     },
     {2},
     false},
};

class PipeliningServerFixture : public TransferFixture
{
protected:
    static QByteArray answer(int n) { return "+OK\r\n" + message(kSubjects.at(n - 1)) + "."; }

    static QList<QByteArray> retrievals(const QList<int>& numbers)
    {
        QList<QByteArray> lines;
        for (const int n : numbers)
            lines.append("RETR " + QByteArray::number(n));
        return lines;
    }
};

class MisbehavingPipelineTest : public PipeliningServerFixture, public ::testing::WithParamInterface<ServerCase>
{ };

// The first download stores what came whole while the event loop keeps running; the second
// fetches only what is missing.
TEST_P(MisbehavingPipelineTest, LosesNothingAndStoresNothingTwice)
{
    const ServerCase& row = GetParam();
    FakeMailServer server;
    pipeliningLogOnScript(server);
    listScript(server, kSubjects);
    server.expectTogether(retrievals({1, 2, 3}));
    row.answers(server, {answer(1), answer(2), answer(3)});
    server.acceptNext();
    pipeliningLogOnScript(server);
    listScript(server, kSubjects);
    if (!row.missing.isEmpty()) {
        server.expectTogether(retrievals(row.missing));
        for (const int n : row.missing)
            server.send(answer(n));
    }
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    {
        ScriptedPrompter prompter;
        if (!row.missing.isEmpty())
            prompter.expectMessage(QStringLiteral("Email Download Failure"), std::nullopt, Prompter::Answer::Ok);
        EventLoopWatch watch;
        MailTransfer(m_window).CheckEmails();
        if (row.slow) {
            EXPECT_GT(watch.ticks(), 0);
        }
        EXPECT_LT(watch.longestGapMs(), kLongestGapMs);
    }
    QStringList stored = kSubjects;
    for (const int n : row.missing)
        stored.removeAll(kSubjects.at(n - 1));
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), stored);
    {
        ScriptedPrompter prompter;
        MailTransfer(m_window).CheckEmails();
    }
    server.finish();
    for (const int n : row.missing)
        stored.append(kSubjects.at(n - 1));
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), stored);
}

INSTANTIATE_TEST_SUITE_P(Servers, MisbehavingPipelineTest, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<ServerCase>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

struct DeletionCase
{
    const char* name;
    QByteArray firstAnswer; // the answer to DELE 1
    bool refused;
};

void PrintTo(const DeletionCase& row, std::ostream* out)
{
    *out << row.name;
}

class PipelinedDeletionTest : public PipeliningServerFixture, public ::testing::WithParamInterface<DeletionCase>
{ };

// Deleting on the server: each DELE goes out once its message is stored, without waiting
// for the answers to those before it, and a refusal still reaches the user.
TEST_P(PipelinedDeletionTest, DeletionsDoNotWaitForTheirAnswers)
{
    const DeletionCase& row = GetParam();
    FakeMailServer server;
    pipeliningLogOnScript(server);
    listScript(server, {"one", "two"});
    server.expectTogether(retrievals({1, 2})).send(answer(1) + "\r\n" + answer(2));
    server.expect("DELE 1").expect("DELE 2").send(row.firstAnswer).send("+OK marked");
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort(), true);
    ScriptedPrompter prompter;
    if (row.refused)
        prompter.expectMessage(QStringLiteral("Email Deletion Failure"), std::nullopt, Prompter::Answer::Ok);
    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"one", "two"}));
    if (row.refused) {
        ASSERT_FALSE(prompter.asked().isEmpty());
        EXPECT_TRUE(prompter.asked().last().text.contains(QStringLiteral("message 1 is locked")))
            << prompter.asked().last().text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, PipelinedDeletionTest,
                         ::testing::Values(DeletionCase{"taken", "+OK marked", false},
                                           DeletionCase{"refused", "-ERR message 1 is locked", true}),
                         [](const ::testing::TestParamInfo<DeletionCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
