// Orders, scopes, seeks and walks; deleted records; several cursors on one table.
#include "TableTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

namespace {

// Seven records whose BOXDATE order is 3, 2, 5, 1, 6, 4, 7: BOX01 by date (2 and 5 share a date,
// so the lower record number comes first), then BOX02, BOX03, BOX04, and lowercase box01 last,
// since lowercase bytes sort after uppercase.
class NavigationTest : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        createMailTable();
        table = std::make_unique<DbServer>(tableFile(QStringLiteral("MAIL.DBF")));
        // Record numbers 1..7; BOXDATE order by mailbox, then date, then record number.
        addMail(*table, QStringLiteral("BOX02"), QDate(2024, 5, 1), QStringLiteral("r1"));
        addMail(*table, QStringLiteral("BOX01"), QDate(2024, 3, 1), QStringLiteral("r2"));
        addMail(*table, QStringLiteral("BOX01"), QDate(2024, 1, 1), QStringLiteral("r3"));
        addMail(*table, QStringLiteral("BOX04"), QDate(2023, 1, 1), QStringLiteral("r4"));
        addMail(*table, QStringLiteral("BOX01"), QDate(2024, 3, 1), QStringLiteral("r5"));
        addMail(*table, QStringLiteral("BOX03"), QDate(), QStringLiteral("r6"));
        addMail(*table, QStringLiteral("box01"), QDate(2020, 1, 1), QStringLiteral("r7"));
        ASSERT_TRUE(table->SetOrder(QStringLiteral("boxdate")));
    }

    // Equal top and bottom scopes limit the order to keys that begin with this mailbox.
    void scope(const QString& box)
    {
        ASSERT_TRUE(table->OrderTopScope(box));
        ASSERT_TRUE(table->OrderBottomScope(box));
    }

    std::unique_ptr<DbServer> table;
};

} // namespace

