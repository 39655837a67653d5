/*
 * Tests MyPop's POP3 session against a scripted FakeMailServer, together with its InternetStatus
 * handling. Replies, yields and byte counts go to the status owner when there is one. Byte counts
 * step an attached ProgressWindow on a throttled, injectable clock. Yields dispatch pending events
 * and answer the window's cancel. Each test attaches a window with Progress and detaches it with
 * Progress(nullptr) before the window goes away. SetUp installs a fresh MyStorage as the global
 * MailStorage, and TearDown resets it.
 */
#include "EventProbe.h"
#include "FakeMailServer.h"
#include "StatusWindows.h"
#include "TestEndpoints.h"
#include "TestEnvironment.h"

#include "common/ProgressWindow.h"
#include "platform/mail/MailError.h"
#include "settings/RegSetup.h"
#include "store/MyStorage.h"
#include "transfer/MyPop.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <memory>

namespace {

const QByteArray kMessage =
    "From: Ann <ann@x.org>\r\nTo: bob@y.org\r\nSubject: Hello\r\n\r\nfirst line\r\nsecond line\r\n";

class MyPopTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        // With security 0, the log-on script goes straight from CAPA to USER and PASS with no
        // encryption step.
        EXPECT_TRUE(RegSetup().SetInt(QStringLiteral("Email_PopSecurity"), 0));
        m_storage = std::make_unique<MyStorage>();
        MailStorage = m_storage.get();
    }

    void TearDown() override
    {
        // MailStorage points into m_storage, so it is cleared before the storage is freed.
        MailStorage = nullptr;
        TestEnvironment::TearDown();
    }

    static void logOnScript(FakeMailServer& server)
    {
        // The CAPA answer announces USER and UIDL only.
        server.send("+OK fake POP3 ready")
            .expect("CAPA")
            .send("+OK\r\nUSER\r\nUIDL\r\n.")
            .expect("USER ann")
            .send("+OK")
            .expect("PASS secret")
            .send("+OK logged in");
    }

    std::unique_ptr<MyStorage> m_storage;
};

TEST_F(MyPopTest, RetrievesIntoTheMailStorageAndForwardsEveryReport)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("RETR 1").send("+OK\r\n" + kMessage + ".").expect("QUIT").send("+OK bye");
    server.start();

    StatusWindow owner;
    owner.answer = false; // the POP session does not use the owner's answer
    ProgressWindow progress(nullptr, QStringLiteral("Receive"), QString(), 1000000);
    progress.Show();
    MyPop pop(&owner, popAt(server.hostAndPort()));
    pop.Progress(&progress);
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret"))) << pop.ErrorMessage().toStdString();
    ASSERT_TRUE(pop.GetMail(1)) << pop.ErrorMessage().toStdString();
    EXPECT_EQ(pop.Email()->Subject(), QStringLiteral("Hello"));
    EXPECT_EQ(pop.Email()->Storage(), MailStorage);
    EXPECT_TRUE(pop.Disconnect());
    // Detaching before the final check shows any bytes still held back, so the position can equal
    // the owner's byte total.
    pop.Progress(nullptr);
    server.finish();

    EXPECT_TRUE(owner.anyText(QStringLiteral("+OK fake POP3 ready")));
    EXPECT_TRUE(owner.anyText(QStringLiteral("+OK bye")));
    EXPECT_GT(owner.count(MailStatus::PopYield), 0);
    EXPECT_GE(owner.byteTotal(MailStatus::PopBytes), static_cast<quint64>(kMessage.size()));
    EXPECT_EQ(progress.Position(), owner.byteTotal(MailStatus::PopBytes)) << "every received byte steps the bar";
    EXPECT_FALSE(progress.Cancel());
}

TEST_F(MyPopTest, DroppedOwnerStillDrivesTheProgressWindow)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("RETR 1").send("+OK\r\n" + kMessage + ".").expect("QUIT").send("+OK");
    server.start();

    PlainWindow notAnOwner;
    ProgressWindow progress(nullptr, QStringLiteral("Receive"), QString(), 1000000);
    progress.Show();
    MyPop pop(&notAnOwner, popAt(server.hostAndPort()));
    // A PlainWindow is not taken as status owner, yet the progress window must still move with the
    // received bytes.
    EXPECT_EQ(pop.StatusOwner(), nullptr);
    pop.Progress(&progress);
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    ASSERT_TRUE(pop.GetMail(1));
    EXPECT_TRUE(pop.Disconnect());
    pop.Progress(nullptr);
    server.finish();
    EXPECT_GE(progress.Position(), static_cast<quint64>(kMessage.size()));
}

