// Damaged table files, as a crash, a full disk or a bad copy leave them, run through
// open, walk, append, delete and pack. Every damage ends in a clear error naming the
// damaged file, or in a repaired header or a rebuilt index; the bytes of the records
// and of their memo values stay as they were, and no file is cut short. Only a
// successful pack rewrites the files, and then it keeps every live record whole.
#include "TableTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int kRecords = 30;
// MAIL.DBF: six field descriptors, terminator and filler; records of 75 bytes with the
// memo pointer E_BODY (10 digits) at byte 54.
constexpr qint64 kHeaderLength = 32 + 6 * 32 + 2;
constexpr qint64 kRecordLength = 75;
constexpr qint64 kBodyAt = 54;
constexpr qint64 kBodyLength = 10;
constexpr quint32 kBlockSize = 64;
// A table created with one tag has its tag header right after the tag directory.
constexpr qint64 kTagHeader = 1536;

QString bodyOf(int recNo)
{
    if (recNo % 5 == 0)
        return {};
    return QStringLiteral("body of mail %1. ").arg(recNo).repeated(recNo == 2 ? 12 : 1);
}

QString file(const QString& dir, const char* name)
{
    return dir + QLatin1Char('/') + QLatin1String(name);
}

qint64 recordAt(int recNo)
{
    return kHeaderLength + (recNo - 1) * kRecordLength;
}

quint32 memoBlockOf(const QString& dir, int recNo)
{
    return readFile(file(dir, "MAIL.DBF")).mid(recordAt(recNo) + kBodyAt, kBodyLength).trimmed().toUInt();
}

void setMemoPointer(const QString& dir, int recNo, const QByteArray& digits)
{
    patchFile(file(dir, "MAIL.DBF"), recordAt(recNo) + kBodyAt, digits.rightJustified(kBodyLength, ' '));
}

quint32 indexRoot(const QString& dir)
{
    const QByteArray root = readFile(file(dir, "MAIL.CDX")).mid(kTagHeader, 4);
    return quint32(quint8(root[0])) | quint32(quint8(root[1])) << 8 | quint32(quint8(root[2])) << 16 |
           quint32(quint8(root[3])) << 24;
}

void replaceFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to));
}

struct Damage
{
    const char* name;
    void (*apply)(const QString& dir);
    const char* file; // every error the damage causes names this file
    bool opens;       // false: the table must refuse to open
};

