/*
 * Keeps the rows the message list shows. While no words are typed and no sort column is chosen, it
 * passes the source's rows through; otherwise it lists record numbers it picks from a per-mailbox
 * MailboxRowIndex. The index is read in timer-driven slices (walkSlice), and each slice feeds the
 * header matches (updateMatches, then appendMatches or relist) and the body search
 * (extendTextSearch). BodySearch reports text matches back through addTextMatches, and the relist
 * timer gathers them into one relisting. m_listed decides whether rowCount, recNo, rowOf and the
 * index mapping use m_rows and m_rowOf or go straight to the source, and it changes only between a
 * beginResetModel and its endResetModel, so views never see the two mixed.
 */
#include "mainwindow/MessageFilterModel.h"

#include "mainwindow/MessageListModel.h"
#include "store/BodySearch.h"
#include "store/EmailStore.h"

#include <QPoint>

#include <unordered_set>

namespace {

// How long messages found wait to be listed, so that a search finding many lists them in
// a few steps rather than one by one.
constexpr int RelistDelayMs = 200;
// Time one slice of reading the mailbox may take before the events waiting get their
// turn, and the most records it reads: on the first reading, and on a later one, which
// reads the fields only of the records it has not met yet.
constexpr qint64 WalkSliceMs = 15;
constexpr qsizetype FirstWalkSliceRecords = 1000;
constexpr qsizetype WalkAgainSliceRecords = 20000;

// A complete index only reads the fields of records it has not met, so a later reading may take 20
// times as many records per slice as the first.
qsizetype sliceRecords(const MailboxRowIndex& index)
{
    return index.Complete() ? WalkAgainSliceRecords : FirstWalkSliceRecords;
}

} // namespace

MessageFilterModel::MessageFilterModel(MessageListModel* source, QObject* parent)
    : QAbstractProxyModel(parent)
    , m_source(source)
    , m_search(std::make_unique<BodySearch>())
{
    QAbstractProxyModel::setSourceModel(source);
    connectSource();
    m_relistDue.setSingleShot(true);
    m_relistDue.setInterval(RelistDelayMs);
    connect(&m_relistDue, &QTimer::timeout, this, &MessageFilterModel::listDue);
    m_walk.setSingleShot(true);
    // A single shot with interval 0 runs the next slice after the events already queued; walkSlice
    // starts it again only while the index is still Walking.
    m_walk.setInterval(0);
    connect(&m_walk, &QTimer::timeout, this, &MessageFilterModel::walkSlice);
    connect(m_search.get(), &BodySearch::Found, this, &MessageFilterModel::addTextMatches);
    connect(m_search.get(), &BodySearch::Progress, this, &MessageFilterModel::TextSearchProgress);
    // A relisting still pending when the search finishes is done at once, so the last matches show
    // before TextSearchEnded.
    connect(m_search.get(), &BodySearch::Finished, this, [this] {
        if (m_relistDue.isActive()) {
            m_relistDue.stop();
            relist();
        }
        Q_EMIT TextSearchEnded();
    });
}

MessageFilterModel::~MessageFilterModel() = default;

void MessageFilterModel::connectSource()
{
    // Inserts from the source, such as fetchMore batches, are passed on only while its rows are
    // shown as they are; listed rows follow the index instead.
    connect(m_source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) {
                if (!m_listed)
                    beginInsertRows(QModelIndex(), first, last);
            });
    connect(m_source, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!m_listed) {
            endInsertRows();
            Q_EMIT CountsChanged();
        }
    });
    // The proxy's reset begins with the source's, so m_listed may switch within that one reset.
    connect(m_source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(m_source, &QAbstractItemModel::modelReset, this, [this] {
        // The table changed or another mailbox is listed: the mailbox is read again, in the
        // background.
        m_indexStale = true;
        m_listed = Active();
        if (m_listed)
            listMatches();
        else
            static_cast<void>(rowIndex());
        endResetModel();
        Q_EMIT CountsChanged();
    });
    connect(m_source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                if (!m_listed)
                    Q_EMIT dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
                else if (!m_rows.empty())
                    Q_EMIT dataChanged(index(0, topLeft.column()), index(rowCount() - 1, bottomRight.column()), roles);
            });
    connect(m_source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
}

