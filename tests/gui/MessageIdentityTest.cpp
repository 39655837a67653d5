// Every command acts on the message the user chose: windows that outlive a pack, a send
// that other windows cannot disturb, a check timer that never runs inside a command, a
// compose window that never loses or misdirects what it could not store.
#include "FakeMailServer.h"
#include "MainWindowFixture.h"

#include "mainwindow/CheckTimer.h"
#include "mainwindow/EmailWindowMain.h"
#include "mainwindow/MessageListModel.h"
#include "messagewindows/EmailComposeDialog.h"
#include "messagewindows/EmailDisplayDialog.h"
#include "platform/mail/CEmail.h"
#include "settings/RegSetup.h"
#include "settings/UserInfo.h"
#include "store/EmailStore.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include <functional>

namespace {

using Answer = Prompter::Answer;

const QString Inbox = MailboxCode::Inbox;
const QString Outbox = MailboxCode::Outbox;
const QString Deleted = MailboxCode::Deleted;
const QString SentItems = MailboxCode::SentItems;

const QString GoneCaption = QStringLiteral("Message Not Found");
const QString GoneText = QStringLiteral("This message is no longer in the mail store; nothing was changed.");
const QString BusyCaption = QStringLiteral("Mail Transfer Running");
const QString BusyText = QStringLiteral("Please wait until the mail transfer has finished.");

// The tool bar button of a window that sends command id.
QAction* toolAction(QWidget* window, int id)
{
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (action->data().toInt() == id)
                return action;
    return nullptr;
}

QList<EmailComposeDialog*> composeWindows()
{
    QList<EmailComposeDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* compose = qobject_cast<EmailComposeDialog*>(widget); compose && compose->isVisible())
            found.append(compose);
    return found;
}

class MessageIdentityTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        UserInfo.set(SlotEmailAddress, QStringLiteral("ann@x.org"));
        UserInfo.set(SlotSmtpServer, QStringLiteral("127.0.0.1"));
        UserInfo.set(SlotSmtpPort, 1);
        UserInfo.set(SlotSmtpAuth, false);
        // The fake server speaks plain text, which only an explicit choice of None allows.
        EXPECT_TRUE(RegSetup().SetInt(QStringLiteral("Email_SmtpSecurity"), 0));
    }

    void TearDown() override
    {
        for (EmailComposeDialog* compose : composeWindows())
            delete compose;
        MainWindowFixture::TearDown();
    }

    void useSmtp(const FakeMailServer& server) { UserInfo.set(SlotSmtpServer, server.hostAndPort()); }

    // One SMTP conversation that delivers a message from ann@x.org to rcpt.
    static void deliveryScript(FakeMailServer& server, const QByteArray& rcpt)
    {
        server.send("220 fake ESMTP")
            .expectPrefix("EHLO ")
            .send("250-fake\r\n250 8BITMIME")
            .expect("MAIL FROM:<ann@x.org>")
            .send("250 OK")
            .expect("RCPT TO:<" + rcpt + ">")
            .send("250 OK")
            .expect("DATA")
            .send("354 go ahead")
            .expectData()
            .send("250 queued")
            .expect("QUIT")
            .send("221 bye");
    }

    // A message from the user to to, as the compose window would queue it.
    static CEmail outgoing(const QString& subject, const QString& to)
    {
        CEmail email = MailStorage->CreateNewEmail();
        email.SetFromAddress(QStringLiteral("ann@x.org"));
        email.SetSubject(subject);
        email.SetDestList(to);
        email.SetBody(QStringLiteral("Text of ") + subject + QLatin1Char('\n'));
        return email;
    }

    qint64 queue(const QString& subject, const QString& to)
    {
        CEmail email = outgoing(subject, to);
        EmailStore store;
        EXPECT_TRUE(store.AddEmailForTransmission(email));
        return store.RecNo();
    }

    // The mailbox of the one record with this subject; empty when there is none.
    QString boxOf(const QString& subject)
    {
        EmailStore store;
        QString box;
        for (bool more = store.GoTop(); more; more = store.Skip())
            if (store.FieldGet(EmailField::Subject).toString().trimmed() == subject) {
                EXPECT_TRUE(box.isEmpty()) << "two records named " << subject.toStdString();
                box = store.FieldGet(EmailField::BoxId).toString();
            }
        return box;
    }

    QVariant fieldOfSubject(const QString& subject, const QString& field)
    {
        EmailStore store;
        for (bool more = store.GoTop(); more; more = store.Skip())
            if (store.FieldGet(EmailField::Subject).toString().trimmed() == subject)
                return store.FieldGet(field);
        return {};
    }

    // Opens the message of record recNo, listed in mailbox, in a display window.
    EmailDisplayDialog* openDisplay(const QString& mailbox, qint64 recNo)
    {
        selectFolder(mailbox);
        const int row = int(listedRecNos().indexOf(recNo));
        EXPECT_GE(row, 0);
        selectRows({row});
        window().MailRead();
        return qobject_cast<EmailDisplayDialog*>(OpenWindows->Elements().last());
    }

    CheckTimer& checkTimer() { return *window().findChild<CheckTimer*>(); }
};

