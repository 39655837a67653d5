// Pages of an index that lead in a circle (or out of the file) must not send a walk
// round for ever: the walk notices, and the index is rebuilt from the table.
#include "TableTestSupport.h"

#include <algorithm>
#include <functional>

namespace {

// Each walk is bounded by this count: a walk that returns more records than the table holds has
// gone round a loop.
constexpr int kRecords = 400;
constexpr int kKeyLength = 20; // tag NAME on NAME C(20)
// A table created with one tag has its tag header right after the tag directory.
constexpr qint64 kTagHeader = 1536;

// The tag header's root offset and each leaf's left and right links are read little-endian; the
// child pointer of an interior entry is read big-endian.
quint32 readLe32(const QByteArray& bytes, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint32 readBe32(const QByteArray& bytes, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// The first byte of a page carries the leaf flag in bit 0x02.
bool isLeaf(const QByteArray& cdx, quint32 page)
{
    return cdx.at(page) & 0x02;
}

// Offsets of the tree's root and of its leaves from left to right, read from the file.
struct Tree
{
    quint32 root = 0;
    std::vector<quint32> leaves;

    // Descends from the root by the first entry's child pointer, at byte 12 + 20 + 4 = 36 of the
    // page, then follows right links; it is built from the undamaged index, since a loop here
    // would never end.
    explicit Tree(const QByteArray& cdx)
        : root(readLe32(cdx, kTagHeader))
    {
        quint32 page = root;
        while (!isLeaf(cdx, page))
            page = readBe32(cdx, page + 12 + kKeyLength + 4);
        // The right link sits at byte 8 of a leaf and the left link at byte 4; 0xFFFFFFFF ends the
        // chain.
        for (; page != 0xFFFFFFFF; page = readLe32(cdx, page + 8))
            leaves.push_back(page);
    }
};

QString nameOf(int recNo)
{
    // 7919 shares no factor with 1000, so records 1 to 400 get distinct names, e.g. 1 gives "Name
    // 0919" and 2 gives "Name 0838"; name order thus has no ties.
    return QStringLiteral("Name %1").arg((recNo * 7919) % 1000, 4, 10, QLatin1Char('0'));
}

class IndexLoopTest : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        createPeopleTable();
        DbServer table(tableFile(QStringLiteral("PEOPLE.DBF")));
        // One commit per record grows the index through several leaves and an interior root, which
        // the test asserts.
        for (int recNo = 1; recNo <= kRecords; ++recNo) {
            ASSERT_TRUE(table.Append());
            ASSERT_TRUE(table.FieldPut(QStringLiteral("NAME"), nameOf(recNo)));
            ASSERT_TRUE(table.Commit());
            inNameOrder.append(recNo);
        }
        // The expected forward walk: record numbers sorted by their names.
        std::sort(inNameOrder.begin(), inNameOrder.end(),
                  [](qint64 a, qint64 b) { return nameOf(int(a)) < nameOf(int(b)); });
    }

    QString index() const { return path(QStringLiteral("PEOPLE.CDX")); }

    // The records a walk visits; it stops where a cursor that goes round and round would
    // visit one record more than the table holds, or where a step fails.
    static QList<qint64> boundedWalk(DbServer& table, bool forward)
    {
        QList<qint64> seen;
        bool moved = forward ? table.GoTop() : table.GoBottom();
        // Stops after at most kRecords + 1 records, one more than the table holds.
        while (moved && seen.size() <= kRecords) {
            seen.append(table.RecNo());
            // A backward step that lands on BOF also ends the walk.
            moved = table.Skip(forward ? 1 : -1) && !table.BOF();
        }
        return seen;
    }

    void expectWholeWalks(DbServer& table)
    {
        ASSERT_TRUE(table.SetOrder(QStringLiteral("NAME")));
        EXPECT_EQ(boundedWalk(table, true), inNameOrder);
        QList<qint64> backwards = inNameOrder;
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(boundedWalk(table, false), backwards);
        // Names are unique, so the seek can only land on record 123.
        ASSERT_TRUE(table.Seek(nameOf(123)));
        EXPECT_EQ(table.RecNo(), 123);
    }

    QList<qint64> inNameOrder;
};

using Damage = std::function<void(const QString& index, const Tree& tree)>;

void setRight(const QString& index, quint32 page, quint32 to)
{
    patchFile(index, page + 8, le32(to));
}

} // namespace

