/*
 * Drives MailTransfer's send paths against a scripted FakeMailServer and checks where messages end
 * up (Sent Items or Outbox), the Sent flag of each record, and the boxes the ScriptedPrompter
 * records. Each test queues messages, scripts the SMTP conversation line by line, points the
 * settings at the server with useSmtp, and runs the flow. It then calls server.finish before
 * looking at the store, so the whole script has been played first. The cases cover a batch with
 * one refusal on a single session, a lone refusal, a server without STARTTLS, a late answer to the
 * message end, a store that refuses to record, an empty Outbox, offline send-and-receive, a held
 * send lock and an unreadable message body.
 */
#include "ScriptedPrompter.h"
#include "TransferFixture.h"

#include "platform/mail/CINetDial.h"
#include "platform/mail/MailError.h"
#include "settings/RegSetup.h"
#include "settings/UserInfo.h"
#include "store/DialUpConnection.h"
#include "store/EmailStore.h"
#include "store/MemoryMailbox.h"
#include "transfer/AccountKey.h"
#include "transfer/DownloadLock.h"
#include "transfer/MailTransfer.h"

#include <QFile>

namespace {

// Adds SMTP script helpers and a check of the stored Sent flag to the shared transfer fixture.
class SendEmailsTest : public TransferFixture
{
protected:
    // One SMTP conversation for a message to rcpt; refused: the server refuses the recipient.
    static void smtpScript(FakeMailServer& server, const QByteArray& rcpt, bool refused)
    {
        // MAIL FROM follows the EHLO reply directly, with no AUTH step, because the reply offers
        // none; any other client line here would not match the script.
        server.send("220 fake ESMTP")
            .expectPrefix("EHLO ")
            .send("250-fake\r\n250 8BITMIME")
            .expect("MAIL FROM:<ann@x.org>")
            .send("250 OK")
            .expect("RCPT TO:<" + rcpt + ">");
        // A refused recipient ends the conversation with QUIT and no DATA, so a client that went
        // on to DATA would break the script.
        if (refused)
            server.send("550 no such user").expect("QUIT").send("221 bye");
        else
            server.send("250 OK")
                .expect("DATA")
                .send("354 go ahead")
                .expectData()
                .send("250 queued")
                .expect("QUIT")
                .send("221 bye");
    }

    // One message to rcpt on a session that stands; refused: the server refuses the recipient.
    static void envelopeScript(FakeMailServer& server, const QByteArray& rcpt, bool refused)
    {
        // There is no greeting, EHLO or QUIT here: the caller scripts those once around several
        // envelopes, which is how a test sees that one session carries every message.
        server.expect("MAIL FROM:<ann@x.org>").send("250 OK").expect("RCPT TO:<" + rcpt + ">");
        if (refused)
            server.send("550 no such user");
        else
            server.send("250 OK").expect("DATA").send("354 go ahead").expectData().send("250 queued");
    }

