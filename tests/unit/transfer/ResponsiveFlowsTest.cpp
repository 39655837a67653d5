#include "EventLoopWatch.h"
#include "ScriptedPrompter.h"
#include "TransferFixture.h"

#include "platform/mail/CMessage.h"
#include "settings/UserInfo.h"
#include "store/MailService.h"
#include "transfer/ChooseDownloadDialog.h"
#include "transfer/MailTransfer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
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
            ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
            dialog.PostShowDialog();
        });
}

TEST_F(ResponsiveFlowsTest, MailIdListingKeepsTheWindowsAliveAndCancels)
{
    runAgainstEachServer(
        "+OK fake POP3 ready", true,
        [](ScriptedPrompter& prompter) { prompter.expectText(QStringLiteral("Download Failure")); },
        [this] {
            ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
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
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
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

// After the log-on, the download's survey of the mailbox and its QUIT wait for a silent
// server with the windows alive; Cancel ends the wait.
TEST_F(ResponsiveFlowsTest, DownloadSurveyAndQuitOfASilentServerCancel)
{
    struct Row
    {
        const char* name;
        std::function<void(FakeMailServer&)> script;
        bool reported;
    };
    const Row rows[] = {
        {"silent at STAT", [](FakeMailServer& server) { server.expect("STAT").stall(); }, true},
        {"silent at QUIT", [](FakeMailServer& server) { server.expect("STAT").send("+OK 0 0").expect("QUIT").stall(); },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeMailServer server;
        logOnScript(server);
        row.script(server);
        server.start();
        usePop(server.hostAndPort());
        ScriptedPrompter prompter;
        if (row.reported)
            prompter.expectMessage(QStringLiteral("Email Download Failure"), std::nullopt, Prompter::Answer::Ok);
        EventLoopWatch watch(5, &EventLoopWatch::pressProgressCancel);
        MailTransfer(m_window).CheckEmails();
        const qint64 longestGap = watch.longestGapMs();
        server.finish();
        EXPECT_TRUE(watch.pressed());
        if (watch.pressed()) {
            EXPECT_LT(watch.sincePressMs(), kCancelWithinMs);
        }
        EXPECT_LT(longestGap, kLongestGapMs);
        if (row.reported) {
            ASSERT_FALSE(prompter.asked().isEmpty());
            EXPECT_TRUE(prompter.asked().last().text.contains(QStringLiteral("cancelled")))
                << prompter.asked().last().text.toStdString();
        }
    }
}

} // namespace

namespace {

// Presses Cancel in the progress window shown whenever the server stalls, and notes for
// every stall how long the client still waited after the first press.
class CancelEveryStall
{
public:
    explicit CancelEveryStall(const FakeMailServer& server)
        : m_server(server)
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
    }

    int stalls() const { return m_server.stallsBegun(); }
    // The longest time from a press to the end of its stall.
    qint64 longestWaitAfterPressMs() const { return m_longestWaitMs; }

private:
    void poll()
    {
        // A stall is told from the next by the server's count, since a poll can miss the
        // moment between a stall that a press ended and the next one on a new connection.
        const int begun = m_server.stallsBegun();
        const bool stalling = m_server.isStalling();
        if (m_pressedAt.isValid() && (!stalling || begun != m_pressedFor)) {
            m_longestWaitMs = std::max(m_longestWaitMs, m_pressedAt.elapsed());
            m_pressedAt.invalidate();
        }
        if (stalling && begun != m_pressedFor && EventLoopWatch::pressProgressCancel()) {
            m_pressedFor = begun;
            m_pressedAt.start();
        }
    }

    const FakeMailServer& m_server;
    QTimer m_poll;
    QElapsedTimer m_pressedAt;
    int m_pressedFor = 0;
    qint64 m_longestWaitMs = 0;
};

// The processing of the ticked headers waits for a silent server at its deletions and at
// its QUIT, and on the connection that deletes what a cancelled download stored, with the
// windows alive; Cancel ends each wait, and the report names the cancel.
TEST_F(ResponsiveFlowsTest, HeaderProcessingDeletionsAndQuitOfASilentServerCancel)
{
    // Each row has messages of its own, "<row>-one" and "<row>-two", with IDs "uid-" and the
    // subject, so that no row finds what an earlier one stored.
    using Script = std::function<void(FakeMailServer&, const QStringList& subjects, const QByteArray& uidl)>;
    struct Row
    {
        const char* name;
        bool download;
        int listed;
        Script script;
        int stalls;
    };
    const Row rows[] = {
        {"download, silent at DELE", true, 1,
         [](FakeMailServer& server, const QStringList& subjects, const QByteArray& uidl) {
             server.expect("STAT").send("+OK 1 100").expect("UIDL").send(uidl);
             retrScript(server, 1, subjects.at(0));
             server.expect("DELE 1").stall();
         },
         1},
        {"download, silent at QUIT", true, 1,
         [](FakeMailServer& server, const QStringList& subjects, const QByteArray& uidl) {
             server.expect("STAT").send("+OK 1 100").expect("UIDL").send(uidl);
             retrScript(server, 1, subjects.at(0));
             server.expect("DELE 1").send("+OK").expect("QUIT").stall();
         },
         1},
        {"delete, silent at DELE", false, 1,
         [](FakeMailServer& server, const QStringList&, const QByteArray& uidl) {
             server.expect("STAT").send("+OK 1 100").expect("UIDL").send(uidl).expect("DELE 1").stall();
         },
         1},
        {"delete, silent at QUIT", false, 1,
         [](FakeMailServer& server, const QStringList&, const QByteArray& uidl) {
             server.expect("STAT").send("+OK 1 100").expect("UIDL").send(uidl).expect("DELE 1").send("+OK");
             server.expect("QUIT").stall();
         },
         1},
        {"download cancelled, then silent at DELE on the new connection", true, 2,
         [](FakeMailServer& server, const QStringList& subjects, const QByteArray& uidl) {
             server.expect("STAT").send("+OK 2 200").expect("UIDL").send(uidl);
             retrScript(server, 1, subjects.at(0));
             server.expect("RETR 2").stall();
             server.acceptNext();
             logOnScript(server);
             server.expect("STAT").send("+OK 2 200").expect("UIDL").send(uidl).expect("DELE 1").stall();
         },
         2},
    };
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++rowNumber;
        QStringList subjects;
        QByteArray uidl = "+OK";
        for (int n = 1; n <= row.listed; ++n) {
            subjects << QStringLiteral("%1-%2").arg(rowNumber).arg(n == 1 ? QStringLiteral("one")
                                                                          : QStringLiteral("two"));
            uidl += "\r\n" + QByteArray::number(n) + " uid-" + subjects.last().toUtf8();
        }
        uidl += "\r\n.";
        FakeMailServer server;
        logOnScript(server);
        row.script(server, subjects, uidl);
        server.start();
        usePop(server.hostAndPort(), true);
        ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
        for (int n = 1; n <= row.listed; ++n) {
            const QString& subject = subjects.at(n - 1);
            dialog.AddListViewItem(CMessage(message(subject)), n, message(subject).size(),
                                   QStringLiteral("uid-") + subject);
        }
        dialog.SelectAllButton();
        dialog.SetSelectionOptions(row.download ? QStringLiteral("DOWNLOAD") : QStringLiteral("DELETE"));
        ScriptedPrompter prompter;
        prompter.expectMessage(QStringLiteral("Process Selections"), std::nullopt, Prompter::Answer::Yes);
        prompter.expectText(QStringLiteral("Email Process Failure"));
        EventLoopWatch watch;
        CancelEveryStall cancel(server);
        dialog.OKButton();
        const qint64 longestGap = watch.longestGapMs();
        server.finish();
        EXPECT_EQ(cancel.stalls(), row.stalls);
        EXPECT_LT(cancel.longestWaitAfterPressMs(), kCancelWithinMs);
        EXPECT_LT(longestGap, kLongestGapMs);
        ASSERT_FALSE(prompter.asked().isEmpty());
        EXPECT_TRUE(prompter.asked().last().text.contains(QStringLiteral("cancelled")))
            << prompter.asked().last().text.toStdString();
    }
}

} // namespace
