/*
 * Tests the compose window: how the attachment strip and the body are laid out, attaching and
 * removing files, the checks made before Send and Send Later, what lands in the message store and
 * the Outbox, printing, and the question asked before a changed window closes. Each test builds
 * the window on m_main and scripts every message box and file chooser on m_prompter before the
 * action that raises it. It reads the results back from the store, from the calls m_main records
 * and from the dial-up counters. Windows are held in QPointer because closing deletes them later;
 * flushDeletes lets that deletion run, so a null pointer shows the window has gone. The tests
 * share one message store, so a case that leaves a record must remove it wherever a later case
 * counts records.
 */
#include "FakeMailServer.h"
#include "MessageWindowsFixture.h"
#include "TestEndpoints.h"

#include "attachments/AttachmentListView.h"
#include "messagewindows/EmailComposeDialog.h"
#include "messagewindows/TempFilename.h"
#include "settings/RegSetup.h"
#include "transfer/MySmtp.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

class EmailComposeDialogTest : public MessageWindowsFixture
{
protected:
    // A compose window on a new message from the user, with To and Subject filled in.
    EmailComposeDialog* openCompose(const QString& to = QStringLiteral("bob@example.org"))
    {
        // This From address is the one the fake server in the Send test expects in MAIL FROM.
        CEmail email = MailStorage->CreateNewEmail();
        email.SetFromAddress(QStringLiteral("me@orvex.example"));
        auto* window = new EmailComposeDialog(m_main.get(), email);
        window->show();
        // Typed text makes the window count as changed, so closing it asks first; discard answers
        // that question.
        window->TOMLE->setPlainText(to);
        window->SUBJECTSLE->setText(QStringLiteral("Minutes"));
        window->BODY->setPlainText(QStringLiteral("Here they are.\n"));
        return window;
    }

    // The records of the Outbox.
    static QList<qint64> outboxRecords()
    {
        EmailStore store;
        QList<qint64> records;
        // GoTop and Skip both return whether a record is current, so the loop ends after the last
        // record and never runs on an empty store.
        for (bool more = store.GoTop(); more; more = store.Skip())
            if (store.FieldGet(EmailField::BoxId).toString() == MailboxCode::Outbox)
                records.append(store.RecNo());
        return records;
    }

    // Closes a window holding typed text, answering the question with Yes.
    void discard(EmailComposeDialog* window)
    {
        // Scripted before EndWindow, since the question is asked during that call.
        m_prompter.expectMessage(QStringLiteral("Close Email"), QStringLiteral("Discard this message?"),
                                 Prompter::Answer::Yes);
        window->EndWindow();
    }
};

TEST(EMailDialogLayout, BodyTopFollowsTheAttachmentRows)
{
    struct Case
    {
        int count;
        QRect view;
        int listWidth;
        int expectedTop;
        int expectedListHeight;
    };
    // Each expected top is 86, the top of the strip, plus the list height plus 2; with no
    // attachments the body starts at 90 and no list height is checked. For example, 30 attachments
    // in a 200-pixel view are capped at a 64-pixel list, so 86 + 64 + 2 = 152. A single row
    // reaching past the list width less 20 gets 38 pixels instead of 21, while two rows get 41
    // with no scroll-bar allowance.
    const Case cases[] = {
        {0, QRect(), 400, 90, 0},
        {2, QRect(0, 0, 200, 20), 400, 86 + 21 + 2, 21}, // one row that fits
        {2, QRect(0, 0, 390, 20), 400, 86 + 38 + 2, 38}, // one row reaching past W - 20
        {5, QRect(0, 0, 390, 40), 400, 86 + 41 + 2, 41}, // two rows: no scroll-bar allowance
        {30, QRect(0, 0, 390, 200), 400, 152, 64},       // capped at 64
    };
    for (const Case& c : cases) {
        int listHeight = 0;
        EXPECT_EQ(EMailDialog::BodyTop(c.count, c.view, c.listWidth, &listHeight), c.expectedTop) << c.count;
        if (c.count) {
            EXPECT_EQ(listHeight, c.expectedListHeight) << c.count;
        }
    }
}