    // Reads through a separate EmailStore placed at recNo. A failed GoTo is only a non-fatal
    // failure, so the flag is still read and returned.
    bool sentFlag(qint64 recNo) const
    {
        EmailStore store;
        EXPECT_TRUE(store.GoTo(recNo));
        return store.FieldGet(EmailField::Sent).toBool();
    }
};

// Three queued messages go through one session, the second refused: 1 and 3 reach Sent
// Items, 2 stays in the Outbox marked as tried.
TEST_F(SendEmailsTest, SecondOfThreeFailsTheOthersAreSent)
{
    const qint64 first = queue(QStringLiteral("one"));
    const qint64 second = queue(QStringLiteral("two"), QStringLiteral("nobody@y.org"));
    const qint64 third = queue(QStringLiteral("three"));
    FakeMailServer server;
    server.send("220 fake ESMTP").expectPrefix("EHLO ").send("250-fake\r\n250 8BITMIME");
    envelopeScript(server, "bob@y.org", false);
    // Each message after the first is preceded by RSET, whether the message before it was
    // delivered or refused.
    server.expectAlone("RSET").send("250 flushed");
    envelopeScript(server, "nobody@y.org", true);
    server.expectAlone("RSET").send("250 flushed");
    envelopeScript(server, "bob@y.org", false);
    server.expect("QUIT").send("221 bye");
    server.start();
    useSmtp(server.port());

    ScriptedPrompter prompter;
    // The confirmation states the count of unsent messages, 3 here; answering Yes lets the batch
    // go ahead.
    prompter.expectMessage(QStringLiteral("Send all 3 unsent messages now..."), QStringLiteral("Confirm Transmission"),
                           Prompter::Answer::Yes);
    // One error box sums up the whole batch: the "One or more" wording plus the text of the
    // server's 550 reply.
    prompter.expectMessage(QStringLiteral("Error..."),
                           QStringLiteral("One or more Email was NOT sent successfully\r\n"
                                          "The server refused the command: 550 no such user"),
                           Prompter::Answer::Ok);
    MailTransfer(m_window).SendAllMail();
    server.finish();

    EXPECT_EQ(subjectsIn(MailboxCode::SentItems), (QStringList{"one", "three"}));
    EXPECT_EQ(subjectsIn(MailboxCode::Outbox), QStringList{"two"});
    // All three records carry the Sent flag, the refused one included, so the flag marks a tried
    // send rather than a delivered one.
    for (const qint64 rec : {first, second, third})
        EXPECT_TRUE(sentFlag(rec)) << rec;
    EXPECT_TRUE(prompter.asked().at(1).hasOwner) << "the error box belongs to the main window";
    // There is one list refresh for the whole batch of three, not one per message.
    EXPECT_EQ(m_window.listFills, 1);
    // Only two message bodies reached the server, because the refused recipient got no DATA.
    EXPECT_EQ(server.dataReceived().size(), 2);
}

TEST_F(SendEmailsTest, SingleRecordThatFailsSaysThe)
{
    const qint64 rec = queue(QStringLiteral("one"), QStringLiteral("nobody@y.org"));
    // other gives the shared MailIndex cursor a place to stand; after the send the cursor must be
    // back on other, not left on rec.
    const qint64 other = queue(QStringLiteral("other"));
    FakeMailServer server;
    smtpScript(server, "nobody@y.org", true);
    server.start();
    useSmtp(server.port());
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Error..."),
                           QStringLiteral("The Email was NOT sent successfully\r\n"
                                          "The server refused the command: 550 no such user"),
                           Prompter::Answer::Ok);
    EXPECT_TRUE(MailIndex->GoTo(other));
    // For a single message the wording is "The Email", where a batch says "One or more Email".
    EXPECT_FALSE(MailTransfer(m_window).SendEmails(rec));
    server.finish();
    EXPECT_EQ(MailIndex->RecNo(), other);
    // rec was tried and flagged Sent even though it was refused; other was never sent, so its flag
    // stays false.
    EXPECT_TRUE(sentFlag(rec));
    EXPECT_FALSE(sentFlag(other));
}

// Without a security choice of the user, a server that offers no STARTTLS gets no password
// and no message; the failure box and the status line say what the user can do about it.
TEST_F(SendEmailsTest, AutoWithoutStartTlsNamesTheCause)
{
    const qint64 rec = queue(QStringLiteral("one"));
    // Removing the stored security setting makes the send run with no security choice made by the
    // user.
    EXPECT_TRUE(RegSetup().Remove(QStringLiteral("Email_SmtpSecurity")));
    FakeMailServer server;
    // The script ends after the EHLO reply, so any further client line, such as AUTH or MAIL FROM,
    // would fail to match.
    server.send("220 fake ESMTP").expectPrefix("EHLO ").send("250-fake\r\n250 AUTH PLAIN");
    server.start();
    useSmtp(server.port());
    const QString cause = QStringLiteral(
        "The server offers no encryption; choose None in the configuration to send the password unencrypted.");
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Error..."),
                           QStringLiteral("The Email was NOT sent successfully\r\n") + cause, Prompter::Answer::Ok);
    EXPECT_FALSE(MailTransfer(m_window).SendEmails(rec));
    server.finish();
    EXPECT_EQ(subjectsIn(MailboxCode::Outbox), QStringList{"one"});
    // The same cause text also reaches the main window's status reports, under the SmtpNotice
    // code.
    EXPECT_TRUE(m_window.reports.contains(qMakePair(MailStatus::SmtpNotice, cause)));
}

