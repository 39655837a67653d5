/*
 * Tests MySmtp against scripted fake servers: the construction defaults, a full send whose byte
 * reports step a ProgressWindow, how InternetStatus answers each report code, and cancels or late
 * answers during a send. Each test builds its own server script and a StatusWindow owner that
 * records reports, and most tests also show a ProgressWindow. The owner's onReport callback runs
 * for reports made while SendMail is still in progress, so tests use it to cancel, post an Escape
 * key press or release a held server at a chosen moment. The fixture fills m_email with one
 * sender, one recipient, a subject and a body before each test.
 */
#include "DataCutServer.h"
#include "EventProbe.h"
#include "FakeMailServer.h"
#include "StatusWindows.h"
#include "TestEndpoints.h"
#include "TestEnvironment.h"

#include "common/ProgressWindow.h"
#include "platform/mail/CEmail.h"
#include "platform/mail/MailError.h"
#include "transfer/MySmtp.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

class MySmtpTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        m_email.SetFrom(QStringLiteral("Ann Smith <ann@x.org>"));
        m_email.SetDestList(QStringLiteral("bob@y.org"));
        m_email.SetSubject(QStringLiteral("Report"));
        m_email.SetBody(QStringLiteral("The figures.\n"));
    }

    static void greetingScript(FakeMailServer& server)
    {
        server.send("220 fake ESMTP").expectPrefix("EHLO ").send("250-fake\r\n250 8BITMIME");
    }

    CEmail m_email;
};

TEST_F(MySmtpTest, ConstructionSetsTimeOutMailerAndPort)
{
    MySmtp smtp(nullptr, &m_email, smtpAt(QStringLiteral("mail.example.org"), 587));
    EXPECT_EQ(smtp.TimeOut(), 5000);
    EXPECT_EQ(smtp.MailApplication(), QStringLiteral("SMTP Mail Client - Powered by Tarnwick"));
    EXPECT_EQ(smtp.Email(), &m_email);
    EXPECT_EQ(smtp.Host(), QStringLiteral("mail.example.org"));
    EXPECT_EQ(smtp.SMTPPORT(), 587u);
    // SMTPPORT and Port read the same value, so setting it once changes both, as the next two
    // checks confirm.
    smtp.SetSMTPPORT(2525);
    EXPECT_EQ(smtp.Port(), 2525u);
    EXPECT_EQ(smtp.SMTPPORT(), 2525u);
}

TEST_F(MySmtpTest, SendsOnTheSmtpPortAndStepsTheProgressWindow)
{
    FakeMailServer server;
    greetingScript(server);
    server.expect("MAIL FROM:<ann@x.org>")
        .send("250 OK")
        .expect("RCPT TO:<bob@y.org>")
        .send("250 OK")
        .expect("DATA")
        .send("354 go ahead")
        .expectData()
        .send("250 queued")
        .expect("QUIT")
        .send("221 bye");
    server.start();

    StatusWindow owner;
    ProgressWindow progress(nullptr, QStringLiteral("Send Email"), QString(), 1000000);
    progress.Show();
    // The session starts with a null email and the default port, and gets both through setters, so
    // this test checks that SetSMTPPORT and SetEmail take effect before SendMail.
    MySmtp smtp(&owner, nullptr, smtpAt(QStringLiteral("127.0.0.1")));
    smtp.SetSMTPPORT(server.port());
    smtp.SetEmail(&m_email);
    smtp.Progress(&progress);
    ASSERT_TRUE(smtp.SendMail()) << smtp.ErrorMessage().toStdString();
    smtp.Progress(nullptr);
    server.finish();

    ASSERT_EQ(server.dataReceived().size(), 1);
    // The X-Mailer header in the sent data carries the same text that MailApplication returned in
    // the construction test.
    EXPECT_TRUE(server.dataReceived().first().contains("X-Mailer: SMTP Mail Client - Powered by Tarnwick\r\n"));
    EXPECT_TRUE(owner.anyText(QStringLiteral("250 queued")));
    EXPECT_GT(owner.count(MailStatus::SmtpYield), 0);
    EXPECT_GT(owner.byteTotal(MailStatus::SmtpBytes), 0u);
    // Each SmtpBytes report steps the bar by its count, so the final position equals the sum of
    // all byte reports.
    EXPECT_EQ(progress.Position(), owner.byteTotal(MailStatus::SmtpBytes)) << "every sent byte steps the bar";
}

