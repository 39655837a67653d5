// What goes into a field comes back out, through a commit and a fresh open.
#include "TableTestSupport.h"

#include <QFile>
#include <QVariant>

namespace {

// One round-trip case: the field the test creates first in its table, the value handed to
// FieldPut, and the value FieldGet must give back, both from the record buffer before the commit
// and from the file after a reopen.
struct RoundTrip
{
    // Becomes the suffix of the test's name, so it must hold only letters, digits and underscores.
    const char* name;
    DbFieldSpec field;
    // Its type may differ from the expected one: the int -1234 goes in and must come out as a
    // qint64.
    QVariant stored;
    // Compared by type as well as by value, so a whole number read back as a double fails the
    // case.
    QVariant expected;
};

class FieldRoundTripTest : public TableTest, public ::testing::WithParamInterface<RoundTrip>
{ };

// About 3000 lines of up to 14 characters, each with an accented letter, a CJK character and CRLF,
// so the memo value spans many blocks and must keep non-ASCII text and line ends as they were.
QString longText()
{
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("line %1 \u00e9\u4e2d\r\n").arg(i);
    return text;
}

// Character widths count UTF-8 bytes: "Zoë 中" takes 1+1+2+1+3 = 8 bytes and gets two blanks in a
// width of 10; "abcdefghijklmné" fills 16 exactly, 14 bytes plus 2 for "é"; in "abc中" at width 5
// the 3 bytes of "中" do not fit after 3, leaving two blanks. Numeric fields without decimals come
// back as qint64 (4294967296, beyond 32 bits, still fits 10 digits), those with decimals as
// double; -0.25 with one decimal rounds to -0.3, and an invalid QVariant reads back as 0.
const RoundTrip kRoundTrips[] = {
    {"CharacterPadded",
     {QStringLiteral("F"), QLatin1Char('C'), 8, 0},
     QStringLiteral("abc"),
     QStringLiteral("abc     ")},
    {"CharacterCut", {QStringLiteral("F"), QLatin1Char('C'), 4, 0}, QStringLiteral("abcdef"), QStringLiteral("abcd")},
    {"CharacterUnicode",
     {QStringLiteral("F"), QLatin1Char('C'), 10, 0},
     QStringLiteral("Zoë 中"),
     QStringLiteral("Zoë 中  ")},
    // Text is checked for plain ASCII eight bytes at a time: a character anywhere counts.
    {"CharacterUnicodeAfterEightBytes",
     {QStringLiteral("F"), QLatin1Char('C'), 16, 0},
     QStringLiteral("abcdefghijklmné"),
     QStringLiteral("abcdefghijklmné")},
    {"CharacterUnicodeInTheLastBytes",
     {QStringLiteral("F"), QLatin1Char('C'), 13, 0},
     QStringLiteral("abcdefghij é"),
     QStringLiteral("abcdefghij é")},
    // A cut never splits a character: "中" takes three bytes and does not fit in two.
    {"CharacterCutOnBoundary",
     {QStringLiteral("F"), QLatin1Char('C'), 5, 0},
     QStringLiteral("abc中"),
     QStringLiteral("abc  ")},
    {"DateValid", {QStringLiteral("F"), QLatin1Char('D'), 8, 0}, QDate(2024, 2, 29), QDate(2024, 2, 29)},
    {"DateEmpty", {QStringLiteral("F"), QLatin1Char('D'), 8, 0}, QDate(), QDate()},
    {"LogicalTrue", {QStringLiteral("F"), QLatin1Char('L'), 1, 0}, true, true},
    {"LogicalFalse", {QStringLiteral("F"), QLatin1Char('L'), 1, 0}, false, false},
    {"NumericWhole", {QStringLiteral("F"), QLatin1Char('N'), 10, 0}, qint64(4294967296), qint64(4294967296)},
    {"NumericNegative", {QStringLiteral("F"), QLatin1Char('N'), 5, 0}, -1234, qint64(-1234)},
    // Halves round away from zero, as xBase does.
    {"NumericRounded", {QStringLiteral("F"), QLatin1Char('N'), 5, 0}, 2.5, qint64(3)},
    {"NumericRoundedNegative", {QStringLiteral("F"), QLatin1Char('N'), 6, 1}, -0.25, -0.3},
    {"NumericDecimals", {QStringLiteral("F"), QLatin1Char('N'), 8, 2}, -2.25, -2.25},
    {"NumericDecimalsExact", {QStringLiteral("F"), QLatin1Char('N'), 8, 2}, 1234.5, 1234.5},
    {"NumericEmpty", {QStringLiteral("F"), QLatin1Char('N'), 4, 0}, QVariant(), qint64(0)},
    {"MemoLong", {QStringLiteral("F"), QLatin1Char('M'), 10, 0}, longText(), longText()},
    {"MemoEmpty", {QStringLiteral("F"), QLatin1Char('M'), 10, 0}, QString(), QString()},
};

} // namespace

