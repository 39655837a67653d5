/*
 * Keeps one row for each record of a mailbox: case-folded sort keys, the time added, the size and
 * a folded search text, read through a cursor of its own in BOXDATE order. MarkStale asks for a
 * walk, and Walk advances it a bounded number of records or milliseconds at a time; Update runs it
 * to the end. A first walk fills the served lists as it goes. Later walks build new lists, reusing
 * known rows, and swap them in at the end. m_position maps a record number to its row for Matching
 * and Sort, and the ranks for each sort key are built lazily and cached.
 */
#include "store/MailboxRowIndex.h"

#include "platform/mail/HeaderValueText.h"
#include "store/EmailStore.h"

#include <QDate>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <utility>

#include <string.h>

namespace {

// The values of the From, To and Cc lines of a header text, folds joined.
QString addressLines(const QString& header)
{
    QStringList values;
    bool inAddressLine = false;
    // Lines split on '\n' only. A line starting with a blank or tab continues the previous line
    // and is appended only when that line was a From, To or Cc line.
    for (const QStringView line : QStringView(header).split(QLatin1Char('\n'))) {
        const bool continued =
            !line.isEmpty() && (line.front() == QLatin1Char(' ') || line.front() == QLatin1Char('\t'));
        if (continued) {
            if (inAddressLine)
                values.last().append(line);
            continue;
        }
        inAddressLine = line.startsWith(QLatin1String("From:"), Qt::CaseInsensitive) ||
                        line.startsWith(QLatin1String("To:"), Qt::CaseInsensitive) ||
                        line.startsWith(QLatin1String("Cc:"), Qt::CaseInsensitive);
        if (inAddressLine)
            values.append(line.mid(line.indexOf(QLatin1Char(':')) + 1).toString());
        // The first empty line ends the header, so lines of the body are never collected.
        if (line.isEmpty())
            break;
    }
    for (QString& value : values)
        value = HeaderValueText(value);
    return values.join(QLatin1Char('\n'));
}

// Seconds since the start of the calendar of the day and "hh:mm:ss" time a record was
// added; records without a day come first.
qint64 addedAt(const QDate& day, const QString& time)
{
    if (!day.isValid())
        return std::numeric_limits<qint64>::min();
    qint64 seconds = 0;
    // "10:02:03" gives (10*60+2)*60+3 = 36123 seconds; a part that is not a number counts as 0.
    for (const QStringView part : QStringView(time).trimmed().split(QLatin1Char(':')))
        seconds = seconds * 60 + part.toInt();
    // The Julian day is multiplied by 86400, so any later day compares greater than every time of
    // an earlier day.
    return day.toJulianDay() * 86400 + seconds;
}

int keySlot(MailboxRowIndex::SortKey key, bool sender)
{
    switch (key) {
    case MailboxRowIndex::SortKey::Date: return 0;
    // Correspondent has two slots, sender and recipient, so both rankings can be cached side by
    // side.
    case MailboxRowIndex::SortKey::Correspondent: return sender ? 1 : 2;
    case MailboxRowIndex::SortKey::Subject: return 3;
    case MailboxRowIndex::SortKey::Size: return 4;
    }
    return 0;
}

} // namespace

MailboxRowIndex::MailboxRowIndex(const QString& mailbox)
    : m_mailbox(mailbox)
    , m_cursor(std::make_unique<EmailStore>())
{
}

MailboxRowIndex::~MailboxRowIndex() = default;

QByteArray MailboxRowIndex::SearchText(const QString& from, const QString& to, const QString& subject,
                                       const QString& header)
{
    const QString text = HeaderValueText(subject) + QLatin1Char('\n') + HeaderValueText(from) + QLatin1Char('\n') +
                         HeaderValueText(to) + QLatin1Char('\n') + addressLines(header);
    return MatchWords::Fold(text).toUtf8();
}

bool MailboxRowIndex::readRow(Row& row)
{
    const EmailStore& cursor = *m_cursor;
    // Sort keys are trimmed and case folded, so "Bob" and " bob" rank equal; the unfolded values
    // feed SearchText, which folds them itself.
    const QString from = cursor.FieldGet(EmailField::From).toString().trimmed();
    const QString to = cursor.FieldGet(EmailField::To).toString().trimmed();
    const QString subject = cursor.FieldGet(EmailField::Subject).toString().trimmed();
    row.from = from.toCaseFolded().toUtf8();
    row.to = to.toCaseFolded().toUtf8();
    row.subject = subject.toCaseFolded().toUtf8();
    row.added = addedAt(cursor.FieldGet(EmailField::Date).toDate(), cursor.FieldGet(EmailField::Time).toString());
    row.size = cursor.FieldGet(EmailField::Size).toLongLong();
    const QVariant header = cursor.FieldGet(EmailField::Header);
    // An unreadable header fails the row, and the walk then ends with every row cleared.
    if (!header.isValid())
        return false;
    row.searched = SearchText(from, to, subject, header.toString());
    return true;
}