TEST_F(EmailComposeDialogTest, WithoutAttachmentsTheStripIsHiddenAndTheBodyStartsAt90)
{
    QPointer<EmailComposeDialog> window = openCompose();
    EXPECT_FALSE(window->ATTACHMENTS->isVisible());
    EXPECT_FALSE(window->ATTACHBUTTON->isVisible());
    EXPECT_EQ(window->BODY->y(), 90);
    EXPECT_EQ(window->BODY->width(), window->centralWidget()->width());
    // QRect::bottom is inclusive, so a body reaching the central widget's last pixel has bottom
    // height - 1.
    EXPECT_EQ(window->BODY->geometry().bottom(), window->centralWidget()->height() - 1);
    discard(window);
}

TEST_F(EmailComposeDialogTest, AttachedFilesShowTheStripAndMoveTheBodyBelowIt)
{
    const QString a = tempPath(QStringLiteral("a.txt"));
    const QString b = tempPath(QStringLiteral("b.pdf"));
    writeTextFile(a, "alpha");
    writeTextFile(b, "beta");
    QPointer<EmailComposeDialog> window = openCompose();
    window->AddOrvexAttachment(QStringList{a, b});

    EXPECT_EQ(window->OEMAIL.AttachmentCount(), 2);
    EXPECT_EQ(window->ATTACHMENTS->count(), 2);
    EXPECT_TRUE(window->ATTACHMENTS->isVisible());
    EXPECT_TRUE(window->ATTACHBUTTON->isVisible());
    // The expected top comes from BodyTop applied to the window's own view rectangle, so the test
    // checks that the window uses that layout and does not depend on fixed pixel counts.
    const QRect view = window->AttachmentViewRect();
    int listHeight = 0;
    const int top = EMailDialog::BodyTop(2, view, window->ATTACHMENTS->width(), &listHeight);
    EXPECT_EQ(window->ATTACHMENTS->y(), 86);
    EXPECT_EQ(window->ATTACHMENTS->height(), listHeight);
    EXPECT_EQ(window->BODY->y(), top);
    EXPECT_GT(top, 90);

    // Growing the window must stretch both the body and the strip to the new width; right() is
    // inclusive, like bottom() above.
    window->resize(window->width() + 120, window->height() + 40);
    EXPECT_EQ(window->BODY->width(), window->centralWidget()->width());
    EXPECT_EQ(window->ATTACHMENTS->geometry().right(), window->centralWidget()->width() - 1);
    discard(window);
}

TEST_F(EmailComposeDialogTest, ARefusedFileIsReportedAndTheOthersAreAttached)
{
    const QString good = tempPath(QStringLiteral("good.txt"));
    writeTextFile(good, "fine");
    const QString missing = tempPath(QStringLiteral("missing.txt"));
    // The missing file is reported with its path as the message text, and the good file after it
    // is still attached.
    m_prompter.expectMessage(QStringLiteral("Attachment Error"), missing, Prompter::Answer::Ok);
    QPointer<EmailComposeDialog> window = openCompose();
    window->AddOrvexAttachment(QStringList{missing, good});
    EXPECT_EQ(attachmentNames(window->OEMAIL), QStringList{QStringLiteral("good.txt")});
    // A single QString names one file, so attaching good.txt a second time gives two attachments.
    window->AddOrvexAttachment(good);
    EXPECT_EQ(window->OEMAIL.AttachmentCount(), 2) << "a single name is one file";
    discard(window);
}

