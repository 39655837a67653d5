// Other processes: two appending at once, and one killed at every write of an append,
// of three appends in one commit, of a key change and of a pack. The table must come back whole at the next open.
#include "TableTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QSet>

namespace {

constexpr int kCrashed = 3;

class ProcessTest : public TableTest
{
protected:
    QProcess* startWorker(const QStringList& arguments)
    {
        auto* worker = new QProcess();
        worker->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        worker->start(QStringLiteral(TABLE_WORKER), arguments);
        workers.emplace_back(worker);
        return worker;
    }

    int runWorker(const QStringList& arguments)
    {
        QProcess* worker = startWorker(arguments);
        EXPECT_TRUE(worker->waitForFinished(120000));
        return worker->exitStatus() == QProcess::NormalExit ? worker->exitCode() : -1;
    }

    std::vector<std::unique_ptr<QProcess>> workers;
};

// Every live record once in index order, keys matching the records, memos readable.
void expectConsistent(DbServer& table, const QString& context)
{
    ASSERT_TRUE(table.SetOrder(QStringLiteral("BOXDATE"))) << context.toStdString();
    QList<qint64> live;
    for (qint64 recNo = 1; recNo <= table.LastRec(); ++recNo) {
        ASSERT_TRUE(table.GoTo(recNo));
        if (!table.Deleted())
            live.append(recNo);
    }
    QList<qint64> walked = TableTest::walk(table);
    QString previous;
    for (const qint64 recNo : walked) {
        ASSERT_TRUE(table.GoTo(recNo));
        const QString key = table.FieldGet(QStringLiteral("BOXID")).toString() +
                            table.FieldGet(QStringLiteral("E_DATE")).toDate().toString(QStringLiteral("yyyyMMdd"));
        EXPECT_LE(previous, key) << context.toStdString();
        previous = key;
        table.FieldGet(QStringLiteral("E_BODY"));
    }
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(walked, live) << context.toStdString();
}

} // namespace

TEST_F(ProcessTest, TwoProcessesAppendingAtOnceLoseNothing)
{
    createMailTable();
    QProcess* first = startWorker({QStringLiteral("append"), dataDir(), QStringLiteral("MAIL.DBF"),
                                   QStringLiteral("1000"), QStringLiteral("BOX01"), QStringLiteral("A")});
    QProcess* second = startWorker({QStringLiteral("append"), dataDir(), QStringLiteral("MAIL.DBF"),
                                    QStringLiteral("1000"), QStringLiteral("BOX02"), QStringLiteral("B")});
    // This process appends at the same time too, through its own cursor.
    DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
    for (int i = 0; i < 200; ++i)
        addMail(table, QStringLiteral("BOX03"), QDate(2026, 1, 1), QStringLiteral("C-%1").arg(i),
                QStringLiteral("body of C-%1").arg(i));
    for (QProcess* worker : {first, second}) {
        ASSERT_TRUE(worker->waitForFinished(120000));
        ASSERT_EQ(worker->exitCode(), 0);
    }

    ASSERT_EQ(table.LastRec(), 2200);
    QSet<QString> subjects;
    for (qint64 recNo = 1; recNo <= 2200; ++recNo) {
        ASSERT_TRUE(table.GoTo(recNo));
        const QString subject = table.FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed();
        EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(), QStringLiteral("body of ") + subject);
        subjects.insert(subject);
    }
    EXPECT_EQ(subjects.size(), 2200);
    ASSERT_TRUE(table.SetOrder(QStringLiteral("BOXDATE")));
    for (const auto& [box, count] : {std::pair{"BOX01", 1000}, {"BOX02", 1000}, {"BOX03", 200}}) {
        ASSERT_TRUE(table.OrderTopScope(QLatin1String(box)));
        ASSERT_TRUE(table.OrderBottomScope(QLatin1String(box)));
        EXPECT_EQ(walk(table).size(), count) << box;
    }
    table.ClearOrderScope();
    expectConsistent(table, QStringLiteral("after the appends"));
}

