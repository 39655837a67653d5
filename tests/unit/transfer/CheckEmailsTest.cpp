/*
 * Runs MailTransfer::CheckEmails against a scripted FakeMailServer and checks what lands in the
 * inbox, which server IDs the account's ledger keeps, which boxes the ScriptedPrompter sees and
 * what the main window records in its timer calls and status reports. Each test writes the POP3
 * dialogue in order (send and expect), starts the server, points the POP settings at it with
 * usePop, arms the prompter with the boxes it expects, runs the check and then finishes the
 * server. CheckEmailsTest adds a progress watcher that records captions and cancels once the
 * server stalls, and a reader that returns the stored IDs from the ledger. The UidLedgerTest cases
 * work on a ledger in a temporary folder, with no server.
 */
#include "ScriptedPrompter.h"
#include "TransferFixture.h"

#include "common/ProgressWindow.h"
#include "mainwindow/StatusLineText.h"
#include "platform/mail/MailError.h"
#include "settings/RegSetup.h"
#include "settings/UserInfo.h"
#include "store/EmailStore.h"
#include "transfer/MailTransfer.h"
#include "transfer/UidLedger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Title of the box that ends a failed download in several tests below.
const QString kDownloadFailure = QStringLiteral("Email Download Failure");

class CheckEmailsTest : public TransferFixture
{
protected:
    // Notes the caption of the progress window at every status report (the log-on's, then the
    // download's), and presses its Cancel once the server stalls.
    void watchProgress(FakeMailServer& server)
    {
        // The handler captures the server by reference, so it must be replaced (as in the second
        // run below) before a later run outlives that server.
        m_window.onReport = [this, &server](int) {
            // Between runs there is no progress window, and the report is ignored.
            ProgressWindow* progress = m_window.findChild<ProgressWindow*>();
            if (!progress)
                return;
            // Each caption is kept once, in the order first seen, so the list shows the log-on and
            // then the download phase.
            if (!m_captions.contains(progress->windowTitle()))
                m_captions << progress->windowTitle();
            // Pressing only while Cancel() is still false keeps later reports from pressing it
            // again.
            if (server.isStalling() && !progress->Cancel())
                progress->pshCancel();
        };
    }

    // Returns, in the fixed order of the six IDs below, those the account's ledger contains; any
    // other ID is never reported. A failed load is flagged, yet the lookup still runs.
    QStringList ledgerIds()
    {
        UidLedger ledger = MailTransfer::AccountLedger(PopAccountFromSettings());
        EXPECT_TRUE(ledger.Load());
        QStringList ids;
        for (const char* id : {"uid-one", "uid-two", "uid-three", "uid-four", "uid-five", "uid-six"})
            if (ledger.Contains(QLatin1String(id)))
                ids << QLatin1String(id);
        return ids;
    }

    // Collects across all runs of one test; a test that checks a second run clears it first.
    QStringList m_captions;
};

// PASS is refused: nothing is stored, the box joins the headline and the cause, and the timer is
// set again.
TEST_F(CheckEmailsTest, RefusedLogOnIsReportedAndRearmsTheTimer)
{
    FakeMailServer server;
    // CAPA lists USER only, so the log-on goes by USER and PASS.
    server.send("+OK fake POP3 ready")
        .expect("CAPA")
        .send("+OK\r\nUSER\r\n.")
        .expect("USER ann")
        .send("+OK")
        .expect("PASS secret")
        .send("-ERR [AUTH] Authentication failed");
    server.start();
    usePop(server.hostAndPort());
    ScriptedPrompter prompter;
    prompter.expectMessage(kDownloadFailure,
                           QStringLiteral("Failed to log on to a server - TRY AGAIN LATER\r\n"
                                          "The server rejected the user name or password (log-on by USER/PASS)."),
                           Prompter::Answer::Ok);

    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_TRUE(subjectsIn(MailboxCode::Inbox).isEmpty());
    // Exactly one call: the timer is set again and never killed.
    EXPECT_EQ(m_window.timerCalls, QStringList{QStringLiteral("set")});
    // The failure box is raised without an owner window.
    EXPECT_FALSE(prompter.asked().first().hasOwner);
}