// A server that takes its time over the end of the message: the send waits, the windows
// stay alive, and the message goes once and moves to Sent Items.
TEST_F(SendEmailsTest, LateAnswerToTheEndOfTheMessageSendsItOnce)
{
    const qint64 rec = queue(QStringLiteral("one"));
    FakeMailServer server;
    server.send("220 fake ESMTP")
        .expectPrefix("EHLO ")
        .send("250-fake\r\n250 8BITMIME")
        .expect("MAIL FROM:<ann@x.org>")
        .send("250 OK")
        .expect("RCPT TO:<bob@y.org>")
        .send("250 OK")
        .expect("DATA")
        .send("354 go ahead")
        .expectData()
        .hold()
        .send("250 queued")
        .expect("QUIT")
        .send("221 bye");
    server.start();
    useSmtp(server.port());
    int yieldsWhileHeld = 0;
    // The server holds back its 250 until the client has reported ten SmtpYield statuses while
    // held. The answer therefore comes only if the client keeps reporting yields while it waits.
    m_window.onReport = [&](int code) {
        if (code == MailStatus::SmtpYield && server.isHolding() && ++yieldsWhileHeld == 10)
            server.release();
    };
    ScriptedPrompter prompter;
    EXPECT_TRUE(MailTransfer(m_window).SendEmails(rec));
    server.finish();
    // Exactly ten shows that the release came on the tenth yield and that no yield was counted
    // after it.
    EXPECT_EQ(yieldsWhileHeld, 10);
    // One message body shows that the late answer did not cause a resend.
    EXPECT_EQ(server.dataReceived().size(), 1);
    EXPECT_EQ(subjectsIn(MailboxCode::SentItems), QStringList{"one"});
}

// The send works on the mailbox it is given: a message delivered but whose result the store
// refuses to record is not taken for sent, and stays queued in the Outbox.
TEST_F(SendEmailsTest, AResultTheStoreRefusesIsNotTakenForSent)
{
    // MailTransfer is given this MemoryMailbox instead of the fixture's table, so the message
    // lives only in memory and the Outbox table stays empty.
    MemoryMailbox mailbox;
    CEmail email(message(QStringLiteral("one")), MailStorage);
    MessageRef queued = mailbox.Queue(email);
    ASSERT_FALSE(queued.IsNull());
    FakeMailServer server;
    smtpScript(server, "bob@y.org", false);
    server.start();
    useSmtp(server.port());
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Error..."), QStringLiteral("The Email was NOT sent successfully"),
                           Prompter::Answer::Ok);
    // This is set after Queue so that the queuing itself succeeds and only the later change
    // recording the send is refused.
    mailbox.RefuseChanges(QStringLiteral("The disk is full."));
    EXPECT_FALSE(MailTransfer(m_window, mailbox).SendEmails(queued.RecNo()));
    server.finish();
    // The server did receive the body once, yet the message is still in the Outbox of the mailbox.
    EXPECT_EQ(server.dataReceived().size(), 1);
    EXPECT_EQ(mailbox.Facts(queued)->box, MailboxCode::Outbox);
    EXPECT_TRUE(subjectsIn(MailboxCode::Outbox).isEmpty()) << "the table was not touched";
}