// A compose window whose message the store refuses (an attached file went away) says why,
// stays open with what was typed, and neither sends nor moves any other message.
TEST_F(MessageIdentityTest, ComposeWhoseMessageCannotBeStoredStaysOpenAndSendsNothing)
{
    const qint64 letter =
        addMail({Inbox, QStringLiteral("carl@z.org"), QStringLiteral("ann@x.org"), QStringLiteral("Letter")});
    const QString header = fieldOf(letter, EmailField::Header).toString();
    for (const int command : {int(EmailComposeDialog::CmdSend), int(EmailComposeDialog::CmdSendLater)}) {
        SCOPED_TRACE(command);
        const QString file = tempPath(QStringLiteral("notes.txt"));
        writeTextFile(file, "notes");
        CEmail email = outgoing(QStringLiteral("Draft"), QStringLiteral("bob@y.org"));
        ASSERT_TRUE(email.AddAttachment(file));
        QPointer<EmailComposeDialog> compose = new EmailComposeDialog(&window(), email);
        compose->show();
        compose->BODY->setPlainText(QStringLiteral("typed by the user"));
        QFile::remove(file);

        prompter.expectError(std::nullopt, QStringLiteral("Error"));
        if (command == EmailComposeDialog::CmdSend)
            prompter.expectError(QStringLiteral("Failed TO transmit email - try again"));
        const qsizetype asked = prompter.asked().size();
        compose->MenuCommand(command);
        QCoreApplication::processEvents();

        ASSERT_TRUE(compose) << "the window stays open";
        EXPECT_TRUE(compose->isVisible());
        EXPECT_EQ(compose->BODY->toPlainText(), QStringLiteral("typed by the user"));
        ASSERT_GT(prompter.asked().size(), asked);
        EXPECT_TRUE(prompter.asked().at(asked).text.contains(QStringLiteral("notes.txt")))
            << "the store's reason is shown";
        EXPECT_TRUE(recordsIn(Outbox).isEmpty());
        EXPECT_EQ(fieldOf(letter, EmailField::BoxId).toString(), Inbox);
        EXPECT_FALSE(fieldOf(letter, EmailField::Sent).toBool());
        EXPECT_EQ(fieldOf(letter, EmailField::Header).toString(), header);
        delete compose;
    }
}

// Forwarding a deleted message whose files go with the emptied Deleted folder: Send Later
// cannot store the forward, and says so instead of closing as if it were queued.
TEST_F(MessageIdentityTest, ForwardWhoseAttachmentsWereEmptiedAwayIsNotReportedAsQueued)
{
    const QString file = tempPath(QStringLiteral("report.pdf"));
    writeTextFile(file, "%PDF-1.4 figures");
    CEmail received(MailStorage);
    received.SetFrom(QStringLiteral("carl@z.org"));
    received.SetSubject(QStringLiteral("Figures"));
    received.SetBody(QStringLiteral("See the report."));
    ASSERT_TRUE(received.AddAttachment(file));
    ASSERT_TRUE(MailIndex->AddReceivedEmail(received));
    ASSERT_TRUE(MailIndex->FieldPut(EmailField::BoxId, Deleted));
    ASSERT_TRUE(MailIndex->Commit());
    selectFolder(Deleted);
    selectRows({0});
    window().MailForward();
    ASSERT_EQ(composeWindows().size(), 1);
    QPointer<EmailComposeDialog> compose = composeWindows().first();
    compose->TOMLE->setPlainText(QStringLiteral("bob@y.org"));

    prompter.expectMessage(QStringLiteral("Email Delete"),
                           QStringLiteral("Are you sure you want to clean out all deleted messages"), Answer::Yes);
    window().MenuCommand(EmailWindowMain::CmdEmptyDeleted);
    prompter.expectError(std::nullopt, QStringLiteral("Error"));
    compose->MenuCommand(EmailComposeDialog::CmdSendLater);
    QCoreApplication::processEvents();

    ASSERT_TRUE(compose);
    EXPECT_TRUE(compose->isVisible());
    EXPECT_TRUE(recordsIn(Outbox).isEmpty());
}