TEST_F(IndexLoopTest, ALoopOrAPageOutsideTheFileIsRebuiltFromTheTable)
{
    // A pristine copy, restored before each case so that every damage starts from the same files.
    const QString base = tempPath(QStringLiteral("base"));
    copyTableFiles(dataDir(), base, QStringLiteral("PEOPLE"));
    // Read once from the undamaged index; every case patches offsets taken from this tree.
    const Tree tree(readFile(index()));
    ASSERT_GE(tree.leaves.size(), 4u) << "the tree needs several leaves";
    ASSERT_FALSE(isLeaf(readFile(index()), tree.root));
    // The table's bytes, to show the rebuild touches only the index.
    const QByteArray table = readFile(path(QStringLiteral("PEOPLE.DBF")));

    const struct
    {
        const char* damage;
        Damage apply;
    } cases[] = {
        {"the last leaf leads back to the first",
         [](const QString& cdx, const Tree& t) { setRight(cdx, t.leaves.back(), t.leaves.front()); }},
        {"the second leaf leads back to the first",
         [](const QString& cdx, const Tree& t) { setRight(cdx, t.leaves[1], t.leaves[0]); }},
        {"the first leaf leads back from the last",
         [](const QString& cdx, const Tree& t) { patchFile(cdx, t.leaves.front() + 4, le32(t.leaves.back())); }},
        {"the root leads down to itself",
         [](const QString& cdx, const Tree& t) { patchFile(cdx, t.root + 12 + kKeyLength + 4, be32(t.root)); }},
        {"two emptied leaves lead to each other",
         [](const QString& cdx, const Tree& t) {
             // Per the case's label, zeroing these two bytes empties each leaf, so the loop
             // between them yields no records at all.
             patchFile(cdx, t.leaves[1] + 2, QByteArray(2, '\0'));
             patchFile(cdx, t.leaves[2] + 2, QByteArray(2, '\0'));
             setRight(cdx, t.leaves[2], t.leaves[1]);
         }},
        {"a leaf leads outside the file",
         [](const QString& cdx, const Tree& t) { setRight(cdx, t.leaves[0], 0x40000000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        copyTableFiles(base, dataDir(), QStringLiteral("PEOPLE"));
        // Only the index is damaged; the table stays as it was.
        c.apply(index(), tree);
        {
            DbServer damaged(tableFile(QStringLiteral("PEOPLE.DBF")));
            expectWholeWalks(damaged);
        }
        // Errors reported while the damaged table was open and walked.
        const std::vector<DbError> errors = takeErrors();
        EXPECT_EQ(errors.size(), 1u) << "the rebuild is reported once";
        for (const DbError& error : errors) {
            EXPECT_TRUE(error.description.contains(QStringLiteral("PEOPLE.CDX"))) << error.text().toStdString();
            EXPECT_TRUE(error.description.contains(QStringLiteral("rebuilt"))) << error.text().toStdString();
        }
        EXPECT_EQ(readFile(path(QStringLiteral("PEOPLE.DBF"))), table);

        // Opened again, the index read is the rebuilt one on disk, and it must walk whole as well.
        DbServer rebuilt(tableFile(QStringLiteral("PEOPLE.DBF")));
        expectWholeWalks(rebuilt);
    }
}

TEST_F(IndexLoopTest, ReadOnlyALoopEndsTheWalkWithAnError)
{
    const Tree tree(readFile(index()));
    // The same loop as the first case above, with the last leaf leading back to the first.
    setRight(index(), tree.leaves.back(), tree.leaves.front());
    // The index's bytes after the damage, to show that the walk does not write to the file.
    const QByteArray before = readFile(index());
    {
        DbServer table(tableFile(QStringLiteral("PEOPLE.DBF")), true, true);
        ASSERT_TRUE(table.Used());
        ASSERT_TRUE(table.SetOrder(QStringLiteral("NAME")));
        // The walk must stop by itself within the table's size rather than reach the bound.
        EXPECT_LE(boundedWalk(table, true).size(), kRecords);
    }
    const std::vector<DbError> errors = takeErrors();
    ASSERT_FALSE(errors.empty());
    for (const DbError& error : errors)
        EXPECT_TRUE(error.description.contains(QStringLiteral("PEOPLE.CDX"))) << error.text().toStdString();
    EXPECT_EQ(readFile(index()), before);
}