const Damage kDamages[] = {
    {"zeroed table header", [](const QString& d) { patchFile(file(d, "MAIL.DBF"), 0, QByteArray(32, '\0')); },
     "MAIL.DBF", false},
    {"record count too small", [](const QString& d) { patchFile(file(d, "MAIL.DBF"), 4, le32(2)); }, "MAIL.DBF", true},
    {"record count zero", [](const QString& d) { patchFile(file(d, "MAIL.DBF"), 4, le32(0)); }, "MAIL.DBF", true},
    {"record count too large", [](const QString& d) { patchFile(file(d, "MAIL.DBF"), 4, le32(kRecords + 9)); },
     "MAIL.DBF", true},
    {"header length 578", [](const QString& d) { patchFile(file(d, "MAIL.DBF"), 8, QByteArray::fromHex("4202")); },
     "MAIL.DBF", false},
    {"header length 0xFFFF", [](const QString& d) { patchFile(file(d, "MAIL.DBF"), 8, QByteArray::fromHex("ffff")); },
     "MAIL.DBF", false},
    {"record length one byte too long",
     [](const QString& d) { patchFile(file(d, "MAIL.DBF"), 10, QByteArray::fromHex("4c00")); }, "MAIL.DBF", false},
    {"record length zero", [](const QString& d) { patchFile(file(d, "MAIL.DBF"), 10, QByteArray(2, '\0')); },
     "MAIL.DBF", false},
    {"table cut inside its last record",
     [](const QString& d) { cutFile(file(d, "MAIL.DBF"), recordAt(kRecords) + 30); }, "MAIL.DBF", true},
    {"table cut inside its header", [](const QString& d) { cutFile(file(d, "MAIL.DBF"), 100); }, "MAIL.DBF", false},
    {"memo file cut inside its last value",
     [](const QString& d) { cutFile(file(d, "MAIL.FPT"), QFileInfo(file(d, "MAIL.FPT")).size() - 12); }, "MAIL.FPT",
     true},
    {"memo file cut inside its header", [](const QString& d) { cutFile(file(d, "MAIL.FPT"), 6); }, "MAIL.FPT", false},
    {"memo next free block 0", [](const QString& d) { patchFile(file(d, "MAIL.FPT"), 0, be32(0)); }, "MAIL.FPT", true},
    {"memo next free block inside the values", [](const QString& d) { patchFile(file(d, "MAIL.FPT"), 0, be32(9)); },
     "MAIL.FPT", true},
    {"memo next free block beyond the end",
     [](const QString& d) {
         patchFile(file(d, "MAIL.FPT"), 0, be32(quint32(QFileInfo(file(d, "MAIL.FPT")).size() / kBlockSize + 50)));
     },
     "MAIL.FPT", true},
    {"memo block size 0", [](const QString& d) { patchFile(file(d, "MAIL.FPT"), 4, QByteArray(4, '\0')); }, "MAIL.FPT",
     false},
    {"memo pointer past the end of the memo file", [](const QString& d) { setMemoPointer(d, 3, "999999"); }, "MAIL.FPT",
     true},
    {"memo pointer beyond any block number", [](const QString& d) { setMemoPointer(d, 3, "9999999999"); }, "MAIL.FPT",
     true},
    {"memo pointer into the middle of another value",
     [](const QString& d) { setMemoPointer(d, 3, QByteArray::number(memoBlockOf(d, 2) + 1)); }, "MAIL.FPT", true},
    {"memo value with a huge length",
     [](const QString& d) {
         patchFile(file(d, "MAIL.FPT"), qint64(memoBlockOf(d, 3)) * kBlockSize + 4, be32(0x7FFFFFF0));
     },
     "MAIL.FPT", true},
    {"memo file missing", [](const QString& d) { QFile::remove(file(d, "MAIL.FPT")); }, "MAIL.FPT", false},
    {"index cut after its tag header", [](const QString& d) { cutFile(file(d, "MAIL.CDX"), kTagHeader + 1024); },
     "MAIL.CDX", true},
    {"index cut inside its header", [](const QString& d) { cutFile(file(d, "MAIL.CDX"), 300); }, "MAIL.CDX", false},
    {"index of another table", [](const QString& d) { replaceFile(file(d, "PEOPLE.CDX"), file(d, "MAIL.CDX")); },
     "MAIL.CDX", false},
    {"index of another table of the same kind",
     [](const QString& d) { replaceFile(file(d, "OTHER.CDX"), file(d, "MAIL.CDX")); }, "MAIL.CDX", true},
    {"index leaf leading outside the file",
     [](const QString& d) { patchFile(file(d, "MAIL.CDX"), indexRoot(d) + 8, le32(0x40000000)); }, "MAIL.CDX", true},
    {"index page that is no index page",
     [](const QString& d) { patchFile(file(d, "MAIL.CDX"), indexRoot(d), QByteArray::fromHex("7f7f")); }, "MAIL.CDX",
     true},
    {"index missing", [](const QString& d) { QFile::remove(file(d, "MAIL.CDX")); }, "MAIL.CDX", false},
};

enum class Operation { Open, Walk, Append, Delete, Pack };

const struct
{
    Operation operation;
    const char* name;
} kOperations[] = {
    {Operation::Open, "open"},     {Operation::Walk, "walk"}, {Operation::Append, "append"},
    {Operation::Delete, "delete"}, {Operation::Pack, "pack"},
};

// The three files as they are on the disk; a missing file is an empty one.
struct Files
{
    QByteArray table;
    QByteArray memo;
    QByteArray index;