TEST_F(SendEmailsTest, SuccessRefreshesOnlyAnOutboxList)
{
    // The test runs once with the main window showing the Inbox and once showing the Outbox; only
    // the Outbox run must refill the list.
    for (const QString& mailbox : {MailboxCode::Inbox, MailboxCode::Outbox}) {
        const qint64 rec = queue(QStringLiteral("one"));
        FakeMailServer server;
        smtpScript(server, "bob@y.org", false);
        server.start();
        useSmtp(server.port());
        ScriptedPrompter prompter;
        m_window.mailbox = mailbox;
        m_window.listFills = 0;
        // This call passes no record number; afterwards the cursor must still stand on the message
        // just queued.
        EXPECT_TRUE(MailTransfer(m_window).SendEmails());
        server.finish();
        EXPECT_EQ(MailIndex->RecNo(), rec);
        EXPECT_EQ(m_window.listFills, mailbox == MailboxCode::Outbox ? 1 : 0) << mailbox.toStdString();
    }
}

TEST_F(SendEmailsTest, EmptyOutboxAsksNothingAndSendsNothing)
{
    ScriptedPrompter prompter;
    MailTransfer(m_window).SendAllMail();
    EXPECT_TRUE(prompter.asked().isEmpty());
    EXPECT_EQ(m_window.listFills, 0);
    // With an empty list of records there is nothing to fail on, so SendEmails returns true.
    EXPECT_TRUE(MailTransfer(m_window).SendEmails({}, 0));
}

// Reports no connection, so SendReceive runs offline and transfers nothing.
class OfflineDial : public CINetDial
{
public:
    bool VerifyConnection() override { return false; }
};

// Reports a connection and counts HangUp calls; HangUp returns true because the count is above
// zero after the increment.
class CountingDial : public CINetDial
{
public:
    int hangUps = 0;
    bool VerifyConnection() override { return true; }
    bool HangUp() override { return ++hangUps > 0; }
};

// Send-and-receive: offline it transfers nothing; answered No it still refreshes the list
// and re-arms the timer; the question follows the header inspection setting.
TEST_F(SendEmailsTest, SendReceiveQuestionsAndOfflineRun)
{
    queue(QStringLiteral("one"));
    OfflineDial offline;
    // DialUpConnection is global, so it is set back to nullptr at the end; otherwise later code
    // could reach these locals after they go out of scope.
    DialUpConnection = &offline;
    {
        ScriptedPrompter prompter;
        MailTransfer(m_window).SendReceive();
        EXPECT_TRUE(prompter.asked().isEmpty());
    }
    // Even offline, the timer is killed and set again, and the list is refilled once.
    EXPECT_EQ(m_window.timerCalls, (QStringList{"kill", "set"}));
    EXPECT_EQ(m_window.listFills, 1);

    CountingDial online;
    DialUpConnection = &online;
    for (const bool inspect : {false, true}) {
        // The header inspection setting decides which download question follows the send question.
        UserInfo.set(SlotInspectHeaders, inspect);
        ScriptedPrompter prompter;
        prompter.expectMessage(QStringLiteral("Send all 1 unsent messages now..."),
                               QStringLiteral("Confirm Transmission"), Prompter::Answer::No);
        if (inspect)
            prompter.expectMessage(QStringLiteral("Download all available headers"),
                                   QStringLiteral("Confirm Header Only Download"), Prompter::Answer::No);
        else
            prompter.expectMessage(QStringLiteral("Download all available mail in full"),
                                   QStringLiteral("Confirm Mail Download"), Prompter::Answer::No);
        m_window.timerCalls.clear();
        m_window.listFills = 0;
        MailTransfer(m_window).SendReceive();
        EXPECT_EQ(m_window.timerCalls, (QStringList{"kill", "set"}));
        EXPECT_EQ(m_window.listFills, 1);
        EXPECT_EQ(prompter.asked().size(), 2);
        // The second question, the download one, is asked with no owner window.
        EXPECT_FALSE(prompter.asked().at(1).hasOwner);
    }
    // Two online runs give two hang-ups: each SendReceive hangs up once, even with both questions
    // answered No.
    EXPECT_EQ(online.hangUps, 2);
    DialUpConnection = nullptr;
    // Answering No to the send question leaves the message queued.
    EXPECT_EQ(subjectsIn(MailboxCode::Outbox), QStringList{"one"});
}