void MessageFilterModel::SetMailbox(const QString& code, int sortColumn, Qt::SortOrder order)
{
    // A negative column, or one Sortable admits, replaces the sort; any other keeps the current
    // one. Nothing is relisted here: the sort takes effect on the source's next reset.
    if (sortColumn < 0 || Sortable(sortColumn)) {
        m_sortColumn = sortColumn;
        m_sortOrder = order;
    }
    if (code == m_mailbox)
        return;
    m_mailbox = code;
    m_indexStale = true;
    m_matchesKnown = false;
    m_textMatches.clear();
    // The text search starts again only if one was running; startTextSearch cancels it first.
    if (m_search->Running())
        startTextSearch();
}

bool MessageFilterModel::ReadingMailbox() const
{
    const MailboxRowIndex* index = currentIndex();
    return index && !index->Complete();
}

bool MessageFilterModel::RowsUpToDate() const
{
    const MailboxRowIndex* index = currentIndex();
    return !index || !index->Walking();
}

void MessageFilterModel::SetWords(const QString& typed)
{
    const MatchWords words(typed);
    // An edit that leaves the parsed words equal changes nothing. Text matches belong to the old
    // words and are dropped; the pending relisting is stopped because relist lists everything now.
    if (words.Words() == m_words.Words())
        return;
    m_words = words;
    m_textMatches.clear();
    m_relistDue.stop();
    relist();
    startTextSearch();
}

void MessageFilterModel::SetSearchesText(bool text)
{
    if (text == m_searchesText)
        return;
    m_searchesText = text;
    // Text matches are dropped only when the search of text is turned off; turning it on keeps the
    // rows and starts a search.
    if (!text && !m_textMatches.isEmpty()) {
        m_textMatches.clear();
        relist();
    }
    startTextSearch();
}

void MessageFilterModel::CancelTextSearch()
{
    if (!m_search->Running())
        return;
    m_search->Cancel();
    // The pending relisting runs now, so what the search found stays listed after it ends.
    if (m_relistDue.isActive()) {
        m_relistDue.stop();
        relist();
    }
    Q_EMIT TextSearchEnded();
}

bool MessageFilterModel::Sortable(int column)
{
    switch (column) {
    case MessageListModel::DateColumn:
    case MessageListModel::TimeColumn:
    case MessageListModel::CorrespondentColumn:
    case MessageListModel::SubjectColumn:
    case MessageListModel::SizeColumn: return true;
    default: return false;
    }
}

void MessageFilterModel::SetSort(int column, Qt::SortOrder order)
{
    if (column >= 0 && !Sortable(column))
        return;
    // Any negative column counts as unsorted whatever the order: SetSort(-1, Descending) while
    // unsorted does nothing, while a change from Subject ascending to Subject descending relists.
    if (column == m_sortColumn && (column < 0 || order == m_sortOrder))
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    relist();
}

int MessageFilterModel::MailboxCount() const
{
    // While inactive, the count is the rows the source has read; while active, the records the
    // index has read, or 0 with no index.
    if (!m_listed)
        return m_source->rowCount();
    const MailboxRowIndex* index = currentIndex();
    return index ? int(index->Count()) : 0;
}

const MailboxRowIndex* MessageFilterModel::currentIndex() const
{
    const auto found = m_indexes.find(m_mailbox);
    return found == m_indexes.end() ? nullptr : found->second.get();
}

MailboxRowIndex* MessageFilterModel::rowIndex()
{
    // An empty code or the root lists no messages and gets no index.
    if (m_mailbox.isEmpty() || m_mailbox == MailboxCode::Root)
        return nullptr;
    // Indexes stay in m_indexes per mailbox code, so switching back reuses one; a new one counts
    // as stale.
    std::unique_ptr<MailboxRowIndex>& index = m_indexes[m_mailbox];
    if (!index) {
        index = std::make_unique<MailboxRowIndex>(m_mailbox);
        m_indexStale = true;
    }
    // A table that cannot be read lists nothing; its error handler has said why.
    if (m_indexStale) {
        index->MarkStale();
        m_walk.start();
    }
    // The flag is cleared so only the first call after a change marks the index stale and restarts
    // the walk.
    m_indexStale = false;
    return index.get();
}