TEST_P(FieldRoundTripTest, ComesBackAfterCommitAndReopen)
{
    const RoundTrip& c = GetParam();
    // The second field, width 3, is never written; it is there for the check that an untouched
    // field of an appended record reads blank. No index tags are asked for.
    ASSERT_TRUE(DbServer::Create(tableFile(QStringLiteral("T.DBF")),
                                 {c.field, {QStringLiteral("G"), QLatin1Char('C'), 3, 0}}, {}));
    {
        DbServer table(tableFile(QStringLiteral("T.DBF")));
        ASSERT_TRUE(table.Append());
        // The lowercase name must still find field F, as names are matched without regard to case.
        ASSERT_TRUE(table.FieldPut(QStringLiteral("f"), c.stored));
        // Already converted, padded or cut by FieldPut, before anything reaches the file.
        EXPECT_EQ(table.FieldGet(QStringLiteral("F")), c.expected) << "before the commit";
        ASSERT_TRUE(table.Commit());
        // The appended record is the table's first, the one the reopened cursor goes to.
        EXPECT_EQ(table.RecNo(), 1);
    }
    // A fresh cursor, made after the first was destroyed at the end of the block, so the value now
    // comes from the file and not from that cursor's buffer.
    DbServer table(tableFile(QStringLiteral("T.DBF")), true, true);
    ASSERT_TRUE(table.GoTo(1));
    const QVariant value = table.FieldGet(QStringLiteral("F"));
    EXPECT_EQ(value.typeId(), c.expected.typeId());
    EXPECT_EQ(value, c.expected);
    // The untouched field of a new record is blank.
    EXPECT_EQ(table.FieldGet(QStringLiteral("G")).toString(), QStringLiteral("   "));
}

// The lambda names each instance after its case, as in NumericRounded.
INSTANTIATE_TEST_SUITE_P(Types, FieldRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// Width 3 with no decimals holds at most 999; 1000 needs a fourth digit and "many" is no number,
// so both puts fail and the buffer keeps 999.
TEST_F(TableTest, RefusesANumberThatDoesNotFitAndKeepsTheOldValue)
{
    ASSERT_TRUE(
        DbServer::Create(tableFile(QStringLiteral("T.DBF")), {{QStringLiteral("N"), QLatin1Char('N'), 3, 0}}, {}));
    DbServer table(tableFile(QStringLiteral("T.DBF")));
    EXPECT_TRUE(table.Append());
    ASSERT_TRUE(table.FieldPut(QStringLiteral("N"), 999));
    EXPECT_FALSE(table.FieldPut(QStringLiteral("N"), 1000));
    EXPECT_FALSE(table.FieldPut(QStringLiteral("N"), QStringLiteral("many")));
    const std::vector<DbError> errors = takeErrors();
    // Exactly two: Append and the put of 999 reported nothing, and each refused put reported once.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors.front().operation, QStringLiteral("FieldPut"));
    // The first error names the value that did not fit.
    EXPECT_TRUE(errors.front().description.contains(QStringLiteral("1000")))
        << errors.front().description.toStdString();
    EXPECT_EQ(table.FieldGet(QStringLiteral("N")).toLongLong(), 999);
}

// Record 1's memo is rewritten at 10, 5000 and 1 characters against its first 200, while record
// 2's 200-character memo must read the same after every rewrite, so a value that grows over its
// neighbour's blocks would show.
TEST_F(TableTest, RewritingAMemoLeavesTheOtherRecordsMemosWhole)
{
    createMailTable();
    DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
    addMail(table, QStringLiteral("BOX01"), QDate(2024, 1, 1), QStringLiteral("a"), QString(200, QLatin1Char('a')));
    addMail(table, QStringLiteral("BOX01"), QDate(2024, 1, 2), QStringLiteral("b"), QString(200, QLatin1Char('b')));
    for (const int length : {10, 5000, 1}) {
        ASSERT_TRUE(table.GoTo(1));
        EXPECT_TRUE(table.FieldPut(QStringLiteral("E_BODY"), QString(length, QLatin1Char('c'))));
        ASSERT_TRUE(table.Commit());
        ASSERT_TRUE(table.GoTo(2));
        EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(), QString(200, QLatin1Char('b')));
        ASSERT_TRUE(table.GoTo(1));
        EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(), QString(length, QLatin1Char('c')));
    }
    // Emptied, the memo reads empty.
    EXPECT_TRUE(table.FieldPut(QStringLiteral("E_BODY"), QString()));
    EXPECT_TRUE(table.Commit());
    // The cursor still stands on record 1 after the commit, so the empty value is read back from
    // it.
    EXPECT_EQ(table.FieldGet(QStringLiteral("E_BODY")).toString(), QString());
}