// Emptying the Deleted folder renumbers the records under the open display windows; each
// window still acts on its own message, and a window whose message was packed away changes
// nothing.
TEST_F(MessageIdentityTest, DisplayWindowsFollowTheirMessagesThroughAPack)
{
    const qint64 old = addMail({Deleted, QStringLiteral("d@z.org"), QString(), QStringLiteral("Old")});
    const qint64 bee = addMail({Inbox, QStringLiteral("b@z.org"), QString(), QStringLiteral("Bee")});
    const qint64 cee = addMail({Inbox, QStringLiteral("c@z.org"), QString(), QStringLiteral("Cee")});
    const qint64 queued = queue(QStringLiteral("Queued"), QStringLiteral("bob@y.org"));
    QPointer<EmailDisplayDialog> oldWindow = openDisplay(Deleted, old);
    QPointer<EmailDisplayDialog> beeWindow = openDisplay(Inbox, bee);
    QPointer<EmailDisplayDialog> ceeWindow = openDisplay(Inbox, cee);
    QPointer<EmailDisplayDialog> queuedWindow = openDisplay(Outbox, queued);

    prompter.expectMessage(QStringLiteral("Email Delete"),
                           QStringLiteral("Are you sure you want to clean out all deleted messages"), Answer::Yes);
    window().MenuCommand(EmailWindowMain::CmdEmptyDeleted);
    ASSERT_EQ(MailIndex->LastRec(), 3) << "the pack renumbered the others";

    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move this message to the Deleted Box"),
                           Answer::Yes);
    beeWindow->MenuCommand(EmailDisplayDialog::CmdDelete);
    EXPECT_EQ(boxOf(QStringLiteral("Bee")), Deleted);
    EXPECT_EQ(boxOf(QStringLiteral("Cee")), Inbox);

    FakeMailServer server;
    deliveryScript(server, "bob@y.org");
    server.start();
    useSmtp(server);
    queuedWindow->MenuCommand(EmailDisplayDialog::CmdSend);
    server.finish();
    EXPECT_EQ(boxOf(QStringLiteral("Queued")), SentItems);
    EXPECT_TRUE(fieldOfSubject(QStringLiteral("Queued"), EmailField::Sent).toBool());
    EXPECT_EQ(boxOf(QStringLiteral("Cee")), Inbox);
    EXPECT_FALSE(fieldOfSubject(QStringLiteral("Cee"), EmailField::Sent).toBool());
    ASSERT_EQ(server.dataReceived().size(), 1);
    EXPECT_TRUE(server.dataReceived().first().contains("Subject: Queued"));
    // The window still shows Send, but a message in Sent Items is not sent again.
    prompter.expectMessage(QStringLiteral("Error..."),
                           QStringLiteral("The message is no longer in the Outbox; it was not sent."), Answer::Ok);
    queuedWindow->MenuCommand(EmailDisplayDialog::CmdSend);
    EXPECT_EQ(boxOf(QStringLiteral("Queued")), SentItems);

    prompter.expectMessage(GoneCaption, GoneText, Answer::Ok);
    oldWindow->MenuCommand(EmailDisplayDialog::CmdDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(!oldWindow || !oldWindow->isVisible()) << "the window of a message packed away closes";
    EXPECT_EQ(boxOf(QStringLiteral("Cee")), Inbox);
    EXPECT_EQ(boxOf(QStringLiteral("Bee")), Deleted);
    EXPECT_EQ(MailIndex->LastRec(), 3);
    ASSERT_TRUE(ceeWindow);
}