    static Files read(const QString& dir)
    {
        return {readFile(file(dir, "MAIL.DBF")), readFile(file(dir, "MAIL.FPT")), readFile(file(dir, "MAIL.CDX"))};
    }
    int wholeRecords() const { return int(std::min<qint64>(kRecords, (table.size() - kHeaderLength) / kRecordLength)); }
    QByteArray record(int recNo) const { return table.mid(recordAt(recNo), kRecordLength); }
};

QByteArray withoutMemoPointer(QByteArray record)
{
    return record.remove(kBodyAt, kBodyLength);
}

class DamagedFilesTest : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        createPeopleTable();
        // Another table of the same structure and as many records, all in other keys.
        createMailTable(QStringLiteral("OTHER.DBF"));
        fill(QStringLiteral("OTHER.DBF"), QStringLiteral("BOX04"));
        createMailTable();
        fill(QStringLiteral("MAIL.DBF"), QString());
        base = tempPath(QStringLiteral("base"));
        copyTableFiles(dataDir(), base, QStringLiteral("MAIL"));
    }

    void fill(const QString& fileName, const QString& box)
    {
        DbServer table(tableFile(fileName));
        for (int recNo = 1; recNo <= kRecords; ++recNo)
            addMail(table, box.isEmpty() ? QStringLiteral("BOX0%1").arg(1 + recNo % 3) : box,
                    QDate(2024, 1, 1).addDays(recNo * 7 % kRecords), QStringLiteral("mail %1").arg(recNo),
                    bodyOf(recNo));
    }

    // Runs the operation on a cursor of its own; whether it opened and whether the
    // operation succeeded.
    std::pair<bool, bool> run(Operation operation)
    {
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        if (!table.Used())
            return {false, false};
        switch (operation) {
        case Operation::Open: return {true, true};
        case Operation::Walk: return {true, walkReadingEverything(table)};
        case Operation::Append:
            return {true, table.Append() && table.FieldPut(QStringLiteral("BOXID"), QStringLiteral("BOX01")) &&
                              table.FieldPut(QStringLiteral("E_BODY"), QStringLiteral("a new body")) && table.Commit()};
        case Operation::Delete: return {true, table.GoTo(1) && table.Delete()};
        case Operation::Pack: return {true, table.GoTo(1) && table.Delete() && table.Pack()};
        }
        return {true, false};
    }

    // Walks in index order, then in record order, reading every field; false when a
    // step fails or a walk does not end.
    static bool walkReadingEverything(DbServer& table)
    {
        for (const QString& order : {QStringLiteral("BOXDATE"), QString()}) {
            if (!table.SetOrder(order))
                return false;
            qint64 seen = 0;
            bool moved = table.GoTop();
            for (; moved && seen <= table.LastRec(); moved = table.Skip()) {
                ++seen;
                for (int field = 1; field <= table.FCount(); ++field)
                    table.FieldGet(table.FieldName(field));
            }
            if (!table.Eof() || seen > table.LastRec())
                return false;
        }
        return true;
    }

    // The records a fresh cursor finds: every live record once in index order, keys
    // in order; no error on the way.
    void expectConsistentTable()
    {
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        ASSERT_TRUE(table.Used());
        ASSERT_TRUE(table.SetOrder(QStringLiteral("BOXDATE")));
        QList<qint64> live;
        for (qint64 recNo = 1; recNo <= table.LastRec(); ++recNo) {
            ASSERT_TRUE(table.GoTo(recNo));
            if (!table.Deleted())
                live.append(recNo);
        }
        QList<qint64> walked;
        QString previous;
        for (bool moved = table.GoTop(); moved && walked.size() <= live.size(); moved = table.Skip()) {
            walked.append(table.RecNo());
            const QString key = table.FieldGet(QStringLiteral("BOXID")).toString() +
                                table.FieldGet(QStringLiteral("E_DATE")).toDate().toString(QStringLiteral("yyyyMMdd"));
            EXPECT_LE(previous, key);
            previous = key;
        }
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(walked, live);
    }

    // After a pack: the live records (all but record 1) in their order, each field as
    // it was and each memo value whole.
    void expectPacked(const Files& before)
    {
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        ASSERT_EQ(table.LastRec(), before.wholeRecords() - 1);
        const Files after = Files::read(dataDir());
        for (int recNo = 1; recNo <= table.LastRec(); ++recNo) {
            EXPECT_EQ(withoutMemoPointer(after.record(recNo)), withoutMemoPointer(before.record(recNo + 1)))
                << "record " << recNo;
            ASSERT_TRUE(table.GoTo(recNo));
            EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(), bodyOf(recNo + 1)) << "record " << recNo;
        }
    }

    // Nothing of the records and memo values changed but what the operation itself did
    // (the deleted flag of record 1); neither file got shorter.
    static void expectRecordsKept(const Files& before, const Files& after, Operation operation)
    {
        EXPECT_GE(after.table.size(), before.table.size());
        for (int recNo = 1; recNo <= before.wholeRecords(); ++recNo) {
            const qint64 from = recNo == 1 && (operation == Operation::Delete || operation == Operation::Pack) ? 1 : 0;
            EXPECT_EQ(after.record(recNo).mid(from), before.record(recNo).mid(from)) << "record " << recNo;
        }
        EXPECT_GE(after.memo.size(), before.memo.size());
        EXPECT_EQ(after.memo.mid(512, before.memo.size() - 512), before.memo.mid(512)) << "memo values changed";
    }

    QString base;
};

} // namespace