TEST_F(CheckEmailsTest, EmptyMailboxShowsNoReport)
{
    FakeMailServer server;
    logOnScript(server);
    // Zero listed messages: QUIT is still sent, and no box appears.
    listScript(server, {});
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    ScriptedPrompter prompter;

    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_TRUE(prompter.asked().isEmpty());
    EXPECT_TRUE(subjectsIn(MailboxCode::Inbox).isEmpty());
}

// The failure rows of the full download: what the server does, what is stored, what is
// deleted and which report ends the run.
TEST_F(CheckEmailsTest, FailedRetrievalOfTheSecondOfThreeStoresTheOthers)
{
    FakeMailServer server;
    logOnScript(server);
    listScript(server, {"one", "two", "three"});
    retrScript(server, 1, "one");
    // RETR 2 is refused, and the run still goes on to RETR 3 before the box that ends it.
    server.expect("RETR 2").send("-ERR no such message");
    retrScript(server, 3, "three");
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    watchProgress(server);
    ScriptedPrompter prompter;
    prompter.expectMessage(kDownloadFailure,
                           QStringLiteral("Email no longer available on server\r\n"
                                          "The server refused the command: -ERR no such message"),
                           Prompter::Answer::Ok);

    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"one", "three"}));
    // The download caption counts all three listed messages, the refused one included.
    EXPECT_EQ(m_captions, (QStringList{QStringLiteral("Connecting"), QStringLiteral("Download 3 EMails")}));
    // Only the stored messages enter the ledger; uid-two stays out of it.
    EXPECT_EQ(ledgerIds(), (QStringList{"uid-one", "uid-three"}));
}

TEST_F(CheckEmailsTest, RefusedDeletionIsReportedAndTheMessageStaysStored)
{
    FakeMailServer server;
    logOnScript(server);
    listScript(server, {"one", "two"});
    retrScript(server, 1, "one");
    // The refused DELE 1 does not stop the run: message two is still fetched and deleted, and the
    // box comes at the end.
    server.expect("DELE 1").send("-ERR locked");
    retrScript(server, 2, "two");
    server.expect("DELE 2").send("+OK deleted");
    server.expect("QUIT").send("+OK bye");
    server.start();
    // The second argument turns on deletion on the server after each download.
    usePop(server.hostAndPort(), true);
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Email Deletion Failure"),
                           QStringLiteral("Could not delete the message from the server.\r\n"
                                          "The server refused the command: -ERR locked"),
                           Prompter::Answer::Ok);

    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"one", "two"}));
}

// POP3 removes what DELE marked only when the server confirms QUIT: a refused or cut QUIT
// after deletions means that nothing was deleted, and the user is told so. Without
// deletions a failed QUIT loses nothing and says nothing.
TEST_F(CheckEmailsTest, FailedQuitAfterDeletionsSaysThatNothingWasDeleted)
{
    // Each row is one session of one message: whether it is deleted, whether QUIT is answered or
    // the connection is closed, and the expected box text.
    const struct
    {
        const char* name; // also the message's subject
        bool deleteOnServer;
        bool cut;
        QString report; // empty: no box
    } cases[] = {
        {"refused", true, false,
         QStringLiteral("The server did not confirm the end of the session: no message was deleted from the server.\r\n"
                        "The server refused the command: -ERR cannot update the mailbox")},
        {"cut", true, true,
         QStringLiteral("The server did not confirm the end of the session: no message was deleted from the server.\r\n"
                        "The connection to the server was lost.")},
        {"kept-refused", false, false, QString()},
    };
    // Every row gets a fresh server and prompter, while the inbox grows across rows, so only its
    // last subject is checked.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        FakeMailServer server;
        logOnScript(server);
        const QString subject = QLatin1String(row.name);
        listScript(server, {subject});
        retrScript(server, 1, subject);
        if (row.deleteOnServer)
            server.expect("DELE 1").send("+OK");
        server.expect("QUIT");
        // The cut case closes the connection instead of answering QUIT.
        if (row.cut)
            server.close();
        else
            server.send("-ERR cannot update the mailbox");
        server.start();
        usePop(server.hostAndPort(), row.deleteOnServer);
        ScriptedPrompter prompter;
        // An empty report arms no box for that row.
        if (!row.report.isEmpty())
            prompter.expectMessage(QStringLiteral("Email Deletion Failure"), row.report, Prompter::Answer::Ok);
        MailTransfer(m_window).CheckEmails();
        server.finish();
        EXPECT_TRUE(prompter.scriptUsedUp());
        EXPECT_EQ(subjectsIn(MailboxCode::Inbox).last(), subject) << "what was stored stays stored";
    }
}