// While the Outbox is being sent, the display windows cannot delete: the send writes its
// result on the message it sent, and the letter shown elsewhere is left alone.
TEST_F(MessageIdentityTest, ASendHoldsTheOtherWindowsAndWritesOnTheMessageItSent)
{
    const qint64 letter = addMail({Inbox, QStringLiteral("c@z.org"), QString(), QStringLiteral("Letter")});
    queue(QStringLiteral("Queued"), QStringLiteral("bob@y.org"));
    QPointer<EmailDisplayDialog> display = openDisplay(Inbox, letter);
    FakeMailServer server;
    deliveryScript(server, "bob@y.org");
    server.start();
    useSmtp(server);

    bool deleteWasEnabled = true;
    prompter
        .expectMessage(QStringLiteral("Send all 1 unsent messages now..."), QStringLiteral("Confirm Transmission"),
                       Answer::Yes)
        .during([&] {
            QTimer::singleShot(0, display, [&] {
                deleteWasEnabled = toolAction(display, EmailDisplayDialog::CmdDelete)->isEnabled();
                display->MenuCommand(EmailDisplayDialog::CmdDelete);
            });
        });
    prompter.expectMessage(BusyCaption, BusyText, Answer::Ok);
    window().SendAllMail();
    server.finish();

    EXPECT_FALSE(deleteWasEnabled) << "Del is disabled while the send runs";
    EXPECT_EQ(boxOf(QStringLiteral("Queued")), SentItems);
    EXPECT_TRUE(fieldOfSubject(QStringLiteral("Queued"), EmailField::Sent).toBool());
    EXPECT_EQ(boxOf(QStringLiteral("Letter")), Inbox);
    EXPECT_FALSE(fieldOf(letter, EmailField::Sent).toBool());
    ASSERT_TRUE(display) << "a refused delete leaves the window open";
    EXPECT_TRUE(toolAction(display, EmailDisplayDialog::CmdDelete)->isEnabled()) << "enabled again afterwards";
}