// Byte counts arrive once per message: the window is stepped by what came since it was
// last stepped, the first time and then at most ten times a second, and by the rest when
// it is detached.
TEST_F(MyPopTest, ByteCountsStepTheProgressWindowAtMostTenTimesASecond)
{
    ProgressWindow progress(nullptr, QString(), QString(), 10000);
    MyPop pop(nullptr, popAt(QStringLiteral("127.0.0.1")));
    qint64 now = 1000;
    // The injected clock lets each step below set the time of its byte report.
    pop.ProgressClock([&now] { return now; });
    pop.Progress(&progress);
    // Traced: at 1000, "1500" steps the bar at once. "abc", "" and "-20" are not counted. 250, 100
    // and " 250 " are held until 1100, 100 ms later, giving 1500+600=2100. "30" is held until "0"
    // at 1200 gives 2130. "40" is shown only on detach (2170), and bytes reported after detaching
    // move nothing.
    const struct
    {
        qint64 time;
        const char* text;
        quint64 position;
    } steps[] = {{1000, "1500", 1500}, {1000, "abc", 1500}, {1010, "250", 1500},   {1050, "", 1500},
                 {1099, "-20", 1500},  {1099, "100", 1500}, {1100, " 250 ", 2100}, {1150, "30", 2100},
                 {1200, "0", 2130},    {1250, "40", 2130}};
    for (const auto& step : steps) {
        now = step.time;
        EXPECT_TRUE(pop.InternetStatus(MailStatus::PopBytes, QString::fromLatin1(step.text))) << step.text;
        EXPECT_EQ(progress.Position(), step.position) << step.time << " " << step.text;
    }
    pop.Progress(nullptr);
    EXPECT_EQ(progress.Position(), 2170u) << "detaching shows what was held back";
    EXPECT_TRUE(pop.InternetStatus(MailStatus::PopBytes, QStringLiteral("60")));
    EXPECT_EQ(progress.Position(), 2170u);
}

TEST_F(MyPopTest, YieldWithoutProgressWindowDispatchesNothing)
{
    MyPop pop(nullptr, popAt(QStringLiteral("127.0.0.1")));
    bool answer = false;
    // Without a progress window, a yield leaves queued events waiting and still answers true.
    EXPECT_FALSE(dispatchesWaitingEvents([&] { answer = pop.InternetStatus(MailStatus::PopYield, QString()); }));
    EXPECT_TRUE(answer);
}

TEST_F(MyPopTest, YieldWithProgressWindowDispatchesAndAnswersTheCancel)
{
    ProgressWindow progress(nullptr, QString(), QString(), 100);
    progress.Show();
    MyPop pop(nullptr, popAt(QStringLiteral("127.0.0.1")));
    pop.Progress(&progress);
    bool answer = false;
    EXPECT_TRUE(dispatchesWaitingEvents([&] { answer = pop.InternetStatus(MailStatus::PopYield, QString()); }));
    EXPECT_TRUE(answer);
    // After the cancel, only the yield answers false, and detaching the window makes yields answer
    // true again.
    progress.pshCancel();
    EXPECT_FALSE(pop.InternetStatus(MailStatus::PopYield, QString()));
    EXPECT_TRUE(pop.InternetStatus(MailStatus::PopReply, QStringLiteral("+OK")))
        << "only the yield asks for the cancel";
    pop.Progress(nullptr);
    EXPECT_TRUE(pop.InternetStatus(MailStatus::PopYield, QString()));
}

TEST_F(MyPopTest, ProgressWindowClosedWhileAttachedIsLetGo)
{
    auto progress = std::make_unique<ProgressWindow>(nullptr, QString(), QString(), 100);
    MyPop pop(nullptr, popAt(QStringLiteral("127.0.0.1")));
    pop.Progress(progress.get());
    progress->pshCancel();
    // The window is destroyed while still attached; the later byte report and yield must go on
    // without it and answer true.
    progress.reset();
    EXPECT_TRUE(pop.InternetStatus(MailStatus::PopBytes, QStringLiteral("10")));
    EXPECT_TRUE(pop.InternetStatus(MailStatus::PopYield, QString()));
}

// The user presses Escape in the progress window while the server stalls: the key press
// waits in the queue until the session's next yield dispatches it, and that yield already
// ends the download.
TEST_F(MyPopTest, StallCancelledFromTheProgressWindowEndsTheDownload)
{
    FakeMailServer server;
    logOnScript(server);
    server.expect("RETR 1").stall();
    server.start();

    StatusWindow owner;
    ProgressWindow progress(nullptr, QStringLiteral("Receive"), QString(), 1000);
    progress.Show();
    MyPop pop(&owner, popAt(server.hostAndPort()));
    pop.SetTimeOut(120000);
    pop.Progress(&progress);
    ASSERT_TRUE(pop.LogOn(QStringLiteral("ann"), QStringLiteral("secret")));
    // -1 means Escape has not been posted yet; from then on it counts the yields that follow.
    int yieldsAfterEscape = -1;
    owner.onReport = [&](int code) {
        if (code != MailStatus::PopYield)
            return;
        if (yieldsAfterEscape >= 0) {
            ++yieldsAfterEscape;
        } else if (server.isStalling()) {
            // The key press is posted only once the server stalls on RETR, so it waits in the
            // queue until the next yield dispatches it.
            QCoreApplication::postEvent(&progress, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            yieldsAfterEscape = 0;
        }
    };
    EXPECT_FALSE(pop.GetMail(1));
    // SetTimeOut(120000) keeps a timeout from ending the stall first, so the error kind tells a
    // cancel from a timeout.
    EXPECT_EQ(pop.ErrorKind(), MailErrorKind::Aborted) << "cancelled, not timed out";
    EXPECT_EQ(yieldsAfterEscape, 0) << "the yield that dispatched the key press ended the download";
    EXPECT_TRUE(progress.Cancel());
    EXPECT_FALSE(pop.IsConnected());
    server.finish();
}

} // namespace