void MailboxRowIndex::MarkStale()
{
    // A walk already on its way may have passed changed records, so another walk is queued after
    // it; otherwise the walk simply starts.
    if (m_walking && m_onWalk)
        m_again = true;
    m_walking = true;
}

void MailboxRowIndex::Walk(qsizetype records, qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    EmailStore& cursor = *m_cursor;
    // Stops after records steps, once ms milliseconds have passed (negative: no limit) or when the
    // walk ends; ms 0 takes no step.
    for (qsizetype taken = 0; m_walking && taken < records && (ms < 0 || clock.elapsed() < ms); ++taken) {
        // A pack renumbered the records: the walk starts again from the top.
        if (m_onWalk && cursor.Generation() != m_generation)
            m_onWalk = false;
        // Each step stands on one record: the top one after GoTop, then the next by Skip. Running
        // off the scope or an empty mailbox finishes the walk as read.
        bool on = false;
        if (m_onWalk) {
            on = cursor.Skip() && !cursor.Eof();
        } else if (beginWalk()) {
            on = cursor.GoTop();
            m_onWalk = true;
        } else {
            // With no order or scope, the rows are dropped and Update reports false.
            endWalk(false);
            return;
        }
        if (!on)
            endWalk(true);
        else if (!takeRow())
            endWalk(false);
    }
}

bool MailboxRowIndex::Update()
{
    MarkStale();
    // Runs until no walk is pending, including one that MarkStale queued again meanwhile.
    while (m_walking)
        Walk(std::numeric_limits<qsizetype>::max(), -1);
    return !m_unreadable;
}

bool MailboxRowIndex::beginWalk()
{
    EmailStore& cursor = *m_cursor;
    if (!cursor.Used() || !cursor.SetOrder(EmailStore::OrderBoxDate) || !cursor.OrderTopScope(m_mailbox) ||
        !cursor.OrderBottomScope(m_mailbox))
        return false;
    // Rows of records renumbered since cannot be served any more.
    if (cursor.Generation() != m_generation)
        m_complete = false;
    m_generation = cursor.Generation();
    // A first walk, or one after a pack, builds straight into the emptied served lists. A later
    // walk of the same generation leaves the old rows served until it ends.
    if (!m_complete)
        clearRows();
    m_walkOrder.clear();
    m_walkRows.clear();
    return true;
}

bool MailboxRowIndex::takeRow()
{
    const qint64 recNo = m_cursor->RecNo();
    const std::ptrdiff_t known = positionOf(recNo);
    // During a first walk, a record that is already placed has been taken by this walk and is not
    // taken twice.
    if (!m_complete && known >= 0)
        return true;
    std::vector<qint64>& order = walkOrder();
    std::vector<Row>& rows = walkRows();
    // A later walk copies the known row as it was, without reading the record again.
    if (known >= 0) {
        order.push_back(recNo);
        rows.push_back(m_rows[std::size_t(known)]);
        return true;
    }
    Row row;
    if (!readRow(row))
        return false;
    order.push_back(recNo);
    rows.push_back(std::move(row));
    if (!m_complete)
        place(recNo, order.size() - 1);
    return true;
}

void MailboxRowIndex::endWalk(bool read)
{
    m_onWalk = false;
    m_unreadable = !read;
    if (!read) {
        clearRows();
        m_again = false;
    } else if (m_complete) {
        // The finished walk's lists replace the served ones, positions are rebuilt from scratch,
        // the cached ranks are dropped and m_edition counts the change.
        m_order = std::move(m_walkOrder);
        m_rows = std::move(m_walkRows);
        std::fill(m_position.begin(), m_position.end(), 0);
        for (std::size_t i = 0; i < m_order.size(); ++i)
            place(m_order[i], i);
        for (std::vector<int>& ranks : m_ranks)
            ranks.clear();
        ++m_edition;
    }
    m_walkOrder = {};
    m_walkRows = {};
    // From here on, walks reuse known rows; after a failure there are none to reuse.
    m_complete = true;
    // A walk that MarkStale queued during this one starts next.
    m_walking = m_again;
    m_again = false;
}

std::ptrdiff_t MailboxRowIndex::positionOf(qint64 recNo) const
{
    // m_position holds position plus 1, with 0 for absent: m_position[7] = 3 puts record 7 at row
    // 2. Record 0 and numbers beyond the vector are absent.
    if (recNo <= 0 || recNo >= qint64(m_position.size()))
        return -1;
    return std::ptrdiff_t(m_position[std::size_t(recNo)]) - 1;
}

void MailboxRowIndex::place(qint64 recNo, std::size_t position)
{
    if (recNo >= qint64(m_position.size()))
        m_position.resize(std::max(std::size_t(recNo) + 1, m_position.size() * 3 / 2), 0);
    m_position[std::size_t(recNo)] = quint32(position + 1);
}

void MailboxRowIndex::clearRows()
{
    m_order.clear();
    m_rows.clear();
    m_position.clear();
    for (std::vector<int>& ranks : m_ranks)
        ranks.clear();
    ++m_edition;
}

