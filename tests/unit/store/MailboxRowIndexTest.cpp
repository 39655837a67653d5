/*
 * Tests MailboxRowIndex, which holds the record numbers of one mailbox, filters them by typed
 * words, sorts them by a column and can be read from the table in steps. Rows are appended
 * straight through EmailStore fields by add. Update reads the mailbox whole. MarkStale followed by
 * repeated Walk calls reads it a few records at a time: Walking tells whether a walk is under way,
 * and Complete whether the rows served cover the whole mailbox. Matching and MatchingFrom take
 * MatchWords built from the typed text, and Edition changes when a finished walk replaces the
 * rows.
 */
#include "StoreFixture.h"

#include "store/MailboxRowIndex.h"

#include <gtest/gtest.h>

#include <QDate>

#include <functional>

namespace {

const QString Inbox = QStringLiteral("BOX01");
const QString Outbox = QStringLiteral("BOX02");

// Field values written into one record; header is the stored Header, where addresses are searched.
struct Row
{
    QString box;
    QString from;
    QString to;
    QString subject;
    QDate date;
    QString time;
    qint64 size;
    QString header;
};

class MailboxRowIndexTest : public StoreFixture
{
protected:
    // The steps are joined with && so the first failing one stops the rest and fails the EXPECT.
    // The returned RecNo means something only when every step succeeded.
    qint64 add(const Row& row)
    {
        EmailStore& s = store();
        EXPECT_TRUE(s.Append() && s.FieldPut(EmailField::BoxId, row.box) && s.FieldPut(EmailField::Date, row.date) &&
                    s.FieldPut(EmailField::Time, row.time) && s.FieldPut(EmailField::From, row.from) &&
                    s.FieldPut(EmailField::To, row.to) && s.FieldPut(EmailField::Subject, row.subject) &&
                    s.FieldPut(EmailField::Size, row.size) && s.FieldPut(EmailField::Header, row.header) && s.Commit());
        return s.RecNo();
    }

