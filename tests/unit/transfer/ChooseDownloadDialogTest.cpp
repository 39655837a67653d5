/*
 * Tests ChooseDownloadDialog, which lists server headers for the user to tick and then downloads
 * or deletes the ticked messages, against scripted FakeMailServer sessions. PostShowDialog fetches
 * the headers into the list over one connection; OKButton asks the Process Selections question and
 * then works on the ticked rows over a new one, mapping each row to the server's current number by
 * its ID. Many tests skip the header fetch and fill the rows with the fixture's list helper, then
 * script only the processing session. The fixture also builds UIDL replies and cancels the
 * dialog's progress windows through a zero-interval timer; the later tests run the dialog through
 * MailTransfer::CheckEmailHeaders and Show.
 */
#include "ScriptedPrompter.h"
#include "TransferFixture.h"

#include "common/ProgressWindow.h"
#include "platform/mail/CMessage.h"
#include "settings/RegSetup.h"
#include "settings/UserInfo.h"
#include "store/EmailStore.h"
#include "store/MailService.h"
#include "transfer/ChooseDownloadDialog.h"
#include "transfer/MailIDsDialog.h"
#include "transfer/MailTransfer.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>

namespace {

// The first line of each entry for a message the processing could not retrieve.
const QString kDownloadFailedLine = QStringLiteral("Email Download Failure - Email no longer available on server\r\n");

class ChooseDownloadDialogTest : public TransferFixture
{
protected:
    // Lists message number n with the given subject and ID "uid-<subject>", unticked.
    static void list(ChooseDownloadDialog& dialog, int n, const QString& subject)
    {
        // The row takes its header from the full message and its size from the full message's
        // length.
        CMessage header(TransferFixture::message(subject));
        dialog.AddListViewItem(header, n, TransferFixture::message(subject).size(), QStringLiteral("uid-") + subject);
    }

    // The listing of uids for the given subjects as a UIDL reply.
    static QByteArray uidl(const QStringList& subjects)
    {
        // IDs are numbered from 1 in the order given: {"two", "three"} gives "1 uid-two" and "2
        // uid-three".
        QByteArray reply = "+OK";
        for (int i = 0; i < subjects.size(); ++i)
            reply += "\r\n" + QByteArray::number(i + 1) + " uid-" + subjects.at(i).toUtf8();
        return reply + "\r\n.";
    }

    // Presses Cancel in the dialog's progress window as soon as the server stalls.
    void cancelWhenStalling(ChooseDownloadDialog& dialog, FakeMailServer& server)
    {
        // A zero interval fires each time the event loop runs, so the check runs while the
        // dialog's transfer waits on the server. The dialog is the context object, so the
        // connection ends when the dialog goes away.
        m_poll.setInterval(0);
        QObject::connect(&m_poll, &QTimer::timeout, &dialog, [&dialog, &server] {
            if (!server.isStalling())
                return;
            // Every progress window of the dialog gets Cancel.
            for (ProgressWindow* progress : dialog.findChildren<ProgressWindow*>())
                progress->pshCancel();
        });
        m_poll.start();
    }