namespace {

std::vector<QByteArray> needlesOf(const MatchWords& words)
{
    std::vector<QByteArray> needles;
    for (const QString& word : words.Words())
        needles.push_back(word.toUtf8());
    return needles;
}

// A byte substring search on UTF-8, in which every needle must appear; an empty needle list
// matches every row.
bool containsAll(const std::vector<QByteArray>& needles, const QByteArray& searched)
{
    return std::all_of(needles.cbegin(), needles.cend(), [&searched](const QByteArray& needle) {
        return memmem(searched.constData(), std::size_t(searched.size()), needle.constData(),
                      std::size_t(needle.size())) != nullptr;
    });
}

} // namespace

std::vector<qint64> MailboxRowIndex::Matching(const MatchWords& words, const std::vector<qint64>* among) const
{
    if (!among)
        return MatchingFrom(words, 0);
    // With no words, among is returned whole, records outside the mailbox included.
    if (words.IsEmpty())
        return *among;
    const std::vector<QByteArray> needles = needlesOf(words);
    std::vector<qint64> found;
    // With words, records that have no row are left out.
    for (const qint64 recNo : *among)
        if (const std::ptrdiff_t at = positionOf(recNo);
            at >= 0 && containsAll(needles, m_rows[std::size_t(at)].searched))
            found.push_back(recNo);
    return found;
}

std::vector<qint64> MailboxRowIndex::MatchingFrom(const MatchWords& words, qsizetype first) const
{
    // first is clamped to 0 through the row count, so a negative start means all rows and a start
    // past the end gives nothing.
    const std::size_t from = std::min(std::size_t(std::max<qsizetype>(first, 0)), m_order.size());
    if (words.IsEmpty())
        return std::vector<qint64>(m_order.cbegin() + std::ptrdiff_t(from), m_order.cend());
    const std::vector<QByteArray> needles = needlesOf(words);
    std::vector<qint64> found;
    for (std::size_t i = from; i < m_rows.size(); ++i)
        if (containsAll(needles, m_rows[i].searched))
            found.push_back(m_order[i]);
    return found;
}

namespace {

// Ranks the keys: equal keys share a rank.
template <class Key> std::vector<int> rankKeys(std::vector<std::pair<Key, int>> keyed)
{
    // Keys 5, 3, 5 at indices 0, 1, 2 sort to (3,1), (5,0), (5,2) and give the dense ranks 1, 0,
    // 1.
    std::sort(keyed.begin(), keyed.end());
    std::vector<int> ranks(keyed.size(), 0);
    int rank = 0;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i > 0 && keyed[i - 1].first != keyed[i].first)
            ++rank;
        ranks[std::size_t(keyed[i].second)] = rank;
    }
    return ranks;
}

} // namespace

const std::vector<int>& MailboxRowIndex::ranks(SortKey key, bool sender) const
{
    std::vector<int>& ranks = m_ranks[keySlot(key, sender)];
    // A cached ranking is reused while its length matches the rows; clearRows and endWalk empty
    // the cache when the rows are replaced.
    if (ranks.size() == m_rows.size())
        return ranks;
    const int count = int(m_rows.size());
    if (key == SortKey::Correspondent || key == SortKey::Subject) {
        std::vector<std::pair<QByteArray, int>> keyed;
        keyed.reserve(m_rows.size());
        for (int i = 0; i < count; ++i) {
            const Row& row = m_rows[std::size_t(i)];
            // Text keys compare as bytes of case-folded UTF-8, not by locale.
            keyed.emplace_back(key == SortKey::Subject ? row.subject : sender ? row.from : row.to, i);
        }
        ranks = rankKeys(std::move(keyed));
    } else {
        std::vector<std::pair<qint64, int>> keyed;
        keyed.reserve(m_rows.size());
        for (int i = 0; i < count; ++i) {
            const Row& row = m_rows[std::size_t(i)];
            // Date ranks by the seconds added, so records without a day rank first.
            keyed.emplace_back(key == SortKey::Size ? row.size : row.added, i);
        }
        ranks = rankKeys(std::move(keyed));
    }
    return ranks;
}

void MailboxRowIndex::Sort(std::vector<qint64>& recNos, SortKey key, bool sender, bool descending) const
{
    const std::vector<int>& rank = ranks(key, sender);
    // Rows outside the mailbox go last, after every rank in either direction.
    std::vector<std::pair<std::pair<int, qint64>, qint64>> keyed;
    keyed.reserve(recNos.size());
    for (const qint64 recNo : recNos) {
        const std::ptrdiff_t found = positionOf(recNo);
        if (found < 0) {
            keyed.push_back({{1, 0}, recNo});
            continue;
        }
        const qint64 r = rank[std::size_t(found)];
        // Descending negates the rank, so rank 2 sorts before rank 0, while flag 1 keeps rows that
        // are not in the index last in either direction.
        keyed.push_back({{0, descending ? -r : r}, recNo});
    }
    // The stable sort keeps the caller's order among equal ranks and among rows that are not in
    // the index.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        recNos[i] = keyed[i].second;
}