TEST_F(NavigationTest, WalksTheOrderBothWays)
{
    EXPECT_EQ(table->OrderName(), QStringLiteral("BOXDATE"));
    const QList<qint64> order{3, 2, 5, 1, 6, 4, 7};
    EXPECT_EQ(walk(*table), order);
    QList<qint64> backwards = order;
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(walkBackwards(*table), backwards);

    // An empty order name falls back to record-number order.
    ASSERT_TRUE(table->SetOrder(QString()));
    EXPECT_EQ(walk(*table), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(NavigationTest, ScopeLimitsEveryMoveToOneMailbox)
{
    scope(QStringLiteral("BOX01"));
    EXPECT_EQ(walk(*table), (QList<qint64>{3, 2, 5}));
    EXPECT_EQ(walkBackwards(*table), (QList<qint64>{5, 2, 3}));

    // Skipping past either end of the scope.
    ASSERT_TRUE(table->GoBottom());
    // Past the bottom of the scope, the cursor goes to the phantom record LastRec() + 1, whose
    // fields read as blanks (five spaces for BOXID). Skip(-1) from there comes back to the last
    // record in scope.
    EXPECT_FALSE(table->Skip(1));
    EXPECT_TRUE(table->Eof());
    EXPECT_EQ(table->RecNo(), table->LastRec() + 1);
    EXPECT_EQ(table->FieldGet(QStringLiteral("BOXID")).toString(), QStringLiteral("     "));
    ASSERT_TRUE(table->Skip(-1));
    EXPECT_EQ(table->RecNo(), 5);
    ASSERT_TRUE(table->GoTop());
    // Past the top of the scope, BOF is set but the cursor stays on the first record (3) and Eof
    // stays false.
    EXPECT_FALSE(table->Skip(-1));
    EXPECT_TRUE(table->BOF());
    EXPECT_FALSE(table->Eof());
    EXPECT_EQ(table->RecNo(), 3);
    ASSERT_TRUE(table->Skip(2));
    EXPECT_EQ(table->RecNo(), 5);

    // No key starts with BOX09, so the scope is empty: GoTop fails and both Eof and BOF are set.
    scope(QStringLiteral("BOX09"));
    EXPECT_FALSE(table->GoTop());
    EXPECT_TRUE(table->Eof());
    EXPECT_TRUE(table->BOF());

    table->ClearOrderScope();
    EXPECT_EQ(walk(*table).size(), 7);
}

// "Box01" fails because 'o' differs from 'O'. "BOX012024" lands on record 3, the earliest BOX01
// entry of 2024. The empty key and "B" land on the first record of the order. Trailing spaces
// after a full key still match record 2, but an "x" there does not.
TEST_F(NavigationTest, SeekFindsTheFirstKeyWithThePrefixCaseSensitively)
{
    struct Case
    {
        const char* key;
        qint64 recNo; // 0: not found
    } cases[] = {
        {"BOX01", 3}, {"BOX0120240301", 2}, {"BOX012024", 3},        {"BOX03", 6},          {"B", 3}, {"box01", 7},
        {"Box01", 0}, {"BOX05", 0},         {"BOX0120240301   ", 2}, {"BOX0120240301x", 0}, {"", 3},
    };
    for (const Case& c : cases) {
        const bool found = table->Seek(QString::fromLatin1(c.key));
        EXPECT_EQ(found, c.recNo != 0) << c.key;
        EXPECT_EQ(table->Eof(), c.recNo == 0) << c.key;
        // After a failed seek, the cursor stands on the phantom record LastRec() + 1.
        EXPECT_EQ(table->RecNo(), c.recNo ? c.recNo : table->LastRec() + 1) << c.key;
    }
    // Within a scope, a key outside it is not found.
    scope(QStringLiteral("BOX01"));
    EXPECT_FALSE(table->Seek(QStringLiteral("BOX02")));
    EXPECT_TRUE(table->Seek(QStringLiteral("BOX0120240301")));
    EXPECT_EQ(table->RecNo(), 2);
    // And a walk goes on from where the seek landed.
    ASSERT_TRUE(table->Skip());
    EXPECT_EQ(table->RecNo(), 5);
}

TEST_F(NavigationTest, DeletedRecordsAreSkippedButReachableByNumber)
{
    ASSERT_TRUE(table->GoTo(2));
    ASSERT_TRUE(table->Delete());
    EXPECT_TRUE(table->Deleted());
    ASSERT_TRUE(table->GoTo(3));
    ASSERT_TRUE(table->Delete());
    // Records 2 and 3 are dropped from both walks and from a seek, yet GoTo(2) still reads record
    // 2, and LastRec still counts it.
    EXPECT_EQ(walk(*table), (QList<qint64>{5, 1, 6, 4, 7}));
    EXPECT_EQ(walkBackwards(*table), (QList<qint64>{7, 4, 6, 1, 5}));
    ASSERT_TRUE(table->Seek(QStringLiteral("BOX01")));
    EXPECT_EQ(table->RecNo(), 5);
    ASSERT_TRUE(table->SetOrder(QString()));
    EXPECT_EQ(walk(*table), (QList<qint64>{1, 4, 5, 6, 7}));
    ASSERT_TRUE(table->GoTo(2));
    EXPECT_EQ(table->FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed(), QStringLiteral("r2"));
    EXPECT_EQ(table->LastRec(), 7);
    EXPECT_FALSE(table->GoTo(8));
    EXPECT_TRUE(table->Eof());
}

TEST_F(NavigationTest, ChangingAKeyMovesTheRecordAndTheCursorFollowsIt)
{
    ASSERT_TRUE(table->GoTo(3));
    EXPECT_TRUE(table->FieldPut(QStringLiteral("BOXID"), QStringLiteral("BOX04")));
    ASSERT_TRUE(table->Commit());
    EXPECT_EQ(table->RecNo(), 3);
    ASSERT_TRUE(table->Skip(-1));
    // Record 3 keeps its date of 2024-01-01 under BOX04, so it now sorts after record 4 (2023). A
    // step back from 3 reaches 4.
    EXPECT_EQ(table->RecNo(), 4) << "BOX04 of 2024 comes after BOX04 of 2023";
    EXPECT_EQ(walk(*table), (QList<qint64>{2, 5, 1, 6, 4, 3, 7}));
}

// A second cursor on the same file has its own order, scope and position, yet sees the first
// cursor's appends, changes and deletions.
TEST_F(NavigationTest, CursorsOnOneTableSeeEachOthersWritesAtOnce)
{
    DbServer other(tableFile(QStringLiteral("MAIL.DBF")));
    ASSERT_TRUE(other.SetOrder(QStringLiteral("BOXDATE")));
    ASSERT_TRUE(other.OrderTopScope(QStringLiteral("BOX01")));
    ASSERT_TRUE(other.OrderBottomScope(QStringLiteral("BOX01")));
    ASSERT_TRUE(other.GoTop());
    EXPECT_EQ(other.RecNo(), 3);

    // Each has its own position and scope.
    ASSERT_TRUE(table->GoBottom());
    EXPECT_EQ(table->RecNo(), 7);
    EXPECT_EQ(other.RecNo(), 3);

    const qint64 added = addMail(*table, QStringLiteral("BOX01"), QDate(2024, 2, 1), QStringLiteral("new"));
    EXPECT_EQ(added, 8);
    ASSERT_TRUE(other.Skip());
    // The new record is dated 2024-02-01, which falls between record 3 (January) and record 2
    // (March) in BOX01.
    EXPECT_EQ(other.RecNo(), 8) << "the new record lies between 3 and 2";
    EXPECT_EQ(walk(other), (QList<qint64>{3, 8, 2, 5}));
    EXPECT_EQ(other.LastRec(), 8);

    // A write by one cursor is what the other reads after Skip(0).
    ASSERT_TRUE(other.GoTo(8));
    ASSERT_TRUE(table->GoTo(8));
    EXPECT_TRUE(table->FieldPut(QStringLiteral("E_SUBJECT"), QStringLiteral("changed")));
    ASSERT_TRUE(table->Commit());
    // Skip(0) re-reads the current record; here it is expected to emit contentsChanged exactly
    // once, because the record changed underneath.
    QSignalSpy refreshed(&other, &DbServer::contentsChanged);
    ASSERT_TRUE(other.Skip(0));
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(other.FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed(), QStringLiteral("changed"));

    // A record deleted by one cursor is skipped by the other's next move.
    ASSERT_TRUE(other.GoTo(3));
    ASSERT_TRUE(table->GoTo(8));
    ASSERT_TRUE(table->Delete());
    ASSERT_TRUE(other.Skip());
    EXPECT_EQ(other.RecNo(), 2);
}

TEST_F(NavigationTest, MovingCommitsThePendingChange)
{
    ASSERT_TRUE(table->Append());
    // Until the append is committed, the new record has number 0.
    EXPECT_EQ(table->RecNo(), 0);
    EXPECT_TRUE(table->FieldPut(QStringLiteral("BOXID"), QStringLiteral("BOX02")));
    EXPECT_TRUE(table->FieldPut(QStringLiteral("E_BODY"), QStringLiteral("text")));
    // GoTop first commits the pending append as record 8; exactly one positionChanged is expected
    // for the whole move.
    QSignalSpy moved(table.get(), &DbServer::positionChanged);
    ASSERT_TRUE(table->GoTop());
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(table->LastRec(), 8);
    ASSERT_TRUE(table->GoTo(8));
    EXPECT_EQ(table->FieldGet(QStringLiteral("E_BODY")).toString(), QStringLiteral("text"));
    // So do the durability barrier and Close.
    EXPECT_TRUE(table->FieldPut(QStringLiteral("E_SUBJECT"), QStringLiteral("flushed")));
    // FlushToDisk commits the pending subject change, so a fresh cursor opened afterwards reads
    // it.
    ASSERT_TRUE(table->FlushToDisk());
    DbServer other(tableFile(QStringLiteral("MAIL.DBF")));
    ASSERT_TRUE(other.GoTo(8));
    EXPECT_EQ(other.FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed(), QStringLiteral("flushed"));
    table->Close();
    EXPECT_FALSE(table->Used());
    EXPECT_FALSE(table->GoTop());
    // After Close, moves fail and LastError describes why.
    EXPECT_EQ(table->LastError().description, QStringLiteral("the table is not open"));
}

TEST_F(NavigationTest, PackRemovesDeletedRecordsKeepsMemosAndRebuildsTheIndex)
{
    ASSERT_TRUE(table->GoTo(1));
    EXPECT_TRUE(table->FieldPut(QStringLiteral("E_BODY"), QStringLiteral("body one")));
    EXPECT_TRUE(table->Commit());
    ASSERT_TRUE(table->GoTo(5));
    EXPECT_TRUE(table->FieldPut(QStringLiteral("E_BODY"), QStringLiteral("first body five")));
    EXPECT_TRUE(table->Commit());
    // Record 5's body is replaced once, so the memo file holds an old value that no record uses;
    // the bodies of 2, 3 and 4 belong to deleted records. Pack must leave all of these out, which
    // the smaller memo file below checks.
    EXPECT_TRUE(table->FieldPut(QStringLiteral("E_BODY"), QStringLiteral("body five")));
    EXPECT_TRUE(table->Commit());
    for (const qint64 recNo : {2, 3, 4}) {
        ASSERT_TRUE(table->GoTo(recNo));
        EXPECT_TRUE(table->FieldPut(QStringLiteral("E_BODY"), QStringLiteral("deleted %1").arg(recNo)));
        ASSERT_TRUE(table->Delete());
    }
    const qint64 memoBefore = QFileInfo(path(QStringLiteral("MAIL.FPT"))).size();
    DbServer other(tableFile(QStringLiteral("MAIL.DBF")));
    ASSERT_TRUE(other.GoTo(6));
    QSignalSpy otherChanged(&other, &DbServer::contentsChanged);

    ASSERT_TRUE(table->Pack());
    EXPECT_EQ(table->LastRec(), 4);
    EXPECT_LT(QFileInfo(path(QStringLiteral("MAIL.FPT"))).size(), memoBefore);
    // Old records 1, 5, 6, 7 are now 1, 2, 3, 4; the other cursor was told and stands on top.
    EXPECT_GE(otherChanged.count(), 1);
    EXPECT_EQ(other.RecNo(), 1);
    // The new record 2 (old 5, BOX01) comes before the new record 1 (old 1, BOX02).
    EXPECT_EQ(walk(*table), (QList<qint64>{2, 1, 3, 4}));
    const struct
    {
        qint64 recNo;
        const char* subject;
        const char* body;
    } expected[] = {{1, "r1", "body one"}, {2, "r5", "body five"}, {3, "r6", ""}, {4, "r7", ""}};
    for (const auto& e : expected) {
        ASSERT_TRUE(table->GoTo(e.recNo));
        EXPECT_EQ(table->FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed(), QLatin1String(e.subject));
        EXPECT_EQ(table->FieldGet(QStringLiteral("E_BODY")).toString(), QLatin1String(e.body));
        EXPECT_FALSE(table->Deleted());
    }
    // The new files are the table now: a fresh open sees the same.
    table->Close();
    other.Close();
    DbServer reopened(tableFile(QStringLiteral("MAIL.DBF")));
    ASSERT_TRUE(reopened.SetOrder(QStringLiteral("BOXDATE")));
    EXPECT_EQ(walk(reopened), (QList<qint64>{2, 1, 3, 4}));
    // No *.new or *.pack files are left in the data directory after a finished pack.
    EXPECT_TRUE(QDir(dataDir()).entryList({QStringLiteral("*.new"), QStringLiteral("*.pack")}).isEmpty());
}

// A record number taken before packs still finds its record after them.
TEST_F(NavigationTest, RecordNumbersFollowTheRecordsThroughPacks)
{
    const quint64 first = table->Generation();
    for (const qint64 recNo : {2, 4}) {
        ASSERT_TRUE(table->GoTo(recNo));
        ASSERT_TRUE(table->Delete());
    }
    ASSERT_TRUE(table->Pack());
    const quint64 second = table->Generation();
    EXPECT_NE(second, first);
    // After records 2 and 4 are dropped, old numbers 1..7 map to 1, 0, 2, 0, 3, 4, 5, where 0
    // means the record is gone.
    const QList<qint64> afterOne{1, 0, 2, 0, 3, 4, 5};
    for (qint64 old = 1; old <= 7; ++old)
        EXPECT_EQ(table->RenumberedRecNo(old, first), afterOne.at(old - 1)) << old;
    EXPECT_EQ(table->RenumberedRecNo(3, second), 3) << "numbers of this generation stand";

    ASSERT_TRUE(table->GoTo(1));
    ASSERT_TRUE(table->Delete());
    ASSERT_TRUE(table->Pack());
    // Old 5 became 3 in the first pack. The second pack drops the record that was old 1, so 3
    // becomes 2.
    EXPECT_EQ(table->RenumberedRecNo(5, first), 2) << "through both packs";
    EXPECT_EQ(table->RenumberedRecNo(1, first), 0);
    EXPECT_EQ(table->RenumberedRecNo(0, first), 0);
    EXPECT_EQ(table->RenumberedRecNo(8, first), 0);
    // A generation that has not yet happened maps nothing.
    EXPECT_EQ(table->RenumberedRecNo(2, table->Generation() + 1), 0) << "a generation still to come";
    // Ten packs after the first generation, RenumberedRecNo no longer maps its numbers.
    for (int pack = 0; pack < 8; ++pack)
        ASSERT_TRUE(table->Pack());
    EXPECT_EQ(table->RenumberedRecNo(5, first), 0) << "too many packs ago to follow";
}

TEST_F(NavigationTest, DiscardedChangesNeverReachTheTable)
{
    ASSERT_TRUE(table->Append());
    ASSERT_TRUE(table->FieldPut(QStringLiteral("E_SUBJECT"), QStringLiteral("half written")));
    // Dropping the appended record leaves the cursor at Eof, and LastRec stays 7.
    table->DiscardChanges();
    EXPECT_TRUE(table->Eof());
    ASSERT_TRUE(table->GoTo(2));
    EXPECT_EQ(table->LastRec(), 7) << "the appended record is gone";
    ASSERT_TRUE(table->FieldPut(QStringLiteral("E_SUBJECT"), QStringLiteral("changed")));
    // Dropping a change on an existing record keeps the cursor on that record and shows the stored
    // value again.
    table->DiscardChanges();
    EXPECT_EQ(table->RecNo(), 2);
    EXPECT_EQ(table->FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed(), QStringLiteral("r2"));
    table->Close();
    DbServer reopened(tableFile(QStringLiteral("MAIL.DBF")));
    EXPECT_EQ(reopened.LastRec(), 7);
}

TEST_F(TableTest, ACursorForWritingJoinsATableOpenForReadingOnly)
{
    createMailTable();
    // Opened with both extra flags set; FieldPut on this cursor is expected to fail. On the still
    // empty table, GoTop fails.
    DbServer reader(tableFile(QStringLiteral("MAIL.DBF")), true, true);
    ASSERT_TRUE(reader.SetOrder(QStringLiteral("BOXDATE")));
    EXPECT_FALSE(reader.GoTop());
    {
        DbServer writer(tableFile(QStringLiteral("MAIL.DBF")));
        ASSERT_TRUE(writer.Used());
        addMail(writer, QStringLiteral("BOX01"), QDate(2024, 1, 1), QStringLiteral("one"), QStringLiteral("body"));
    }
    ASSERT_TRUE(reader.GoTop());
    EXPECT_EQ(reader.FieldGet(QStringLiteral("E_BODY")).toString(), QStringLiteral("body"));
    EXPECT_FALSE(reader.FieldPut(QStringLiteral("E_SUBJECT"), QStringLiteral("no")));
    // The cursor's error list is expected to hold exactly one error at this point.
    ASSERT_EQ(takeErrors().size(), 1u);
}
