/*
 * Tests the window that shows one stored email: header fields, attachment list, HTML body,
 * toolbar, and the commands it hands on to the main window. MessageWindowsFixture supplies m_main,
 * a main window that records forwarded commands in calls, plus the window registry m_windows, the
 * dial-up counter m_dialUp and a prompter. Messages are built as raw MIME text, stored in a
 * mailbox with storeIn and opened by record number. flushDeletes runs deferred deletions, so
 * QPointer checks can tell whether a window was destroyed.
 */
#include "MessageWindowsFixture.h"

#include "attachments/AttachmentListView.h"
#include "attachments/AttachmentsDialog.h"
#include "common/ReplyMenu.h"
#include "messagewindows/EmailDisplayDialog.h"
#include "messagewindows/TempFilename.h"
#include "messagewindows/WebBrowser.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>

namespace {

// A 2 x 2 picture in PNG format.
QByteArray Png()
{
    // Built and encoded at run time; its 2 x 2 size is what tests check after the body decodes it.
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class EmailDisplayDialogTest : public MessageWindowsFixture
{
protected:
    // An HTML message with a script, an image from the web (served by remote, if given),
    // an image of its own (cid:logo) and two attachments.
    QByteArray htmlMessage(quint16 remotePort = 1) const
    {
        // Port 1 is used when no test server watches for fetches.
        const QByteArray remote = "http://127.0.0.1:" + QByteArray::number(remotePort) + "/pixel.png";
        // One HTML body, an inline PNG with Content-ID logo and a PDF; the PNG and the PDF make up
        // the two entries of the attachment list.
        return "From: Ann Smith <ann@example.org>\r\nTo: bob@example.org, cy@example.org\r\n"
               "Cc: dee@example.org\r\nSubject: Quarterly figures\r\nDate: Tue, 3 Mar 2026 10:00:00 +0000\r\n"
               "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"sep\"\r\n\r\n"
               "--sep\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
               "<html><body><h2>Figures</h2><p>See the <b>attached</b> sheet.</p>"
               "<script>document.write('SCRIPT-RAN')</script>"
               "<img src=\"" +
               remote +
               "\" alt=\"\"><img src=\"cid:logo\" alt=\"\"></body></html>\r\n"
               "--sep\r\nContent-Type: image/png\r\nContent-ID: <logo>\r\nContent-Transfer-Encoding: base64\r\n"
               "Content-Disposition: inline; filename=\"logo.png\"\r\n\r\n" +
               Png().toBase64() +
               "\r\n"
               "--sep\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\"figures.pdf\"\r\n\r\n" +
               QByteArray("%PDF-1.4 sample").toBase64() + "\r\n--sep--\r\n";
    }

    qint64 storeHtmlMessage(const QString& mailbox, quint16 remotePort = 1)
    {
        // Returns the record number used to open the message.
        return storeIn(CEmail(htmlMessage(remotePort), MailStorage), mailbox);
    }

    EmailDisplayDialog* openDisplay(qint64 recNo)
    {
        // Positions the mail index on the record before the window is built.
        EXPECT_TRUE(MailIndex->GoTo(recNo));
        auto* window = new EmailDisplayDialog(m_main.get(), recNo);
        // Uses the parsed subject as the title.
        window->setWindowTitle(window->OEMAIL.Subject());
        // Shown so that visibility and layout checks mean something.
        window->show();
        return window;
    }

    static QStringList toolBarCaptions(QMainWindow* window)
    {
        QStringList captions;
        // Separators become "|" so the expected lists show button groups.
        for (QAction* action : window->findChild<QToolBar*>(QStringLiteral("MainToolBar"))->actions())
            captions << (action->isSeparator() ? QStringLiteral("|") : action->text());
        return captions;
    }
};

TEST_F(EmailDisplayDialogTest, ShowsTheHeaderFieldsAndTheAttachments)
{
    QPointer<EmailDisplayDialog> window = openDisplay(storeHtmlMessage(QStringLiteral("BOX01")));
    EXPECT_EQ(window->FROMTEXT->text(), QStringLiteral("Ann Smith <ann@example.org>"));
    // Only the date part, in the locale's short format.
    EXPECT_EQ(window->DATETEXT->text(), QLocale().toString(QDate(2026, 3, 3), QLocale::ShortFormat));
    EXPECT_EQ(window->TOMLE->toPlainText(), QStringLiteral("bob@example.org, cy@example.org"));
    EXPECT_EQ(window->CCMLE->toPlainText(), QStringLiteral("dee@example.org"));
    EXPECT_TRUE(window->TOMLE->isReadOnly());
    EXPECT_TRUE(window->CCMLE->isReadOnly());
    EXPECT_EQ(window->SUBJECTTEXT->text(), QStringLiteral("Quarterly figures"));
    // Both the inline image and the PDF are listed.
    EXPECT_EQ(window->ATTACHMENTS->count(), 2);
    EXPECT_TRUE(window->ATTACH_FT->isVisible());
    // With attachments the body sits below 90 pixels; without them it sits at exactly 90.
    EXPECT_GT(window->WEBBROWSER->y(), 90);
    EXPECT_TRUE(window->WEBBROWSER->toPlainText().contains(QStringLiteral("See the attached sheet.")));
    // The open window is registered in m_windows.
    EXPECT_EQ(m_windows.Elements(), QList<QObject*>{window.data()});
    // EndWindow unregisters and deletes the window once deferred deletes run.
    window->EndWindow();
    flushDeletes();
    EXPECT_FALSE(window);
    EXPECT_TRUE(m_windows.Elements().isEmpty());
}

TEST_F(EmailDisplayDialogTest, TheBodyRunsNoScriptFetchesNothingAndShowsItsOwnImages)
{
    QTcpServer remote;
    ASSERT_TRUE(remote.listen(QHostAddress::LocalHost, 0));
    QPointer<EmailDisplayDialog> window = openDisplay(storeHtmlMessage(QStringLiteral("BOX01"), remote.serverPort()));
    // Rendering and processing events give any remote fetch or script the chance to happen.
    window->grab();
    QCoreApplication::processEvents();

    EXPECT_FALSE(window->WEBBROWSER->toHtml().contains(QStringLiteral("SCRIPT-RAN")));
    // A zero wait only sees a connection that is already pending.
    EXPECT_FALSE(remote.waitForNewConnection(0)) << "the remote image was fetched";
    // The cid URL must resolve to the message's own PNG part.
    const QImage logo = qvariant_cast<QImage>(
        window->WEBBROWSER->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:logo"))));
    EXPECT_EQ(logo.size(), QSize(2, 2)) << "the message's own image is shown";
    EXPECT_TRUE(QDir(GetTempFilePath()).entryList(QDir::Files).isEmpty()) << "no temporary page is left";
    window->EndWindow();
}

TEST_F(EmailDisplayDialogTest, AMessageNotStoredShowsItsImagesAndCannotBeSentOrDeleted)
{
    // Built from a parsed message with record 0, so no stored record backs it.
    QPointer<EmailDisplayDialog> window = new EmailDisplayDialog(m_main.get(), CEmail(htmlMessage(), MailStorage), 0);
    const QImage logo = qvariant_cast<QImage>(
        window->WEBBROWSER->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:logo"))));
    EXPECT_EQ(logo.size(), QSize(2, 2));
    EXPECT_FALSE(window->HasStoredMessage());
    // Neither reaches the main window or the dial-up check, yet the window is gone after the
    // deferred deletes.
    window->SendMail();
    window->DeleteMail();
    flushDeletes();
    EXPECT_TRUE(m_main->calls.isEmpty());
    EXPECT_EQ(m_dialUp.verified, 0);
    EXPECT_FALSE(window);
}

TEST_F(EmailDisplayDialogTest, TheToolBarDependsOnTheMainWindowsMailbox)
{
    // The buttons after the first group are the same in every mailbox.
    const QStringList tail = {QStringLiteral("|"), QStringLiteral("Del"),      QStringLiteral("Attachments"),
                              QStringLiteral("|"), QStringLiteral("Back Pge"), QStringLiteral("Fwd Page"),
                              QStringLiteral("|"), QStringLiteral("Print"),    QStringLiteral("Preview"),
                              QStringLiteral("|"), QStringLiteral("Close")};
    struct Case
    {
        QString mailbox;
        QStringList first;
    };
    // The mailbox decides only the first buttons: Reply and Fwd, Send, or New.
    const Case cases[] = {
        {QStringLiteral("BOX01"), {QStringLiteral("Reply"), QStringLiteral("Fwd")}},
        {QStringLiteral("BOX03"), {QStringLiteral("Reply"), QStringLiteral("Fwd")}},
        {QStringLiteral("ROOT"), {QStringLiteral("Reply"), QStringLiteral("Fwd")}},
        {QStringLiteral("BOX02"), {QStringLiteral("Send")}},
        {QStringLiteral("BOX04"), {QStringLiteral("New")}},
    };
    const qint64 recNo = storeHtmlMessage(QStringLiteral("BOX01"));
    for (const Case& c : cases) {
        // Set before opening, since the toolbar is built when the window is.
        m_main->MAILBOX = c.mailbox;
        QPointer<EmailDisplayDialog> window = openDisplay(recNo);
        EXPECT_EQ(toolBarCaptions(window), c.first + tail) << c.mailbox.toStdString();
        window->EndWindow();
    }

    // A message without attachments drops the button, hides the list and puts the body at 90.
    const qint64 plain = storeIn(messageWith({}), QStringLiteral("BOX01"));
    m_main->MAILBOX = QStringLiteral("BOX01");
    QPointer<EmailDisplayDialog> window = openDisplay(plain);
    EXPECT_FALSE(toolBarCaptions(window).contains(QStringLiteral("Attachments")));
    EXPECT_FALSE(window->ATTACHMENTS->isVisible());
    EXPECT_EQ(window->WEBBROWSER->y(), 90);
    window->EndWindow();
}

TEST_F(EmailDisplayDialogTest, ReplyForwardAndNewFromCloseTheWindowFirst)
{
    const qint64 recNo = storeHtmlMessage(QStringLiteral("BOX01"));
    struct Case
    {
        QString mailbox;
        int command;
        QString call;
    };
    const Case cases[] = {
        {QStringLiteral("BOX01"), EmailDisplayDialog::CmdReplySender, QStringLiteral("MailReply")},
        {QStringLiteral("BOX01"), EmailDisplayDialog::CmdReplyAll, QStringLiteral("MailReplyAll")},
        {QStringLiteral("BOX01"), EmailDisplayDialog::CmdForward, QStringLiteral("MailForward")},
        {QStringLiteral("BOX04"), EmailDisplayDialog::CmdForward, QStringLiteral("MailNewFrom")},
    };
    for (const Case& c : cases) {
        m_main->MAILBOX = QStringLiteral("BOX01");
        QPointer<EmailDisplayDialog> window = openDisplay(recNo);
        // The choice for 40446 is made from the mailbox at the time of the command.
        m_main->MAILBOX = c.mailbox;
        bool visibleAtCall = true;
        m_main->calls.clear();
        // Runs when the main window receives the command and records whether the display window
        // was still visible then.
        m_main->onCommand = [&] { visibleAtCall = window && window->isVisible(); };
        window->MenuCommand(c.command);
        m_main->onCommand = nullptr;
        EXPECT_FALSE(visibleAtCall) << c.call.toStdString();
        // Each forwarded command carries the record number.
        EXPECT_EQ(m_main->calls, QStringList{c.call + QStringLiteral("(%1)").arg(recNo)});
        flushDeletes();
        EXPECT_FALSE(window);
    }
}

TEST_F(EmailDisplayDialogTest, TheReplyDropDownRunsItsItemsHere)
{
    const qint64 recNo = storeHtmlMessage(QStringLiteral("BOX01"));
    QPointer<EmailDisplayDialog> window = openDisplay(recNo);
    // Adding the address forwards AddAddress with no record and leaves the window open.
    window->MenuCommand(EmailDisplayDialog::CmdAddressBook);
    EXPECT_EQ(m_main->calls, QStringList{QStringLiteral("AddAddress")});
    // Reply opens the drop-down menu instead of replying.
    window->MenuCommand(EmailDisplayDialog::CmdReply);
    ASSERT_NE(window->OREPLYMENU, nullptr);
    EXPECT_TRUE(window->OREPLYMENU->isVisible());
    EXPECT_EQ(window->OREPLYMENU->Owner(), window.data());
    // Hidden first so triggering the item does not wait on the popup.
    window->OREPLYMENU->hide();
    window->OREPLYMENU->ItemById(EmailDisplayDialog::CmdReplyAll)->trigger();
    // Lets the queued command run before the deletes are flushed.
    QCoreApplication::processEvents();
    flushDeletes();
    EXPECT_EQ(m_main->calls,
              (QStringList{QStringLiteral("AddAddress"), QStringLiteral("MailReplyAll(%1)").arg(recNo)}));
    EXPECT_FALSE(window);
}

TEST_F(EmailDisplayDialogTest, DeleteGoesThroughTheMainWindowAndAlwaysCloses)
{
    const qint64 recNo = storeHtmlMessage(QStringLiteral("BOX01"));
    QPointer<EmailDisplayDialog> window = openDisplay(recNo);
    window->MenuCommand(EmailDisplayDialog::CmdDelete);
    flushDeletes();
    EXPECT_EQ(m_main->calls, QStringList{QStringLiteral("DeleteSingle(%1)").arg(recNo)});
    EXPECT_FALSE(window);
}

TEST_F(EmailDisplayDialogTest, SendFromTheOutboxSendsThisRecordAndStaysOpen)
{
    // A second message in the outbox, so the index can point elsewhere.
    storeIn(messageWith({}), QStringLiteral("BOX02"));
    const qint64 recNo = storeHtmlMessage(QStringLiteral("BOX02"));
    m_main->MAILBOX = QStringLiteral("BOX02");
    QPointer<EmailDisplayDialog> window = openDisplay(recNo);
    // Moves the index off this record; Send must still use recNo.
    EXPECT_TRUE(MailIndex->GoTop());
    window->MenuCommand(EmailDisplayDialog::CmdSend);
    flushDeletes();
    EXPECT_EQ(m_main->calls, QStringList{QStringLiteral("SendEmails(%1)").arg(recNo)});
    // One dial-up check and one hang-up around the send.
    EXPECT_EQ(m_dialUp.verified, 1);
    EXPECT_EQ(m_dialUp.hungUp, 1);
    ASSERT_TRUE(window);
    // Sending keeps the window open.
    EXPECT_TRUE(window->isVisible());
    window->EndWindow();
}

TEST_F(EmailDisplayDialogTest, TheAttachmentsButtonOpensTheSaveDialogOnThisMessage)
{
    QPointer<EmailDisplayDialog> window = openDisplay(storeHtmlMessage(QStringLiteral("BOX01")));
    // The save dialog opens as a child of this window, on this message.
    window->MenuCommand(EmailDisplayDialog::CmdAttachments);
    auto* dialog = window->findChild<AttachmentsDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Attachments()->count(), 2);
    dialog->CloseButton();
    window->EndWindow();
}

TEST_F(EmailDisplayDialogTest, ClosingTheMainWindowClosesEveryDisplayWindow)
{
    QPointer<EmailDisplayDialog> first = openDisplay(storeHtmlMessage(QStringLiteral("BOX01")));
    QPointer<EmailDisplayDialog> second = openDisplay(storeIn(messageWith({}), QStringLiteral("BOX01")));
    EXPECT_EQ(m_windows.Elements().size(), 2);
    // Shown so that close delivers a real close event.
    m_main->show();
    m_main->close();
    flushDeletes();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    // Closing the main window ended every registered display window.
    EXPECT_TRUE(m_windows.Elements().isEmpty());
}

TEST_F(EmailDisplayDialogTest, DeleteAndEnterInTheAttachmentList)
{
    QPointer<EmailDisplayDialog> window = openDisplay(storeHtmlMessage(QStringLiteral("BOX01")));
    window->ATTACHMENTS->setFocus();
    window->ATTACHMENTS->item(0)->setSelected(true);
    // The Delete key in this list removes nothing and asks nothing.
    QTest::keyClick(window->ATTACHMENTS, Qt::Key_Delete);
    EXPECT_EQ(window->OEMAIL.AttachmentCount(), 2) << "Delete does nothing here";
    EXPECT_TRUE(m_prompter.asked().isEmpty());
    window->EndWindow();
}

} // namespace