// Cancel during the third of five in delete mode: the cut connection never sends QUIT, so
// the server deletes nothing; the next check deletes the two stored messages without
// storing them again and fetches the rest.
TEST_F(CheckEmailsTest, CancelDuringTheThirdOfFiveAndTheNextCheckFinishesTheJob)
{
    {
        FakeMailServer server;
        logOnScript(server);
        listScript(server, {"one", "two", "three", "four", "five"});
        retrScript(server, 1, "one");
        server.expect("DELE 1").send("+OK");
        retrScript(server, 2, "two");
        server.expect("DELE 2").send("+OK");
        // The server never answers RETR 3; the watcher then presses Cancel, which cuts the
        // connection.
        server.expect("RETR 3").stall();
        server.start();
        usePop(server.hostAndPort(), true);
        watchProgress(server);
        ScriptedPrompter prompter;
        prompter.expectMessage(QStringLiteral("Email Download Interrupted"), QStringLiteral("Only retrieved 3 emails."),
                               Prompter::Answer::Ok);
        MailTransfer(m_window).CheckEmails();
        server.finish();
    }
    // Only the first two are stored, and only their IDs are in the ledger.
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"one", "two"}));
    EXPECT_EQ(ledgerIds(), (QStringList{"uid-one", "uid-two"}));

    FakeMailServer server;
    logOnScript(server);
    listScript(server, {"one", "two", "three", "four", "five"});
    // The second check deletes the two known messages by their ledger IDs without fetching them.
    server.expect("DELE 1").send("+OK").expect("DELE 2").send("+OK");
    // n runs 3 to 5 and picks subject n-3, so RETR 3 fetches "three"; each one is deleted right
    // after.
    for (int n = 3; n <= 5; ++n) {
        retrScript(server, n, QStringList{"three", "four", "five"}.at(n - 3));
        server.expect("DELE " + QByteArray::number(n)).send("+OK");
    }
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort(), true);
    // Clearing the captions and arming the watcher again ties its handler to this server, not to
    // the one of the first run, which is gone.
    m_captions.clear();
    watchProgress(server);
    ScriptedPrompter prompter;
    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"one", "two", "three", "four", "five"}));
    // The caption counts only the three messages still to fetch, not the two known ones.
    EXPECT_EQ(m_captions, (QStringList{QStringLiteral("Connecting"), QStringLiteral("Download 3 EMails")}));
}

// Mail left on the server is fetched once: the next check takes only the new message.
TEST_F(CheckEmailsTest, MailLeftOnTheServerIsNotFetchedAgain)
{
    {
        FakeMailServer server;
        logOnScript(server);
        listScript(server, {"one", "two"});
        retrScript(server, 1, "one");
        retrScript(server, 2, "two");
        server.expect("QUIT").send("+OK bye");
        server.start();
        usePop(server.hostAndPort());
        ScriptedPrompter prompter;
        MailTransfer(m_window).CheckEmails();
        server.finish();
    }
    FakeMailServer server;
    logOnScript(server);
    listScript(server, {"one", "two", "three"});
    // The second check fetches only message 3; the ledger skips one and two.
    retrScript(server, 3, "three");
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    watchProgress(server);
    ScriptedPrompter prompter;
    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"one", "two", "three"}));
    // The singular form is used for a single message.
    EXPECT_EQ(m_captions, (QStringList{QStringLiteral("Connecting"), QStringLiteral("Download 1 EMail")}));
}

