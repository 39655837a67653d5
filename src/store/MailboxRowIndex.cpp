#include "store/MailboxRowIndex.h"

#include "platform/mail/HeaderValueText.h"
#include "store/EmailStore.h"

#include <QDate>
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
    for (const QStringView part : QStringView(time).trimmed().split(QLatin1Char(':')))
        seconds = seconds * 60 + part.toInt();
    return day.toJulianDay() * 86400 + seconds;
}

int keySlot(MailboxRowIndex::SortKey key, bool sender)
{
    switch (key) {
    case MailboxRowIndex::SortKey::Date: return 0;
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
    const QString from = cursor.FieldGet(EmailField::From).toString().trimmed();
    const QString to = cursor.FieldGet(EmailField::To).toString().trimmed();
    const QString subject = cursor.FieldGet(EmailField::Subject).toString().trimmed();
    row.from = from.toCaseFolded().toUtf8();
    row.to = to.toCaseFolded().toUtf8();
    row.subject = subject.toCaseFolded().toUtf8();
    row.added = addedAt(cursor.FieldGet(EmailField::Date).toDate(), cursor.FieldGet(EmailField::Time).toString());
    row.size = cursor.FieldGet(EmailField::Size).toLongLong();
    const QVariant header = cursor.FieldGet(EmailField::Header);
    if (!header.isValid())
        return false;
    row.searched = SearchText(from, to, subject, header.toString());
    return true;
}

bool MailboxRowIndex::Update()
{
    EmailStore& cursor = *m_cursor;
    std::vector<qint64> order;
    std::vector<Row> rows;
    const bool walked = cursor.Used() && cursor.SetOrder(EmailStore::OrderBoxDate) && cursor.OrderTopScope(m_mailbox) &&
                        cursor.OrderBottomScope(m_mailbox);
    if (walked && (!m_built || cursor.Generation() != m_generation)) {
        m_order.clear();
        m_rows.clear();
        m_position.clear();
    }
    bool read = walked;
    for (bool more = walked && cursor.GoTop(); read && more && !cursor.Eof(); more = cursor.Skip()) {
        const qint64 recNo = cursor.RecNo();
        order.push_back(recNo);
        if (const auto known = m_position.find(recNo); known != m_position.end()) {
            rows.push_back(std::move(m_rows[known->second]));
            continue;
        }
        rows.emplace_back();
        read = readRow(rows.back());
    }
    if (!read) {
        order.clear();
        rows.clear();
    }
    m_order = std::move(order);
    m_rows = std::move(rows);
    m_position.clear();
    m_position.reserve(m_order.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_position.emplace(m_order[i], i);
    for (std::vector<int>& ranks : m_ranks)
        ranks.clear();
    m_generation = cursor.Used() ? cursor.Generation() : 0;
    m_built = read;
    return read;
}

std::vector<qint64> MailboxRowIndex::Matching(const MatchWords& words, const std::vector<qint64>* among) const
{
    if (words.IsEmpty())
        return among ? *among : m_order;
    std::vector<QByteArray> needles;
    for (const QString& word : words.Words())
        needles.push_back(word.toUtf8());
    const auto matches = [&needles](const QByteArray& searched) {
        return std::all_of(needles.cbegin(), needles.cend(), [&searched](const QByteArray& needle) {
            return memmem(searched.constData(), std::size_t(searched.size()), needle.constData(),
                          std::size_t(needle.size())) != nullptr;
        });
    };
    std::vector<qint64> found;
    if (among) {
        for (const qint64 recNo : *among)
            if (const auto at = m_position.find(recNo); at != m_position.end() && matches(m_rows[at->second].searched))
                found.push_back(recNo);
        return found;
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (matches(m_rows[i].searched))
            found.push_back(m_order[i]);
    return found;
}

namespace {

// Ranks the keys: equal keys share a rank.
template <class Key> std::vector<int> rankKeys(std::vector<std::pair<Key, int>> keyed)
{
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
    if (ranks.size() == m_rows.size())
        return ranks;
    const int count = int(m_rows.size());
    if (key == SortKey::Correspondent || key == SortKey::Subject) {
        std::vector<std::pair<QByteArray, int>> keyed;
        keyed.reserve(m_rows.size());
        for (int i = 0; i < count; ++i) {
            const Row& row = m_rows[std::size_t(i)];
            keyed.emplace_back(key == SortKey::Subject ? row.subject : sender ? row.from : row.to, i);
        }
        ranks = rankKeys(std::move(keyed));
    } else {
        std::vector<std::pair<qint64, int>> keyed;
        keyed.reserve(m_rows.size());
        for (int i = 0; i < count; ++i) {
            const Row& row = m_rows[std::size_t(i)];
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
        const auto found = m_position.find(recNo);
        if (found == m_position.end()) {
            keyed.push_back({{1, 0}, recNo});
            continue;
        }
        const qint64 r = rank[found->second];
        keyed.push_back({{0, descending ? -r : r}, recNo});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        recNos[i] = keyed[i].second;
}
