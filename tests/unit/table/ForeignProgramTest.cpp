// Another xBase program on the same table at the same time (foreign_writer, a second
// process with the lock scheme of FoxPro-compatible engines on Linux): its appends are
// taken into the index in place, its half-written records are left to it, and neither
// program can pack or take for itself a table that the other has open.
#include "TableTestSupport.h"

#include <QProcess>
#include <QSet>

#include <memory>

namespace {

// Offset of the E_BODY memo pointer in a record: the deleted flag (1), BOXID (5), E_DATE (8) and
// E_SUBJECT (40) come before it.
constexpr int kMemoAt = 1 + 5 + 8 + 40; // E_BODY in MAIL.DBF
// The pointer is a block number of up to 10 digits, padded with blanks.
constexpr int kMemoWidth = 10;

// Starts foreign_writer processes and talks to them a line at a time: each command answers on its
// standard output, as "open", "blank 3", "done 3", "held" or "refused", and some wait for "go" on
// their standard input.
class ForeignProgramTest : public TableTest
{
protected:
    // The child's standard error goes to the test's own, leaving standard output to readLine.
    // Every process is kept in processes, so each is destroyed, and one still running is killed,
    // when the fixture goes.
    QProcess* start(const QString& program, const QStringList& arguments)
    {
        auto* process = new QProcess();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        processes.emplace_back(process);
        return process;
    }

    // The command comes first, then the data directory and MAIL.DBF, then the command's own
    // arguments; FOREIGN_WRITER is the program's path.
    QProcess* startForeign(const QStringList& arguments)
    {
        return start(QStringLiteral(FOREIGN_WRITER),
                     QStringList{arguments.front(), dataDir(), QStringLiteral("MAIL.DBF")} + arguments.mid(1));
    }

    // Waits up to 60 seconds for each piece of output; on a timeout it returns an empty string, so
    // the caller's comparison fails instead of hanging.
    static QString readLine(QProcess* process)
    {
        while (!process->canReadLine()) {
            if (!process->waitForReadyRead(60000))
                return {};
        }
        return QString::fromUtf8(process->readLine()).trimmed();
    }

    // Closes the child's standard input, waits up to 120 seconds and gives its exit code, or -1
    // when it did not end normally.
    static int finish(QProcess* process)
    {
        process->closeWriteChannel();
        EXPECT_TRUE(process->waitForFinished(120000));
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    // The directory of the index: where it is and which tag headers it names.
    QByteArray indexDirectory() const
    {
        const QByteArray cdx = readFile(path(QStringLiteral("MAIL.CDX")));
        // The low three bytes of the file, little-endian, give the offset of the directory; the
        // four header bytes plus the 512 bytes found there are compared before and after, so a
        // moved directory or tag header shows as a difference.
        const quint32 at = quint32(quint8(cdx[0])) | quint32(quint8(cdx[1])) << 8 | quint32(quint8(cdx[2])) << 16;
        return cdx.left(4) + cdx.mid(at, 512);
    }

    static QString subjectOf(DbServer& table)
    {
        return table.FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed();
    }

    // Owns every process this test started.
    std::vector<std::unique_ptr<QProcess>> processes;
};

// Every record once in the walk, in key order, each with its own memo blocks and body.
void expectWholeTable(DbServer& table, const QString& path, const QString& context)
{
    // The walk follows the BOXDATE tag, whose key is BOXID followed by E_DATE.
    ASSERT_TRUE(table.SetOrder(QStringLiteral("BOXDATE"))) << context.toStdString();
    QList<qint64> walked = TableTest::walk(table);
    QString previous;
    QSet<QString> subjects;
    for (const qint64 recNo : walked) {
        ASSERT_TRUE(table.GoTo(recNo));
        const QString key = table.FieldGet(QStringLiteral("BOXID")).toString() +
                            table.FieldGet(QStringLiteral("E_DATE")).toDate().toString(QStringLiteral("yyyyMMdd"));
        // Keys compared as text, BOXID then the date as yyyyMMdd, must never go down.
        EXPECT_LE(previous, key) << context.toStdString();
        previous = key;
        const QString subject = table.FieldGet(QStringLiteral("E_SUBJECT")).toString().trimmed();
        // Every record written where this check runs has the body "body of " plus its subject, so
        // a memo pointer leading to another record's value fails here.
        EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(), QStringLiteral("body of ") + subject)
            << context.toStdString();
        subjects.insert(subject);
    }
    // As many distinct subjects as walked records: with one subject per record, no record came up
    // twice.
    EXPECT_EQ(subjects.size(), walked.size()) << context.toStdString();
    std::sort(walked.begin(), walked.end());
    QList<qint64> all;
    for (qint64 recNo = 1; recNo <= table.LastRec(); ++recNo)
        all.append(recNo);
    // The sorted walk must be exactly 1 to LastRec: every record reached through the index, none
    // left out.
    EXPECT_EQ(walked, all) << context.toStdString();