TEST_F(CheckEmailsTest, ServerWithoutUidlGetsEveryMessageAndTheStatusLineSaysSo)
{
    FakeMailServer server;
    logOnScript(server);
    // UIDL is refused, so the download falls back to LIST without IDs.
    server.expect("STAT").send("+OK 1 100").expect("UIDL").send("-ERR command not supported");
    server.expect("LIST").send("+OK\r\n1 100\r\n.");
    retrScript(server, 1, "one");
    server.expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    ScriptedPrompter prompter;
    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), QStringList{"one"});
    // The status line shows the whole sentence.
    const QString said = QStringLiteral("The server lists no message IDs: every waiting message is downloaded");
    // A status line passes when its text ends with a colon and a space followed by the whole
    // sentence.
    EXPECT_TRUE(
        std::any_of(m_window.reports.cbegin(), m_window.reports.cend(), [&said](const QPair<int, QString>& report) {
            return StatusLineText(MailStatusReport::Of(report.first, report.second))
                .endsWith(QStringLiteral(": ") + said);
        }));
}

// Nothing is sized from the count that STAT announces: the download goes through the
// messages the server lists, with or without unique IDs.
TEST_F(CheckEmailsTest, TheAnnouncedMessageCountSizesNothing)
{
    struct Case
    {
        QByteArray stat;
        QByteArray uidl;
        QString subject;
    };
    // The server without IDs comes first: one that refuses UIDL after listing IDs gets no
    // download of the messages it keeps.
    const Case cases[] = {
        {"+OK 3 300", "-ERR command not supported", "two"},
        {"+OK 2147483647 1", "+OK\r\n1 uid-one\r\n.", "one"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.stat.toStdString());
        FakeMailServer server;
        logOnScript(server);
        server.expect("STAT").send(row.stat).expect("UIDL").send(row.uidl);
        // The listed size is the real size of the message sent below.
        server.expect("LIST").send("+OK\r\n1 " + QByteArray::number(message(row.subject).size()) + "\r\n.");
        retrScript(server, 1, row.subject);
        server.expect("QUIT").send("+OK bye");
        server.start();
        usePop(server.hostAndPort());
        ScriptedPrompter prompter;
        MailTransfer(m_window).CheckEmails();
        server.finish();
        // The inbox grows across rows, so only its last subject is checked.
        EXPECT_EQ(subjectsIn(MailboxCode::Inbox).last(), row.subject);
    }
}

// A server that announces PIPELINING gets the RETR commands of the whole download ahead
// of their answers; deletions and QUIT follow behind them, and a cancel after the first
// message stores that one only.
struct PipelinedCase
{
    const char* name;
    bool deleteOnServer;
    bool cancelAtFirst;
    // Split at '|' into the commands that follow the three answers, in order; each is answered
    // +OK.
    const char* tail; // the commands after the three answers, each answered +OK
    QStringList stored;
    QString report; // the text of the box at the end, if any
};

// The PipelinedCase rows are run as one test each.
class PipelinedDownloadTest : public CheckEmailsTest, public ::testing::WithParamInterface<PipelinedCase>
{ };

TEST_P(PipelinedDownloadTest, RetrievalsGoOutAhead)
{
    const PipelinedCase& row = GetParam();
    FakeMailServer server;
    pipeliningLogOnScript(server);
    listScript(server, {"one", "two", "three"});
    // All three RETR commands must arrive before any answer is sent.
    server.expectTogether({"RETR 1", "RETR 2", "RETR 3"});
    for (const char* subject : {"one", "two", "three"})
        server.send("+OK message follows\r\n" + message(QLatin1String(subject)) + ".");
    for (const QByteArray& line : QByteArray(row.tail).split('|'))
        server.expect(line).send("+OK");
    server.start();
    usePop(server.hostAndPort(), row.deleteOnServer);
    // This replaces the progress watcher and presses Cancel at the first POP reply whose newest
    // report text is "+OK message follows", which is the answer to RETR 1. The row is captured by
    // reference, and GetParam's row lives as long as the test.
    m_window.onReport = [this, &row](int code) {
        ProgressWindow* progress = m_window.findChild<ProgressWindow*>();
        if (row.cancelAtFirst && progress && code == MailStatus::PopReply &&
            m_window.reports.last().second == QStringLiteral("+OK message follows"))
            progress->pshCancel();
    };
    ScriptedPrompter prompter;
    // Only the cancelled rows expect a box.
    if (!row.report.isEmpty())
        prompter.expectMessage(QStringLiteral("Email Download Interrupted"), row.report, Prompter::Answer::Ok);
    MailTransfer(m_window).CheckEmails();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), row.stored);
}

