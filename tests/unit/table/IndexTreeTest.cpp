// The index against a plain sorted list: many inserts (page splits, new levels), key
// changes that empty whole pages, and a fresh open that reads everything from disk.
#include "TableTestSupport.h"

#include <QRandomGenerator>

#include <algorithm>
#include <set>
#include <utility>

namespace {

using Entry = std::pair<QByteArray, qint64>; // key as stored, record number

// Keeps a model beside the table: a std::set of (stored key, record number) pairs. Pairs order by
// key and then by record number, so walking the set gives the exact order the NAME index must
// have, equal keys included.
class IndexTreeTest : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        createPeopleTable();
        table = std::make_unique<DbServer>(tableFile(QStringLiteral("PEOPLE.DBF")));
        ASSERT_TRUE(table->SetOrder(QStringLiteral("NAME")));
    }

    // Pads the UTF-8 bytes with spaces to 20 and cuts anything longer, so the model compares the
    // same bytes the index holds; "ab" becomes "ab" followed by 18 spaces.
    static QByteArray stored(const QString& name) { return name.toUtf8().leftJustified(20, ' ', true); }

    // Gives a tail of 0..39 followed by 0..11 x's, for example "q7xxx": only 480 tails per first
    // letter.
    QString randomName(const QString& first)
    {
        // Few distinct tails, so that many keys are equal and ordered by record number.
        return first + QString::number(random.bounded(40)) + QString(int(random.bounded(12)), QLatin1Char('x'));
    }

    void add(const QString& name)
    {
        ASSERT_TRUE(table->Append());
        EXPECT_TRUE(table->FieldPut(QStringLiteral("NAME"), name));
        ASSERT_TRUE(table->Commit());
        model.insert({stored(name), table->RecNo()});
        names[table->RecNo()] = name;
    }

    // The model entry is erased under the old name from names before names is overwritten; in the
    // other order the stale entry would stay in the model.
    void rename(qint64 recNo, const QString& name)
    {
        ASSERT_TRUE(table->GoTo(recNo));
        EXPECT_TRUE(table->FieldPut(QStringLiteral("NAME"), name));
        ASSERT_TRUE(table->Commit());
        model.erase({stored(names[recNo]), recNo});
        model.insert({stored(name), recNo});
        names[recNo] = name;
    }

    // Seeks with prefixes such as "k1", which match "k1", "k10" to "k19": the expected record is
    // the first model entry starting with those bytes, the lowest key and then the lowest record
    // number.
    void expectAgreement(DbServer& cursor)
    {
        QList<qint64> expected;
        for (const Entry& e : model)
            expected.append(e.second);
        ASSERT_EQ(walk(cursor), expected);
        QList<qint64> backwards = expected;
        std::reverse(backwards.begin(), backwards.end());
        ASSERT_EQ(walkBackwards(cursor), backwards);
        for (int i = 0; i < 200; ++i) {
            const QString prefix = QStringLiteral("%1%2").arg(QChar(u'a' + random.bounded(26))).arg(random.bounded(40));
            const QByteArray bytes = prefix.toUtf8();
            const auto first =
                std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.first.startsWith(bytes); });
            const bool found = cursor.Seek(prefix);
            ASSERT_EQ(found, first != model.end()) << prefix.toStdString();
            if (found) {
                ASSERT_EQ(cursor.RecNo(), first->second) << prefix.toStdString();
            }
        }
    }

    // A fixed seed, so every run builds the same keys and a failure repeats.
    QRandomGenerator random{20240305};
    std::unique_ptr<DbServer> table;
    std::set<Entry> model;
    // The current name of each record, needed to find its old model entry when it is renamed.
    std::map<qint64, QString> names;
};

} // namespace

TEST_F(IndexTreeTest, AgreesWithASortedListThroughSplitsAndEmptiedPages)
{
    for (int i = 0; i < 4000; ++i)
        add(randomName(QChar(u'a' + random.bounded(26))));
    expectAgreement(*table);

    // Move every name beginning with b, c or d to the end: whole pages run empty.
    for (const auto& [recNo, name] : std::map<qint64, QString>(names)) {
        // The loop runs over a copy of names, so the renames inside it do not change the name
        // being tested.
        if (name.startsWith(QLatin1Char('b')) || name.startsWith(QLatin1Char('c')) || name.startsWith(QLatin1Char('d')))
            rename(recNo, randomName(QStringLiteral("zz")));
    }
    expectAgreement(*table);

    // bounded(n) gives 0..n-1, so adding 1 picks any existing record number.
    for (int i = 0; i < 1500; ++i)
        rename(1 + random.bounded(qint64(names.size())), randomName(QChar(u'a' + random.bounded(26))));
    expectAgreement(*table);

    // Everything again from the files alone.
    table->Close();
    DbServer reopened(tableFile(QStringLiteral("PEOPLE.DBF")));
    ASSERT_TRUE(reopened.SetOrder(QStringLiteral("NAME")));
    expectAgreement(reopened);
}

// All 600 keys become the single key "same", so every earlier entry leaves the tree before new,
// different keys go back in.
TEST_F(IndexTreeTest, EmptyingTheWholeIndexLeavesAUsableTree)
{
    for (int i = 0; i < 600; ++i)
        add(randomName(QStringLiteral("m")));
    for (const auto& [recNo, name] : std::map<qint64, QString>(names))
        rename(recNo, QStringLiteral("same"));
    expectAgreement(*table);
    for (const auto& [recNo, name] : std::map<qint64, QString>(names))
        rename(recNo, randomName(QStringLiteral("k")));
    expectAgreement(*table);
}
