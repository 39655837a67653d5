// New memo values go after everything the memo file holds, whatever its header says
// about the next free block: a damaged header must never make a new value overwrite
// the value of another record.
#include "TableTestSupport.h"

namespace {

// Used to turn the memo file's size into a count of blocks: a file of 1000 bytes spans 16 blocks,
// because the division rounds up.
constexpr quint32 kBlockSize = 64;

// "body 1 " is seven characters, so bodyOf(1) is 49 characters and bodyOf(6) is 294 characters,
// about five blocks.
QString bodyOf(int i)
{
    // Values of one to several blocks.
    return QStringLiteral("body %1 ").arg(i).repeated(i * 7);
}

class MemoAppendTest : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        createMailTable();
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        for (int i = 1; i <= 6; ++i)
            addMail(table, QStringLiteral("BOX01"), QDate(2024, 2, i), QStringLiteral("old %1").arg(i), bodyOf(i));
    }
};

} // namespace

TEST_F(MemoAppendTest, NewValuesNeverOverwriteOldOnes)
{
    const QString memo = path(QStringLiteral("MAIL.FPT"));
    const QString base = tempPath(QStringLiteral("base"));
    copyTableFiles(dataDir(), base, QStringLiteral("MAIL"));
    const QByteArray healthy = readFile(memo);
    const auto blocksInFile = quint32((healthy.size() + kBlockSize - 1) / kBlockSize);
    const struct
    {
        const char* damage;
        quint32 nextFree;
    } cases[] = {
        {"next free block 0", 0},
        {"next free block at the first value", 512 / kBlockSize},
        {"next free block inside the last value", blocksInFile - 1},
        {"next free block beyond the end of the file", blocksInFile + 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        copyTableFiles(base, dataDir(), QStringLiteral("MAIL"));
        // Writes the damaged next free block number big-endian into the first four bytes of the
        // memo file.
        patchFile(memo, 0, be32(c.nextFree));
        {
            DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
            for (int i = 7; i <= 9; ++i)
                addMail(table, QStringLiteral("BOX02"), QDate(2024, 3, i), QStringLiteral("new %1").arg(i), bodyOf(i));
        }
        const QByteArray after = readFile(memo);
        // Only the bytes from offset 512 on are compared, because the header before them is
        // expected to change. Block 512 / 64 = 8 is where the first value lies, which is what the
        // second case points at.
        EXPECT_EQ(after.mid(512, healthy.size() - 512), healthy.mid(512)) << "old values were overwritten";
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        ASSERT_EQ(table.LastRec(), 9);
        for (int i = 1; i <= 9; ++i) {
            ASSERT_TRUE(table.GoTo(i));
            EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(), bodyOf(i)) << "record " << i;
        }
    }
}