void MessageFilterModel::walkSlice()
{
    const auto found = m_indexes.find(m_mailbox);
    // The walk stops when the mailbox shown has no index or its index has nothing left to read.
    if (found == m_indexes.end() || !found->second->Walking())
        return;
    MailboxRowIndex& index = *found->second;
    // Remembered so CountsChanged is emitted once, on the slice that completes the index, when
    // ReadingMailbox turns false.
    const bool wasComplete = index.Complete();
    index.Walk(sliceRecords(index), WalkSliceMs);
    if (index.Walking())
        m_walk.start();
    extendTextSearch(index);
    showWalked(index);
    if (!wasComplete && index.Complete())
        Q_EMIT CountsChanged();
}

void MessageFilterModel::showWalked(const MailboxRowIndex& index)
{
    // Nothing is listed when the rows are passed through, or when the index's edition and count
    // still equal those last listed.
    if (!m_listed || (index.Edition() == m_listedEdition && index.Count() == m_listedCount))
        return;
    // The rows read are listed in steps while the mailbox is read, and at once when the
    // reading ends. Sorting costs as much as the rows sorted: sorted rows are listed again
    // each time the part read has doubled.
    if (index.Complete()) {
        m_relistDue.stop();
        listDue();
    } else if (!m_relistDue.isActive() && (m_sortColumn < 0 || index.Count() >= 2 * m_listedCount)) {
        m_relistDue.start();
    }
}

void MessageFilterModel::listDue()
{
    // Rows read on add to the rows listed; rows read anew and messages found in the text
    // list the rows again.
    const MailboxRowIndex* index = currentIndex();
    // Appending keeps the rows right only when they are m_matches in index order: same edition, no
    // sort, no text matches merged, and matches known for the same words. Any other case relists.
    if (m_listed && index && index->Edition() == m_listedEdition && m_sortColumn < 0 && m_textMatches.isEmpty() &&
        m_matchesKnown && m_matchedWords.Words() == m_words.Words())
        appendMatches(*index);
    else
        relist();
}

void MessageFilterModel::appendMatches(const MailboxRowIndex& index)
{
    const std::size_t listed = m_matches.size();
    updateMatches(index);
    m_listedCount = index.Count();
    // The mailbox count grew even when no match was added, hence the signal.
    if (m_matches.size() == listed) {
        Q_EMIT CountsChanged();
        return;
    }
    // Example: with 40 rows and 5 new matches, rows 40 to 44 are inserted.
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + m_matches.size() - listed) - 1);
    for (std::size_t match = listed; match < m_matches.size(); ++match) {
        m_rowOf.emplace(m_matches[match], int(m_rows.size()));
        m_rows.push_back(m_matches[match]);
    }
    endInsertRows();
    Q_EMIT CountsChanged();
}

void MessageFilterModel::updateMatches(const MailboxRowIndex& index)
{
    // The earlier matches hold only while the index is the same edition and has not fallen below
    // the count they were taken from.
    const bool sameRows = m_matchesKnown && m_matchedEdition == index.Edition() && m_matchedCount <= index.Count();
    if (sameRows && m_matchedWords.Words() == m_words.Words()) {
        // Same words: only the rows from m_matchedCount on are checked.
        const std::vector<qint64> more = index.MatchingFrom(m_words, m_matchedCount);
        m_matches.insert(m_matches.end(), more.cbegin(), more.cend());
    } else if (sameRows && m_words.Narrows(m_matchedWords)) {
        // Typing on narrows the matches: only the messages that matched so far need a look.
        m_matches = index.Matching(m_words, &m_matches);
        const std::vector<qint64> more = index.MatchingFrom(m_words, m_matchedCount);
        m_matches.insert(m_matches.end(), more.cbegin(), more.cend());
    } else {
        m_matches = index.Matching(m_words);
    }
    m_matchedWords = m_words;
    m_matchesKnown = true;
    m_matchedEdition = index.Edition();
    m_matchedCount = index.Count();
}

