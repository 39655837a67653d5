/*
 * Tests the reply, reply-all, forward, new-from and new-mail commands, which build compose windows
 * from stored records. The checks cover window titles, subject prefixes, recipients, the sender
 * identity, quoting, HTML bodies, threading headers and attachment copies. Each raw message is
 * stored in mailbox BOX01 through the fixture, and m_selected holds the record number a command
 * acts on. Windows are closed with EndWindow or by sending them. sentThroughServer runs a full
 * SMTP exchange against a scripted local server, so the threading headers are checked exactly as
 * transmitted.
 */
#include "FakeMailServer.h"
#include "MessageWindowsFixture.h"
#include "TestEndpoints.h"

#include "attachments/AttachmentListView.h"
#include "mainwindow/NewMailCommands.h"
#include "messagewindows/EmailComposeDialog.h"
#include "settings/RegSetup.h"
#include "store/MailService.h"
#include "store/MemoryMailbox.h"
#include "transfer/MySmtp.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

class NewMailCommandsTest : public MessageWindowsFixture
{
protected:
    void SetUp() override
    {
        MessageWindowsFixture::SetUp();
        // The commands are created once the fixture's globals exist, and they are bound to the
        // fake main window whose sender hook sentThroughServer replaces.
        m_commands = std::make_unique<NewMailCommands>(m_main.get());
    }

    // The raw text is parsed against the global MailStorage and filed in BOX01. The returned
    // record number is what the commands take.
    qint64 storeRaw(const QByteArray& raw) { return storeIn(CEmail(raw, MailStorage), QStringLiteral("BOX01")); }

    // The Bcc header lets tests check that it never reaches a reply. The Message-ID is the one
    // that new messages must not reuse. Two body lines let tests tell a quoted first line from
    // plain text.
    static QByteArray plainMessage(const QByteArray& subject)
    {
        return "From: Ann Smith <ann@example.org>\r\nTo: bob@example.org, cy@example.org\r\nCc: dee@example.org\r\n"
               "Bcc: hidden@example.org\r\nSubject: " +
               subject +
               "\r\nDate: Tue, 3 Mar 2026 10:00:00 +0000\r\n"
               "Message-ID: <old-1@example.org>\r\n\r\nFirst line.\r\nSecond line.\r\n";
    }

    // A multipart/alternative message with one plain part and one HTML part, separated by the
    // boundary "alt".
    static QByteArray htmlMessage()
    {
        return "From: Ann Smith <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Styled\r\n"
               "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
               "--alt\r\nContent-Type: text/plain\r\n\r\nPlain part.\r\n"
               "--alt\r\nContent-Type: text/html\r\n\r\n<p>HTML part.</p>\r\n--alt--\r\n";
    }

    // Sends the compose window's message through a fake SMTP server and returns what the
    // server received after DATA.
    QByteArray sentThroughServer(EmailComposeDialog* window)
    {
        EXPECT_TRUE(RegSetup().SetInt(QStringLiteral("Email_SmtpSecurity"), 0));
        FakeMailServer server;
        // The server script runs strictly in order: greeting, EHLO reply, exactly one MAIL FROM
        // and one RCPT TO, DATA and its payload, then QUIT. Any command that does not match is
        // recorded in failures().
        server.send("220 fake ESMTP").expectPrefix("EHLO ").send("250-fake\r\n250 8BITMIME");
        server.expectPrefix("MAIL FROM:").send("250 OK").expectPrefix("RCPT TO:").send("250 OK");
        server.expect("DATA").send("354 go ahead").expectData().send("250 queued").expect("QUIT").send("221 bye");
        server.start();
        // The fake main window calls this hook to send a record. The hook rebuilds the stored
        // email and sends it with MySmtp to the local server's port. It captures server by
        // reference, so it is only valid until this function returns.
        m_main->sender = [&server](qint64 recNo) {
            EmailStore store;
            EXPECT_TRUE(store.GoTo(recNo));
            CEmail email = store.GetEMail();
            MySmtp smtp(nullptr, &email, smtpAt(QStringLiteral("127.0.0.1")));
            smtp.SetSMTPPORT(server.port());
            return smtp.SendMail();
        };
        // The message gets exactly one recipient, by replacing To and clearing Cc, because the
        // script accepts a single RCPT TO.
        window->TOMLE->setPlainText(QStringLiteral("eve@example.org"));
        window->CCMLE->clear();
        window->SendMail();
        // Runs the deletion the window requested when it was sent, before the server is finished.
        flushDeletes();
        server.finish();
        EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join(u'\n').toStdString();
        // The payload of the first DATA command, or an empty array if none arrived.
        return server.dataReceived().value(0);
    }