// Both cursors work on record 1, added by the first; each changes a different field, and the
// second commit must not put back the E_UNREAD it read before the first cursor changed it.
TEST_F(TableTest, TwoCursorsChangingDifferentFieldsOfOneRecordKeepBoth)
{
    createMailTable();
    DbServer first(tableFile(QStringLiteral("MAIL.DBF")));
    DbServer second(tableFile(QStringLiteral("MAIL.DBF")));
    addMail(first, QStringLiteral("BOX01"), QDate(2024, 1, 1), QStringLiteral("subject"));
    ASSERT_TRUE(second.GoTo(1));
    EXPECT_TRUE(first.FieldPut(QStringLiteral("E_UNREAD"), true));
    EXPECT_TRUE(second.FieldPut(QStringLiteral("E_SIZE"), 77));
    ASSERT_TRUE(first.Commit());
    ASSERT_TRUE(second.Commit());
    // Skip(0) stays on record 1 and, as the checks require, shows what the second cursor
    // committed.
    ASSERT_TRUE(first.Skip(0));
    EXPECT_TRUE(first.FieldGet(QStringLiteral("E_UNREAD")).toBool());
    EXPECT_EQ(first.FieldGet(QStringLiteral("E_SIZE")).toLongLong(), 77);
}

TEST_F(TableTest, TextIsStoredInTheTablesCodePage)
{
    const QList<DbFieldSpec> fields = {{QStringLiteral("NAME"), QLatin1Char('C'), 12, 0},
                                       {QStringLiteral("NOTE"), QLatin1Char('M'), 10, 0}};
    // A Windows-1252 table with one tag, NAME, on UPPER(NAME).
    ASSERT_TRUE(DbServer::Create(tableFile(QStringLiteral("WIN.DBF")), fields,
                                 {{QStringLiteral("NAME"), QStringLiteral("UPPER(NAME)")}}, DbCodePage::Windows1252));
    {
        DbServer table(tableFile(QStringLiteral("WIN.DBF")));
        EXPECT_TRUE(table.Append());
        // Ten characters, one byte each in this code page, in a field of 12; "中" is not in the
        // code page.
        EXPECT_TRUE(table.FieldPut(QStringLiteral("NAME"), QStringLiteral("Grüße €5 中")));
        EXPECT_TRUE(table.FieldPut(QStringLiteral("NOTE"), QStringLiteral("naïve")));
        ASSERT_TRUE(table.Commit());
        // The seek for "GRÜ" in this order finds the record only if UPPER() made "ü" into "Ü" in
        // the key.
        EXPECT_TRUE(table.SetOrder(QStringLiteral("NAME")));
        // UPPER() folds the accented letters of the code page too.
        EXPECT_TRUE(table.Seek(QStringLiteral("GRÜ")));
    }
    const QByteArray bytes = readFile(path(QStringLiteral("WIN.DBF")));
    // Byte 29 of the table header holds the code page mark.
    EXPECT_EQ(quint8(bytes.at(29)), 0x03) << "the Windows-1252 code page mark";
    EXPECT_TRUE(bytes.contains(QByteArray::fromHex("4772fcdf65208035203f")))
        << "one byte per character, '?' for what 1252 lacks";

    DbServer table(tableFile(QStringLiteral("WIN.DBF")));
    ASSERT_TRUE(table.GoTo(1));
    // The two blanks pad the ten bytes to the width of 12, and the "?" stored for "中" reads back
    // as "?".
    EXPECT_EQ(table.FieldGet(QStringLiteral("NAME")).toString(), QStringLiteral("Grüße €5 ?  "));
    EXPECT_EQ(table.FieldGet(QStringLiteral("NOTE")).toString(), QStringLiteral("naïve"));
}

