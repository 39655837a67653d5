/*
 * Tests BodySearch, which looks through stored records' plain and HTML bodies for every word of a
 * MatchWords query. It reports hits through Found, its count through Progress and its end through
 * Finished. The search only advances while events are processed, so the helpers pump the event
 * loop until it stops running. The tests cover matching rules, cancelling and restarting, and
 * records handed over in parts with Extend.
 */
#include "StoreFixture.h"

#include "store/BodySearch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

class BodySearchTest : public StoreFixture
{
protected:
    // Appends one committed record to mailbox BOX01 and returns its record number. An empty body
    // or HTML text is left unwritten rather than stored empty.
    qint64 add(const QString& body, const QString& html)
    {
        EmailStore& s = store();
        EXPECT_TRUE(s.Append() && s.FieldPut(EmailField::BoxId, QStringLiteral("BOX01")) &&
                    (body.isEmpty() || s.FieldPut(EmailField::Body, body)) &&
                    (html.isEmpty() || s.FieldPut(EmailField::BodyHtml, html)) && s.Commit());
        return s.RecNo();
    }

    // Runs the search to its end, collecting what it finds.
    static QList<qint64> run(BodySearch& search, std::vector<qint64> recNos, const QString& words)
    {
        QList<qint64> found;
        // The lambda holds the local list by reference, so the connection is dropped before
        // returning. The same search object is reused by later calls.
        const QMetaObject::Connection collect =
            QObject::connect(&search, &BodySearch::Found, [&found](const QList<qint64>& some) { found += some; });
        search.Start(std::move(recNos), MatchWords(words));
        QElapsedTimer clock;
        clock.start();
        // The 10-second cap keeps a search that never ends from hanging the test. Each pass
        // processes events for at most 20 ms.
        while (search.Running() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QObject::disconnect(collect);
        return found;
    }
};

TEST_F(BodySearchTest, FindsTheWordsInThePlainBodyOrInTheHtmlBodyAsText)
{
    const qint64 plain = add(QStringLiteral("Die Rechnung für März liegt bei."), QString());
    const qint64 html =
        add(QString(), QStringLiteral("<html><head><style>p.rechnung { }</style></head>"
                                      "<body><p class=\"maerz\">Rechnung f&uuml;r M&auml;rz</p></body>"));
    // Here both words appear only in a class attribute; the visible text is "Hallo".
    const qint64 tagOnly = add(QString(), QStringLiteral("<p class=\"rechnung marz\">Hallo</p>"));
    const qint64 other = add(QStringLiteral("Nothing here"), QStringLiteral("<b>nor here</b>"));
    const std::vector<qint64> all = {plain, html, tagOnly, other};
    struct Case
    {
        const char* words;
        QList<qint64> found;
    };
    // "rechnung marz" matches "März" in plain text and "M&auml;rz" in HTML, so entities are
    // decoded and accents are ignored. It misses tagOnly, so attribute and style text do not
    // count. An empty query finds nothing.
    const Case cases[] = {
        {"rechnung marz", {plain, html}}, // words in the text, not in tags or styles; accents
        {"RECHNUNG", {plain, html}},
        {"hallo", {tagOnly}},
        {"here nor", {other}}, // both words in the HTML text
        {"nothing nor", {}},   // one body must hold every word
        {"", {}},
    };
    // One search object serves every case; each run restarts it with Start.
    BodySearch search;
    for (const Case& c : cases)
        EXPECT_EQ(run(search, all, QString::fromUtf8(c.words)), c.found) << c.words;
}

TEST_F(BodySearchTest, StartAndCancelEndTheSearchThatRunsWithoutAnotherReport)
{
    std::vector<qint64> records;
    for (int i = 0; i < 50; ++i)
        records.push_back(add(QStringLiteral("word %1").arg(i), QString()));
    BodySearch search;
    int reports = 0;
    QObject::connect(&search, &BodySearch::Found, [&reports] { ++reports; });
    QObject::connect(&search, &BodySearch::Progress, [&reports] { ++reports; });
    search.Start(records, MatchWords(QStringLiteral("word")));
    // Cancel stops it at once. Even after pending events are processed, neither Found nor Progress
    // has fired.
    EXPECT_TRUE(search.Running());
    search.Cancel();
    EXPECT_FALSE(search.Running());
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);

    // This Start is replaced by the one inside run. Words match as parts of the text, so "7" is
    // found in "word 17" and "word 47" as well. That gives records 7, 17, 27, 37 and 47 out of
    // 0–49.
    search.Start(records, MatchWords(QStringLiteral("word")));
    EXPECT_EQ(run(search, records, QStringLiteral("word 7")),
              (QList<qint64>{records[7], records[17], records[27], records[37], records[47]}));
}

// The records may come in parts, as the mailbox is read: the search waits for the next
// part once it has searched the ones it has, and ends when told that no more will come.
TEST_F(BodySearchTest, RecordsGivenInPartsAreSearchedAsTheyComeUntilTheLastPart)
{
    std::vector<qint64> records;
    for (int i = 0; i < 30; ++i)
        records.push_back(add(QStringLiteral("part %1").arg(i % 3), QString()));
    BodySearch search;
    QList<qint64> found;
    int finished = 0;
    int lastTotal = 0;
    QObject::connect(&search, &BodySearch::Found, [&found](const QList<qint64>& some) { found += some; });
    QObject::connect(&search, &BodySearch::Finished, [&finished] { ++finished; });
    QObject::connect(&search, &BodySearch::Progress, [&lastTotal](int, int total) { lastTotal = total; });
    // Waits until all records handed over so far are searched, then processes events once more so
    // queued signals arrive.
    const auto runEvents = [&search] {
        QElapsedTimer clock;
        clock.start();
        while (search.Searched() < search.Total() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    };

    // The false argument says more parts will follow, so finishing these 10 leaves the search
    // running with no Finished. Hits so far are indexes 1, 4 and 7.
    search.Start(std::vector<qint64>(records.begin(), records.begin() + 10), MatchWords(QStringLiteral("part 1")),
                 false);
    runEvents();
    EXPECT_TRUE(search.Running());
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(found, (QList<qint64>{records[1], records[4], records[7]}));
    search.Extend(std::vector<qint64>(records.begin() + 10, records.begin() + 20), false);
    runEvents();
    EXPECT_TRUE(search.Running());
    // Progress reports the total grown to 20 after the second part.
    EXPECT_EQ(lastTotal, 20);
    // True marks the last part. The search then ends with exactly one Finished, a total of 30 and
    // ten hits, indexes 1, 4, …, 28.
    search.Extend(std::vector<qint64>(records.begin() + 20, records.end()), true);
    runEvents();
    EXPECT_FALSE(search.Running());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(search.Total(), 30);
    QList<qint64> expected;
    for (int i = 1; i < 30; i += 3)
        expected.append(records[std::size_t(i)]);
    EXPECT_EQ(found, expected);

    // A search that was cancelled takes no more parts.
    search.Start(std::vector<qint64>(records.begin(), records.begin() + 3), MatchWords(QStringLiteral("part")), false);
    search.Cancel();
    // After Cancel, Extend is ignored even with the last-part flag: the search does not restart
    // and its total stays 0.
    search.Extend(records, true);
    EXPECT_FALSE(search.Running());
    EXPECT_EQ(search.Total(), 0);
}

} // namespace