    std::unique_ptr<NewMailCommands> m_commands;
    // 0 means no row is selected, and then every command returns nullptr.
    qint64 m_selected = 0;
};

TEST_F(NewMailCommandsTest, TitlesSubjectsAndRecipientsByMode)
{
    m_selected = storeRaw(plainMessage("Budget"));
    using Command = EmailComposeDialog* (NewMailCommands::*)(qint64);
    // One row per command: the expected title, subject, To and Cc, and whether the first body line
    // is quoted with "> ".
    struct Case
    {
        Command command;
        QString title;
        QString subject;
        QString to;
        QString cc;
        bool quoted;
    };
    // Reply addresses the original From. Reply-all takes the original To and Cc. Forward leaves
    // the recipients empty. New-from keeps the original To and Cc, leaves the subject as it was
    // and quotes nothing.
    const Case cases[] = {
        {&NewMailCommands::MailReply, QStringLiteral(" Reply To: Budget"), QStringLiteral("Re: Budget"),
         QStringLiteral("Ann Smith <ann@example.org>"), QString(), true},
        {&NewMailCommands::MailReplyAll, QStringLiteral(" Reply To: Budget"), QStringLiteral("Re: Budget"),
         QStringLiteral("bob@example.org, cy@example.org"), QStringLiteral("dee@example.org"), true},
        {&NewMailCommands::MailForward, QStringLiteral(" Forward: Budget"), QStringLiteral("Fwd: Budget"), QString(),
         QString(), true},
        {&NewMailCommands::MailNewFrom, QStringLiteral(" New EMail from: Budget"), QStringLiteral("Budget"),
         QStringLiteral("bob@example.org, cy@example.org"), QStringLiteral("dee@example.org"), false},
    };
    for (const Case& c : cases) {
        // The command is called through a member-function pointer. The QPointer turns null if the
        // window is deleted, which ASSERT_TRUE then catches.
        QPointer<EmailComposeDialog> window = (m_commands.get()->*c.command)(m_selected);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), c.title);
        EXPECT_EQ(window->SUBJECTSLE->text(), c.subject);
        EXPECT_EQ(window->TOMLE->toPlainText(), c.to) << c.title.toStdString();
        EXPECT_EQ(window->CCMLE->toPlainText(), c.cc);
        EXPECT_TRUE(window->BCCMLE->toPlainText().isEmpty());
        // Every mode sends from the identity set in SetUp, not the original sender. Bcc always
        // starts empty, and the original Message-ID is never reused.
        EXPECT_EQ(window->OEMAIL.FromAddress(), QStringLiteral("me@orvex.example"));
        EXPECT_EQ(window->OEMAIL.FromName(), QStringLiteral("Mia Meyer"));
        EXPECT_EQ(window->OEMAIL.ReplyTo(), QStringLiteral("me@orvex.example"));
        EXPECT_NE(window->OEMAIL.MessageID(), QStringLiteral("old-1@example.org"));
        const QString body = window->BODY->toPlainText();
        EXPECT_EQ(body.contains(QStringLiteral("> First line.")), c.quoted) << body.toStdString();
        // "Second line." appears in every mode, whether quoted or plain, so the whole body is
        // carried over.
        EXPECT_TRUE(body.contains(QStringLiteral("Second line.")));
        window->EndWindow();
    }
}

TEST_F(NewMailCommandsTest, PrefixesAreAddedEveryTimeAndAnEmptySubjectGetsThemToo)
{
    m_selected = storeRaw(plainMessage("Re: Budget"));
    QPointer<EmailComposeDialog> window = m_commands->MailReply(m_selected);
    // Prefixes are not deduplicated: "Re: Budget" becomes "Re: Re: Budget".
    EXPECT_EQ(window->SUBJECTSLE->text(), QStringLiteral("Re: Re: Budget"));
    window->EndWindow();

    m_selected = storeRaw(plainMessage(""));
    window = m_commands->MailReply(m_selected);
    // An empty subject still gets "Re: " with its trailing space, and the title ends right after
    // "Reply To: ".
    EXPECT_EQ(window->SUBJECTSLE->text(), QStringLiteral("Re: "));
    EXPECT_EQ(window->windowTitle(), QStringLiteral(" Reply To: "));
    window->EndWindow();
}

TEST_F(NewMailCommandsTest, AReplyToAnHtmlMessageKeepsBothBodies)
{
    m_selected = storeRaw(htmlMessage());
    QPointer<EmailComposeDialog> window = m_commands->MailReply(m_selected);
    // The reply's plain body starts with the plain part and contains no ">" anywhere. Unlike a
    // reply to a plain-text message, this one has no quoting, and the HTML part is kept as its own
    // body.
    EXPECT_TRUE(window->OEMAIL.Body().startsWith(QStringLiteral("Plain part."))) << window->OEMAIL.Body().toStdString();
    EXPECT_FALSE(window->OEMAIL.Body().contains(u'>'));
    EXPECT_TRUE(window->OEMAIL.BodyHtml().startsWith(QStringLiteral("<p>HTML part.</p>")));
    window->EndWindow();
}