    // It captures the test's server by reference, so a test must stop it before that server is
    // destroyed.
    QTimer m_poll;
};

TEST_F(ChooseDownloadDialogTest, ListsHeadersWithTheirOwnNumbersAndSkipsEmptyHeaders)
{
    FakeMailServer server;
    logOnScript(server);
    // The header session runs STAT, LIST, UIDL, then TOP n 1 for each message and QUIT.
    server.expect("STAT")
        .send("+OK 3 300")
        .expect("LIST")
        .send("+OK\r\n1 100\r\n2 90\r\n3 110\r\n.")
        .expect("UIDL")
        .send(uidl({"one", "two", "three"}))
        .expect("TOP 1 1")
        .send("+OK\r\n" + message("one") + ".")
        .expect("TOP 2 1")
        .send("+OK\r\n.")
        .expect("TOP 3 1")
        .send("+OK\r\n" + message("three") + ".")
        .expect("QUIT")
        .send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    ScriptedPrompter prompter;
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    dialog.PostShowDialog();
    server.finish();

    // TOP 2 returns an empty header, so message 2 gets no row and two rows remain.
    ASSERT_EQ(dialog.ItemCount(), 2);
    // The second row keeps the server's number 3, not its position in the list.
    EXPECT_EQ(dialog.ItemText(1, QStringLiteral("MailNum")), QStringLiteral("3"));
    EXPECT_EQ(dialog.ItemText(1, QStringLiteral("MailSubject")), QStringLiteral("three"));
    EXPECT_EQ(dialog.ItemText(1, QStringLiteral("MailSize")), QStringLiteral("110"));
    EXPECT_EQ(dialog.ItemText(0, QStringLiteral("MailSender")), QStringLiteral("Ann <ann@x.org>"));
    EXPECT_EQ(dialog.ItemText(0, QStringLiteral("MailTime")), CMessage(message("one")).MailTime());
    // Rows start unticked.
    EXPECT_EQ(dialog.ItemImage(0), ChooseDownloadDialog::Unticked);
    EXPECT_TRUE(m_window.anyReportContaining(QStringLiteral("+OK bye"))) << "the main window shows the status";
}

TEST_F(ChooseDownloadDialogTest, EmptyMailboxSaysSo)
{
    FakeMailServer server;
    logOnScript(server);
    // STAT reports 0 and LIST is empty; the session still ends with QUIT before the box.
    server.expect("STAT").send("+OK 0 0").expect("LIST").send("+OK\r\n.").expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    ScriptedPrompter prompter;
    prompter.expectText(QStringLiteral("Download Complete"), QStringLiteral("There was no mail to collect"));
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    dialog.PostShowDialog();
    server.finish();
    EXPECT_EQ(dialog.ItemCount(), 0);
}

// The mailbox changed after the listing (message "one" is gone): the ticked "three",
// listed as number 3, is number 2 now and is retrieved and deleted as such.
TEST_F(ChooseDownloadDialogTest, TickedItemsAreMappedToTheirCurrentNumbersById)
{
    FakeMailServer server;
    logOnScript(server);
    // The processing session uses STAT and UIDL only: no LIST or TOP.
    server.expect("STAT").send("+OK 2 200").expect("UIDL").send(uidl({"two", "three"}));
    // The row listed as 3 is fetched as RETR 2, because uid-three is now second in the listing.
    retrScript(server, 2, "three");
    server.expect("DELE 2").send("+OK").expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort(), true);
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    list(dialog, 1, "one");
    list(dialog, 2, "two");
    list(dialog, 3, "three");
    // ToggleItem takes a row index from 0: row 2 is "three", and row 0 is ticked and then unticked
    // again.
    dialog.ToggleItem(2);
    dialog.ToggleItem(0);
    dialog.ToggleItem(0);
    EXPECT_EQ(dialog.ItemImage(0), ChooseDownloadDialog::Unticked) << "a second click unticks";
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Process Selections"), QStringLiteral("Download selected headers ?"),
                           Prompter::Answer::Yes);
    dialog.OKButton();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), QStringList{"three"});
    // Result 1 means the dialog ended after processing.
    EXPECT_EQ(dialog.result(), 1);
}

TEST_F(ChooseDownloadDialogTest, ItemWhoseMessageIsGoneIsSkippedWithALine)
{
    FakeMailServer server;
    logOnScript(server);
    // The server now holds only uid-two, as message 1.
    server.expect("STAT").send("+OK 1 100").expect("UIDL").send(uidl({"two"}));
    // Row "two" is deleted as DELE 1, although the delete setting is off, because DELETE mode
    // deletes by itself.
    server.expect("DELE 1").send("+OK").expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    list(dialog, 1, "one");
    list(dialog, 2, "two");
    dialog.SelectAllButton();
    dialog.SetSelectionOptions(QStringLiteral("DELETE"));
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Process Selections"), QStringLiteral("Delete selected headers ?"),
                           Prompter::Answer::Yes);
    // Row "one", whose ID the server no longer lists, gives a failure line instead of a command.
    prompter.expectText(QStringLiteral("Email Process Failure"),
                        QStringLiteral("Email Deletion Failure - Could not delete the message from the server\r\n"
                                       "The server no longer lists the message.\r\n"));
    dialog.OKButton();
    server.finish();
}