// The cursor stands in the index page it read before; the next step must still see the
// entry another process put right after it.
TEST_F(ProcessTest, ACursorSeesWhatAnotherProcessAppendedAtItsNextStep)
{
    createMailTable();
    DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
    addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 10), QStringLiteral("first"));
    addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 20), QStringLiteral("last"));
    ASSERT_TRUE(table.SetOrder(QStringLiteral("BOXDATE")));
    ASSERT_TRUE(table.OrderTopScope(QStringLiteral("BOX01")));
    ASSERT_TRUE(table.OrderBottomScope(QStringLiteral("BOX01")));
    ASSERT_TRUE(table.GoTop());
    ASSERT_EQ(table.FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed(), QStringLiteral("first"));

    // The worker's mail is dated 2026-01-15.
    ASSERT_EQ(runWorker({QStringLiteral("append"), dataDir(), QStringLiteral("MAIL.DBF"), QStringLiteral("1"),
                         QStringLiteral("BOX01"), QStringLiteral("W")}),
              0);

    ASSERT_TRUE(table.Skip());
    EXPECT_EQ(table.FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed(), QStringLiteral("W-0"));
    EXPECT_EQ(table.RecNo(), 3);
    ASSERT_TRUE(table.Skip());
    EXPECT_EQ(table.FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed(), QStringLiteral("last"));
    EXPECT_FALSE(table.Skip());
    EXPECT_TRUE(table.Eof());
}

TEST_F(ProcessTest, AProcessKilledAtAnyWriteLeavesATableThatOpensWhole)
{
    createMailTable();
    {
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        for (int i = 1; i <= 3; ++i)
            addMail(table, QStringLiteral("BOX01"), QDate(2024, 1, i), QStringLiteral("old %1").arg(i),
                    QStringLiteral("old body %1").arg(i));
    }
    const QString base = tempPath(QStringLiteral("base"));
    copyTableFiles(dataDir(), base, QStringLiteral("MAIL"));

    for (const QString& scenario :
         {QStringLiteral("append"), QStringLiteral("batch"), QStringLiteral("update"), QStringLiteral("pack")}) {
        bool completed = false;
        int writesNeeded = 0;
        for (int crashAt = 1; !completed && crashAt < 200; ++crashAt) {
            const QString context = QStringLiteral("%1, killed before write %2").arg(scenario).arg(crashAt);
            QDir(dataDir()).removeRecursively();
            copyTableFiles(base, dataDir(), QStringLiteral("MAIL"));
            const int result = runWorker(
                {QStringLiteral("crash"), dataDir(), QStringLiteral("MAIL.DBF"), scenario, QString::number(crashAt)});
            ASSERT_TRUE(result == 0 || result == kCrashed) << context.toStdString();
            completed = result == 0;
            writesNeeded = crashAt;

            DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
            ASSERT_TRUE(table.Used()) << context.toStdString();
            // An append cut between its record and its header leaves a record the count
            // does not cover yet: the open corrects the count and says so.
            for (const DbError& error : takeErrors())
                EXPECT_TRUE(error.description.contains(QStringLiteral("the count was corrected")))
                    << error.text().toStdString();
            expectConsistent(table, context);
            // The old records are there with their memos (after a finished pack without
            // the deleted first one); the key change is there whole or not at all; the
            // new records are there whole or not at all.
            const bool packed = table.LastRec() == 2;
            for (int old = packed ? 2 : 1; old <= 3; ++old) {
                ASSERT_TRUE(table.GoTo(packed ? old - 1 : old)) << context.toStdString();
                const QString body = table.FieldGet(QStringLiteral("E_BODY")).toString();
                const bool changed = table.FieldGet(QStringLiteral("BOXID")).toString() == QLatin1String("BOX04");
                EXPECT_EQ(body, changed ? QStringLiteral("changed body") : QStringLiteral("old body %1").arg(old))
                    << context.toStdString();
            }
            if (scenario == QLatin1String("batch")) {
                EXPECT_TRUE(table.LastRec() == 3 || table.LastRec() == 6) << context.toStdString();
            }
            for (qint64 added = 4; added <= table.LastRec(); ++added) {
                ASSERT_TRUE(table.GoTo(added));
                EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(), QStringLiteral("new body"))
                    << context.toStdString();
            }
            // An interrupted pack was finished or undone by the open.
            EXPECT_TRUE(QDir(dataDir()).entryList({QStringLiteral("*.pack")}).isEmpty()) << context.toStdString();
            if (completed) {
                EXPECT_TRUE(QDir(dataDir()).entryList({QStringLiteral("*.new")}).isEmpty()) << context.toStdString();
            }
        }
        EXPECT_TRUE(completed) << scenario.toStdString();
        // Each scenario is several writes (memo, record, header, index pages, ...), and
        // the process was cut before each of them.
        EXPECT_GE(writesNeeded, 6) << scenario.toStdString();
    }
}
