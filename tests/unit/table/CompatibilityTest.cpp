// The files must be the ones other xBase programs write and read. The expected bytes
// are those of the worked example in the project's format notes, produced by an
// independent FoxPro-compatible engine; the DBF and FPT are also read back by
// python3-dbfread, an independent reader.
#include "TableTestSupport.h"

#include "platform/table/DbServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// Replaces data.size() bytes at offset, so the array keeps its length as long as data ends inside
// it.
void put(QByteArray& bytes, int offset, const QByteArray& data)
{
    bytes.replace(offset, data.size(), data);
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// EMAIL.CDX of the worked example: tag BOXDATE over the three records.
QByteArray exampleIndex(quint32 counter)
{
    QByteArray cdx(3072, '\0');
    put(cdx, 0x000,
        hex("000400000000000000000000"
            "0a00e001"));
    put(cdx, 0x008, QByteArray(1, char(counter >> 24)) + char(counter >> 16) + char(counter >> 8) + char(counter));
    put(cdx, 0x010, hex("00040002"));
    put(cdx, 0x1f8, hex("0100010000000100"));
    put(cdx, 0x400, hex("03000100ffffffffffffffffde01ffff"));
    put(cdx, 0x410, hex("00000f0f10040403000630"));
    put(cdx, 0x5f9, "BOXDATE");
    put(cdx, 0x600,
        hex("000a00000000000000000000"
            "0d006001"));
    put(cdx, 0x610, hex("00040002"));
    put(cdx, 0x7f8, hex("1300010000001300"));
    put(cdx, 0x800, "BOXID+DTOS(E_DATE)");
    put(cdx, 0xa00, hex("03000300ffffffffffffffffc601ffff"));
    put(cdx, 0xa10,
        hex("00000f0f10040403030000"
            "01000a020004"));
    put(cdx, 0xbe7, "220240229305BOX0120240115");
    return cdx;
}

QByteArray exampleTable(const QByteArray& date)
{
    // The 355 bytes hold a 32-byte header, four 32-byte field descriptors ending at 160, then
    // three 64-byte records from 162 and a last byte at 354.
    QByteArray dbf(355, '\0');
    // The three bytes after the first are the date passed in, so the expected header follows the
    // day the test runs.
    put(dbf, 0, hex("f5") + date + hex("03000000a2004000"));
    dbf[28] = 0x01;
    put(dbf, 32, "BOXID");
    dbf[32 + 11] = 'C';
    dbf[32 + 16] = 5;
    put(dbf, 64, "E_DATE");
    dbf[64 + 11] = 'D';
    dbf[64 + 16] = 8;
    put(dbf, 96, "E_SUBJECT");
    dbf[96 + 11] = 'C';
    dbf[96 + 16] = 40;
    put(dbf, 128, "E_BODY");
    dbf[128 + 11] = 'M';
    dbf[128 + 16] = 10;
    dbf[160] = 0x0d;
    // Each record starts with a space, the dBase mark of a live record, followed by 5 + 8 + 40 +
    // 10 bytes of field data, 64 bytes in all.
    put(dbf, 162, " BOX0120240305" + QByteArray("Quarterly report").leftJustified(40) + "         8");
    put(dbf, 226, " BOX0220240229" + QByteArray("Invoice 42").leftJustified(40) + "         9");
    // The memo field of this row is ten spaces.
    put(dbf, 290, " BOX0120240115" + QByteArray("Welcome").leftJustified(40) + QByteArray(10, ' '));
    dbf[354] = 0x1a;
    return dbf;
}

QByteArray exampleMemo()
{
    QByteArray fpt(600, '\0');
    put(fpt, 0, hex("0000000a00000040"));
    // The memo texts sit at 0x200 and 0x240, each after eight bytes put in front of it.
    put(fpt, 0x200, hex("0000000100000021") + "Hello,\r\nthe report is attached.\r\n");
    put(fpt, 0x240, hex("0000000100000010") + "Invoice 42 sent.");
    return fpt;
}

QList<DbFieldSpec> exampleFields()
{
    return {
        {QStringLiteral("BOXID"), QLatin1Char('C'), 5, 0},
        {QStringLiteral("E_DATE"), QLatin1Char('D'), 8, 0},
        {QStringLiteral("E_SUBJECT"), QLatin1Char('C'), 40, 0},
        {QStringLiteral("E_BODY"), QLatin1Char('M'), 10, 0},
    };
}

class CompatibilityTest : public TableTest
{
protected:
    void writeExample()
    {
        // Creates one tag, BOXDATE, over the box followed by the date as DTOS text, so records
        // sort by box and then by day.
        ASSERT_TRUE(DbServer::Create(tableFile(QStringLiteral("EMAIL.DBF")), exampleFields(),
                                     {{QStringLiteral("BOXDATE"), QStringLiteral("BOXID+DTOS(E_DATE)")}}));
        DbServer table(tableFile(QStringLiteral("EMAIL.DBF")));
        const struct
        {
            const char* box;
            QDate date;
            const char* subject;
            const char* body;
        } rows[] = {
            {"BOX01", QDate(2024, 3, 5), "Quarterly report", "Hello,\r\nthe report is attached.\r\n"},
            {"BOX02", QDate(2024, 2, 29), "Invoice 42", "Invoice 42 sent."},
            {"BOX01", QDate(2024, 1, 15), "Welcome", ""},
        };
        for (const auto& row : rows) {
            // ASSERT in this void helper only leaves writeExample; the caller goes on, and its
            // byte comparisons then fail.
            ASSERT_TRUE(table.Append());
            EXPECT_TRUE(table.FieldPut(QStringLiteral("BOXID"), QString::fromLatin1(row.box)));
            EXPECT_TRUE(table.FieldPut(QStringLiteral("E_DATE"), row.date));
            EXPECT_TRUE(table.FieldPut(QStringLiteral("E_SUBJECT"), QString::fromLatin1(row.subject)));
            // The body is put only when it is not empty, which leaves the third record's memo
            // field blank.
            if (*row.body) {
                EXPECT_TRUE(table.FieldPut(QStringLiteral("E_BODY"), QString::fromLatin1(row.body)));
            }
            ASSERT_TRUE(table.Commit());
        }
    }

    QByteArray today() const
    {
        const QDate date = QDate::currentDate();
        // Builds the year within the century, the month and the day as three raw bytes; for
        // example, 2025-12-24 gives 25, 12, 24.
        return QByteArray(1, char(date.year() % 100)) + char(date.month()) + char(date.day());
    }
};

} // namespace