// The four combinations of keep or delete with or without a cancel; the name lambda turns each
// row's name into the test name. Even after the cancel QUIT is sent, and in delete mode only DELE
// 1 goes out.
INSTANTIATE_TEST_SUITE_P(
    Modes, PipelinedDownloadTest,
    ::testing::Values(
        PipelinedCase{"KeptOnTheServer", false, false, "QUIT", {"one", "two", "three"}, {}},
        PipelinedCase{"DeletedOnTheServer", true, false, "DELE 1|DELE 2|DELE 3|QUIT", {"one", "two", "three"}, {}},
        PipelinedCase{
            "CancelledAfterTheFirst", false, true, "QUIT", {"one"}, QStringLiteral("Only retrieved 1 emails.")},
        PipelinedCase{"DeletedAndCancelledAfterTheFirst",
                      true,
                      true,
                      "DELE 1|QUIT",
                      {"one"},
                      QStringLiteral("Only retrieved 1 emails.")}),
    [](const ::testing::TestParamInfo<PipelinedCase>& info) { return std::string(info.param.name); });

// Without a security choice of the user, a server that offers no STLS gets no password; the
// failure box and the status line say what the user can do about it.
TEST_F(CheckEmailsTest, AutoWithoutStlsNamesTheCause)
{
    // Removing the security setting leaves the account on its automatic choice.
    EXPECT_TRUE(RegSetup().Remove(QStringLiteral("Email_PopSecurity")));
    FakeMailServer server;
    // CAPA offers no STLS, and the script ends there: neither USER nor PASS is expected.
    server.send("+OK fake POP3 ready").expect("CAPA").send("+OK\r\nUSER\r\nUIDL\r\n.");
    server.start();
    usePop(server.hostAndPort());
    const QString cause = QStringLiteral(
        "The server offers no encryption; choose None in the configuration to send the password unencrypted.");
    ScriptedPrompter prompter;
    prompter.expectMessage(kDownloadFailure,
                           QStringLiteral("Failed to log on to a server - TRY AGAIN LATER\r\n") + cause,
                           Prompter::Answer::Ok);
    MailTransfer(m_window).CheckEmails();
    server.finish();
    // The status report holds the cause alone, as a PopNotice.
    EXPECT_TRUE(m_window.reports.contains(qMakePair(MailStatus::PopNotice, cause)));
}

// Server IDs are compared byte for byte: an ID that differs from a stored one only in a byte
// that is no text is another message, fetched before anything is deleted.
TEST_F(CheckEmailsTest, IdsThatDifferInBytesThatAreNoTextAreTwoMessages)
{
    // Each call is one session with one message under the given UIDL ID, deleted after download;
    // the ledger file must then hold the expected entry as a whole line that a newline precedes.
    const auto run = [this](const QByteArray& uidl, const QString& subject, const QByteArray& kept) {
        SCOPED_TRACE(subject.toStdString());
        FakeMailServer server;
        logOnScript(server);
        const QByteArray size = QByteArray::number(message(subject).size());
        server.expect("STAT").send("+OK 1 " + size).expect("UIDL").send("+OK\r\n1 " + uidl + "\r\n.");
        server.expect("LIST").send("+OK\r\n1 " + size + "\r\n.");
        retrScript(server, 1, subject);
        server.expect("DELE 1").send("+OK").expect("QUIT").send("+OK bye");
        server.start();
        usePop(server.hostAndPort(), true);
        ScriptedPrompter prompter;
        MailTransfer(m_window).CheckEmails();
        server.finish();
        // Reads the raw ledger file, so the stored form of each ID is checked and not the loaded
        // one.
        const QByteArray ledger = readFile(MailTransfer::AccountLedger(PopAccountFromSettings()).FilePath());
        EXPECT_TRUE(ledger.contains('\n' + kept + '\n')) << ledger.toStdString();
    };
    // An ID with bytes that are no text is stored as "hex:" and the hex of all its bytes: "id-" is
    // 69 64 2d, and 0xff adds ff.
    run("id-\xff", QStringLiteral("first"), "hex:69642dff");
    run("id-\xfe", QStringLiteral("second"), "hex:69642dfe");
    run("id-\x01", QStringLiteral("third"), "hex:69642d01");
    // A plain-text ID is stored as it is.
    run("id-", QStringLiteral("fourth"), "id-");
    // All four are stored: none of the IDs counted as a known one.
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"first", "second", "third", "fourth"}));
}