TEST_F(MySmtpTest, AnswersWhatTheOwnerAnswersForOtherReports)
{
    StatusWindow owner;
    MySmtp withOwner(&owner);
    owner.answer = true;
    // Reply reports are passed to the owner and its answer is returned, while byte reports answer
    // false whatever the owner says.
    EXPECT_TRUE(withOwner.InternetStatus(MailStatus::SmtpReply, QStringLiteral("250 OK")));
    owner.answer = false;
    EXPECT_FALSE(withOwner.InternetStatus(MailStatus::SmtpReply, QStringLiteral("250 OK")));
    EXPECT_FALSE(withOwner.InternetStatus(MailStatus::SmtpBytes, QStringLiteral("10")));
    EXPECT_TRUE(withOwner.InternetStatus(MailStatus::SmtpYield, QString())) << "the yield answer is the session's own";

    // An owner that is not a StatusWindow receives nothing, so reply reports answer false; a yield
    // still answers true.
    PlainWindow notAnOwner;
    MySmtp withoutOwner(&notAnOwner);
    EXPECT_FALSE(withoutOwner.InternetStatus(MailStatus::SmtpReply, QStringLiteral("250 OK")));
    EXPECT_TRUE(withoutOwner.InternetStatus(MailStatus::SmtpYield, QString()));
}

TEST_F(MySmtpTest, ByteCountsStepTheProgressWindow)
{
    ProgressWindow progress(nullptr, QString(), QString(), 10000);
    MySmtp smtp(nullptr);
    smtp.Progress(&progress);
    const struct
    {
        const char* text;
        quint64 position;
    } steps[] = {{"700", 700}, {"x1", 700}, {"", 700}, {"-3", 700}, {"300", 1000}};
    for (const auto& step : steps) {
        smtp.InternetStatus(MailStatus::SmtpBytes, QString::fromLatin1(step.text));
        EXPECT_EQ(progress.Position(), step.position) << step.text;
    }
}

TEST_F(MySmtpTest, YieldDispatchesWithAndWithoutProgressWindow)
{
    MySmtp smtp(nullptr);
    bool answer = false;
    // The check passes only if events already waiting in the queue were handled during the yield.
    EXPECT_TRUE(dispatchesWaitingEvents([&] { answer = smtp.InternetStatus(MailStatus::SmtpYield, QString()); }));
    EXPECT_TRUE(answer) << "no progress window: go on";

    ProgressWindow progress(nullptr, QString(), QString(), 100);
    progress.Show();
    smtp.Progress(&progress);
    EXPECT_TRUE(dispatchesWaitingEvents([&] { answer = smtp.InternetStatus(MailStatus::SmtpYield, QString()); }));
    EXPECT_TRUE(answer);
    // After pshCancel the yield answers false, which is how a send in progress learns of the
    // cancel.
    progress.pshCancel();
    EXPECT_FALSE(smtp.InternetStatus(MailStatus::SmtpYield, QString()));
}

TEST_F(MySmtpTest, StallCancelledFromTheProgressWindowEndsTheSend)
{
    FakeMailServer server;
    server.stall();
    server.start();

    StatusWindow owner;
    ProgressWindow progress(nullptr, QStringLiteral("Send Email"), QString(), 1000);
    progress.Show();
    MySmtp smtp(&owner, &m_email, smtpAt(QStringLiteral("127.0.0.1"), server.port()));
    // A two-minute timeout keeps the stall from ending the send by timing out, so only the Escape
    // key can end it.
    smtp.SetTimeOut(120000);
    smtp.Progress(&progress);
    int yieldsAfterEscape = -1;
    // The Escape key is posted rather than cancelling directly, so it reaches the progress window
    // only through a yield's event dispatch; yieldsAfterEscape stays -1 until the key is posted,
    // then counts the yields that come after it.
    owner.onReport = [&](int code) {
        if (code != MailStatus::SmtpYield)
            return;
        if (yieldsAfterEscape >= 0) {
            ++yieldsAfterEscape;
        } else if (server.isStalling()) {
            QCoreApplication::postEvent(&progress, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            yieldsAfterEscape = 0;
        }
    };
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Aborted) << "cancelled, not timed out";
    EXPECT_EQ(yieldsAfterEscape, 0) << "the yield that dispatched the key press ended the send";
    EXPECT_TRUE(progress.Cancel());
    server.finish();
}