TEST_F(NewMailCommandsTest, WhatTheUserTypesIntoAnHtmlReplyIsWhatIsStored)
{
    m_selected = storeRaw("From: ann@example.org\r\nTo: bob@example.org\r\nSubject: Only HTML\r\n"
                          "MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<p>Shown <b>text</b>.</p>\r\n");
    // Forwarding without edits shows the HTML's text in the editor, yet the stored forward keeps
    // the original markup.
    QPointer<EmailComposeDialog> untouched = m_commands->MailForward(m_selected);
    EXPECT_TRUE(untouched->BODY->toPlainText().contains(QStringLiteral("Shown text."))) << "the HTML's text is shown";
    untouched->TOMLE->setPlainText(QStringLiteral("eve@example.org"));
    untouched->SendMailLater();
    // The forward is expected as the record right after the original, since SendMailLater stores
    // one new record.
    EXPECT_TRUE(storedEmail(m_selected + 1).BodyHtml().contains(QStringLiteral("<b>text</b>")));

    QPointer<EmailComposeDialog> edited = m_commands->MailReply(m_selected);
    // Once the user edits the body, the stored reply is plain text only: it has no HTML body and
    // holds the edited text.
    edited->BODY->setPlainText(QStringLiteral("Agreed.\n\n") + edited->BODY->toPlainText());
    edited->SendMailLater();
    const CEmail reply = storedEmail(m_selected + 2);
    EXPECT_TRUE(reply.BodyHtml().isEmpty());
    EXPECT_TRUE(reply.Body().startsWith(QStringLiteral("Agreed.")));
    EXPECT_TRUE(reply.Body().contains(QStringLiteral("Shown text.")));
}

TEST_F(NewMailCommandsTest, RepliesAndForwardsCarryTheThreadOnTheWire)
{
    // The original already belongs to a thread, and its References and In-Reply-To both name the
    // root message.
    m_selected = storeRaw(plainMessage("Budget").replace("Message-ID: <old-1@example.org>\r\n",
                                                         "Message-ID: <old-1@example.org>\r\n"
                                                         "In-Reply-To: <root@example.org>\r\n"
                                                         "References: <root@example.org>\r\n"));
    using Command = EmailComposeDialog* (NewMailCommands::*)(qint64);
    struct Case
    {
        const char* name;
        Command command;
        bool inReplyTo;
    };
    // Forward extends References just as replies do, but it sets no In-Reply-To.
    const Case cases[] = {{"reply", &NewMailCommands::MailReply, true},
                          {"reply to all", &NewMailCommands::MailReplyAll, true},
                          {"forward", &NewMailCommands::MailForward, false}};
    for (const Case& c : cases) {
        const QByteArray sent = sentThroughServer((m_commands.get()->*c.command)(m_selected));
        // Keeps the header block up to and including the CRLF that ends the last header line. This
        // lets each checked header be matched with a CRLF on both sides.
        const QByteArray header = sent.left(sent.indexOf("\r\n\r\n") + 2);
        // References are the original's References followed by the original Message-ID.
        EXPECT_TRUE(header.contains("\r\nReferences: <root@example.org> <old-1@example.org>\r\n"))
            << c.name << "\n"
            << header.constData();
        EXPECT_EQ(header.contains("\r\nIn-Reply-To: <old-1@example.org>\r\n"), c.inReplyTo) << c.name << "\n"
                                                                                            << header.constData();
        // The comparison is case-insensitive, so the original Message-ID may not appear as the
        // sent message's own Message-ID under any spelling.
        EXPECT_FALSE(header.toLower().contains("message-id: <old-1@example.org>")) << c.name;
    }

    // New-from is checked on the window, not on the wire: it carries no thread headers at all.
    QPointer<EmailComposeDialog> newFrom = m_commands->MailNewFrom(m_selected);
    EXPECT_TRUE(newFrom->OEMAIL.References().isEmpty()) << "a new message from a stored one starts a thread of its own";
    EXPECT_TRUE(newFrom->OEMAIL.InReplyTo().isEmpty());
    newFrom->EndWindow();
}