// A listing that names an ID twice, or a message number twice, says nothing unique about
// those messages: they are stored, and none is deleted because the ledger knows its ID.
TEST_F(CheckEmailsTest, IdsThatAreNotUniqueNeverDeleteByTheLedger)
{
    {
        // The first run stores "one" and puts uid-one in the ledger.
        FakeMailServer server;
        logOnScript(server);
        listScript(server, {"one"});
        retrScript(server, 1, "one");
        server.expect("QUIT").send("+OK bye");
        server.start();
        usePop(server.hostAndPort());
        ScriptedPrompter prompter;
        MailTransfer(m_window).CheckEmails();
        server.finish();
    }
    const struct
    {
        const char* name;
        QByteArray uidl;
    } cases[] = {
        {"an ID twice", "+OK\r\n1 uid-one\r\n2 uid-one\r\n3 uid-new\r\n."},
        {"a number twice", "+OK\r\n1 uid-one\r\n1 uid-two\r\n2 uid-one\r\n3 uid-newer\r\n."},
    };
    // The round number makes the subjects differ per case, so each case's inbox check covers only
    // its own messages.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList subjects = {QStringLiteral("a%1").arg(round), QStringLiteral("b%1").arg(round),
                                      QStringLiteral("c%1").arg(round)};
        ++round;
        FakeMailServer server;
        logOnScript(server);
        // The LIST reply is built from the real sizes of the three messages.
        QByteArray list = "+OK";
        for (int i = 0; i < 3; ++i)
            list += "\r\n" + QByteArray::number(i + 1) + ' ' + QByteArray::number(message(subjects.at(i)).size());
        server.expect("STAT").send("+OK 3 300").expect("UIDL").send(c.uidl).expect("LIST").send(list + "\r\n.");
        // Every message is fetched and then deleted in order, so even the one listed as uid-one is
        // fetched and not deleted by the ledger.
        for (int n = 1; n <= 3; ++n) {
            retrScript(server, n, subjects.at(n - 1));
            server.expect("DELE " + QByteArray::number(n)).send("+OK");
        }
        server.expect("QUIT").send("+OK bye");
        server.start();
        usePop(server.hostAndPort(), true);
        // Clearing the reports makes the notice count cover this run only.
        m_window.reports.clear();
        ScriptedPrompter prompter;
        MailTransfer(m_window).CheckEmails();
        server.finish();
        const QStringList inbox = subjectsIn(MailboxCode::Inbox);
        for (const QString& subject : subjects)
            EXPECT_TRUE(inbox.contains(subject)) << subject.toStdString();
        int notices = 0;
        for (const auto& report : std::as_const(m_window.reports))
            notices += report.second.contains(QStringLiteral("not unique")) ? 1 : 0;
        // Exactly one "not unique" notice per run.
        EXPECT_EQ(notices, 1);
    }
}