    static std::vector<qint64> matching(MailboxRowIndex& index, const char* typed)
    {
        // MatchWords is built from UTF-8, so accented typed text reaches the index as typed.
        return index.Matching(MatchWords(QString::fromUtf8(typed)));
    }
};

TEST_F(MailboxRowIndexTest, FilterMatchesSubjectSenderAndRecipientsWithAddressesAndEncodedWords)
{
    const qint64 report = add({Inbox, QStringLiteral("Ann Smith"), QStringLiteral("team@example.org"),
                               QStringLiteral("Weekly report"), QDate(2026, 3, 1), QStringLiteral("09:00:00"), 100,
                               QStringLiteral("From: Ann Smith <ann@smith.example>\nTo: team@example.org\n"
                                              "Cc: Carl <carl@cc.example>,\n  Dora <dora@cc.example>\n"
                                              "Subject: Weekly report\n\nTo: not@header.example\n")});
    const qint64 cafe =
        add({Inbox, QStringLiteral("=?ISO-8859-1?Q?Jos=E9_P=E9rez?="), QStringLiteral("me@example.org"),
             QStringLiteral("=?UTF-8?B?Q2Fmw6kgdW5kIEdyw7zDn2U=?="), QDate(2026, 3, 2), QStringLiteral("10:00:00"), 200,
             QStringLiteral("From: =?ISO-8859-1?Q?Jos=E9_P=E9rez?= <jose@perez.example>\n")});
    const qint64 elsewhere =
        add({Outbox, QStringLiteral("Me"), QStringLiteral("ann@smith.example"), QStringLiteral("Weekly report"),
             QDate(2026, 3, 3), QStringLiteral("11:00:00"), 300, QString()});
    // The Outbox record must not appear; the Inbox rows come in the order they were added, dated
    // one day apart.
    MailboxRowIndex index(Inbox);
    ASSERT_TRUE(index.Update());
    EXPECT_EQ(index.RecNos(), (std::vector<qint64>{report, cafe}));

    struct Case
    {
        const char* typed;
        std::vector<qint64> found;
    };
    // Empty text matches every row, and each typed word must match in the same message.
    const Case cases[] = {
        {"", {report, cafe}},
        {"WEEKLY", {report}},            // subject, any case
        {"ann smith", {report}},         // sender's name, several words
        {"ann@smith.example", {report}}, // sender's address from the header
        {"team@example", {report}},      // recipient
        {"cc.example dora", {report}},   // copy recipients on a folded line
        {"not@header", {}},              // the body is not the header
        {"cafe grusse", {cafe}},         // encoded subject, accents and sharp s
        {"jose perez", {cafe}},          // encoded sender name
        {"perez.example", {cafe}},
        {"example", {report, cafe}},
        {"weekly cafe", {}}, // every word in one message
    };
    for (const Case& c : cases)
        EXPECT_EQ(matching(index, c.typed), c.found) << c.typed;
    // The Outbox record is not held, whatever is typed.
    EXPECT_FALSE(index.Contains(elsewhere));
}

TEST_F(MailboxRowIndexTest, UpdateFollowsNewMovedAndDeletedMessages)
{
    const qint64 one = add({Inbox, QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("alpha"), QDate(2026, 1, 1),
                            QStringLiteral("01:00:00"), 1, QString()});
    const qint64 two = add({Inbox, QStringLiteral("B"), QStringLiteral("x"), QStringLiteral("beta"), QDate(2026, 1, 2),
                            QStringLiteral("01:00:00"), 2, QString()});
    MailboxRowIndex index(Inbox);
    ASSERT_TRUE(index.Update());
    // "a" occurs in both subjects, so both rows match.
    EXPECT_EQ(matching(index, "a"), (std::vector<qint64>{one, two}));

    const qint64 three = add({Inbox, QStringLiteral("C"), QStringLiteral("x"), QStringLiteral("gamma"),
                              QDate(2026, 1, 3), QStringLiteral("01:00:00"), 3, QString()});
    // One row moves out, one is deleted, and a third has arrived since the last Update.
    ASSERT_TRUE(store().GoTo(one) && store().FieldPut(EmailField::BoxId, Outbox) && store().Commit());
    ASSERT_TRUE(store().GoTo(two) && store().Delete() && store().Commit());
    // Update rereads the mailbox, so the moved and deleted rows and their words are gone.
    ASSERT_TRUE(index.Update());
    EXPECT_EQ(index.RecNos(), std::vector<qint64>{three});
    EXPECT_EQ(matching(index, "gamma"), std::vector<qint64>{three});
    EXPECT_TRUE(matching(index, "alpha").empty());
}

TEST_F(MailboxRowIndexTest, SortsByEveryColumnBothWaysKeepingTheIndexOrderOfEqualKeys)
{
    using Key = MailboxRowIndex::SortKey;
    // a and c share subject and size; a and b share a day. c is dated earliest, so the index lists
    // c, then a and b in the order added.
    const qint64 a = add({Inbox, QStringLiteral("carl"), QStringLiteral("zed"), QStringLiteral("beta"),
                          QDate(2026, 2, 1), QStringLiteral("12:00:00"), 300, QString()});
    const qint64 b = add({Inbox, QStringLiteral("Anna"), QStringLiteral("yan"), QStringLiteral("Alpha"),
                          QDate(2026, 2, 1), QStringLiteral("08:00:00"), 100, QString()});
    const qint64 c = add({Inbox, QStringLiteral("bert"), QStringLiteral("xia"), QStringLiteral("beta"),
                          QDate(2026, 1, 1), QStringLiteral("23:00:00"), 300, QString()});
    MailboxRowIndex index(Inbox);
    ASSERT_TRUE(index.Update());
    // The index's order is by mailbox and day: c, then a and b in the order they came.
    ASSERT_EQ(index.RecNos(), (std::vector<qint64>{c, a, b}));

    struct Case
    {
        Key key;
        bool sender;
        bool descending;
        std::vector<qint64> order;
    };
    // Date ascending: c on 1 January, then b at 08:00 and a at 12:00 on 1 February. Senders
    // ignoring case: Anna, bert, carl gives b, c, a. First recipients xia, yan, zed gives c, b, a.
    // For subject and size, b is Alpha and 100, while a and c tie and keep the index order c, a in
    // both directions.
    const Case cases[] = {
        {Key::Date, true, false, {c, b, a}}, // day, then time
        {Key::Date, true, true, {a, b, c}},
        {Key::Correspondent, true, false, {b, c, a}}, // sender, ignoring case
        {Key::Correspondent, true, true, {a, c, b}},
        {Key::Correspondent, false, false, {c, b, a}}, // first recipient
        {Key::Subject, true, false, {b, c, a}},        // equal subjects keep the index's order
        {Key::Subject, true, true, {c, a, b}},         // in either direction
        {Key::Size, true, false, {b, c, a}},
        {Key::Size, true, true, {c, a, b}},
    };
    for (const Case& k : cases) {
        // A fresh copy each time, since Sort reorders the given vector in place.
        std::vector<qint64> rows = index.RecNos();
        index.Sort(rows, k.key, k.sender, k.descending);
        EXPECT_EQ(rows, k.order) << int(k.key) << " sender=" << k.sender << " descending=" << k.descending;
    }
}

// What a walk of the mailbox from the start finds: the rows as they are in the table now.
std::vector<qint64> walkedAnew(const QString& box)
{
    // A fresh index read whole with Update, the reference a finished walk must equal.
    MailboxRowIndex fresh(box);
    EXPECT_TRUE(fresh.Update());
    return fresh.RecNos();
}

// The index is read a few records at a time; between the steps the table changes as the
// window's other work changes it, and the list says so (MarkStale). The part read so far
// is served at once, and when the walks have ended no row is stale or missing.
TEST_F(MailboxRowIndexTest, ReadInStepsServesThePartReadAndEndsRightWhateverChangedBetweenSteps)
{
    // Each case changes the table after the first step of a walk. rec holds 20 Inbox rows, rec[0]
    // to rec[19], and the Outbox row at rec[20]. Read rows are rec[0] to rec[4], so rec[1] and
    // rec[2] have been read and rec[15] has not. The new mail is dated after and before every row.
    // Pack deletes two rows and renumbers the records.
    struct Case
    {
        const char* change;
        std::function<void(const std::vector<qint64>&)> apply;
    };
    const auto removeAt = [this](qint64 recNo) {
        ASSERT_TRUE(store().GoTo(recNo) && store().Delete() && store().Commit());
    };
    const auto moveAt = [this](qint64 recNo, const QString& box) {
        ASSERT_TRUE(store().GoTo(recNo) && store().FieldPut(EmailField::BoxId, box) && store().Commit());
    };
    const Case cases[] = {
        {"nothing", [](const std::vector<qint64>&) {}},
        {"delete read", [&](const std::vector<qint64>& rec) { removeAt(rec[1]); }},
        {"delete unread", [&](const std::vector<qint64>& rec) { removeAt(rec[15]); }},
        {"move out read", [&](const std::vector<qint64>& rec) { moveAt(rec[2], Outbox); }},
        {"move in", [&](const std::vector<qint64>& rec) { moveAt(rec.back(), Inbox); }},
        {"new mail",
         [this](const std::vector<qint64>&) {
             add({Inbox, QStringLiteral("New"), QStringLiteral("x"), QStringLiteral("match late"), QDate(2026, 5, 1),
                  QStringLiteral("01:00:00"), 1, QString()});
             add({Inbox, QStringLiteral("Old"), QStringLiteral("x"), QStringLiteral("match early"), QDate(2025, 1, 1),
                  QStringLiteral("01:00:00"), 1, QString()});
         }},
        {"pack",
         [&](const std::vector<qint64>& rec) {
             removeAt(rec[0]);
             removeAt(rec[12]);
             ASSERT_TRUE(store().Pack());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Twenty messages of the Inbox, and one of the Outbox that may move in.
        std::vector<qint64> rec;
        // Dates rise one day per row, so the index order equals rec's order. The Outbox row is
        // dated 10 January, so once moved in it falls among the Inbox rows.
        for (int i = 0; i < 20; ++i)
            rec.push_back(
                add({Inbox, QStringLiteral("S%1").arg(i), QStringLiteral("x"), QStringLiteral("match %1").arg(i),
                     QDate(2026, 1, 1).addDays(i), QStringLiteral("01:00:00"), i, QString()}));
        rec.push_back(add({Outbox, QStringLiteral("O"), QStringLiteral("x"), QStringLiteral("match out"),
                           QDate(2026, 1, 10), QStringLiteral("02:00:00"), 1, QString()}));

        MailboxRowIndex index(Inbox);
        // On a fresh index MarkStale starts a walk.
        index.MarkStale();
        ASSERT_TRUE(index.Walking());
        index.Walk(5, -1);
        EXPECT_TRUE(index.Walking());
        EXPECT_FALSE(index.Complete());
        // The five rows read so far are served before the walk ends, while Complete stays false
        // because no whole listing exists yet.
        EXPECT_EQ(index.RecNos(), std::vector<qint64>(rec.begin(), rec.begin() + 5));
        EXPECT_EQ(index.Matching(MatchWords(QStringLiteral("match"))), index.RecNos());
        // Every served subject contains "match". Matching from position 3 gives the fourth and
        // fifth served rows.
        EXPECT_EQ(index.MatchingFrom(MatchWords(QStringLiteral("match")), 3),
                  std::vector<qint64>(rec.begin() + 3, rec.begin() + 5));

        c.apply(rec);
        // Marked stale again after the change, so the walk takes the change into account.
        index.MarkStale();
        // The 100-step bound stops the test if a walk never ends; 21 rows need only a few steps of
        // five.
        for (int steps = 0; index.Walking() && steps < 100; ++steps)
            index.Walk(5, -1);
        EXPECT_FALSE(index.Walking());
        EXPECT_TRUE(index.Complete());
        EXPECT_EQ(index.RecNos(), walkedAnew(Inbox));
        EXPECT_EQ(index.Matching(MatchWords(QStringLiteral("match"))), walkedAnew(Inbox));

        // Every record goes for the next case.
        for (qint64 recNo = 1; recNo <= store().LastRec(); ++recNo)
            ASSERT_TRUE(store().GoTo(recNo) && (store().Deleted() || (store().Delete() && store().Commit())));
        // The loop has deleted every record, so the pack leaves an empty table for the next case.
        ASSERT_TRUE(store().Pack());
    }
}

// Once read whole, the mailbox's rows stay in service while it is read again, and the new
// rows replace them when that walk ends.
TEST_F(MailboxRowIndexTest, WalkAgainServesTheRowsOfTheLastWalkUntilItEnds)
{
    // Two rows are read whole; then one row is added and another deleted without an Update.
    const qint64 one = add({Inbox, QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("alpha"), QDate(2026, 1, 1),
                            QStringLiteral("01:00:00"), 1, QString()});
    const qint64 two = add({Inbox, QStringLiteral("B"), QStringLiteral("x"), QStringLiteral("beta"), QDate(2026, 1, 2),
                            QStringLiteral("01:00:00"), 2, QString()});
    MailboxRowIndex index(Inbox);
    ASSERT_TRUE(index.Update());
    // The edition of the rows Update produced.
    const quint64 edition = index.Edition();
    const qint64 three = add({Inbox, QStringLiteral("C"), QStringLiteral("x"), QStringLiteral("gamma"),
                              QDate(2026, 1, 3), QStringLiteral("01:00:00"), 3, QString()});
    ASSERT_TRUE(store().GoTo(one) && store().Delete() && store().Commit());

    index.MarkStale();
    // One step does not end the walk, so the last walk's rows are still served whole and the
    // edition has not changed.
    index.Walk(1, -1);
    EXPECT_TRUE(index.Walking());
    EXPECT_TRUE(index.Complete());
    EXPECT_EQ(index.RecNos(), (std::vector<qint64>{one, two}));
    EXPECT_EQ(index.Edition(), edition);
    // When the walk ends the new rows replace the old and the edition moves on.
    index.Walk(5, -1);
    EXPECT_FALSE(index.Walking());
    EXPECT_EQ(index.RecNos(), (std::vector<qint64>{two, three}));
    EXPECT_NE(index.Edition(), edition);
    EXPECT_EQ(matching(index, "gamma"), std::vector<qint64>{three});

    // A pack renumbers the records: their rows cannot be served while the next walk goes on.
    ASSERT_TRUE(store().Pack());
    // After a pack the old record numbers no longer hold. The first step serves only the one row
    // it has read, and Complete is false until the walk ends.
    index.MarkStale();
    index.Walk(1, -1);
    EXPECT_FALSE(index.Complete());
    EXPECT_EQ(index.RecNos().size(), 1u);
    index.Walk(5, -1);
    EXPECT_TRUE(index.Complete());
    EXPECT_EQ(index.RecNos(), walkedAnew(Inbox));
    EXPECT_EQ(matching(index, "gamma"), std::vector<qint64>{walkedAnew(Inbox).back()});
}

} // namespace
