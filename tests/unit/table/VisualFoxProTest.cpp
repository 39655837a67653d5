// Tables in the Visual FoxPro layout (version 0x30, 263-byte backlink, memo pointers
// as 4-byte binary numbers): records this engine adds and packs must read back in
// other programs, checked here with python3-dbf, an independent engine.
#include "TableTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace {

// Field name at offset 0, zero-padded; type at 11; the field's offset within the record as a
// little-endian 32-bit number at 12; length at 16. All other bytes stay zero.
QByteArray descriptor(const char* name, char type, int length, int displacement)
{
    QByteArray field(32, '\0');
    field.replace(0, int(qstrlen(name)), name);
    field[11] = type;
    field.replace(12, 4, le32(quint32(displacement)));
    field[16] = char(length);
    return field;
}

// VISUAL.DBF: BOXID C(5), E_BODY M, E_BODYHTML M, E_ATTACHS M; no index.
void writeVisualTable(const QString& folder)
{
    QByteArray dbf(32, '\0');
    dbf[0] = 0x30;
    // Header length 32 + 4 descriptors of 32 + 1 terminator + 263 backlink = 424; only the low two
    // bytes are kept because the field is 16 bits wide.
    dbf.replace(8, 2, le32(32 + 4 * 32 + 1 + 263).left(2));
    // Record length 1 deletion flag + 5 for BOXID + 3 memo pointers of 4 = 18. These two sums are
    // kFirst and kLength in the test below.
    dbf.replace(10, 2, le32(1 + 5 + 3 * 4).left(2));
    dbf[28] = 0x02;
    dbf[29] = 0x03;
    // Each displacement is the previous one plus the previous length, starting at 1 after the
    // deletion flag: 1, 6, 10, 14.
    dbf += descriptor("BOXID", 'C', 5, 1) + descriptor("E_BODY", 'M', 4, 6) + descriptor("E_BODYHTML", 'M', 4, 10) +
           descriptor("E_ATTACHS", 'M', 4, 14);
    // Field terminator, the zero-filled backlink, then the end-of-file mark; the table holds no
    // records yet.
    dbf += '\x0d' + QByteArray(263, '\0') + '\x1a';
    writeTextFile(folder + QStringLiteral("/VISUAL.DBF"), dbf);
    QByteArray fpt(512, '\0');
    // Next free block 8 and block size 64, both big-endian: with 64-byte blocks the 512-byte
    // header fills blocks 0 to 7, so the first memo goes to block 8.
    fpt.replace(0, 8, be32(8) + be32(64));
    writeTextFile(folder + QStringLiteral("/VISUAL.FPT"), fpt);
}

QByteArray runPython(const QString& script, const QStringList& arguments)
{
    QProcess python;
    // The system's Python, where the Debian package python3-dbf lives.
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    // The expectations do not stop the call, so on a timeout or a failing script the output read
    // so far is still returned.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

} // namespace

TEST_F(TableTest, BlankMemoPointersOfAVisualFoxProTableHoldNoBlock)
{
    writeVisualTable(dataDir());
    DbServer table(tableFile(QStringLiteral("VISUAL.DBF")));
    ASSERT_TRUE(table.Used());
    ASSERT_TRUE(table.Append());
    EXPECT_TRUE(table.FieldPut(QStringLiteral("BOXID"), QStringLiteral("BOX01")));
    ASSERT_TRUE(table.Commit());
    ASSERT_TRUE(table.Append());
    EXPECT_TRUE(table.FieldPut(QStringLiteral("BOXID"), QStringLiteral("BOX02")));
    EXPECT_TRUE(table.FieldPut(QStringLiteral("E_BODY"), QStringLiteral("only the body")));
    ASSERT_TRUE(table.Commit());

    const QByteArray dbf = readFile(path(QStringLiteral("VISUAL.DBF")));
    // The first record starts right after the 424-byte header, and each record takes 18 bytes.
    constexpr int kFirst = 424;
    constexpr int kLength = 18;
    // Blank deletion flag, BOX01, then 12 zero bytes: blank memo pointers are stored as binary
    // zero and take no block.
    EXPECT_EQ(dbf.mid(kFirst, kLength).toHex(), QByteArray(" BOX01").toHex() + QByteArray(24, '0'));
    // The second record's E_BODY points to block 8, the first free block of the FPT, written
    // little-endian; the two other pointers stay zero.
    EXPECT_EQ(dbf.mid(kFirst + kLength, kLength).toHex(),
              QByteArray(" BOX02").toHex() + "08000000" + QByteArray(16, '0'));

    ASSERT_TRUE(table.GoTo(1));
    EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODYHTML")).toString(), QString());
    // After deleting record 1 and packing, the BOX02 record becomes record 1 and must still reach
    // its memo.
    ASSERT_TRUE(table.Delete());
    ASSERT_TRUE(table.Pack());
    ASSERT_EQ(table.LastRec(), 1);
    ASSERT_TRUE(table.GoTo(1));
    EXPECT_EQ(table.FieldGet(QStringLiteral("BOXID")).toString(), QStringLiteral("BOX02"));
    EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(), QStringLiteral("only the body"));
    EXPECT_EQ(table.FieldGet(QStringLiteral("E_ATTACHS")).toString(), QString());
    table.Close();

    // Pointers of four blanks, as earlier versions of this engine wrote them, read as
    // no memo, and such a table packs.
    patchFile(path(QStringLiteral("VISUAL.DBF")), kFirst + 10, QByteArray(8, ' '));
    DbServer again(tableFile(QStringLiteral("VISUAL.DBF")));
    ASSERT_TRUE(again.GoTo(1));
    EXPECT_EQ(again.FieldGet(QStringLiteral("E_BODYHTML")).toString(), QString());
    EXPECT_EQ(again.FieldGet(QStringLiteral("E_BODY")).toString(), QStringLiteral("only the body"));
    EXPECT_TRUE(again.Pack());
}