void MessageFilterModel::listMatches()
{
    // Rows are cleared first, so a missing index lists nothing.
    m_rows.clear();
    m_rowOf.clear();
    MailboxRowIndex* index = rowIndex();
    if (!index)
        return;
    // What a slice reads at once is listed at once: a small mailbox is read whole.
    if (index->Walking()) {
        // One slice is read at once, so a small mailbox is shown whole without waiting for the
        // timer.
        index->Walk(sliceRecords(*index), WalkSliceMs);
        extendTextSearch(*index);
        m_walk.start();
    }
    m_relistDue.stop();
    updateMatches(*index);
    m_listedEdition = index->Edition();
    m_listedCount = index->Count();
    m_rows = m_matches;
    if (!m_textMatches.isEmpty()) {
        // Header and text matches are merged in a set and then taken in the order of the index's
        // records, so the merged rows keep index order before any sort.
        std::unordered_set<qint64> shown(m_rows.cbegin(), m_rows.cend());
        for (const qint64 recNo : std::as_const(m_textMatches))
            shown.insert(recNo);
        m_rows.clear();
        for (const qint64 recNo : index->RecNos())
            if (shown.count(recNo) > 0)
                m_rows.push_back(recNo);
    }
    if (m_sortColumn >= 0) {
        // Date is the key for both Date and Time; Sortable admits no other columns besides
        // Correspondent, Subject and Size.
        MailboxRowIndex::SortKey key = MailboxRowIndex::SortKey::Date;
        if (m_sortColumn == MessageListModel::CorrespondentColumn)
            key = MailboxRowIndex::SortKey::Correspondent;
        else if (m_sortColumn == MessageListModel::SubjectColumn)
            key = MailboxRowIndex::SortKey::Subject;
        else if (m_sortColumn == MessageListModel::SizeColumn)
            key = MailboxRowIndex::SortKey::Size;
        // The source's ShowsSender is passed so that correspondent sorting follows the column as
        // shown.
        index->Sort(m_rows, key, m_source->ShowsSender(), m_sortOrder == Qt::DescendingOrder);
    }
    // m_rowOf is rebuilt from the final order, so rowOf matches the rows after sorting.
    m_rowOf.reserve(m_rows.size());
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        m_rowOf.emplace(m_rows[row], int(row));
}

void MessageFilterModel::relist()
{
    beginResetModel();
    m_listed = Active();
    if (m_listed) {
        listMatches();
    } else {
        m_rows.clear();
        m_rowOf.clear();
    }
    endResetModel();
    Q_EMIT CountsChanged();
}

void MessageFilterModel::startTextSearch()
{
    const bool wasRunning = m_search->Running();
    m_search->Cancel();
    // rowIndex may mark the index stale and start a walk if the mailbox changed.
    MailboxRowIndex* index = m_searchesText && !m_words.IsEmpty() ? rowIndex() : nullptr;
    if (!index) {
        // With no text search wanted, no words or no index, TextSearchEnded is emitted only if a
        // search was running.
        if (wasRunning)
            Q_EMIT TextSearchEnded();
        return;
    }
    // The messages whose header matches are listed already.
    updateMatches(*index);
    const std::unordered_set<qint64> listed(m_matches.cbegin(), m_matches.cend());
    std::vector<qint64> rest;
    // Only records whose header does not already match are searched. The edition and count are
    // kept so extendTextSearch hands on only the rows read later.
    rest.reserve(index->RecNos().size() - m_matches.size());
    for (const qint64 recNo : index->RecNos())
        if (listed.count(recNo) == 0)
            rest.push_back(recNo);
    m_textSearchedEdition = index->Edition();
    m_textSearchedCount = index->Count();
    const int total = int(rest.size());
    m_search->Start(std::move(rest), m_words, index->Complete());
    // Progress starts from zero of the records handed over.
    Q_EMIT TextSearchProgress(0, total);
}