// Cancel during the third of five: without the delete box nothing is deleted; with it
// exactly the first two are (on a new connection, as the cancel cut the first). The second
// round finds the first two stored by the first round and does not fetch them again.
TEST_F(ChooseDownloadDialogTest, CancelDuringTheThirdOfFive)
{
    const QStringList subjects{"one", "two", "three", "four", "five"};
    // The same cancel runs without and then with the delete box ticked; the inbox keeps what the
    // first round stored.
    for (const bool deleteTicked : {false, true}) {
        FakeMailServer server;
        logOnScript(server);
        server.expect("STAT").send("+OK 5 500").expect("UIDL").send(uidl(subjects));
        // Only the first round fetches one and two; the second round finds them stored and goes
        // straight to RETR 3.
        if (!deleteTicked) {
            retrScript(server, 1, "one");
            retrScript(server, 2, "two");
        }
        // The stall makes the poll press Cancel, which cuts the connection.
        server.expect("RETR 3").stall();
        if (deleteTicked) {
            // With deletion the dialog opens a second connection and deletes the two stored
            // messages, the last one first.
            server.acceptNext();
            logOnScript(server);
            server.expect("STAT").send("+OK 5 500").expect("UIDL").send(uidl(subjects));
            server.expect("DELE 2").send("+OK").expect("DELE 1").send("+OK").expect("QUIT").send("+OK bye");
        }
        server.start();
        usePop(server.hostAndPort(), deleteTicked);
        ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
        for (int n = 1; n <= 5; ++n)
            list(dialog, n, subjects.at(n - 1));
        dialog.SelectAllButton();
        cancelWhenStalling(dialog, server);
        ScriptedPrompter prompter;
        prompter.expectMessage(QStringLiteral("Process Selections"), QStringLiteral("Download selected headers ?"),
                               Prompter::Answer::Yes);
        // The second round names the two messages it found stored by the first.
        prompter.expectText(
            QStringLiteral("Email Process Failure"),
            kDownloadFailedLine + QStringLiteral("The transfer was cancelled.\r\nUser aborted Download\r\n") +
                (deleteTicked ? QStringLiteral("Already in the mail store, not downloaded again: one\r\n"
                                               "Already in the mail store, not downloaded again: two\r\n")
                              : QString()));
        dialog.OKButton();
        // Stopping the poll before the server is destroyed keeps its handler from using the dead
        // server.
        m_poll.stop();
        server.finish();
        EXPECT_EQ(dialog.result(), 1);
    }
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"one", "two"}));
}

// One answer too many puts the server's answers out of step after the first message:
// nothing more is stored, and even with the delete box ticked nothing is deleted, on this
// connection or on a new one.
TEST_F(ChooseDownloadDialogTest, AnswersOutOfStepDeleteNothing)
{
    const QStringList subjects{"one", "two", "three"};
    FakeMailServer server;
    pipeliningLogOnScript(server);
    server.expect("STAT").send("+OK 3 300").expect("UIDL").send(uidl(subjects));
    // With PIPELINING the three RETRs come first; the single reply holds message one, an extra
    // empty answer, then two and three, so every answer after the first is shifted by one.
    server.expect("RETR 1").expect("RETR 2").expect("RETR 3").send("+OK\r\n" + message("one") +
                                                                   ".\r\n+OK\r\n.\r\n+OK\r\n" + message("two") +
                                                                   ".\r\n+OK\r\n" + message("three") + ".");
    server.start();
    usePop(server.hostAndPort(), true);
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    for (int n = 1; n <= 3; ++n)
        list(dialog, n, subjects.at(n - 1));
    dialog.SelectAllButton();
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Process Selections"), QStringLiteral("Download selected headers ?"),
                           Prompter::Answer::Yes);
    // Each failed retrieval names its cause on the line below it.
    prompter.expectText(QStringLiteral("Email Process Failure"),
                        kDownloadFailedLine +
                            QStringLiteral("The server's answers did not match the commands: nothing more was stored, "
                                           "nothing was deleted on the server, and the connection was closed.\r\n") +
                            kDownloadFailedLine + QStringLiteral("The connection to the server was lost.\r\n") +
                            QStringLiteral("Email Download Failure - The server's answers did not match the commands: "
                                           "nothing more was stored and nothing was deleted on the server\r\n"));
    dialog.OKButton();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), QStringList{"one"});
}

