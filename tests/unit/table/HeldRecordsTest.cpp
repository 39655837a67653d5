// New records held back for one commit: no cursor sees them before it, the commit writes
// them all in one go, and a commit that fails keeps back exactly what did not reach the
// table, so that the next commit stores each record once.
#include "TableTestSupport.h"

#include "platform/table/TableError.h"
#include "platform/table/TableFile.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

const QStringList kHeld{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};

class HeldRecordsTest : public TableTest
{
protected:
    void TearDown() override
    {
        TableFile::setBeforeWriteHook(nullptr);
        TableTest::TearDown();
    }

    static QString bodyOf(const QString& subject) { return QStringLiteral("body of ") + subject; }

    static void hold(DbServer& table, const QString& subject, const QString& body = QString())
    {
        ASSERT_TRUE(table.Append());
        ASSERT_TRUE(table.FieldPut(QStringLiteral("BOXID"), QStringLiteral("BOX01")));
        ASSERT_TRUE(table.FieldPut(QStringLiteral("E_DATE"), QDate(2026, 3, 1)));
        ASSERT_TRUE(table.FieldPut(QStringLiteral("E_SUBJECT"), subject));
        ASSERT_TRUE(table.FieldPut(QStringLiteral("E_BODY"), body.isEmpty() ? bodyOf(subject) : body));
        ASSERT_TRUE(table.Hold());
    }

    // The subjects of the records in the order BOXDATE, each checked against its body.
    static QStringList subjectsInOrder(const FileSpec& file)
    {
        DbServer table(file);
        EXPECT_TRUE(table.SetOrder(QStringLiteral("BOXDATE")));
        QStringList subjects;
        for (bool more = table.GoTop(); more; more = table.Skip()) {
            const QString subject = table.FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed();
            EXPECT_TRUE(table.FieldGet(QStringLiteral("E_BODY")).toString().startsWith(bodyOf(subject)));
            subjects.append(subject);
        }
        EXPECT_EQ(subjects.size(), table.LastRec()) << "the index walks every record once";
        return subjects;
    }
};