    const QByteArray dbf = readFile(path);
    // Header and record lengths come from the file's own header, little-endian, at bytes 8 and 10.
    const int headerLength = quint8(dbf[8]) | quint8(dbf[9]) << 8;
    const int recordLength = quint8(dbf[10]) | quint8(dbf[11]) << 8;
    QSet<QByteArray> blocks;
    for (qint64 recNo = 1; recNo <= table.LastRec(); ++recNo) {
        const QByteArray block = dbf.mid(headerLength + (recNo - 1) * recordLength + kMemoAt, kMemoWidth).trimmed();
        // Each record has a memo pointer and no two point to the same block, so appends from the
        // two programs never got the same memo space.
        EXPECT_FALSE(block.isEmpty()) << context.toStdString() << " record " << recNo;
        EXPECT_FALSE(blocks.contains(block)) << context.toStdString() << " block " << block.toStdString();
        blocks.insert(block);
    }
}

} // namespace

// Three records of ours, five from the other program into BOX02, one more of ours into BOX03 and
// two more from the other program: 3+5+1+2 = 11 records, all in the index, while the index
// directory stays byte for byte as it was.
TEST_F(ForeignProgramTest, AppendsOfAnotherProgramAreIndexedInPlaceWithoutMovingTagHeaders)
{
    createMailTable();
    DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
    for (int i = 0; i < 3; ++i)
        addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 1 + i), QStringLiteral("ours-%1").arg(i),
                QStringLiteral("body of ours-%1").arg(i));
    const QByteArray directory = indexDirectory();

    // append takes a count, a mailbox and a subject prefix; exit code 0 means the writer finished.
    ASSERT_EQ(finish(startForeign(
                  {QStringLiteral("append"), QStringLiteral("5"), QStringLiteral("BOX02"), QStringLiteral("F")})),
              0);
    addMail(table, QStringLiteral("BOX03"), QDate(2026, 2, 1), QStringLiteral("ours-3"),
            QStringLiteral("body of ours-3"));
    // Indexing the foreign appends and our own must not move the directory.
    EXPECT_EQ(indexDirectory(), directory);
    // The other program, which still holds the tag headers it found, goes on appending.
    ASSERT_EQ(finish(startForeign(
                  {QStringLiteral("append"), QStringLiteral("2"), QStringLiteral("BOX02"), QStringLiteral("G")})),
              0);

    // Clears any scope so the whole table is walked.
    table.ClearOrderScope();
    ASSERT_EQ(table.LastRec(), 11);
    expectWholeTable(table, path(QStringLiteral("MAIL.DBF")), QStringLiteral("after the appends"));
    EXPECT_EQ(indexDirectory(), directory);
}

// A damaged index is rebuilt, and the rebuild too leaves the directory and the tag
// headers where the other program found them.
TEST_F(ForeignProgramTest, ARebuildAfterDamageKeepsTheTagHeadersWhereTheyAre)
{
    // 400 records across three mailboxes, so the index takes many pages.
    createMailTable();
    {
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        for (int i = 0; i < 400; ++i)
            addMail(table, QStringLiteral("BOX0%1").arg(1 + i % 3), QDate(2026, 1, 1).addDays(i),
                    QStringLiteral("ours-%1").arg(i), QStringLiteral("body of ours-%1").arg(i));
    }
    QProcess* writer =
        startForeign({QStringLiteral("append"), QStringLiteral("3"), QStringLiteral("BOX02"), QStringLiteral("F")});
    // The writer has opened the table before the index is damaged.
    ASSERT_EQ(readLine(writer), QStringLiteral("open"));
    const QByteArray directory = indexDirectory();
    const qint64 size = readFile(path(QStringLiteral("MAIL.CDX"))).size();
    // The last 512 bytes of the index are overwritten with 0xFF.
    patchFile(path(QStringLiteral("MAIL.CDX")), size - 512, QByteArray(512, '\xff'));

    DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
    ASSERT_TRUE(table.Used());
    ASSERT_TRUE(table.SetOrder(QStringLiteral("BOXDATE")));
    // The damage is met on the walk, the index is rebuilt, and the walk still finds all 400
    // records.
    EXPECT_EQ(walk(table).size(), 400);
    const std::vector<DbError> errors = takeErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.front().description.contains(QStringLiteral("rebuilt"))) << errors.front().text().toStdString();
    // The rebuild keeps the directory where the writer found it.
    EXPECT_EQ(indexDirectory(), directory);

    // The writer's three appends go into the rebuilt index, hence 400 + 3 = 403 records below.
    EXPECT_EQ(finish(writer), 0);
    table.ClearOrderScope();
    expectWholeTable(table, path(QStringLiteral("MAIL.DBF")), QStringLiteral("after the rebuild"));
    EXPECT_EQ(table.LastRec(), 403);
}