void MessageFilterModel::extendTextSearch(const MailboxRowIndex& index)
{
    // Rows read anew (the mailbox changed) do not add to the search; rows read on do.
    if (!m_search->Running() || index.Edition() != m_textSearchedEdition ||
        (index.Count() == m_textSearchedCount && !index.Complete()))
        return;
    const std::vector<qint64> headerMatches = index.MatchingFrom(m_words, m_textSearchedCount);
    std::vector<qint64> rest;
    std::size_t match = 0;
    for (qsizetype row = m_textSearchedCount; row < index.Count(); ++row) {
        const qint64 recNo = index.RecNos()[std::size_t(row)];
        // Header matches and records are both in index order, so one pointer skips them. Example:
        // rows 100 to 104 with header matches at 101 and 103 give the records of 100, 102 and 104.
        if (match < headerMatches.size() && headerMatches[match] == recNo)
            ++match;
        else
            rest.push_back(recNo);
    }
    m_textSearchedCount = index.Count();
    m_search->Extend(std::move(rest), index.Complete());
}

void MessageFilterModel::addTextMatches(const QList<qint64>& recNos)
{
    for (const qint64 recNo : recNos)
        m_textMatches.insert(recNo);
    // The timer is started only if idle, so a stream of finds relists at most once per
    // RelistDelayMs.
    if (!m_relistDue.isActive())
        m_relistDue.start();
}

qint64 MessageFilterModel::recNo(int row) const
{
    if (!m_listed)
        return m_source->recNo(row);
    // Rows outside the list give record 0, which the source's field reading turns into empty data.
    return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)] : 0;
}

int MessageFilterModel::rowOf(qint64 recNo) const
{
    if (!m_listed)
        return m_source->rowOf(recNo);
    const auto found = m_rowOf.find(recNo);
    return found == m_rowOf.end() ? -1 : found->second;
}

int MessageFilterModel::Icon(int row) const
{
    return m_source->RecordIcon(recNo(row));
}

QModelIndex MessageFilterModel::index(int row, int column, const QModelIndex& parent) const
{
    // Rows are checked against the current rowCount, so an index asked for after the rows shrank
    // is invalid.
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex MessageFilterModel::parent(const QModelIndex&) const
{
    return {};
}

int MessageFilterModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_listed ? int(m_rows.size()) : m_source->rowCount();
}

int MessageFilterModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_source->columnCount();
}

QModelIndex MessageFilterModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid())
        return {};
    // A listed row goes through its record to the source's row for that record.
    const int row = m_listed ? m_source->rowOf(recNo(proxyIndex.row())) : proxyIndex.row();
    return m_source->index(row, proxyIndex.column());
}

QModelIndex MessageFilterModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    if (!m_listed)
        return index(sourceIndex.row(), sourceIndex.column());
    // A source row not among the listed rows maps to an invalid index.
    const auto found = m_rowOf.find(m_source->recNo(sourceIndex.row()));
    return found == m_rowOf.end() ? QModelIndex() : index(found->second, sourceIndex.column());
}

QVariant MessageFilterModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Data is read by record, not by source row, so listed rows whose records the source has not
    // fetched still show.
    const qint64 record = recNo(index.row());
    if (role != MatchRangesRole)
        return m_source->RecordData(record, index.column(), role);
    if (m_words.IsEmpty() ||
        (index.column() != MessageListModel::CorrespondentColumn && index.column() != MessageListModel::SubjectColumn))
        return {};
    QVariantList ranges;
    // Ranges are found in the text as displayed, which is trimmed and, for the correspondent
    // column, From or To, so start and length index the shown text; QPoint x is the start and y
    // the length.
    const QString text = m_source->RecordData(record, index.column(), Qt::DisplayRole).toString();
    for (const MatchWords::Range& range : m_words.RangesIn(text))
        ranges.append(QPoint(range.start, range.length));
    return ranges;
}

Qt::ItemFlags MessageFilterModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QModelIndex MessageFilterModel::sibling(int row, int column, const QModelIndex&) const
{
    return index(row, column);
}

bool MessageFilterModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && rowCount() > 0;
}

QVariant MessageFilterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_source->headerData(section, orientation, role);
}

bool MessageFilterModel::canFetchMore(const QModelIndex& parent) const
{
    // Listed rows come from the index, so the source's fetching is turned off while they are
    // shown.
    return !m_listed && m_source->canFetchMore(parent);
}

void MessageFilterModel::fetchMore(const QModelIndex& parent)
{
    if (!m_listed)
        m_source->fetchMore(parent);
}
