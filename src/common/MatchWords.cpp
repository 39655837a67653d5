/*
 * Folds text to a lower-case, accent-free form and matches typed words against it by substring.
 * The constructor folds the typed words and drops repeats; Fold folds a whole text, using a table
 * for the lowest code points, and MatchesFolded then tests it. RangesIn folds character by
 * character and keeps each folded character's source index, so hits map back to positions in the
 * original text. foldCharacter is the rule both paths fold non-ASCII characters by.
 */
#include "common/MatchWords.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

// Code points below this fold through a table.
constexpr char16_t TableSize = 0x0250;

// Folds one character; an accent alone folds to nothing.
QString foldCharacter(QChar character)
{
    if (character.unicode() < 0x80)
        return QString(character.toLower());
    // Sharp s is written "ss" as often as not.
    if (character.unicode() == 0x00DF || character.unicode() == 0x1E9E)
        return QStringLiteral("ss");
    // NFKD splits a letter from its accents, "é" into "e" and a combining acute; the marks are
    // dropped and the rest case folded, so a lone accent yields an empty string.
    QString folded;
    for (const QChar part : QString(character).normalized(QString::NormalizationForm_KD))
        if (part.category() != QChar::Mark_NonSpacing && part.category() != QChar::Mark_Enclosing &&
            part.category() != QChar::Mark_SpacingCombining)
            folded.append(part);
    return folded.toCaseFolded();
}

} // namespace

MatchWords::MatchWords(const QString& typed)
{
    for (const QString& word : typed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const QString folded = Fold(word);
        // Words that fold to nothing, such as a lone accent, are dropped, since an empty word
        // would be contained in every text.
        if (!folded.isEmpty() && !m_words.contains(folded))
            m_words.append(folded);
    }
}

QString MatchWords::Fold(const QString& text)
{
    // Most text is ASCII: its characters fold in place; others are looked up, the first
    // few hundred code points in a table made once.
    static const std::vector<QString> table = [] {
        std::vector<QString> folded(TableSize);
        for (char16_t code = 0; code < TableSize; ++code)
            folded[code] = foldCharacter(QChar(code));
        return folded;
    }();
    const qsizetype size = text.size();
    QString folded(size, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(folded.data());
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype length = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t code = in[i];
        if (code < 0x80) {
            // ASCII capitals are lowered by adding 32, 'A' (65) becoming 'a' (97).
            out[length++] = code >= u'A' && code <= u'Z' ? char16_t(code + 32) : code;
            continue;
        }
        const QString piece = code < TableSize ? table[code] : foldCharacter(QChar(code));
        // Room for what is written so far, this piece and one slot per character still to come;
        // "ßa" needs 0 + 2 + 1 = 3 > 2 slots, so it grows, and out is fetched again because resize
        // may move the buffer.
        const qsizetype needed = length + piece.size() + (size - i - 1);
        if (needed > folded.size()) {
            folded.resize(needed);
            out = reinterpret_cast<char16_t*>(folded.data());
        }
        for (const QChar part : piece)
            out[length++] = part.unicode();
    }
    folded.resize(length);
    return folded;
}

bool MatchWords::MatchesFolded(const QString& folded) const
{
    return std::all_of(m_words.cbegin(), m_words.cend(),
                       [&folded](const QString& word) { return folded.contains(word); });
}

bool MatchWords::Narrows(const MatchWords& earlier) const
{
    // Each earlier word must lie inside some current word: earlier "ex" and now "exam" narrows,
    // earlier "exam" and now "ex" does not.
    return std::all_of(earlier.m_words.cbegin(), earlier.m_words.cend(), [this](const QString& before) {
        return std::any_of(m_words.cbegin(), m_words.cend(),
                           [&before](const QString& word) { return word.contains(before); });
    });
}

QList<MatchWords::Range> MatchWords::RangesIn(const QString& text) const
{
    // The folded text, and for each of its characters the character of text it came from.
    QString folded;
    QList<int> origin;
    for (int i = 0; i < text.size(); ++i) {
        const QString piece = foldCharacter(text.at(i));
        folded.append(piece);
        // One origin entry per folded character: ß at index 3 adds two entries of 3.
        origin.insert(origin.size(), piece.size(), i);
    }
    QList<Range> found;
    for (const QString& word : m_words) {
        // Searching again from at + 1 finds overlapping hits too, "aa" twice in "aaa".
        for (qsizetype at = folded.indexOf(word); at >= 0; at = folded.indexOf(word, at + 1)) {
            const int first = origin.at(at);
            const int last = origin.at(at + word.size() - 1);
            found.append({first, last - first + 1});
        }
    }
    std::sort(found.begin(), found.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    QList<Range> joined;
    for (const Range& range : std::as_const(found)) {
        // A range that starts inside or right at the end of the last joined one is merged into it:
        // {0,3} and {3,2} give {0,5}.
        if (!joined.isEmpty() && range.start <= joined.last().start + joined.last().length) {
            Range& last = joined.last();
            last.length = std::max(last.length, range.start + range.length - last.start);
        } else {
            joined.append(range);
        }
    }
    return joined;
}