TEST_F(TableTest, ForeignWindowsBytesInAUtf8TableAreStillRead)
{
    // No code page is given, so per the test's name the table is UTF-8; its one field is 6 wide.
    ASSERT_TRUE(
        DbServer::Create(tableFile(QStringLiteral("T.DBF")), {{QStringLiteral("NAME"), QLatin1Char('C'), 6, 0}}, {}));
    {
        DbServer table(tableFile(QStringLiteral("T.DBF")));
        EXPECT_TRUE(table.Append());
        EXPECT_TRUE(table.FieldPut(QStringLiteral("NAME"), QStringLiteral("x")));
        ASSERT_TRUE(table.Commit());
    }
    // Another program wrote "Müller" in Windows-1252, which is not UTF-8.
    QFile file(path(QStringLiteral("T.DBF")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Past the 32-byte header, one 32-byte field descriptor and 2 more header bytes comes record
    // 1, whose first byte is its deleted flag; NAME starts after it, at byte 67.
    file.seek(32 + 32 + 2 + 1);
    // Six bytes, filling the field exactly.
    file.write(QByteArray::fromHex("4dfc6c6c6572"));
    file.close();
    DbServer table(tableFile(QStringLiteral("T.DBF")));
    ASSERT_TRUE(table.GoTo(1));
    // Bytes that are not valid UTF-8 are read as Windows-1252 text.
    EXPECT_EQ(table.FieldGet(QStringLiteral("NAME")).toString(), QStringLiteral("Müller"));
}

TEST_F(TableTest, FieldsAreFoundByNameInAnyCaseAndWithBlanksAround)
{
    createMailTable();
    DbServer table(tableFile(QStringLiteral("MAIL.DBF")));
    addMail(table, QStringLiteral("BOX01"), QDate(2024, 5, 1), QStringLiteral("hello"));

    for (const QString& name :
         {QStringLiteral("E_SUBJECT"), QStringLiteral("e_subject"), QStringLiteral(" E_Subject ")}) {
        // E_SUBJECT is the third field of MAIL.DBF; blanks around the name and its case are
        // ignored.
        EXPECT_EQ(table.FieldPos(name), 3) << name.toStdString();
        // Character fields come back padded to their width, hence the trim.
        EXPECT_EQ(table.FieldGet(name).toString().trimmed(), QStringLiteral("hello")) << name.toStdString();
    }
    ASSERT_TRUE(table.FieldPut(QStringLiteral("e_size"), 42));
    // A numeric field without decimals reads back as qint64.
    EXPECT_EQ(table.FieldGet(QStringLiteral("E_SIZE")), QVariant(qint64(42)));

    // A name that is only part of a field's name, or longer than it, names no field.
    for (const QString& name : {QStringLiteral("E_SUBJEC"), QStringLiteral("E_SUBJECTS"), QString()}) {
        // FieldPos answers 0 for any name that does not match a field exactly.
        EXPECT_EQ(table.FieldPos(name), 0) << name.toStdString();
    }
    EXPECT_FALSE(table.FieldGet(QStringLiteral("E_SUBJEC")).isValid());
    // One error in all, from the FieldGet: the FieldPos calls with unknown names report none.
    EXPECT_EQ(takeErrors().size(), 1u);
}
