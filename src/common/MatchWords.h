#pragma once

#include "platform/Export.h"

#include <QList>
#include <QString>
#include <QStringList>

// The words typed into the quick filter, and how a text matches them: a text matches when
// it contains every word, ignoring case and accents ("ä" matches "a", "É" matches "e").
// Words are the blank-separated parts of the typed text; a word matches anywhere in the
// text, also inside a longer word or an address ("example" matches "ann@example.com").
class ORVEX_EXPORT MatchWords
{
public:
    // A piece of a text that one of the words matched: its first character and length.
    struct Range
    {
        int start = 0;
        int length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    MatchWords() = default;
    explicit MatchWords(const QString& typed);

    // True when nothing but blanks was typed: every text matches.
    bool IsEmpty() const { return m_words.isEmpty(); }
    // The folded words, in the order typed, without repeats.
    const QStringList& Words() const { return m_words; }

    // The text as the words are compared with it: decomposed, without accents, case folded.
    static QString Fold(const QString& text);

    // True when a text folded by Fold contains every word.
    bool MatchesFolded(const QString& folded) const;
    // True when text contains every word.
    bool Matches(const QString& text) const { return MatchesFolded(Fold(text)); }
    // True when every text these words match is matched by the earlier words too, as when
    // the user types on: each earlier word lies within one of these.
    bool Narrows(const MatchWords& earlier) const;
    // The pieces of text that any word matches, in the order of the text, overlapping
    // pieces joined.
    QList<Range> RangesIn(const QString& text) const;

private:
    QStringList m_words;
};