// Only stored messages are deleted, from the last to the first; a refused deletion is a line.
TEST_F(ChooseDownloadDialogTest, OnlyStoredMessagesAreDeletedFromLastToFirst)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("STAT").send("+OK 3 300").expect("UIDL").send(uidl({"one", "two", "three"}));
    retrScript(server, 1, "one");
    server.expect("RETR 2").send("-ERR gone");
    retrScript(server, 3, "three");
    // Only messages 1 and 3 were stored, so only they are deleted, 3 before 1; the refused DELE 3
    // becomes a line.
    server.expect("DELE 3").send("-ERR locked").expect("DELE 1").send("+OK").expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort(), true);
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    list(dialog, 1, "one");
    list(dialog, 2, "two");
    list(dialog, 3, "three");
    // Inverting a selection with nothing ticked ticks all three rows.
    dialog.InvertSelectionButton();
    ScriptedPrompter prompter;
    // std::nullopt leaves the text of the question unchecked.
    prompter.expectMessage(QStringLiteral("Process Selections"), std::nullopt, Prompter::Answer::Yes);
    prompter.expectText(QStringLiteral("Email Process Failure"),
                        kDownloadFailedLine + QStringLiteral("The server refused the command: -ERR gone\r\n") +
                            QStringLiteral("Email Deletion Failure - Could not delete the message from the server\r\n"
                                           "The server refused the command: -ERR locked\r\n"));
    dialog.OKButton();
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"one", "three"}));
}

