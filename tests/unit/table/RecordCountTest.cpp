// The file's size, not the count in its header, says how many records a table holds:
// a stale count (a crash between the two writes of an append, another program, a bad
// copy) is corrected at open, and nothing of the file is ever cut off. A header whose
// length does not fit its fields cannot be served and is refused.
#include "TableTestSupport.h"

namespace {

constexpr int kRecords = 20;
// MAIL.DBF: six field descriptors, the terminator and one filler byte; records of 75 bytes.
constexpr qint64 kHeaderLength = 32 + 6 * 32 + 2;
constexpr qint64 kRecordLength = 75;

class RecordCountTest : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        createMailTable();
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        for (int i = 1; i <= kRecords; ++i)
            addMail(table, i % 2 ? QStringLiteral("BOX01") : QStringLiteral("BOX02"), QDate(2024, 1, i),
                    QStringLiteral("mail %1").arg(i), QStringLiteral("body %1").arg(i));
    }

    QString table() const { return path(QStringLiteral("MAIL.DBF")); }
};

} // namespace

TEST_F(RecordCountTest, TheFileSizeDecidesHowManyRecordsThereAre)
{
    const struct
    {
        const char* damage;
        quint32 storedCount;
        qint64 cutTo; // 0: the file keeps its size
        int holds;
    } cases[] = {
        {"count too small", 2, 0, kRecords},
        {"count zero", 0, 0, kRecords},
        {"count too large", kRecords + 5, 0, kRecords},
        {"last record cut in half", kRecords, kHeaderLength + (kRecords - 1) * kRecordLength + kRecordLength / 2,
         kRecords - 1},
    };
    const QByteArray healthy = readFile(table());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        QByteArray damaged = healthy;
        if (c.cutTo > 0)
            damaged.truncate(c.cutTo);
        damaged.replace(4, 4, le32(c.storedCount));
        writeTextFile(table(), damaged);
        {
            DbServer first(tableFile(QStringLiteral("MAIL.DBF")));
            ASSERT_TRUE(first.Used());
            DbServer second(tableFile(QStringLiteral("MAIL.DBF")));
            EXPECT_EQ(first.LastRec(), c.holds);
            EXPECT_EQ(second.LastRec(), c.holds);
            ASSERT_TRUE(second.SetOrder(QStringLiteral("BOXDATE")));
            EXPECT_EQ(walk(second).size(), c.holds);
            ASSERT_TRUE(first.GoTo(c.holds));
            EXPECT_EQ(first.FieldGet(QStringLiteral("E_BODY")).toString(), QStringLiteral("body %1").arg(c.holds));
        }
        const std::vector<DbError> errors = takeErrors();
        ASSERT_EQ(errors.size(), 1u) << "the mismatch is reported once";
        EXPECT_TRUE(errors.front().description.contains(QStringLiteral("MAIL.DBF")))
            << errors.front().text().toStdString();

        // The count is all that changed (besides the date of the last update).
        const QByteArray after = readFile(table());
        ASSERT_EQ(after.size(), damaged.size());
        EXPECT_EQ(after.mid(4, 4), le32(c.holds));
        EXPECT_EQ(after.at(0), damaged.at(0));
        EXPECT_EQ(after.mid(8), damaged.mid(8));

        DbServer again(tableFile(QStringLiteral("MAIL.DBF")));
        EXPECT_EQ(again.LastRec(), c.holds);
    }
}

TEST_F(RecordCountTest, AHeaderLengthThatDoesNotFitTheFieldsIsRefused)
{
    const QByteArray healthy = readFile(table());
    for (const quint16 length :
         {quint16(578), quint16(0xFFFF), quint16(kHeaderLength + 1), quint16(kHeaderLength + 262)}) {
        SCOPED_TRACE(length);
        QByteArray damaged = healthy;
        damaged[8] = static_cast<char>(length & 0xFF);
        damaged[9] = static_cast<char>(length >> 8);
        writeTextFile(table(), damaged);
        {
            DbServer refused(tableFile(QStringLiteral("MAIL.DBF")));
            EXPECT_FALSE(refused.Used());
        }
        const std::vector<DbError> errors = takeErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors.front().description.contains(QStringLiteral("MAIL.DBF")));
        EXPECT_TRUE(errors.front().description.contains(QStringLiteral("header")))
            << errors.front().text().toStdString();
        EXPECT_EQ(readFile(table()), damaged);
    }
}

TEST_F(RecordCountTest, ReadOnlyAStaleCountIsReportedAndLeftAlone)
{
    patchFile(table(), 4, le32(2));
    const QByteArray damaged = readFile(table());
    {
        DbServer reader(tableFile(QStringLiteral("MAIL.DBF")), true, true);
        EXPECT_FALSE(reader.Used());
    }
    const std::vector<DbError> errors = takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front().description.contains(QStringLiteral("MAIL.DBF counts 2 records, but the file holds 20")))
        << errors.front().text().toStdString();
    EXPECT_EQ(readFile(table()), damaged);
}