TEST_F(EmailComposeDialogTest, PickedFilesAreAttachedAndDeleteRemovesTheSelectedOnes)
{
    const QString a = tempPath(QStringLiteral("a.txt"));
    const QString b = tempPath(QStringLiteral("b.txt"));
    writeTextFile(a, "alpha");
    writeTextFile(b, "beta");
    QPointer<EmailComposeDialog> window = openCompose();
    // An empty list stands for a cancelled chooser.
    m_prompter.expectOpenFiles({});
    window->MenuCommand(EmailComposeDialog::CmdAttach);
    EXPECT_EQ(window->OEMAIL.AttachmentCount(), 0);
    EXPECT_EQ(window->BODY->y(), 90) << "choosing nothing changes nothing";

    m_prompter.expectOpenFiles({a, b});
    window->MenuCommand(EmailComposeDialog::CmdAttach);
    EXPECT_EQ(attachmentNames(window->OEMAIL), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(m_prompter.asked().last().caption, QStringLiteral("Select Email Attachments"));

    window->ATTACHMENTS->item(0)->setSelected(true);
    m_prompter.expectMessage(QStringLiteral("Delete Warning"), QStringLiteral("Remove Selected Attachment ?"),
                             Prompter::Answer::Yes);
    // The Delete key in the list asks before it removes the selected row.
    QTest::keyClick(window->ATTACHMENTS, Qt::Key_Delete);
    EXPECT_EQ(attachmentNames(window->OEMAIL), QStringList{QStringLiteral("b.txt")});
    EXPECT_EQ(window->ATTACHMENTS->count(), 1);

    window->ATTACHMENTS->item(0)->setSelected(true);
    m_prompter.expectMessage(QStringLiteral("Delete Warning"), std::nullopt, Prompter::Answer::Yes);
    // Removing the last attachment hides the strip and moves the body back up to 90.
    window->DeleteAttachment();
    EXPECT_FALSE(window->ATTACHMENTS->isVisible());
    EXPECT_EQ(window->BODY->y(), 90);
    discard(window);
}

TEST_F(EmailComposeDialogTest, ABlankToFieldIsRefusedAndNothingIsStored)
{
    // An empty To field and one holding only whitespace both count as blank.
    for (const QString& to : {QString(), QStringLiteral(" \t\r\n  ")}) {
        m_prompter.expectMessage(QStringLiteral("Error"),
                                 QStringLiteral("Sorry - you must supply at least a dummy 'TO' name"),
                                 Prompter::Answer::Ok);
        QPointer<EmailComposeDialog> window = openCompose(to);
        window->MenuCommand(EmailComposeDialog::CmdSendLater);
        flushDeletes();
        ASSERT_TRUE(window) << "the window stays open";

        // Send reports the blank field and then its own failure, so both boxes are scripted in
        // that order.
        m_prompter.expectMessage(QStringLiteral("Error"),
                                 QStringLiteral("Sorry - you must supply at least a dummy 'TO' name"),
                                 Prompter::Answer::Ok);
        m_prompter.expectError(QStringLiteral("Failed TO transmit email - try again"));
        window->MenuCommand(EmailComposeDialog::CmdSend);
        flushDeletes();
        ASSERT_TRUE(window);
        // Neither command stored a record or called the main window; the check after the loop
        // confirms every scripted prompt was used.
        EXPECT_EQ(recordCount(), 0);
        EXPECT_TRUE(m_main->calls.isEmpty());
        discard(window);
    }
    EXPECT_TRUE(m_prompter.scriptUsedUp());
}

TEST_F(EmailComposeDialogTest, SendLaterStoresOneOutboxRecordAndCloses)
{
    // Two addresses followed by spaces and a newline give a destination list of two.
    QPointer<EmailComposeDialog> window = openCompose(QStringLiteral("bob@example.org, Cy <cy@example.org>  \n"));
    QObject host;
    // A plain QObject as host shows that Send Later needs nothing of its host being a window.
    window->OCALLWINDOW = &host;
    window->CCMLE->setPlainText(QStringLiteral("dee@example.org"));
    window->MenuCommand(EmailComposeDialog::CmdSendLater);
    flushDeletes();

    EXPECT_FALSE(window);
    ASSERT_EQ(recordCount(), 1);
    // One record in BOX02, the box a failed send also leaves its record in; the body's trailing
    // newline is not stored.
    EXPECT_EQ(boxOf(1), QStringLiteral("BOX02"));
    const CEmail stored = storedEmail(1);
    EXPECT_EQ(stored.Subject(), QStringLiteral("Minutes"));
    EXPECT_EQ(stored.DestList().size(), 2);
    EXPECT_EQ(stored.CCList(), QStringList{QStringLiteral("dee@example.org")});
    EXPECT_EQ(stored.Body(), QStringLiteral("Here they are."));
    EXPECT_TRUE(m_main->calls.isEmpty()) << "nothing is sent";
    EXPECT_EQ(m_dialUp.verified, 0);
}

TEST_F(EmailComposeDialogTest, SendStoresAndSendsThatRecordThroughTheServerAndEndsTheHostWindowFirst)
{
    EXPECT_TRUE(RegSetup().SetInt(QStringLiteral("Email_SmtpSecurity"), 0));
    // A record stored first in BOX01 makes the window's new record number 2, hence the expected
    // SendEmails(2).
    storeIn(messageWith({}), QStringLiteral("BOX01"));
    FakeMailServer server;
    server.send("220 fake ESMTP").expectPrefix("EHLO ").send("250-fake\r\n250 8BITMIME");
    server.expect("MAIL FROM:<me@orvex.example>")
        .send("250 OK")
        .expect("RCPT TO:<bob@example.org>")
        .send("250 OK")
        .expect("DATA")
        .send("354 go ahead")
        .expectData()
        .send("250 queued")
        .expect("QUIT")
        .send("221 bye");
    server.start();
    // The main window's sender is replaced by one that reads the record back, sends it through
    // MySmtp to the fake server's port and moves it to BOX04 only when the send succeeds,
    // committing in either case.
    m_main->sender = [this, &server](qint64 recNo) {
        EmailStore store;
        EXPECT_TRUE(store.GoTo(recNo));
        CEmail email = store.GetEMail();
        MySmtp smtp(nullptr, &email, smtpAt(QStringLiteral("127.0.0.1")));
        smtp.SetSMTPPORT(server.port());
        const bool sent = smtp.SendMail();
        if (sent) {
            EXPECT_TRUE(store.FieldPut(EmailField::BoxId, QStringLiteral("BOX04")));
        }
        EXPECT_TRUE(store.Commit());
        return sent;
    };

    // CloseRecorder notes the object names of watched widgets as they close; the expected order
    // has the host window ending before the compose window.
    CloseRecorder order;
    QWidget host;
    host.setObjectName(QStringLiteral("host"));
    host.show();
    order.watch(&host);
    QPointer<EmailComposeDialog> window = openCompose();
    order.watch(window);
    window->OCALLWINDOW = &host;
    window->MenuCommand(EmailComposeDialog::CmdSend);
    flushDeletes();
    server.finish();

    EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join(u'\n').toStdString();
    ASSERT_EQ(server.dataReceived().size(), 1);
    EXPECT_TRUE(server.dataReceived().first().contains("Subject: Minutes"));
    EXPECT_EQ(m_main->calls, QStringList{QStringLiteral("SendEmails(2)")}) << "exactly the new record";
    EXPECT_EQ(boxOf(2), QStringLiteral("BOX04"));
    // The dial-up connection was verified before the send and hung up after it, once each.
    EXPECT_EQ(m_dialUp.verified, 1);
    EXPECT_EQ(m_dialUp.hungUp, 1);
    EXPECT_EQ(order.closed, (QStringList{QStringLiteral("host"), QStringLiteral("EmailComposeDialog")}));
    EXPECT_FALSE(window);
}

TEST_F(EmailComposeDialogTest, AFailedSendKeepsTheWindowAndTheOutboxRecord)
{
    // Every send the main window is asked to make now fails.
    m_main->sendResult = false;
    QWidget host;
    host.show();
    QPointer<EmailComposeDialog> window = openCompose();
    window->OCALLWINDOW = &host;
    m_prompter.expectError(QStringLiteral("Failed TO transmit email - try again"));
    window->SendMail();
    flushDeletes();
    ASSERT_TRUE(window);
    // A failed send closes neither window, and the record stays in BOX02.
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(boxOf(1), QStringLiteral("BOX02"));
    EXPECT_TRUE(m_prompter.scriptUsedUp()) << "the failed send ends with the failure box";

    // Offline, the send fails before the main window is asked: the calls still hold only
    // SendEmails(1), and the Outbox still has one record.
    m_dialUp.online = false;
    m_prompter.expectError(QStringLiteral("Failed TO transmit email - try again"));
    window->SendMail();
    EXPECT_EQ(outboxRecords().size(), 1) << "the window's queued record was replaced, not queued again";
    EXPECT_EQ(m_main->calls, QStringList{QStringLiteral("SendEmails(1)")});
    window->EndWindow();
}

// The window's message waits in the Outbox once, whatever the user does with the window:
// Send and Send Later after a failed send replace the record it queued, with what the
// window holds now, and its attachment files with it.
TEST_F(EmailComposeDialogTest, SendingAgainReplacesTheQueuedRecord)
{
    const QString file = tempPath(QStringLiteral("agenda.txt"));
    writeTextFile(file, "1. minutes");
    struct Case
    {
        const char* name;
        // Holds the command sent after the first, failing, send.
        int second;
    };
    for (const Case& c :
         {Case{"Send again", EmailComposeDialog::CmdSend}, Case{"Send Later", EmailComposeDialog::CmdSendLater}}) {
        SCOPED_TRACE(c.name);
        m_main->calls.clear();
        m_main->sendResult = false;
        QPointer<EmailComposeDialog> window = openCompose();
        window->AddOrvexAttachment(file);
        m_prompter.expectError(QStringLiteral("Failed TO transmit email - try again"));
        window->MenuCommand(EmailComposeDialog::CmdSend);
        ASSERT_EQ(m_main->calls.size(), 1);
        ASSERT_EQ(outboxRecords().size(), 1);
        // firstFile is the attachment path held by the queued record; the test later expects it to
        // be deleted along with that record.
        const QString firstFile =
            storedEmail(outboxRecords().first()).GetAttachmentInfo(1, CEmail::AttachPath).toString();
        ASSERT_TRUE(QFileInfo::exists(firstFile));

        // The changed body must reach the record that replaces the queued one.
        window->BODY->setPlainText(QStringLiteral("Here they are, corrected.\n"));
        m_main->sendResult = true;
        window->MenuCommand(c.second);
        flushDeletes();
        EXPECT_FALSE(window) << "the window closes once its message is sent or queued";

        const QList<qint64> outbox = outboxRecords();
        ASSERT_EQ(outbox.size(), 1) << "one queued record";
        EmailStore store;
        ASSERT_TRUE(store.GoTo(outbox.first()));
        const CEmail queued = store.GetEMail();
        EXPECT_EQ(queued.Body(), QStringLiteral("Here they are, corrected."));
        EXPECT_EQ(queued.AttachmentCount(), 1);
        EXPECT_TRUE(QFileInfo::exists(queued.GetAttachmentInfo(1, CEmail::AttachPath).toString()));
        EXPECT_FALSE(QFileInfo::exists(firstFile)) << "the replaced record's files went with it";
        // Only the Send case asks the main window again, giving two calls, the last naming the new
        // record; Send Later keeps the single call from the failed send.
        const int sends = c.second == EmailComposeDialog::CmdSend ? 2 : 1;
        EXPECT_EQ(m_main->calls.size(), sends);
        if (sends == 2) {
            EXPECT_EQ(m_main->calls.last(), QStringLiteral("SendEmails(%1)").arg(outbox.first()));
        }
        // The record is deleted so that the next case starts with an empty Outbox, since
        // outboxRecords counts every Outbox record in the store.
        ASSERT_TRUE(store.Delete());
        store.Close();
    }
}

TEST_F(EmailComposeDialogTest, PrintWritesHeaderAndBodyToEmailTxtAndPrintsIt)
{
    CEmail email = MailStorage->CreateNewEmail();
    email.SetSubject(QStringLiteral("Plan"));
    email.SetHeaderInfo();
    // 130 characters exceed the 120 columns the print wraps at: the first body line holds 120 x's
    // and the second the remaining 10, then the tab as five spaces, then end.
    email.SetBody(QString(130, u'x') + QStringLiteral("\tend"));
    auto* window = new EmailComposeDialog(m_main.get(), email);
    // The print uses the window's message, not the text typed into the body.
    window->BODY->setPlainText(QStringLiteral("typed, not printed"));
    window->PrintMail();
    // The file has a fixed name in the temporary folder, and the shell is asked to PRINT that
    // path.
    const QString file = GetTempFilePath() + QStringLiteral("Email.txt");
    ASSERT_EQ(m_prompter.shellCalls(), QStringList{QStringLiteral("PRINT ") + file});
    const QByteArray text = readFile(file);
    EXPECT_TRUE(text.contains("Subject: Plan\r\n"));
    EXPECT_TRUE(text.contains("\r\n\r\n" + QByteArray(120, 'x') + "\r\nxxxxxxxxxx     end\r\n"));
    EXPECT_FALSE(text.contains("typed"));
    window->EndWindow();
}

TEST_F(EmailComposeDialogTest, PrintReplacesAnOldFileButNeverWritesThroughALink)
{
    const QString file = GetTempFilePath() + QStringLiteral("Email.txt");
    const QString target = tempPath(QStringLiteral("precious.txt"));
    writeTextFile(target, "keep me");
    // Email.txt starts out as a symbolic link to a file that must stay untouched.
    ASSERT_TRUE(QFile::link(target, file));
    auto* window = new EmailComposeDialog(m_main.get(), MailStorage->CreateNewEmail());
    window->OEMAIL.SetBody(QStringLiteral("new text"));
    window->PrintMail();
    EXPECT_EQ(readFile(target), QByteArray("keep me"));
    // The link is replaced by a regular file holding the new text and readable by neither group
    // nor others.
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_TRUE(readFile(file).contains("new text"));
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    window->EndWindow();
}

// Without a private temporary folder, or with one where the file cannot be made, the
// print says so and hands the printer nothing; nothing is written anywhere else.
TEST_F(EmailComposeDialogTest, PrintReportsAFileThatCannotBeMadeAndPrintsNothing)
{
    const QString plainFile = tempPath(QStringLiteral("not-a-folder"));
    writeTextFile(plainFile, "a file where a folder should be");
    // In the first case the folder lies under folders that do not exist; in the second a plain
    // file stands where the folder should be.
    const struct
    {
        const char* name;
        QString tempFolder;
    } cases[] = {
        {"the private folder cannot be made", tempPath(QStringLiteral("no/such/folder/"))},
        {"there is no private folder at all", plainFile + QLatin1Char('/')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The prompter hands out c.tempFolder as the temporary folder for this case.
        m_prompter.setTempPath(c.tempFolder);
        m_prompter.expectMessage(QStringLiteral("ERROR OPENING FILE"), std::nullopt, Prompter::Answer::Ok);
        auto* window = new EmailComposeDialog(m_main.get(), MailStorage->CreateNewEmail());
        window->PrintMail();
        EXPECT_TRUE(m_prompter.scriptUsedUp());
        EXPECT_TRUE(m_prompter.shellCalls().isEmpty());
        // A relative Email.txt would sit in the working directory, which must receive nothing.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("Email.txt"))) << "nothing in the working directory";
        window->EndWindow();
    }
}

TEST_F(EmailComposeDialogTest, EscapeClosesWithoutStoring)
{
    QPointer<EmailComposeDialog> window = openCompose();
    m_prompter.expectMessage(QStringLiteral("Close Email"), QStringLiteral("Discard this message?"),
                             Prompter::Answer::Yes);
    // Escape in the To field is one of the ways of closing; here it asks first, and Yes closes
    // without storing anything.
    QTest::keyClick(window->TOMLE, Qt::Key_Escape);
    flushDeletes();
    EXPECT_FALSE(window);
    EXPECT_EQ(recordCount(), 0);
}

TEST_F(EmailComposeDialogTest, AnUntouchedWindowClosesAtOnceByEveryWay)
{
    const QString file = tempPath(QStringLiteral("host.txt"));
    writeTextFile(file, "from the host");
    using Close = std::function<void(EmailComposeDialog*)>;
    const QList<Close> ways = {
        [](EmailComposeDialog* w) { QTest::keyClick(w->TOMLE, Qt::Key_Escape); },
        [](EmailComposeDialog* w) { w->MenuCommand(EmailComposeDialog::CmdClose); },
        [](EmailComposeDialog* w) { w->close(); },
    };
    for (const Close& close : ways) {
        // The opener sets everything here before show, the attachment included, and none of it
        // makes closing ask.
        CEmail email = MailStorage->CreateNewEmail();
        email.SetDestList(QStringLiteral("bob@example.org"));
        email.SetBody(QStringLiteral("Filled in by the opener."));
        QPointer<EmailComposeDialog> window = new EmailComposeDialog(m_main.get(), email);
        window->AddOrvexAttachment(file);
        window->show();
        close(window);
        flushDeletes();
        EXPECT_FALSE(window);
    }
    EXPECT_TRUE(m_prompter.asked().isEmpty());
}

TEST_F(EmailComposeDialogTest, TypedOrAttachedTextAsksBeforeEveryWayOfClosing)
{
    const QString file = tempPath(QStringLiteral("a.txt"));
    writeTextFile(file, "alpha");
    using Change = std::function<void(EmailComposeDialog*)>;
    using Close = std::function<void(EmailComposeDialog*)>;
    // Every change is tried with every way of closing, twelve windows in all, each closed once
    // with No and then with Yes.
    const QList<Change> changes = {
        [](EmailComposeDialog* w) { QTest::keyClicks(w->BODY, QStringLiteral("x")); },
        [](EmailComposeDialog* w) { QTest::keyClicks(w->SUBJECTSLE, QStringLiteral("Hi")); },
        [](EmailComposeDialog* w) { QTest::keyClicks(w->BCCMLE, QStringLiteral("c@x.org")); },
        [file](EmailComposeDialog* w) { w->AddOrvexAttachment(file); },
    };
    const QList<Close> ways = {
        [](EmailComposeDialog* w) { QTest::keyClick(w->TOMLE, Qt::Key_Escape); },
        [](EmailComposeDialog* w) { w->MenuCommand(EmailComposeDialog::CmdClose); },
        [](EmailComposeDialog* w) { w->close(); },
    };
    for (const Change& change : changes) {
        for (const Close& close : ways) {
            QPointer<EmailComposeDialog> window = new EmailComposeDialog(m_main.get(), MailStorage->CreateNewEmail());
            window->show();
            change(window);
            m_prompter.expectMessage(QStringLiteral("Close Email"), QStringLiteral("Discard this message?"),
                                     Prompter::Answer::No);
            close(window);
            flushDeletes();
            ASSERT_TRUE(window) << "No keeps the window";
            EXPECT_TRUE(window->isVisible());
            m_prompter.expectMessage(QStringLiteral("Close Email"), QStringLiteral("Discard this message?"),
                                     Prompter::Answer::Yes);
            close(window);
            flushDeletes();
            EXPECT_FALSE(window);
        }
    }
    EXPECT_EQ(recordCount(), 0);
    ASSERT_FALSE(m_prompter.asked().isEmpty());
    // The question offers Yes and No and has an owner.
    EXPECT_EQ(m_prompter.asked().first().buttons, Prompter::Buttons::YesNo);
    EXPECT_TRUE(m_prompter.asked().first().hasOwner);
}

TEST_F(EmailComposeDialogTest, AfterAFailedSendOnlyNewTypingAsks)
{
    m_main->sendResult = false;
    QPointer<EmailComposeDialog> window = openCompose();
    m_prompter.expectError(QStringLiteral("Failed TO transmit email - try again"));
    // The failed send queues what the window holds, so only typing done after it makes closing
    // ask.
    window->SendMail();
    ASSERT_TRUE(window);
    QTest::keyClicks(window->BODY, QStringLiteral("more"));
    discard(window);
    flushDeletes();
    EXPECT_FALSE(window);

    window = openCompose();
    m_prompter.expectError(QStringLiteral("Failed TO transmit email - try again"));
    window->SendMail();
    // Nothing has been typed since the failed send, so EndWindow closes without a question.
    window->EndWindow();
    flushDeletes();
    EXPECT_FALSE(window) << "what the window holds is in the Outbox";
    EXPECT_TRUE(m_prompter.scriptUsedUp());
    // Three prompts: the two failure boxes and the one question from the first window.
    EXPECT_EQ(m_prompter.asked().size(), 3) << "the two failures and the question about the typing after the send";
}

} // namespace