TEST_F(HeldRecordsTest, NoCursorSeesHeldRecordsUntilOneCommitWritesThemAll)
{
    createMailTable();
    const FileSpec file = tableFile(QStringLiteral("MAIL.DBF"));
    DbServer writer(file);
    addMail(writer, QStringLiteral("BOX01"), QDate(2026, 2, 1), QStringLiteral("first"),
            QStringLiteral("body of first"));
    DbServer reader(file);
    ASSERT_TRUE(reader.SetOrder(QStringLiteral("BOXDATE")));

    for (const QString& subject : kHeld)
        hold(writer, subject);
    EXPECT_EQ(writer.HeldCount(), 3);
    EXPECT_TRUE(writer.Eof());
    EXPECT_EQ(reader.LastRec(), 1);
    EXPECT_EQ(walk(reader), QList<qint64>{1});
    EXPECT_EQ(subjectsInOrder(file), QStringList{QStringLiteral("first")});

    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(writer.HeldCount(), 0);
    EXPECT_EQ(reader.LastRec(), 4);
    EXPECT_EQ(walk(reader), (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(subjectsInOrder(file), QStringList{QStringLiteral("first")} + kHeld);
}

// Held records do not keep large texts in memory: once they pass a few megabytes, the
// texts go to the memo file ahead of their records, where nothing points to them yet.
TEST_F(HeldRecordsTest, LargeHeldTextsGoToTheMemoFileAheadOfTheirRecords)
{
    createMailTable();
    const FileSpec file = tableFile(QStringLiteral("MAIL.DBF"));
    const QString memo = path(QStringLiteral("MAIL.FPT"));
    const qint64 empty = QFileInfo(memo).size();
    const QString filler = QStringLiteral("0123456789abcdef").repeated(64 * 1024); // a million characters
    DbServer table(file);
    for (const QString& subject : kHeld)
        hold(table, subject, bodyOf(subject) + filler);
    EXPECT_GT(QFileInfo(memo).size(), empty + 2 * filler.size()) << "the texts are all still in memory";
    EXPECT_EQ(table.LastRec(), 0);
    EXPECT_EQ(subjectsInOrder(file), QStringList());
    ASSERT_TRUE(table.Commit());
    EXPECT_EQ(subjectsInOrder(file), kHeld);
    for (qint64 recNo = 1; recNo <= 3; ++recNo) {
        ASSERT_TRUE(table.GoTo(recNo));
        EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(), bodyOf(kHeld.at(recNo - 1)) + filler);
    }
}

// One commit of many held records, in no order of their keys, splits index pages on the
// way: the index then walks every record once, in key order, also when opened again.
TEST_F(HeldRecordsTest, ACommitOfManyRecordsKeepsTheIndexInOrder)
{
    createMailTable();
    const FileSpec file = tableFile(QStringLiteral("MAIL.DBF"));
    QStringList keys;
    {
        DbServer table(file);
        for (int i = 0; i < 1500; ++i) {
            const QString box = QStringLiteral("BOX0%1").arg(i * 7 % 4 + 1);
            const QDate date = QDate(2026, 1, 1).addDays(i * 389 % 500);
            keys.append(box + date.toString(QStringLiteral("yyyyMMdd")));
            ASSERT_TRUE(table.Append());
            ASSERT_TRUE(table.FieldPut(QStringLiteral("BOXID"), box));
            ASSERT_TRUE(table.FieldPut(QStringLiteral("E_DATE"), date));
            ASSERT_TRUE(table.Hold());
        }
        ASSERT_TRUE(table.Commit());
    }
    std::sort(keys.begin(), keys.end());
    DbServer table(file);
    ASSERT_TRUE(table.SetOrder(QStringLiteral("BOXDATE")));
    QStringList walked;
    QList<qint64> recNos;
    for (bool more = table.GoTop(); more; more = table.Skip()) {
        walked.append(table.FieldGet(QStringLiteral("BOXID")).toString() +
                      table.FieldGet(QStringLiteral("E_DATE")).toDate().toString(QStringLiteral("yyyyMMdd")));
        recNos.append(table.RecNo());
    }
    EXPECT_EQ(walked, keys);
    std::sort(recNos.begin(), recNos.end());
    EXPECT_EQ(std::unique(recNos.begin(), recNos.end()), recNos.end()) << "a record walked twice";
}

// The commit is made to fail at each of its writes in turn (a full disk): the three records
// are in the table together or not at all, what is not there stays held, and the next
// commit leaves each of them in the table once.
TEST_F(HeldRecordsTest, AFailedCommitKeepsBackExactlyWhatDidNotReachTheTable)
{
    bool completed = false;
    int failedBefore = 0; // commits that failed before the records were in the table
    int failedAfter = 0;  // and after
    for (int failAt = 1; !completed && failAt < 50; ++failAt) {
        SCOPED_TRACE(failAt);
        const QString name = QStringLiteral("FAIL%1.DBF").arg(failAt);
        createMailTable(name);
        const FileSpec file = tableFile(name);
        {
            DbServer table(file);
            addMail(table, QStringLiteral("BOX01"), QDate(2026, 2, 1), QStringLiteral("first"),
                    QStringLiteral("body of first"));
            for (const QString& subject : kHeld)
                hold(table, subject);
            int writes = 0;
            TableFile::setBeforeWriteHook([&writes, failAt] {
                if (++writes == failAt)
                    throw TableError(QStringLiteral("no space left on the device"));
            });
            completed = table.Commit();
            TableFile::setBeforeWriteHook(nullptr);
            if (!completed) {
                EXPECT_EQ(takeErrors().size(), 1u);
            }
            const qint64 added = table.LastRec() - 1;
            EXPECT_TRUE(added == 0 || added == 3) << added;
            if (!completed)
                ++(added == 0 ? failedBefore : failedAfter);
            EXPECT_EQ(added + table.HeldCount(), 3);
            ASSERT_TRUE(table.Commit());
            EXPECT_EQ(table.HeldCount(), 0);
        }
        EXPECT_EQ(subjectsInOrder(file), QStringList{QStringLiteral("first")} + kHeld);
        // A commit cut in the middle of the index is mended when the table is opened.
        takeErrors();
    }
    EXPECT_TRUE(completed);
    // The memo data and its header; then the index pages and its header.
    EXPECT_GE(failedBefore, 2);
    EXPECT_GE(failedAfter, 2);
}

} // namespace