// Another program sending the Outbox of the account holds the send lock: nothing is sent
// (nothing listens at the server's port), the messages stay queued and the user is told.
TEST_F(SendEmailsTest, AnotherProgramSendingTheOutboxSendsNothingHere)
{
    const qint64 rec = queue(QStringLiteral("one"));
    // No FakeMailServer is started for this test; the port only needs to be one where nothing
    // answers.
    useSmtp(1);
    // The test holds the account's SEND lock itself, under the same data directory and account key
    // the send uses, so the send finds the lock taken.
    DownloadLock other(dataDir(), AccountKey::FromSettings(), QStringLiteral("SEND"));
    ASSERT_EQ(other.TryLock(), DownloadLock::State::Held);
    const QString busy = QStringLiteral("Another program is sending mail for this account; nothing was sent.");
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Error..."), busy, Prompter::Answer::Ok);
    EXPECT_FALSE(MailTransfer(m_window).SendEmails(rec));
    // The busy box was the only question asked, so no confirmation or other box came before or
    // after it.
    EXPECT_TRUE(prompter.scriptUsedUp());
    EXPECT_TRUE(m_window.anyReportContaining(busy));
    EXPECT_EQ(subjectsIn(MailboxCode::Outbox), QStringList{"one"});
    // The send was never tried, so the Sent flag stays false, unlike with a refused send.
    EXPECT_FALSE(sentFlag(rec));
}

} // namespace

// A queued message whose body cannot be read from the memo file is not sent without it: its
// send fails, it stays in the Outbox, and the other messages go out.
TEST_F(SendEmailsTest, AMessageThatCannotBeReadIsNotSent)
{
    const qint64 damaged = queue(QStringLiteral("damaged"));
    const qint64 whole = queue(QStringLiteral("whole"));
    {
        // Spoil the block header in front of the damaged message's body.
        QFile memo(dataDir() + QStringLiteral("/EMAIL.FPT"));
        ASSERT_TRUE(memo.open(QIODevice::ReadWrite));
        const QByteArray bytes = memo.readAll();
        // The damaged message's body is found by its text. The eight bytes just before it are
        // overwritten with 0xff, and ASSERT_GT keeps body - 8 inside the file.
        const qsizetype body = bytes.indexOf("Body of damaged");
        ASSERT_GT(body, 8);
        ASSERT_TRUE(memo.seek(body - 8));
        ASSERT_EQ(memo.write(QByteArray(8, '\xff')), 8);
    }
    QStringList tableErrors;
    // Table errors are collected into tableErrors during the send, and the previous handler is put
    // back afterwards.
    const DbServer::ErrorHandler previous =
        DbServer::SetErrorHandler([&](const DbError& error) { tableErrors << error.text(); });
    FakeMailServer server;
    // Only one conversation is scripted, for whole; the damaged message must fail without a
    // conversation of its own.
    smtpScript(server, "bob@y.org", false);
    server.start();
    useSmtp(server.port());
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Error..."),
                           QStringLiteral("One or more Email was NOT sent successfully\r\n"
                                          "The message could not be read from the mail index."),
                           Prompter::Answer::Ok);
    EXPECT_FALSE(MailTransfer(m_window).SendEmails({damaged, whole}, 0));
    server.finish();
    DbServer::SetErrorHandler(previous);

    EXPECT_EQ(subjectsIn(MailboxCode::Outbox), QStringList{"damaged"});
    EXPECT_EQ(subjectsIn(MailboxCode::SentItems), QStringList{"whole"});
    EXPECT_FALSE(sentFlag(damaged)) << "no send was tried";
    ASSERT_EQ(server.dataReceived().size(), 1);
    // The single body that arrived is the one for whole.
    EXPECT_TRUE(server.dataReceived().first().contains("Subject: whole"));
    EXPECT_FALSE(tableErrors.isEmpty()) << "the read error was reported";
}