// The ledger belongs to the account: the server's host name, whatever its case and port,
// and the account name.
TEST(UidLedgerTest, PortAndCaseOfTheHostKeepTheLedger)
{
    // The ledger is saved with ID a1 for host pop.example.org and account ann.
    QTemporaryDir folder;
    UidLedger first(folder.path(), QStringLiteral("pop.example.org"), QStringLiteral("ann"));
    ASSERT_TRUE(first.Load());
    first.Add(QStringLiteral("a1"));
    ASSERT_TRUE(first.Save());

    struct Case
    {
        const char* server;
        const char* account;
        bool shared;
    };
    // Case, port and surrounding spaces of the host keep the same ledger; another host or another
    // account does not.
    constexpr Case cases[] = {
        {"POP.EXAMPLE.ORG:995", "ann", true}, {" pop.example.org:110 ", "ann", true}, {"Pop.Example.Org", "ann", true},
        {"pop.example.net", "ann", false},    {"pop.example.org", "bob", false},
    };
    for (const Case& row : cases) {
        UidLedger other(folder.path(), QLatin1String(row.server), QLatin1String(row.account));
        ASSERT_TRUE(other.Load());
        EXPECT_EQ(other.Contains(QStringLiteral("a1")), row.shared) << row.server << " " << row.account;
    }
}

// A ledger kept under the whole server text, as it was before the ledger followed the
// account, is read once and moved; one the account has already is kept with it.
TEST(UidLedgerTest, ALedgerUnderTheServerTextIsMovedToTheAccount)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    UidLedger existing(folder.path(), QStringLiteral("pop.example.org"), QStringLiteral("ann"));
    ASSERT_TRUE(existing.Load());
    existing.Add(QStringLiteral("c3"));
    ASSERT_TRUE(existing.Save());
    // The name of a ledger under the old scheme: "UIDL-", the SHA-1 hex of the server text and the
    // account joined by a newline, and ".txt".
    const QString oldName =
        QStringLiteral("UIDL-") +
        QString::fromLatin1(QCryptographicHash::hash("pop.example.org:995\nann", QCryptographicHash::Sha1).toHex()) +
        QStringLiteral(".txt");
    writeTextFile(dir.filePath(oldName), "a1\nb2\n");

    // Loading takes in the old file, whose IDs join the c3 the account already has, and removes
    // it, so one file is left.
    UidLedger ledger(folder.path(), QStringLiteral("POP.example.org:995"), QStringLiteral("ann"));
    ASSERT_TRUE(ledger.Load());
    EXPECT_FALSE(dir.exists(oldName));
    EXPECT_EQ(dir.entryList(QDir::Files).size(), 1);
    // A ledger opened under another spelling of the host sees all three IDs.
    UidLedger moved(folder.path(), QStringLiteral("pop.example.org"), QStringLiteral("ann"));
    ASSERT_TRUE(moved.Load());
    for (const char* id : {"a1", "b2", "c3"})
        EXPECT_TRUE(moved.Contains(QLatin1String(id))) << id;
}

TEST(UidLedgerTest, SavesAtomicallyAndReadsBack)
{
    QTemporaryDir folder;
    UidLedger ledger(folder.path(), QStringLiteral("Pop.Example.org:110"), QStringLiteral("ann"));
    ASSERT_TRUE(ledger.Load());
    ledger.Add(QStringLiteral("a1"));
    ledger.Add(QStringLiteral("b2"));
    // Add marks the ledger dirty, and Save clears the mark.
    EXPECT_TRUE(ledger.IsDirty());
    ASSERT_TRUE(ledger.Save());
    EXPECT_FALSE(ledger.IsDirty());
    // After Save only the ledger file is in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(ledger.FilePath()).fileName()})
        << "one file, no temporary left";

    // Another case of the host and the same port read back the same file.
    UidLedger again(folder.path(), QStringLiteral("pop.example.org:110"), QStringLiteral("ann"));
    ASSERT_TRUE(again.Load());
    EXPECT_TRUE(again.Contains(QStringLiteral("a1")));
    EXPECT_TRUE(again.Contains(QStringLiteral("b2")));
    // KeepOnly drops each ID that is not in the list it is given.
    again.KeepOnly({QStringLiteral("b2")});
    EXPECT_FALSE(again.Contains(QStringLiteral("a1")));
}

} // namespace
