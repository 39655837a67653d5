// The item model over a cursor: rows in order within the scope, read in batches,
// following the server's record and its changes.
#include "TableTestSupport.h"

#include "platform/table/DbTableModel.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace {

class TableModelTest : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        createMailTable();
        server = std::make_unique<DbServer>(tableFile(QStringLiteral("MAIL.DBF")));
        // 600 in BOX01 (record numbers 2, 4, ..., 1200), dates falling; 600 in BOX02.
        for (int i = 1; i <= 1200; ++i) {
            addMail(*server, i % 2 ? QStringLiteral("BOX02") : QStringLiteral("BOX01"), QDate(2026, 1, 1).addDays(-i),
                    QStringLiteral("mail %1").arg(i));
        }
        ASSERT_TRUE(server->SetOrder(QStringLiteral("BOXDATE")));
        ASSERT_TRUE(server->OrderTopScope(QStringLiteral("BOX01")));
        ASSERT_TRUE(server->OrderBottomScope(QStringLiteral("BOX01")));
        ASSERT_TRUE(server->GoTop());
    }

    std::unique_ptr<DbServer> server;
};

} // namespace

TEST_F(TableModelTest, ShowsTheScopeInOrderOneBatchAtATime)
{
    DbTableModel model(server.get(), {QStringLiteral("E_SUBJECT"), QStringLiteral("E_DATE"), QStringLiteral("BOXID")});
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("E_SUBJECT"));
    model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Subject"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Subject"));

    // Only the first batch is read; the rest comes as a view asks for it.
    EXPECT_EQ(model.rowCount(), DbTableModel::BatchSize);
    EXPECT_TRUE(model.canFetchMore(QModelIndex()));
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    ASSERT_EQ(model.rowCount(), 600);

    // Oldest first: mail 1200 (record 1200) down to mail 2.
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("mail 1200"));
    EXPECT_EQ(model.data(model.index(0, 1)).toDate(), QDate(2026, 1, 1).addDays(-1200));
    EXPECT_EQ(model.data(model.index(599, 0)).toString(), QStringLiteral("mail 2"));
    EXPECT_EQ(model.data(model.index(599, 0), Qt::EditRole).toString(), QStringLiteral("mail 2").leftJustified(40));
    EXPECT_EQ(model.recNo(0), 1200);
    EXPECT_EQ(model.rowOf(2), 599);
    EXPECT_EQ(model.rowOf(3), -1) << "BOX02 is outside the scope";

    // Painting never moves the server.
    EXPECT_EQ(server->RecNo(), 1200);
}

TEST_F(TableModelTest, TheCurrentRowIsTheServersRecord)
{
    DbTableModel model(server.get(), {QStringLiteral("E_SUBJECT")});
    QSignalSpy current(&model, &DbTableModel::currentRowChanged);
    EXPECT_EQ(model.currentRow(), 0);

    // A record past the rows read so far is read up to.
    ASSERT_TRUE(server->GoBottom());
    EXPECT_EQ(model.currentRow(), 599);
    EXPECT_EQ(model.rowCount(), 600);
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.takeFirst().at(0).toInt(), 599);

    ASSERT_TRUE(model.setCurrentRow(10));
    EXPECT_EQ(server->RecNo(), model.recNo(10));
    EXPECT_EQ(model.currentRow(), 10);

    // Outside the scope or past the end there is no current row.
    ASSERT_TRUE(server->GoTo(3));
    EXPECT_EQ(model.currentRow(), -1);
    EXPECT_TRUE(server->GoBottom());
    EXPECT_FALSE(server->Skip()) << "past the last record";
    EXPECT_TRUE(server->Eof());
    EXPECT_EQ(model.currentRow(), -1);
}

TEST_F(TableModelTest, ChangesReachTheModelOnceControlReturns)
{
    DbTableModel model(server.get(), {QStringLiteral("E_SUBJECT")});
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Another cursor changes the first row; Skip(0) on the server tells the model.
    DbServer other(tableFile(QStringLiteral("MAIL.DBF")));
    ASSERT_TRUE(other.GoTo(1200));
    EXPECT_TRUE(other.FieldPut(QStringLiteral("E_SUBJECT"), QStringLiteral("renamed")));
    ASSERT_TRUE(other.Commit());
    ASSERT_TRUE(server->Skip(0));
    // A burst of changes costs one reload.
    for (int i = 0; i < 5; ++i)
        addMail(*server, QStringLiteral("BOX01"), QDate(2026, 2, 1), QStringLiteral("new %1").arg(i));
    EXPECT_TRUE(server->GoTo(1200));
    server->Delete();
    EXPECT_EQ(reset.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(reset.count(), 1);

    // The deleted first row is gone; the new mail is at the end of the mailbox.
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("mail 1198"));
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    ASSERT_EQ(model.rowCount(), 604);
    EXPECT_EQ(model.data(model.index(603, 0)).toString(), QStringLiteral("new 4"));
}