TEST_F(ForeignProgramTest, ARecordAnotherProgramIsStillWritingIsIndexedOnlyWhenItsWriterIsDone)
{
    createMailTable();
    DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
    addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 1), QStringLiteral("ours-0"),
            QStringLiteral("body of ours-0"));
    addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 2), QStringLiteral("ours-1"),
            QStringLiteral("body of ours-1"));

    // step appends a blank record, reports its number and waits for "go" before writing BOX02 and
    // the subject into it.
    QProcess* writer = startForeign({QStringLiteral("step"), QStringLiteral("BOX02"), QStringLiteral("late")});
    // Record 3 is the blank one; ours, added next, becomes record 4.
    ASSERT_EQ(readLine(writer), QStringLiteral("blank 3"));
    addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 3), QStringLiteral("ours-2"),
            QStringLiteral("body of ours-2"));
    ASSERT_TRUE(table.SetOrder(QStringLiteral("BOXDATE")));
    // Record 3 is left out while its writer holds it.
    EXPECT_EQ(walk(table), (QList<qint64>{1, 2, 4}));

    writer->write("go\n");
    ASSERT_TRUE(writer->waitForBytesWritten(60000));
    ASSERT_EQ(readLine(writer), QStringLiteral("done 3"));
    // Once written, record 3 enters the index; its BOX02 key sorts after the three BOX01 keys, so
    // it comes last.
    EXPECT_EQ(walk(table), (QList<qint64>{1, 2, 4, 3}));
    ASSERT_TRUE(table.GoBottom());
    EXPECT_EQ(subjectOf(table), QStringLiteral("late"));
    EXPECT_EQ(finish(writer), 0);
    expectWholeTable(table, path(QStringLiteral("MAIL.DBF")), QStringLiteral("after the late record"));
}

TEST_F(ForeignProgramTest, ARecordWhoseWriterDiedIsIndexedAsItIs)
{
    createMailTable();
    DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
    addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 1), QStringLiteral("ours-0"));
    // With "never" the writer ends without writing its record.
    QProcess* writer = startForeign({QStringLiteral("step"), QStringLiteral("BOX02"), QStringLiteral("never")});
    ASSERT_EQ(readLine(writer), QStringLiteral("blank 2"));
    addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 2), QStringLiteral("ours-1"));
    ASSERT_TRUE(table.SetOrder(QStringLiteral("BOXDATE")));
    EXPECT_EQ(walk(table), (QList<qint64>{1, 3}));

    // The writer ends without writing its record: the blank record gets the blank key.
    EXPECT_EQ(finish(writer), 0);
    // A blank key sorts before BOX01, so record 2 now comes first.
    EXPECT_EQ(walk(table), (QList<qint64>{2, 1, 3}));
    addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 3), QStringLiteral("ours-2"));
    // A later append of ours is indexed as usual after the blank record.
    EXPECT_EQ(walk(table), (QList<qint64>{2, 1, 3, 4}));
}

// A change to a record that another program is writing waits for it (a bounded time),
// then says which record of which table is locked, and writes nothing.
TEST_F(ForeignProgramTest, AChangeToARecordAnotherProgramHoldsSaysWhichRecordIsLocked)
{
    createMailTable();
    DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
    addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 1), QStringLiteral("ours-0"),
            QStringLiteral("body of ours-0"));
    QProcess* writer = startForeign({QStringLiteral("step"), QStringLiteral("BOX02"), QStringLiteral("held")});
    // The writer holds record 2, still blank.
    ASSERT_EQ(readLine(writer), QStringLiteral("blank 2"));
    const QByteArray before = readFile(path(QStringLiteral("MAIL.DBF")));

    ASSERT_TRUE(table.GoTo(2));
    // FieldPut only changes the buffer and succeeds; the commit, which must write the record, is
    // the step that fails.
    ASSERT_TRUE(table.FieldPut(QStringLiteral("BOXID"), QStringLiteral("BOX09")));
    EXPECT_FALSE(table.Commit());
    const std::vector<DbError> errors = takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(
        errors.front().description.contains(QStringLiteral("record 2 of MAIL.DBF is locked by another program")))
        << errors.front().text().toStdString();
    // Not one byte of the table changed.
    EXPECT_EQ(readFile(path(QStringLiteral("MAIL.DBF"))), before);

    writer->write("go\n");
    ASSERT_TRUE(writer->waitForBytesWritten(60000));
    ASSERT_EQ(readLine(writer), QStringLiteral("done 2"));
    EXPECT_EQ(finish(writer), 0);
    table.ClearOrderScope();
    expectWholeTable(table, path(QStringLiteral("MAIL.DBF")), QStringLiteral("after the other program's record"));
    ASSERT_TRUE(table.GoTo(2));
    // The other program's subject stands; the refused change was never written.
    EXPECT_EQ(subjectOf(table), QStringLiteral("held"));
}