// The deletions of both modes take effect only when the server confirms QUIT: a refused or
// cut QUIT is a line that says nothing was deleted.
TEST_F(ChooseDownloadDialogTest, FailedQuitAfterDeletionsSaysThatNothingWasDeleted)
{
    const QString line = QStringLiteral("Email Deletion Failure - The server did not confirm the end of the session: "
                                        "no message was deleted from the server\r\n");
    // Each row picks the mode (download then delete, or delete only) and how QUIT fails.
    const struct
    {
        const char* name; // also the message's subject
        bool download;
        bool cut;
        QString cause;
    } cases[] = {
        {"download-refused", true, false, QStringLiteral("The server refused the command: -ERR cannot update\r\n")},
        {"download-cut", true, true, QStringLiteral("The connection to the server was lost.\r\n")},
        {"delete-refused", false, false, QStringLiteral("The server refused the command: -ERR cannot update\r\n")},
        {"delete-cut", false, true, QStringLiteral("The connection to the server was lost.\r\n")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        FakeMailServer server;
        logOnScript(server);
        const QString subject = QLatin1String(row.name);
        server.expect("STAT").send("+OK 1 100").expect("UIDL").send(uidl({subject}));
        if (row.download)
            retrScript(server, 1, subject);
        // DELE 1 comes in both modes, before the failing QUIT.
        server.expect("DELE 1").send("+OK").expect("QUIT");
        if (row.cut)
            server.close();
        else
            server.send("-ERR cannot update");
        server.start();
        usePop(server.hostAndPort(), true);
        ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
        list(dialog, 1, subject);
        dialog.SelectAllButton();
        dialog.SetSelectionOptions(row.download ? QStringLiteral("DOWNLOAD") : QStringLiteral("DELETE"));
        ScriptedPrompter prompter;
        prompter.expectMessage(QStringLiteral("Process Selections"), std::nullopt, Prompter::Answer::Yes);
        prompter.expectText(QStringLiteral("Email Process Failure"), line + row.cause);
        dialog.OKButton();
        server.finish();
        // Both the question and the failure text must have been shown.
        EXPECT_TRUE(prompter.scriptUsedUp());
    }
}

// A ticked message is downloaded unless a record of it is still in the mail store: one the
// user deleted here is fetched again although it was downloaded before; one still stored
// is not stored twice, and the result names it.
TEST_F(ChooseDownloadDialogTest, TickedMessagesAreDownloadedUnlessStillStored)
{
    // One processing session of two ticked messages, "kept" and "dropped"; the callback scripts
    // which RETR commands the server expects, and a non-empty text is the expected Download
    // Complete box.
    const auto process = [this](const std::function<void(FakeMailServer&)>& retrievals, const QString& named) {
        FakeMailServer server;
        logOnScript(server);
        server.expect("STAT").send("+OK 2 200").expect("UIDL").send(uidl({"kept", "dropped"}));
        retrievals(server);
        server.expect("QUIT").send("+OK bye");
        server.start();
        usePop(server.hostAndPort());
        ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
        list(dialog, 1, QStringLiteral("kept"));
        list(dialog, 2, QStringLiteral("dropped"));
        dialog.SelectAllButton();
        ScriptedPrompter prompter;
        prompter.expectMessage(QStringLiteral("Process Selections"), std::nullopt, Prompter::Answer::Yes);
        if (!named.isEmpty())
            prompter.expectText(QStringLiteral("Download Complete"), named);
        dialog.OKButton();
        server.finish();
        EXPECT_TRUE(prompter.scriptUsedUp());
        EXPECT_EQ(dialog.result(), 1);
    };
    // The first pass fetches both and shows no box.
    process(
        [](FakeMailServer& server) {
            retrScript(server, 1, QStringLiteral("kept"));
            retrScript(server, 2, QStringLiteral("dropped"));
        },
        QString());
    {
        // Deletes every record whose trimmed subject is "dropped" and commits; the scope ends the
        // store before the next pass reads it again.
        EmailStore store;
        for (qint64 rec = 1; rec <= store.LastRec(); ++rec) {
            if (store.GoTo(rec) &&
                store.FieldGet(EmailField::Subject).toString().trimmed() == QLatin1String("dropped")) {
                EXPECT_TRUE(store.Delete());
            }
        }
        EXPECT_TRUE(store.Commit());
    }
    ASSERT_EQ(subjectsIn(MailboxCode::Inbox), QStringList{"kept"});

    // The second pass fetches only message 2: "kept" is still stored and is named, "dropped" is
    // fetched again.
    process([](FakeMailServer& server) { retrScript(server, 2, QStringLiteral("dropped")); },
            QStringLiteral("Already in the mail store, not downloaded again: kept\r\n"));
    EXPECT_EQ(subjectsIn(MailboxCode::Inbox), (QStringList{"kept", "dropped"}));
}

TEST_F(ChooseDownloadDialogTest, RefusedLogOnKeepsTheDialogOpen)
{
    FakeMailServer server;
    server.send("+OK fake POP3 ready")
        .expect("CAPA")
        .send("+OK\r\nUSER\r\n.")
        .expect("USER ann")
        .send("+OK")
        .expect("PASS secret")
        .send("-ERR [AUTH] Authentication failed");
    server.start();
    usePop(server.hostAndPort());
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    list(dialog, 1, "one");
    dialog.SelectAllButton();
    // Result -1 stands for a dialog that has not ended; it must stay so after the refused log-on.
    dialog.setResult(-1);
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Process Selections"), std::nullopt, Prompter::Answer::Yes);
    // The dialog's headline says TRY AGAIN, where CheckEmails says TRY AGAIN LATER.
    prompter.expectText(QStringLiteral("Email Process Failure"),
                        QStringLiteral("Failed to log on to a server - TRY AGAIN\r\n"
                                       "The server rejected the user name or password (log-on by USER/PASS)."));
    dialog.OKButton();
    server.finish();
    EXPECT_EQ(dialog.result(), -1) << "not ended";
}

// Without a security choice of the user a server that offers no STLS gets no password, and
// the failure says what to do, under the header download and the processing alike.
TEST_F(ChooseDownloadDialogTest, AutoWithoutStlsNamesTheCause)
{
    EXPECT_TRUE(RegSetup().Remove(QStringLiteral("Email_PopSecurity")));
    FakeMailServer server;
    // Two connections, for the header fetch and for the processing; each ends after CAPA, as no
    // STLS is offered.
    server.send("+OK fake POP3 ready").expect("CAPA").send("+OK\r\nUSER\r\nUIDL\r\n.");
    server.acceptNext();
    server.send("+OK fake POP3 ready").expect("CAPA").send("+OK\r\nUSER\r\nUIDL\r\n.");
    server.start();
    usePop(server.hostAndPort());
    const QString cause = QStringLiteral("\r\nThe server offers no encryption; choose None in the configuration to "
                                         "send the password unencrypted.");
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    ScriptedPrompter prompter;
    // The header fetch reports under Download Failure, the processing under Email Process Failure.
    prompter.expectText(QStringLiteral("Download Failure"),
                        QStringLiteral("Failed to log on to a server - TRY AGAIN") + cause);
    dialog.PostShowDialog();
    list(dialog, 1, "one");
    dialog.SelectAllButton();
    prompter.expectMessage(QStringLiteral("Process Selections"), std::nullopt, Prompter::Answer::Yes);
    prompter.expectText(QStringLiteral("Email Process Failure"),
                        QStringLiteral("Failed to log on to a server - TRY AGAIN") + cause);
    dialog.OKButton();
    server.finish();
}

TEST_F(ChooseDownloadDialogTest, MissingModeAndNothingTickedAreRefused)
{
    // No server is needed: both refusals come before any connection.
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    list(dialog, 1, "one");
    ScriptedPrompter prompter;
    // With nothing ticked the question is still asked, and the answer Yes leads to the error.
    prompter.expectMessage(QStringLiteral("Process Selections"), QStringLiteral("Download selected headers ?"),
                           Prompter::Answer::Yes);
    prompter.expectError(QStringLiteral("No records to process"));
    dialog.OKButton();
    // With no mode set, the missing mode is reported without the Process Selections question.
    prompter.expectMessage(QStringLiteral("Missing Information"), QStringLiteral("Please select a download mode"),
                           Prompter::Answer::Ok);
    dialog.SetSelectionOptions(QString());
    dialog.OKButton();
}

TEST_F(ChooseDownloadDialogTest, ModeButtonsGreyTheDeleteBox)
{
    // The stored delete setting ticks the box when the dialog opens.
    UserInfo.set(SlotDeleteDownloads, true);
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("DeleteDownloadedMail"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(dialog.SelectionOptions(), QStringLiteral("DOWNLOAD"));
    EXPECT_TRUE(box->isEnabled());
    // DELETE mode greys the box, and DOWNLOAD enables it again.
    dialog.findChild<QRadioButton*>(QStringLiteral("DeleteButton"))->click();
    EXPECT_EQ(dialog.SelectionOptions(), QStringLiteral("DELETE"));
    EXPECT_FALSE(box->isEnabled());
    dialog.findChild<QRadioButton*>(QStringLiteral("DownloadButton"))->click();
    EXPECT_TRUE(box->isEnabled());
}

TEST_F(ChooseDownloadDialogTest, MailIdListing)
{
    FakeMailServer server;
    logOnScript(server);
    // The ID listing uses STAT and UIDL only, then QUIT.
    server.expect("STAT").send("+OK 2 200").expect("UIDL").send(uidl({"one", "two"})).expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    QString shown;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The viewer is modal, so the poll finds it as the active modal widget, records its title
        // and text and closes it with OK.
        if (auto* viewer = qobject_cast<MailIDsDialog*>(QApplication::activeModalWidget())) {
            // The text viewer, with its size grip and without a text limit.
            EXPECT_NE(viewer->findChild<QWidget*>(QStringLiteral("SIZER")), nullptr);
            EXPECT_EQ(viewer->TextLimit(), 0);
            // The viewer opens at 250 by 300.
            EXPECT_EQ(viewer->size(), QSize(250, 300));
            shown = viewer->windowTitle() + QLatin1Char('|') + viewer->TextValue();
            viewer->BtnOK();
        }
    });
    poll.start();
    ScriptedPrompter prompter;
    dialog.TestMailIDButton();
    poll.stop();
    server.finish();
    // Numbers are right-aligned in four columns with six spaces before the ID; the viewer shows
    // "\n" where the text is built with "\r\n".
    EXPECT_EQ(shown, QStringLiteral("Mail IDs|Mail-No.  Mail-ID\r\n-----------------------------\r\n"
                                    "   1      uid-one\r\n   2      uid-two\r\n")
                         .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

} // namespace

namespace {

// The header inspection from the main window: the timer is stopped around the dialog, which
// fetches the headers once it is on screen; afterwards the list is refreshed.
TEST_F(ChooseDownloadDialogTest, CheckEmailHeadersRunsTheDialogBetweenTimerStopAndRestart)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("STAT").send("+OK 0 0").expect("LIST").send("+OK\r\n.").expect("QUIT").send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    ScriptedPrompter prompter;
    prompter.expectText(QStringLiteral("Download Complete"), QStringLiteral("There was no mail to collect"));
    QTimer poll;
    poll.setInterval(0);
    // The poll closes the dialog once the empty-mailbox box has been shown.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<ChooseDownloadDialog*>(QApplication::activeModalWidget());
        if (dialog && prompter.scriptUsedUp())
            dialog->CloseButton();
    });
    poll.start();
    MailTransfer(m_window).CheckEmailHeaders();
    poll.stop();
    server.finish();
    // The timer is killed before the dialog and set again after it.
    EXPECT_EQ(m_window.timerCalls, (QStringList{"kill", "set"}));
    // The main window's list is filled once after the dialog.
    EXPECT_EQ(m_window.listFills, 1);
}

} // namespace