TEST_F(DamagedFilesTest, EndInAClearErrorOrARepairAndKeepEveryRecord)
{
    for (const Damage& damage : kDamages) {
        for (const auto& [operation, operationName] : kOperations) {
            SCOPED_TRACE(std::string(damage.name) + ", " + operationName);
            copyTableFiles(base, dataDir(), QStringLiteral("MAIL"));
            damage.apply(dataDir());
            const Files before = Files::read(dataDir());

            const auto [opened, done] = run(operation);
            const std::vector<DbError> errors = takeErrors();
            for (const DbError& error : errors)
                EXPECT_TRUE(error.description.contains(QLatin1String(damage.file))) << error.text().toStdString();

            const Files after = Files::read(dataDir());
            if (!damage.opens) {
                EXPECT_FALSE(opened);
                EXPECT_FALSE(errors.empty());
                EXPECT_EQ(after.table, before.table);
                EXPECT_EQ(after.memo, before.memo);
                EXPECT_EQ(after.index, before.index);
                continue;
            }
            EXPECT_TRUE(opened);
            if (!opened)
                continue;
            if (operation == Operation::Pack && done) {
                expectPacked(before);
            } else {
                EXPECT_TRUE(done || operation == Operation::Pack) << "only a pack may fail on a table that opens";
                expectRecordsKept(before, after, operation);
            }
            // A damage the operation did not come across is mended by the walk that
            // does; after that the table is whole and quiet.
            expectConsistentTable();
            for (const DbError& error : takeErrors())
                EXPECT_TRUE(error.description.contains(QLatin1String(damage.file))) << error.text().toStdString();
            expectConsistentTable();
            const std::vector<DbError> later = takeErrors();
            EXPECT_TRUE(later.empty()) << later.front().text().toStdString();
        }
    }
}

TEST_F(DamagedFilesTest, AKeyChangedBehindTheIndexsBackIsNotWalkedTwice)
{
    // Another program changed the mailbox of record 10 without telling the index.
    patchFile(path(QStringLiteral("MAIL.DBF")), recordAt(10) + 1, "BOX09");
    {
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        ASSERT_TRUE(table.GoTo(10));
        ASSERT_TRUE(table.FieldPut(QStringLiteral("BOXID"), QStringLiteral("BOX02")));
        ASSERT_TRUE(table.Commit());
    }
    const std::vector<DbError> errors = takeErrors();
    EXPECT_EQ(errors.size(), 1u);
    for (const DbError& error : errors) {
        EXPECT_TRUE(error.description.contains(QStringLiteral("MAIL.CDX"))) << error.text().toStdString();
        EXPECT_TRUE(error.description.contains(QStringLiteral("rebuilt"))) << error.text().toStdString();
    }
    expectConsistentTable();
}
