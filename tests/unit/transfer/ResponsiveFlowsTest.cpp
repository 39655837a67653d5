#include "EventLoopWatch.h"
#include "ScriptedPrompter.h"
#include "TransferFixture.h"

#include "settings/UserInfo.h"
#include "transfer/ChooseDownloadDialog.h"
#include "transfer/MailTransfer.h"

#include <functional>

namespace {

// How a server misbehaves once it has taken the connection.
enum class Misbehaviour { Silent, Slow, DropsAfterGreeting };

struct ServerCase
{
    const char* name;
    Misbehaviour misbehaviour;
};

const ServerCase kServers[] = {{"silent", Misbehaviour::Silent},
                               {"one byte a second", Misbehaviour::Slow},
                               {"drops after the greeting", Misbehaviour::DropsAfterGreeting}};

// The longest the event loop may stand still, and the longest a flow may run on after Cancel.
constexpr qint64 kLongestGapMs = 500;
constexpr qint64 kCancelWithinMs = 1000;

class ResponsiveFlowsTest : public TransferFixture
{
protected:
    static void misbehave(FakeMailServer& server, Misbehaviour misbehaviour, const QByteArray& greeting)
    {
        switch (misbehaviour) {
        case Misbehaviour::Silent: server.stall(); break;
        case Misbehaviour::Slow: server.trickle(greeting, 1000); break;
        case Misbehaviour::DropsAfterGreeting: server.send(greeting).close(); break;
        }
    }

    // Runs flow against each misbehaving server while a timer must keep firing and, where the
    // server would keep the flow waiting, presses Cancel in the progress window; the flow
    // must end through that Cancel within a second. prompt expects the flow's report box;
    // the cause the report names is checked against cancelled or lost.
    void runAgainstEachServer(const QByteArray& greeting, bool pop,
                              const std::function<void(ScriptedPrompter&)>& prompt, const std::function<void()>& flow)
    {
        for (const ServerCase& row : kServers) {
            SCOPED_TRACE(row.name);
            FakeMailServer server;
            misbehave(server, row.misbehaviour, greeting);
            server.start();
            if (pop)
                usePop(server.hostAndPort());
            else
                useSmtp(server.port());
            ScriptedPrompter prompter;
            prompt(prompter);
            const bool waits = row.misbehaviour != Misbehaviour::DropsAfterGreeting;
            EventLoopWatch watch(5, waits ? &EventLoopWatch::pressProgressCancel : std::function<bool()>());
            flow();
            const qint64 longestGap = watch.longestGapMs();
            server.finish();
            EXPECT_LT(longestGap, kLongestGapMs);
            const QString report = prompter.asked().isEmpty() ? QString() : prompter.asked().last().text;
            if (waits) {
                EXPECT_TRUE(watch.pressed()) << "the flow ended before Cancel: " << report.toStdString();
                if (watch.pressed()) {
                    EXPECT_LT(watch.sincePressMs(), kCancelWithinMs);
                }
                EXPECT_TRUE(report.contains(QStringLiteral("cancelled"))) << report.toStdString();
            } else {
                EXPECT_TRUE(report.contains(QStringLiteral("lost"))) << report.toStdString();
            }
        }
    }
};

TEST_F(ResponsiveFlowsTest, DownloadLogOnKeepsTheWindowsAliveAndCancels)
{
    runAgainstEachServer(
        "+OK fake POP3 ready", true,
        [](ScriptedPrompter& prompter) {
            prompter.expectMessage(QStringLiteral("Email Download Failure"), std::nullopt, Prompter::Answer::Ok);
        },
        [this] { MailTransfer(m_window).CheckEmails(); });
}

TEST_F(ResponsiveFlowsTest, SendKeepsTheWindowsAliveAndCancels)
{
    runAgainstEachServer(
        "220 fake ESMTP", false,
        [](ScriptedPrompter& prompter) {
            prompter.expectMessage(QStringLiteral("Error..."), std::nullopt, Prompter::Answer::Ok);
        },
        [this] {
            const qint64 recNo = queue(QStringLiteral("one"));
            EXPECT_FALSE(MailTransfer(m_window).SendEmails(recNo));
        });
}

TEST_F(ResponsiveFlowsTest, HeaderInspectionKeepsTheWindowsAliveAndCancels)
{
    runAgainstEachServer(
        "+OK fake POP3 ready", true,
        [](ScriptedPrompter& prompter) { prompter.expectText(QStringLiteral("Download Failure")); },
        [this] {
            ChooseDownloadDialog dialog(&m_window);
            dialog.PostShowDialog();
        });
}

TEST_F(ResponsiveFlowsTest, MailIdListingKeepsTheWindowsAliveAndCancels)
{
    runAgainstEachServer(
        "+OK fake POP3 ready", true,
        [](ScriptedPrompter& prompter) { prompter.expectText(QStringLiteral("Download Failure")); },
        [this] {
            ChooseDownloadDialog dialog(&m_window);
            dialog.TestMailIDButton();
        });
}

// After the log-on, the header listing waits for a silent server with the windows alive.
TEST_F(ResponsiveFlowsTest, HeaderListingOfASilentServerCancels)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("STAT").stall();
    server.start();
    usePop(server.hostAndPort());
    ScriptedPrompter prompter;
    prompter.expectText(QStringLiteral("Download In-Complete"),
                        QStringLiteral("User aborted process part way through"));
    EventLoopWatch watch(5, &EventLoopWatch::pressProgressCancel);
    ChooseDownloadDialog dialog(&m_window);
    dialog.PostShowDialog();
    const qint64 longestGap = watch.longestGapMs();
    server.finish();
    EXPECT_TRUE(watch.pressed());
    if (watch.pressed()) {
        EXPECT_LT(watch.sincePressMs(), kCancelWithinMs);
    }
    EXPECT_LT(longestGap, kLongestGapMs);
    EXPECT_EQ(dialog.ItemCount(), 0);
}

} // namespace