// A server that takes its time over the end of the message is waited for far beyond the
// session's TimeOut: the windows stay alive all the while, and the message goes once.
TEST_F(MySmtpTest, LateAnswerToTheEndOfTheMessageIsWaitedForWhileTheWindowsLive)
{
    FakeMailServer server;
    greetingScript(server);
    server.expect("MAIL FROM:<ann@x.org>")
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

    StatusWindow owner;
    ProgressWindow progress(nullptr, QStringLiteral("Send Email"), QString(), 1000);
    progress.Show();
    MySmtp smtp(&owner, &m_email, smtpAt(QStringLiteral("127.0.0.1"), server.port()));
    // The 100 ms timeout is far shorter than the held answer, so the send must keep waiting past
    // it instead of failing.
    smtp.SetTimeOut(100);
    smtp.Progress(&progress);
    QObject context;
    bool probeRan = false;
    int yieldsWhileHeld = 0;
    owner.onReport = [&](int code) {
        if (code != MailStatus::SmtpYield || !server.isHolding())
            return;
        // The first held yield queues a lambda on context; probeRan becomes true only if the event
        // loop ran during a later yield.
        if (yieldsWhileHeld++ == 0)
            QMetaObject::invokeMethod(
                &context, [&probeRan] { probeRan = true; }, Qt::QueuedConnection);
        // Yields come at most every 30 ms: twelve of them outlast the TimeOut.
        if (yieldsWhileHeld >= 12 && probeRan)
            server.release();
    };
    EXPECT_TRUE(smtp.SendMail()) << smtp.ErrorMessage().toStdString();
    smtp.Progress(nullptr);
    server.finish();
    EXPECT_TRUE(probeRan) << "events were dispatched while the server held its answer";
    EXPECT_GE(yieldsWhileHeld, 12);
    EXPECT_EQ(server.dataReceived().size(), 1);
    EXPECT_TRUE(owner.anyText(QStringLiteral("250 queued")));
}

// Cancel ends the wait for the server's answer to the end of the message at once.
TEST_F(MySmtpTest, CancelEndsTheWaitForTheEndOfMessageAnswer)
{
    FakeMailServer server;
    greetingScript(server);
    server.expect("MAIL FROM:<ann@x.org>")
        .send("250 OK")
        .expect("RCPT TO:<bob@y.org>")
        .send("250 OK")
        .expect("DATA")
        .send("354 go ahead")
        .expectData()
        .hold();
    server.start();

    StatusWindow owner;
    ProgressWindow progress(nullptr, QStringLiteral("Send Email"), QString(), 1000);
    progress.Show();
    MySmtp smtp(&owner, &m_email, smtpAt(QStringLiteral("127.0.0.1"), server.port()));
    smtp.Progress(&progress);
    // -1 means no cancel yet; from the cancel on it counts the yields that follow.
    int yieldsAfterCancel = -1;
    owner.onReport = [&](int code) {
        if (code != MailStatus::SmtpYield)
            return;
        if (yieldsAfterCancel >= 0)
            ++yieldsAfterCancel;
        else if (server.isHolding()) {
            progress.pshCancel();
            yieldsAfterCancel = 0;
        }
    };
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Aborted) << smtp.ErrorMessage().toStdString();
    EXPECT_EQ(yieldsAfterCancel, 0) << "the yield that saw the cancel ended the wait";
    server.finish();
}

// The user cancels while a large message is on its way: the server must see the connection
// end in the middle of the message, never the end-of-data line that would make it deliver
// the cut message as if it were whole.
TEST_F(MySmtpTest, CancelDuringTheMessageNeverCompletesACutMessage)
{
    DataCutServer server;
    // A 16 MiB attachment spreads the data phase over many byte reports, so a cancel can arrive in
    // the middle of the message.
    writeTextFile(tempPath(QStringLiteral("large.bin")), QByteArray(16 * 1024 * 1024, 'x'));
    ASSERT_TRUE(m_email.AddAttachment(tempPath(QStringLiteral("large.bin"))));
    StatusWindow owner;
    ProgressWindow progress(nullptr, QStringLiteral("Send Email"), QString(), 100000000);
    progress.Show();
    MySmtp smtp(&owner, &m_email, smtpAt(QStringLiteral("127.0.0.1"), server.port()));
    smtp.Progress(&progress);
    // The first byte report during the data phase cancels the send.
    owner.onReport = [&](int code) {
        if (code == MailStatus::SmtpBytes && server.inData())
            progress.pshCancel();
    };
    EXPECT_FALSE(smtp.SendMail());
    EXPECT_EQ(smtp.ErrorKind(), MailErrorKind::Aborted) << smtp.ErrorMessage().toStdString();
    server.release();
    const QByteArray data = server.finish();
    EXPECT_FALSE(data.isEmpty()) << "part of the message went out";
    // "\r\n.\r\n" is the SMTP end-of-data line, which would make the server accept the cut data as
    // a whole message.
    EXPECT_FALSE(data.contains("\r\n.\r\n")) << "no end-of-data line after " << data.size() << " bytes";
}

} // namespace