TEST_F(CompatibilityTest, WritesTheSameBytesAsAnIndependentEngine)
{
    writeExample();
    EXPECT_EQ(readFile(path(QStringLiteral("EMAIL.DBF"))).toHex(), exampleTable(today()).toHex());
    EXPECT_EQ(readFile(path(QStringLiteral("EMAIL.FPT"))).toHex(), exampleMemo().toHex());
    // Three appends, each counted in the change counter; nothing of this engine's own.
    EXPECT_EQ(readFile(path(QStringLiteral("EMAIL.CDX"))).toHex(), exampleIndex(3).toHex());

    // A pack writes the index afresh, as the independent engine did.
    DbServer table(tableFile(QStringLiteral("EMAIL.DBF")));
    // After the pack the counter is expected to be 0 instead of 3, while the table and memo bytes
    // stay the same.
    ASSERT_TRUE(table.Pack());
    table.Close();
    EXPECT_EQ(readFile(path(QStringLiteral("EMAIL.DBF"))).toHex(), exampleTable(today()).toHex());
    EXPECT_EQ(readFile(path(QStringLiteral("EMAIL.FPT"))).toHex(), exampleMemo().toHex());
    EXPECT_EQ(readFile(path(QStringLiteral("EMAIL.CDX"))).toHex(), exampleIndex(0).toHex());
}

TEST_F(CompatibilityTest, ReadsTheFilesOfAnIndependentEngine)
{
    // Writes a fixed date instead of today's, and counter 0, as for a file another program wrote.
    writeTextFile(path(QStringLiteral("EMAIL.DBF")), exampleTable(QByteArray::fromHex("1a0c0c")));
    writeTextFile(path(QStringLiteral("EMAIL.FPT")), exampleMemo());
    writeTextFile(path(QStringLiteral("EMAIL.CDX")), exampleIndex(0));

    // Read-only, so the foreign index pages themselves are walked.
    DbServer table(tableFile(QStringLiteral("EMAIL.DBF")), true, true);
    ASSERT_TRUE(table.Used());
    ASSERT_TRUE(table.SetOrder(QStringLiteral("BOXDATE")));
    EXPECT_TRUE(table.OrderTopScope(QStringLiteral("BOX01")));
    EXPECT_TRUE(table.OrderBottomScope(QStringLiteral("BOX01")));
    // The order is by box, then date: BOX01 on 2024-01-15 is record 3, BOX01 on 2024-03-05 is
    // record 1, and BOX02 is record 2; the scope on BOX01 keeps 3 and 1.
    EXPECT_EQ(walk(table), (QList<qint64>{3, 1}));
    table.ClearOrderScope();
    EXPECT_EQ(walk(table), (QList<qint64>{3, 1, 2}));
    // Seek with the key prefix BOX02 finds record 2, the only key that starts with it.
    ASSERT_TRUE(table.Seek(QStringLiteral("BOX02")));
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(), QStringLiteral("Invoice 42 sent."));
    EXPECT_EQ(table.FieldGet(QStringLiteral("E_DATE")).toDate(), QDate(2024, 2, 29));
    ASSERT_TRUE(table.GoTo(1));
    EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(),
              QStringLiteral("Hello,\r\nthe report is attached.\r\n"));
    table.Close();

    // Opened for writing, the other program's index is left as it is and then
    // maintained in place: a new record shows up in its place, the tag header stays.
    DbServer writer(tableFile(QStringLiteral("EMAIL.DBF")));
    ASSERT_TRUE(writer.SetOrder(QStringLiteral("BOXDATE")));
    EXPECT_EQ(walk(writer), (QList<qint64>{3, 1, 2}));
    // Opening and ordering alone must not write anything: the file is still byte for byte the
    // foreign one.
    EXPECT_EQ(readFile(path(QStringLiteral("EMAIL.CDX"))).toHex(), exampleIndex(0).toHex());
    ASSERT_TRUE(writer.Append());
    EXPECT_TRUE(writer.FieldPut(QStringLiteral("BOXID"), QStringLiteral("BOX01")));
    EXPECT_TRUE(writer.FieldPut(QStringLiteral("E_DATE"), QDate(2024, 2, 1)));
    ASSERT_TRUE(writer.Commit());
    // The new BOX01 record of 2024-02-01 sorts between 2024-01-15 and 2024-03-05, so record 4
    // lands between records 3 and 1.
    EXPECT_EQ(walk(writer), (QList<qint64>{3, 4, 1, 2}));
    const QByteArray cdx = readFile(path(QStringLiteral("EMAIL.CDX")));
    // After the append, only the first eight bytes, the 512 bytes from 0x400 and the size must be
    // as before; the rest may change where keys were put in.
    EXPECT_EQ(cdx.left(8).toHex(), exampleIndex(0).left(8).toHex());
    EXPECT_EQ(cdx.mid(0x400, 512).toHex(), exampleIndex(0).mid(0x400, 512).toHex());
    EXPECT_EQ(cdx.size(), 3072);
}