namespace {

// Cancel while the headers come in: the list keeps the headers fetched so far.
TEST_F(ChooseDownloadDialogTest, CancelDuringHeaderDownloadKeepsWhatWasListed)
{
    FakeMailServer server;
    logOnScript(server);
    // No TOP 3 is scripted: the cancel after two headers goes straight to QUIT.
    server.expect("STAT")
        .send("+OK 3 300")
        .expect("LIST")
        .send("+OK\r\n1 100\r\n2 100\r\n3 100\r\n.")
        .expect("UIDL")
        .send(uidl({"one", "two", "three"}))
        .expect("TOP 1 1")
        .send("+OK\r\n" + message("one") + ".")
        .expect("TOP 2 1")
        .send("+OK\r\n" + message("two") + ".")
        .expect("QUIT")
        .send("+OK bye");
    server.start();
    usePop(server.hostAndPort());
    ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Cancel is pressed as soon as two rows are listed.
        if (dialog.ItemCount() == 2)
            for (ProgressWindow* progress : dialog.findChildren<ProgressWindow*>())
                progress->pshCancel();
    });
    poll.start();
    ScriptedPrompter prompter;
    prompter.expectText(QStringLiteral("Download In-Complete"),
                        QStringLiteral("User aborted process part way through"));
    dialog.PostShowDialog();
    poll.stop();
    server.finish();
    EXPECT_EQ(dialog.ItemCount(), 2);
}

} // namespace