TEST_F(TableTest, AVisualFoxProTableAppendedToAndPackedHereReadsBackInAnIndependentEngine)
{
    const QString file = path(QStringLiteral("VFP.DBF"));
    // The independent engine creates the table and adds one record first, so this engine appends
    // to a file it did not write.
    runPython(QStringLiteral("import dbf, sys\n"
                             "t = dbf.Table(sys.argv[1], 'BOXID C(5); E_SUBJECT C(40); E_BODY M; E_BODYHTML M', "
                             "dbf_type='vfp', codepage='cp1252')\n"
                             "t.open(dbf.READ_WRITE)\n"
                             "t.append(('BOX01', 'from elsewhere', 'its body', ''))\n"
                             "t.close()\n"),
              {file});
    {
        DbServer table(tableFile(QStringLiteral("VFP.DBF")));
        ASSERT_TRUE(table.Used());
        const struct
        {
            const char* box;
            const char* subject;
            const char* body;
        } rows[] = {{"BOX02", "to be packed away", "gone"},
                    {"BOX03", "with a body", "Grüße\r\n"},
                    {"BOX04", "without memos", ""}};
        for (const auto& row : rows) {
            ASSERT_TRUE(table.Append());
            EXPECT_TRUE(table.FieldPut(QStringLiteral("BOXID"), QString::fromLatin1(row.box)));
            EXPECT_TRUE(table.FieldPut(QStringLiteral("E_SUBJECT"), QString::fromLatin1(row.subject)));
            if (*row.body) {
                EXPECT_TRUE(table.FieldPut(QStringLiteral("E_BODY"), QString::fromUtf8(row.body)));
            }
            ASSERT_TRUE(table.Commit());
        }
        // Record 2 is the BOX02 row; packing it away leaves BOX01, BOX03 and BOX04 in that order.
        ASSERT_TRUE(table.GoTo(2));
        ASSERT_TRUE(table.Delete());
        ASSERT_TRUE(table.Pack());
    }
    // Empty memos come back as empty strings because of "or ''", so every JSON value can be read
    // with toString.
    const QByteArray output =
        runPython(QStringLiteral("import dbf, json, sys\n"
                                 "t = dbf.Table(sys.argv[1], codepage='cp1252')\n"
                                 "t.open(dbf.READ_ONLY)\n"
                                 "print(json.dumps([[r.boxid.strip(), r.e_subject.strip(), r.e_body or '', "
                                 "r.e_bodyhtml or ''] for r in t]))\n"),
                  {file});
    const QJsonArray rows = QJsonDocument::fromJson(output).array();
    // Printing the output on failure shows what the other engine read.
    ASSERT_EQ(rows.size(), 3) << output.toStdString();
    const QStringList expected[] = {
        {QStringLiteral("BOX01"), QStringLiteral("from elsewhere"), QStringLiteral("its body"), QString()},
        {QStringLiteral("BOX03"), QStringLiteral("with a body"), QStringLiteral("Grüße\r\n"), QString()},
        {QStringLiteral("BOX04"), QStringLiteral("without memos"), QString(), QString()}};
    for (int i = 0; i < 3; ++i) {
        QStringList got;
        for (const QJsonValue& value : rows.at(i).toArray())
            got.append(value.toString());
        EXPECT_EQ(got, expected[i]) << i;
    }
}
