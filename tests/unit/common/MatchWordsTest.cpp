#include <gtest/gtest.h>

#include "common/MatchWords.h"

// Each typed word must occur somewhere in the text, as a substring. Case, accents and ß against ss
// are folded on both sides, and the words may come in any order.
TEST(MatchWordsTest, TextMatchesWhenItContainsEveryWordIgnoringCaseAndAccents)
{
    struct Case
    {
        const char* typed;
        const char* text;
        bool matches;
    };
    // An empty text matches no typed word, as the last case shows.
    const Case cases[] = {
        {"report", "Weekly REPORT for March", true},
        {"REPORT", "weekly report", true},
        {"repo", "Weekly report", true},    // a word matches inside a longer one
        {"Grüße", "GRÜSSE aus Köln", true}, // ß matches ss
        {"grusse", "Viele Grüsse", true},   // ü matches u
        {"Gruße", "gruße", true},
        {"ä", "Ar", true},                // ä matches a
        {"a", "Ärger", true},             // and a matches Ä
        {"ecole", "École normale", true}, // É matches e
        {"ÉCOLE", "ecole", true},
        {"weekly march", "Weekly report for March", true}, // several words, any order
        {"march weekly", "Weekly report for March", true},
        {"weekly april", "Weekly report for March", false}, // every word must be there
        {"  weekly   ", "weekly", true},                    // blanks around words do not count
        {"ann@example.org", "Ann <ann@example.org>", true}, // addresses
        {"example.org", "Ann <ann@example.org>", true},
        {"example.com", "Ann <ann@example.org>", false},
        {"naïve café", "NAIVE CAFE", true},
        {"Δελτα", "δέλτα", true}, // other scripts fold too
        {"x", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWords(QString::fromUtf8(c.typed)).Matches(QString::fromUtf8(c.text)), c.matches)
            << c.typed << " in " << c.text;
}

// Blank input counts as empty and matches everything. Repeated words that fold to the same form
// collapse into a single lowercase word.
TEST(MatchWordsTest, NothingTypedMatchesEveryText)
{
    EXPECT_TRUE(MatchWords(QStringLiteral("   ")).IsEmpty());
    EXPECT_TRUE(MatchWords(QStringLiteral("")).Matches(QStringLiteral("anything")));
    EXPECT_EQ(MatchWords(QStringLiteral("Report report REPORT")).Words(), QStringList{QStringLiteral("report")});
}

// Each Range is a start and length measured in the original text, not in its folded form.
TEST(MatchWordsTest, RangesMarkTheMatchedPiecesOfTheOriginalText)
{
    using Range = MatchWords::Range;
    struct Case
    {
        const char* typed;
        const char* text;
        QList<Range> ranges;
    };
    // In "Hauptstraße 5" the seven-letter "strasse" maps back to six original characters starting
    // at 5. With "rep ort", the pieces {0,3} and {3,3} touch and join into {0,6}.
    const Case cases[] = {
        {"port", "Report on ports", {{2, 4}, {10, 4}}},
        {"grusse", "Viele Grüsse", {{6, 6}}},
        {"strasse", "Hauptstraße 5", {{5, 6}}},
        {"e", "École", {{0, 1}, {4, 1}}},
        {"rep ort", "Report", {{0, 6}}}, // overlapping pieces join
        {"x", "Report", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWords(QString::fromUtf8(c.typed)).RangesIn(QString::fromUtf8(c.text)), c.ranges)
            << c.typed << " in " << c.text;
}

// Narrows holds when each earlier word lies within some later word after folding, so the later
// search can only match a subset of the texts the earlier one matched. Removing or replacing a
// word breaks it, while an empty earlier search is narrowed by anything.
TEST(MatchWordsTest, WordsTypedOnNarrowTheEarlierOnes)
{
    struct Case
    {
        const char* earlier;
        const char* later;
        bool narrows;
    };
    const Case cases[] = {
        {"inv", "invo", true},
        {"invo", "inv", false},
        {"invoice", "invoice m", true},
        {"invoice m", "invoice", false},
        {"invoice mu", "mull invoice", true},
        {"Ä", "arger", true},
        {"", "a", true},
        {"a", "b", false},
    };
    // Narrows is called on the later words with the earlier ones as its argument.
    for (const Case& c : cases)
        EXPECT_EQ(MatchWords(QString::fromUtf8(c.later)).Narrows(MatchWords(QString::fromUtf8(c.earlier))), c.narrows)
            << c.earlier << " -> " << c.later;
}