namespace {

// The dialog comes back at the size the user left it at the last time.
TEST_F(ChooseDownloadDialogTest, TheDialogKeepsTheSizeTheUserLeftItAt)
{
    QList<QSize> shownAt;
    // Each run opens the dialog, records its size, enlarges it by 120 by 80 and closes it; the
    // second run must open at the enlarged size.
    for (int run = 0; run < 2; ++run) {
        FakeMailServer server;
        logOnScript(server);
        server.expect("STAT").send("+OK 0 0").expect("LIST").send("+OK\r\n.").expect("QUIT").send("+OK bye");
        server.start();
        usePop(server.hostAndPort());
        ScriptedPrompter prompter;
        prompter.expectText(QStringLiteral("Download Complete"), QStringLiteral("There was no mail to collect"));
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<ChooseDownloadDialog*>(QApplication::activeModalWidget());
            if (!dialog || !prompter.scriptUsedUp())
                return;
            shownAt.append(dialog->size());
            dialog->resize(dialog->size() + QSize(120, 80));
            dialog->CloseButton();
        });
        poll.start();
        // Show runs the dialog modally, and the poll acts inside it.
        ChooseDownloadDialog dialog(&m_window, PopAccountFromSettings(), MailService());
        dialog.Show();
        poll.stop();
        server.finish();
    }
    ASSERT_EQ(shownAt.size(), 2);
    EXPECT_EQ(shownAt.at(1), shownAt.at(0) + QSize(120, 80));
}

} // namespace