TEST_F(NewMailCommandsTest, WithoutASelectedRowNothingOpens)
{
    storeRaw(plainMessage("Budget"));
    m_selected = 0;
    // With record number 0, each of the four commands returns nullptr instead of opening a window.
    EXPECT_EQ(m_commands->MailReply(m_selected), nullptr);
    EXPECT_EQ(m_commands->MailReplyAll(m_selected), nullptr);
    EXPECT_EQ(m_commands->MailForward(m_selected), nullptr);
    EXPECT_EQ(m_commands->MailNewFrom(m_selected), nullptr);
}

// The commands read the message through the mailbox service they find: a message that has
// left it opens nothing.
TEST_F(NewMailCommandsTest, AnswersTheMessageOfTheMailboxServiceAndNothingOnceItIsGone)
{
    MemoryMailbox mailbox;
    // The override makes the in-memory mailbox the service that the commands find, as the reply
    // built from it below confirms.
    const MailServiceOverride service(mailbox);
    CEmail stored(plainMessage("Memo"), MailStorage);
    MessageRef message = mailbox.AddReceived(stored);
    ASSERT_FALSE(message.IsNull());
    // The record number comes from the message reference the mailbox returned, not from the
    // EmailStore table.
    QPointer<EmailComposeDialog> window = m_commands->MailReply(message.RecNo());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->SUBJECTSLE->text(), QStringLiteral("Re: Memo"));
    EXPECT_EQ(window->TOMLE->toPlainText(), QStringLiteral("Ann Smith <ann@example.org>"));
    window->EndWindow();
    // Moving the message to Deleted and then deleting it for good removes it from the mailbox, so
    // the same record number no longer opens a window.
    ASSERT_EQ(mailbox.MoveTo(message, MailboxCode::Inbox, MailboxCode::Deleted), MailboxResult::Done);
    ASSERT_EQ(mailbox.DeleteForGood(message, MailboxCode::Deleted), MailboxResult::Done);
    EXPECT_EQ(m_commands->MailForward(message.RecNo()), nullptr);
    EXPECT_EQ(EmailStore().LastRec(), 0) << "the table was not touched";
}

TEST_F(NewMailCommandsTest, AForwardOwnsCopiesOfTheAttachments)
{
    // A message with two attachments, stored in BOX01 so that forwarding it creates the next
    // record.
    const qint64 original = storeIn(
        messageWith({{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("b.txt"), "beta"}}), QStringLiteral("BOX01"));
    m_selected = original;
    QPointer<EmailComposeDialog> window = m_commands->MailForward(m_selected);
    EXPECT_EQ(window->ATTACHMENTS->count(), 2);
    window->TOMLE->setPlainText(QStringLiteral("eve@example.org"));
    window->SendMailLater();
    flushDeletes();
    // flushDeletes ran the deletion the sent window requested, so the QPointer is null.
    ASSERT_FALSE(window);

    const CEmail source = storedEmail(original);
    const CEmail forward = storedEmail(original + 1);
    ASSERT_EQ(forward.AttachmentCount(), 2);
    // Attachment indices start at 1. Each attachment of the forward is a separate file with the
    // same contents as the original's.
    for (int n = 1; n <= 2; ++n) {
        const QString mine = forward.GetAttachmentInfo(n, CEmail::AttachPath).toString();
        const QString theirs = source.GetAttachmentInfo(n, CEmail::AttachPath).toString();
        EXPECT_NE(mine, theirs);
        EXPECT_TRUE(QFileInfo::exists(mine));
        EXPECT_EQ(readFile(mine), readFile(theirs));
    }
}

TEST_F(NewMailCommandsTest, NewMailAndTheHostsMailWithTwoFiles)
{
    // NewMail opens an empty window that sends from the user's address and has no attachments.
    QPointer<EmailComposeDialog> blank = m_commands->NewMail();
    EXPECT_EQ(blank->windowTitle(), QStringLiteral(" New Email"));
    EXPECT_EQ(blank->OEMAIL.FromAddress(), QStringLiteral("me@orvex.example"));
    EXPECT_EQ(blank->OEMAIL.AttachmentCount(), 0);
    blank->EndWindow();

    const QString a = tempPath(QStringLiteral("report.pdf"));
    const QString b = tempPath(QStringLiteral("sheet.csv"));
    writeTextFile(a, "%PDF");
    writeTextFile(b, "1,2");
    QObject host;
    // The two files become attachments in the order given, and the host object is kept as the
    // window's caller.
    QPointer<EmailComposeDialog> window = m_commands->NewOrvexMail({a, b}, &host);
    EXPECT_EQ(attachmentNames(window->OEMAIL),
              (QStringList{QStringLiteral("report.pdf"), QStringLiteral("sheet.csv")}));
    EXPECT_EQ(window->OCALLWINDOW.data(), &host);
    window->EndWindow();
}

} // namespace