// However a command is reached, the check timer stands still while it runs: a tick that
// comes while its question is open, or while its send waits for the server, starts nothing.
TEST_F(MessageIdentityTest, TheCheckTimerNeverRunsInsideACommand)
{
    UserInfo.set(SlotCheckDelay, 5);
    const qint64 letter = addMail({Inbox, QStringLiteral("c@z.org"), QString(), QStringLiteral("Letter")});
    addMail({Inbox, QStringLiteral("d@z.org"), QString(), QStringLiteral("Other")});
    bool timerRan = false;
    const auto tickInside = [&] {
        timerRan = timerRan || checkTimer().IsActive();
        Q_EMIT checkTimer().timeout();
    };

    struct Case
    {
        const char* name;
        std::function<void()> command;
    };
    const QString move = QStringLiteral("Move this message to the Deleted Box");
    const Case cases[] = {
        {"Del in a display window",
         [&] {
             EmailDisplayDialog* display = openDisplay(Inbox, letter);
             prompter.expectMessage(QStringLiteral("Email Delete"), move, Answer::No).during(tickInside);
             display->MenuCommand(EmailDisplayDialog::CmdDelete);
         }},
        {"Delete from the list's context menu",
         [&] {
             selectFolder(Inbox);
             selectRows({0});
             prompter.expectMessage(QStringLiteral("Email Delete"), move, Answer::No).during(tickInside);
             window().EMailDelete();
         }},
        {"Save As from the list's context menu",
         [&] {
             selectFolder(Inbox);
             selectRows({0});
             prompter.expectSaveFile(QString()).during(tickInside);
             window().FileSaveAs();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().SetMyTimer();
        timerRan = false;
        c.command();
        EXPECT_FALSE(timerRan) << "the timer was stopped";
        EXPECT_TRUE(prompter.scriptUsedUp()) << "the tick started no send-and-receive";
        EXPECT_TRUE(checkTimer().IsActive()) << "armed again afterwards";
        EXPECT_EQ(boxOf(QStringLiteral("Letter")), Inbox);
    }
}

TEST_F(MessageIdentityTest, ATickDuringAComposeSendStartsNoSecondSend)
{
    UserInfo.set(SlotCheckDelay, 5);
    FakeMailServer server;
    deliveryScript(server, "bob@y.org");
    server.start();
    useSmtp(server);
    auto* compose = new EmailComposeDialog(&window(), outgoing(QStringLiteral("Now"), QStringLiteral("bob@y.org")));
    compose->show();
    window().SetMyTimer();

    bool timerRan = true;
    QTimer::singleShot(0, &window(), [&] {
        timerRan = checkTimer().IsActive();
        Q_EMIT checkTimer().timeout();
    });
    compose->MenuCommand(EmailComposeDialog::CmdSend);
    server.finish();

    EXPECT_FALSE(timerRan) << "the timer stands still while the compose window sends";
    EXPECT_EQ(server.dataReceived().size(), 1) << "one SMTP session";
    EXPECT_EQ(boxOf(QStringLiteral("Now")), SentItems);
    EXPECT_TRUE(checkTimer().IsActive());
}

// A send that fails (nothing answers at the SMTP port) leaves the letter in the Outbox and
// the window open. Sending again from the window, once the port is right, delivers the
// letter once: the window replaced its queued record, so the next send-and-receive finds
// nothing more to send.
TEST_F(MessageIdentityTest, AComposeWindowDeliversItsLetterOnceAfterAFailedSend)
{
    QPointer<EmailComposeDialog> compose =
        new EmailComposeDialog(&window(), outgoing(QStringLiteral("Once"), QStringLiteral("bob@y.org")));
    compose->show();
    prompter.expectMessage(QStringLiteral("Error..."), std::nullopt, Answer::Ok);
    prompter.expectError(QStringLiteral("Failed TO transmit email - try again"));
    compose->MenuCommand(EmailComposeDialog::CmdSend);
    ASSERT_TRUE(compose);
    ASSERT_EQ(recordsIn(Outbox).size(), 1);
    EXPECT_TRUE(prompter.asked().first().text.contains(QStringLiteral("\r\n"))) << "the first box has its cause line";

    FakeMailServer server;
    deliveryScript(server, "bob@y.org");
    server.start();
    useSmtp(server);
    compose->MenuCommand(EmailComposeDialog::CmdSend);
    server.finish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(compose) << "the window closes after the send";
    EXPECT_EQ(server.dataReceived().size(), 1);
    EXPECT_TRUE(recordsIn(Outbox).isEmpty()) << "no copy left behind to be sent again";
    EXPECT_EQ(recordsIn(SentItems).size(), 1);

    window().SendAllMail();
    EXPECT_TRUE(prompter.scriptUsedUp()) << "send-and-receive has nothing to send";
}

// A letter whose queued copy went out with a send-and-receive while its window stayed
// open is not sent again from that window.
TEST_F(MessageIdentityTest, AComposeWindowDoesNotSendALetterTheOutboxHasDelivered)
{
    QPointer<EmailComposeDialog> compose =
        new EmailComposeDialog(&window(), outgoing(QStringLiteral("Twice?"), QStringLiteral("bob@y.org")));
    compose->show();
    prompter.expectMessage(QStringLiteral("Error..."), std::nullopt, Answer::Ok);
    prompter.expectError(QStringLiteral("Failed TO transmit email - try again"));
    compose->MenuCommand(EmailComposeDialog::CmdSend);

    FakeMailServer server;
    deliveryScript(server, "bob@y.org");
    server.start();
    useSmtp(server);
    prompter.expectMessage(QStringLiteral("Send all 1 unsent messages now..."), QStringLiteral("Confirm Transmission"),
                           Answer::Yes);
    window().SendAllMail();
    server.finish();
    ASSERT_EQ(server.dataReceived().size(), 1);

    for (const int command : {int(EmailComposeDialog::CmdSend), int(EmailComposeDialog::CmdSendLater)}) {
        SCOPED_TRACE(command);
        prompter.expectError(QStringLiteral("This message has already been sent; it is not sent again."),
                             QStringLiteral("Error"));
        if (command == EmailComposeDialog::CmdSend)
            prompter.expectError(QStringLiteral("Failed TO transmit email - try again"));
        compose->MenuCommand(command);
        ASSERT_TRUE(compose) << "the window stays open with what it holds";
        EXPECT_TRUE(recordsIn(Outbox).isEmpty());
        EXPECT_EQ(recordsIn(SentItems).size(), 1);
    }
    EXPECT_TRUE(prompter.scriptUsedUp());
}

// Reply, reply to all, forward and new-from in a display window answer the message that
// window shows, whatever row the main window has selected meanwhile.
TEST_F(MessageIdentityTest, DisplayWindowAnswersItsOwnMessage)
{
    const qint64 shown = addMail({Inbox, QStringLiteral("x@example.org"), QString(), QStringLiteral("Shown")});
    addMail({Inbox, QStringLiteral("y@example.org"), QString(), QStringLiteral("Selected")});
    struct Case
    {
        int command;
        QString subject;
    };
    for (const Case& c : {Case{EmailDisplayDialog::CmdReplySender, QStringLiteral("Re: Shown")},
                          Case{EmailDisplayDialog::CmdReplyAll, QStringLiteral("Re: Shown")},
                          Case{EmailDisplayDialog::CmdForward, QStringLiteral("Fwd: Shown")}}) {
        SCOPED_TRACE(c.command);
        EmailDisplayDialog* display = openDisplay(Inbox, shown);
        selectRows({1});
        display->MenuCommand(c.command);
        const QList<EmailComposeDialog*> opened = composeWindows();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first()->SUBJECTSLE->text(), c.subject);
        if (c.command == EmailDisplayDialog::CmdReplySender) {
            EXPECT_EQ(opened.first()->TOMLE->toPlainText(), QStringLiteral("x@example.org"));
        }
        delete opened.first();
    }
}

} // namespace