TEST_F(CompatibilityTest, AnIndependentReaderReadsTablesAndMemos)
{
    // MAIL.DBF gets three records: a full one with non-ASCII text and a 5000-character tail in its
    // body, a deleted one, and one left blank except for its box.
    createMailTable();
    {
        DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
        addMail(table, QStringLiteral("BOX01"), QDate(2025, 12, 24), QStringLiteral("Grüße aus Köln"),
                QStringLiteral("Zeile 1\r\nZeile 2 — mit Umlauten: äöü\r\n") + QString(5000, QLatin1Char('x')));
        EXPECT_TRUE(table.FieldPut(QStringLiteral("E_UNREAD"), true));
        EXPECT_TRUE(table.FieldPut(QStringLiteral("E_SIZE"), 123456));
        EXPECT_TRUE(table.Commit());
        addMail(table, QStringLiteral("BOX04"), QDate(2026, 1, 2), QStringLiteral("deleted one"),
                QStringLiteral("gone"));
        // Marks the record just added as deleted, so the reader must list it under deleted and not
        // among the live rows.
        EXPECT_TRUE(table.Delete());
        addMail(table, QStringLiteral("BOX02"), QDate(), QString(), QString());
    }
    // row() turns date values into ISO text so that json.dumps can write them; the table is
    // decoded as UTF-8, which the expected umlauts need.
    const QString script = QStringLiteral(
        "import json, sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='utf-8')\n"
        "def row(r): return {k: (v.isoformat() if hasattr(v, 'isoformat') else v) for k, v in r.items()}\n"
        "print(json.dumps({'live': [row(r) for r in t], 'deleted': [row(r) for r in t.deleted]}))\n");
    QProcess python;
    // The system's Python, where the Debian package python3-dbfread lives.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path(QStringLiteral("MAIL.DBF"))});
    // Allows up to 60 seconds for the interpreter to start and finish.
    ASSERT_TRUE(python.waitForFinished(60000));
    // A nonzero exit, for example when the module is missing, fails the test with Python's error
    // output as the message.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const QJsonArray live = result.value(QStringLiteral("live")).toArray();
    const QJsonArray deleted = result.value(QStringLiteral("deleted")).toArray();
    ASSERT_EQ(live.size(), 2);
    ASSERT_EQ(deleted.size(), 1);

    const QJsonObject first = live.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("BOXID")).toString(), QStringLiteral("BOX01"));
    EXPECT_EQ(first.value(QStringLiteral("E_DATE")).toString(), QStringLiteral("2025-12-24"));
    EXPECT_EQ(first.value(QStringLiteral("E_SUBJECT")).toString(), QStringLiteral("Grüße aus Köln"));
    EXPECT_EQ(first.value(QStringLiteral("E_BODY")).toString(),
              QStringLiteral("Zeile 1\r\nZeile 2 — mit Umlauten: äöü\r\n") + QString(5000, QLatin1Char('x')));
    EXPECT_EQ(first.value(QStringLiteral("E_UNREAD")).toBool(), true);
    EXPECT_EQ(first.value(QStringLiteral("E_SIZE")).toInt(), 123456);

    const QJsonObject blank = live.at(1).toObject();
    EXPECT_EQ(blank.value(QStringLiteral("BOXID")).toString(), QStringLiteral("BOX02"));
    // Blank date and logical fields must come back as null, and the blank memo as empty text.
    EXPECT_TRUE(blank.value(QStringLiteral("E_DATE")).isNull());
    EXPECT_EQ(blank.value(QStringLiteral("E_BODY")).toString(), QString());
    EXPECT_TRUE(blank.value(QStringLiteral("E_UNREAD")).isNull());

    EXPECT_EQ(deleted.at(0).toObject().value(QStringLiteral("E_BODY")).toString(), QStringLiteral("gone"));
}