TEST_F(ForeignProgramTest, NeitherProgramPacksOrTakesATableTheOtherHasOpen)
{
    createMailTable();
    {
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 1), QStringLiteral("kept"));
        addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 2), QStringLiteral("deleted"));
        // Deletes record 2, the one just added, so a pack would leave one record.
        ASSERT_TRUE(table.Delete());
    }

    // The other program has it open (flock shared, as such programs do).
    QProcess* holder = startForeign({QStringLiteral("hold"), QStringLiteral("shared")});
    // The other program holds the table open with a shared flock.
    ASSERT_EQ(readLine(holder), QStringLiteral("held"));
    {
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        ASSERT_TRUE(table.Used());
        EXPECT_FALSE(table.Pack());
        const std::vector<DbError> errors = takeErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors.front().description.contains(QStringLiteral("in use by another program")))
            << errors.front().text().toStdString();
        // The refused pack removed nothing.
        EXPECT_EQ(table.LastRec(), 2);
    }
    {
        // false opens the table exclusively, which a shared holder refuses.
        DbServer exclusive(tableFile(QStringLiteral("MAIL.DBF")), false);
        EXPECT_FALSE(exclusive.Used());
        const std::vector<DbError> errors = takeErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors.front().description.contains(QStringLiteral("in use by another program")))
            << errors.front().text().toStdString();
    }
    EXPECT_EQ(finish(holder), 0);

    // The other way round: while this process has it open, shared or exclusively.
    for (const bool shared : {true, false}) {
        // Opened shared (true), then exclusively (false).
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")), shared);
        ASSERT_TRUE(table.Used());
        QProcess* packer = startForeign({QStringLiteral("pack")});
        // The other program refuses to pack either way.
        EXPECT_EQ(readLine(packer), QStringLiteral("refused")) << shared;
        EXPECT_EQ(finish(packer), 0);
        QProcess* opener = startForeign({QStringLiteral("hold"), QStringLiteral("shared")});
        // It may share a table opened shared, but not one opened exclusively.
        EXPECT_EQ(readLine(opener), shared ? QStringLiteral("held") : QStringLiteral("refused")) << shared;
        EXPECT_EQ(finish(opener), 0);
    }

    // Alone, the pack goes through.
    DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
    ASSERT_TRUE(table.Pack());
    // Record 2, the deleted one, is gone.
    EXPECT_EQ(table.LastRec(), 1);
}

// Both programs append at once, round after round, to the same table.
TEST_F(ForeignProgramTest, TwoProgramsAppendingAtOnceKeepEveryRecordAndKeyOnce)
{
    createMailTable();
    constexpr int kRounds = 4;
    // Each round both sides append 2000 records.
    constexpr int kPerSide = 2000;
    for (int round = 0; round < kRounds; ++round) {
        const QString context = QStringLiteral("round %1").arg(round);
        // The writer opens the table, reports "open" and waits for "go", so both sides start their
        // appends together.
        QProcess* foreign = startForeign({QStringLiteral("append"), QString::number(kPerSide), QStringLiteral("BOX02"),
                                          QStringLiteral("F%1").arg(round)});
        ASSERT_EQ(readLine(foreign), QStringLiteral("open"));
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        foreign->write("go\n");
        ASSERT_TRUE(foreign->waitForBytesWritten(60000));
        for (int i = 0; i < kPerSide; ++i) {
            const QString subject = QStringLiteral("O%1-%2").arg(round).arg(i);
            // Every record of ours has the same date, so within BOX01 all keys are equal and only
            // record numbers tell them apart.
            addMail(table, QStringLiteral("BOX01"), QDate(2026, 1, 15), subject, QStringLiteral("body of ") + subject);
        }
        EXPECT_EQ(finish(foreign), 0) << context.toStdString();

        // After round r, 2 × 2000 × (r + 1) records: 4000 after the first round, 16000 after the
        // fourth.
        ASSERT_EQ(table.LastRec(), 2 * kPerSide * (round + 1)) << context.toStdString();
        expectWholeTable(table, path(QStringLiteral("MAIL.DBF")), context);
        for (const char* box : {"BOX01", "BOX02"}) {
            // A top and a bottom scope of the same mailbox limit the walk to it, which must hold
            // 2000 records per round so far.
            ASSERT_TRUE(table.OrderTopScope(QLatin1String(box)));
            ASSERT_TRUE(table.OrderBottomScope(QLatin1String(box)));
            EXPECT_EQ(walk(table).size(), kPerSide * (round + 1)) << box << " " << context.toStdString();
        }
    }
}
