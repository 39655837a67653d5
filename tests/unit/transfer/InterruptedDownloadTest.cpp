// A download that deletes on the server, killed (SIGKILL) at points of the POP3 conversation
// and then run again to the end: every message is in the Inbox exactly once, none is left on
// the server, and the mail index opens whole. Both download paths, the full download and the
// header inspection, run in a second process (transfer_worker), against a server with and
// without PIPELINING.
#include "PopMailboxServer.h"
#include "TransferFixture.h"

#include "platform/table/DbServer.h"
#include "store/EmailStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include <algorithm>
#include <utility>

namespace {

using HoldAt = PopMailboxServer::HoldAt;

struct KillPoint
{
    const char* flow; // the worker's command: "full" or "choose"
    const char* verb;
    int occurrence; // counted over all connections of both runs
    HoldAt where;
    const char* moment;
};

// The full download deletes each message right after storing it; the header inspection
// lists the headers on a connection of its own, then stores all ticked messages and
// deletes them afterwards, from the last to the first.
constexpr KillPoint kKillPoints[] = {
    {"full", "RETR", 3, HoldAt::BeforeAnswer, "after RETR"},
    {"full", "RETR", 4, HoldAt::MidAnswer, "in the middle of a message"},
    {"full", "DELE", 3, HoldAt::BeforeAnswer, "after storing, before the next checkpoint"},
    {"full", "QUIT", 1, HoldAt::BeforeAnswer, "after the deletions, before QUIT"},
    {"choose", "RETR", 3, HoldAt::BeforeAnswer, "after RETR"},
    {"choose", "RETR", 4, HoldAt::MidAnswer, "in the middle of a message"},
    {"choose", "DELE", 2, HoldAt::BeforeAnswer, "after storing, between two deletions"},
    {"choose", "QUIT", 2, HoldAt::BeforeAnswer, "after the deletions, before QUIT"},
};

const QStringList kSubjects{"m1", "m2", "m3", "m4", "m5", "m6"};

class InterruptedDownloadTest : public TransferFixture
{
protected:
    static QList<PopMailboxServer::Message> mailbox()
    {
        QList<PopMailboxServer::Message> messages;
        for (const QString& subject : kSubjects)
            messages.append({QStringLiteral("uid-") + subject, message(subject)});
        return messages;
    }

    static void startWorker(QProcess& worker, const char* flow, const QString& folder, const QString& server)
    {
        worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        worker.start(QStringLiteral(TRANSFER_WORKER), {QLatin1String(flow), folder, server});
        ASSERT_TRUE(worker.waitForStarted());
    }

    // Subjects of the Inbox of the table in folder, sorted; checks on the way that the
    // order BOXDATE walks exactly the live records.
    static QStringList inboxOf(const QString& folder)
    {
        DbServer table(FileSpec(EmailStore::TableName, folder + QDir::separator()));
        EXPECT_TRUE(table.Used());
        QList<qint64> live;
        QStringList subjects;
        for (qint64 recNo = 1; recNo <= table.LastRec(); ++recNo) {
            EXPECT_TRUE(table.GoTo(recNo));
            if (table.Deleted())
                continue;
            live.append(recNo);
            if (table.FieldGet(EmailField::BoxId).toString() == MailboxCode::Inbox)
                subjects << table.FieldGet(EmailField::Subject).toString().trimmed();
        }
        QList<qint64> walked;
        EXPECT_TRUE(table.SetOrder(EmailStore::OrderBoxDate));
        for (bool more = table.GoTop(); more && !table.Eof(); more = table.Skip())
            walked.append(table.RecNo());
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(walked, live) << "the index walks the live records";
        std::sort(subjects.begin(), subjects.end());
        return subjects;
    }
};

TEST_F(InterruptedDownloadTest, KilledAtAnyPointAndRunAgainStoresEachMessageOnce)
{
    QList<std::pair<const KillPoint*, bool>> runs; // each point, without and with PIPELINING
    for (const bool pipelining : {false, true})
        for (const KillPoint& point : kKillPoints)
            runs.append({&point, pipelining});
    int caseNumber = 0;
    for (const auto& [where, pipelining] : runs) {
        const KillPoint& point = *where;
        const QString context =
            QStringLiteral("%1 download killed %2 (%3 #%4)%5")
                .arg(QLatin1String(point.flow), QLatin1String(point.moment), QLatin1String(point.verb))
                .arg(point.occurrence)
                .arg(pipelining ? QStringLiteral(", pipelined") : QString());
        SCOPED_TRACE(context.toStdString());
        const QString folder = tempPath(QStringLiteral("kill-%1").arg(++caseNumber));
        ASSERT_TRUE(QDir().mkpath(folder));
        PopMailboxServer server(mailbox());
        if (pipelining)
            server.AnnouncePipelining();
        server.Hold(point.verb, point.occurrence, point.where);

        QProcess killed;
        startWorker(killed, point.flow, folder, server.HostAndPort());
        const QDeadlineTimer deadline(60000);
        while (!server.IsHolding() && !deadline.hasExpired() && !killed.waitForFinished(10)) { }
        ASSERT_TRUE(server.IsHolding()) << "the download never reached the kill point";
        killed.kill();
        ASSERT_TRUE(killed.waitForFinished());
        ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit);

        QProcess again;
        startWorker(again, point.flow, folder, server.HostAndPort());
        ASSERT_TRUE(again.waitForFinished(120000));
        ASSERT_EQ(again.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(again.exitCode(), 0);

        EXPECT_EQ(inboxOf(folder), kSubjects);
        EXPECT_EQ(server.Ids(), QStringList());
    }
}

// A download killed between two checkpoints: what the first one made durable is in the
// Inbox (another program sees just that while the download runs), what was stored after it
// is not, and as no QUIT went out the server still has every
// message; the next download stores each of the others once.
TEST_F(InterruptedDownloadTest, KilledBetweenCheckpointsAndRunAgainLosesAndDoublesNothing)
{
    const QString folder = tempPath(QStringLiteral("between-checkpoints"));
    ASSERT_TRUE(QDir().mkpath(folder));
    PopMailboxServer server(mailbox());
    server.Hold("RETR", 5, HoldAt::BeforeAnswer);

    QProcess killed;
    startWorker(killed, "checkpoint", folder, server.HostAndPort());
    const QDeadlineTimer deadline(60000);
    while (!server.IsHolding() && !deadline.hasExpired() && !killed.waitForFinished(10)) { }
    ASSERT_TRUE(server.IsHolding()) << "the download never reached the fifth message";
    EXPECT_EQ(inboxOf(folder), kSubjects.mid(0, 2)) << "another program sees what no checkpoint wrote";
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished());
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(inboxOf(folder), kSubjects.mid(0, 2));
    EXPECT_EQ(server.Ids().size(), kSubjects.size()) << "deleted on the server without QUIT";

    QProcess again;
    startWorker(again, "full", folder, server.HostAndPort());
    ASSERT_TRUE(again.waitForFinished(120000));
    ASSERT_EQ(again.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(again.exitCode(), 0);
    EXPECT_EQ(inboxOf(folder), kSubjects);
    EXPECT_EQ(server.Ids(), QStringList());
}

} // namespace
