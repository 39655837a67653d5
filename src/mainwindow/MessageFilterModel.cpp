#include "mainwindow/MessageFilterModel.h"

#include "mainwindow/MessageListModel.h"
#include "platform/gui/Prompter.h"
#include "store/BodySearch.h"
#include "store/EmailStore.h"

#include <QPoint>

#include <unordered_set>

namespace {

// How long messages found in the text wait to be listed, so that a search finding many
// lists them in a few steps rather than one by one.
constexpr int TextMatchesDelayMs = 200;

} // namespace

MessageFilterModel::MessageFilterModel(MessageListModel* source, QObject* parent)
    : QAbstractProxyModel(parent)
    , m_source(source)
    , m_search(std::make_unique<BodySearch>())
{
    QAbstractProxyModel::setSourceModel(source);
    connectSource();
    m_textMatchesDue.setSingleShot(true);
    m_textMatchesDue.setInterval(TextMatchesDelayMs);
    connect(&m_textMatchesDue, &QTimer::timeout, this, &MessageFilterModel::relist);
    connect(m_search.get(), &BodySearch::Found, this, &MessageFilterModel::addTextMatches);
    connect(m_search.get(), &BodySearch::Progress, this, &MessageFilterModel::TextSearchProgress);
    connect(m_search.get(), &BodySearch::Finished, this, [this] {
        if (m_textMatchesDue.isActive()) {
            m_textMatchesDue.stop();
            relist();
        }
        Q_EMIT TextSearchEnded();
    });
}

MessageFilterModel::~MessageFilterModel() = default;

void MessageFilterModel::connectSource()
{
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
    connect(m_source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(m_source, &QAbstractItemModel::modelReset, this, [this] {
        // The table changed or another mailbox is listed: the rows are read again.
        m_indexStale = true;
        m_listed = Active();
        if (m_listed)
            listMatches();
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
    if (m_search->Running())
        startTextSearch();
}

void MessageFilterModel::SetWords(const QString& typed)
{
    const MatchWords words(typed);
    if (words.Words() == m_words.Words())
        return;
    m_words = words;
    m_textMatches.clear();
    m_textMatchesDue.stop();
    relist();
    startTextSearch();
}

void MessageFilterModel::SetSearchesText(bool text)
{
    if (text == m_searchesText)
        return;
    m_searchesText = text;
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
    if (m_textMatchesDue.isActive()) {
        m_textMatchesDue.stop();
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
    if (column == m_sortColumn && (column < 0 || order == m_sortOrder))
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    relist();
}

int MessageFilterModel::MailboxCount() const
{
    if (!m_listed)
        return m_source->rowCount();
    const auto found = m_indexes.find(m_mailbox);
    return found == m_indexes.end() ? 0 : int(found->second->Count());
}

MailboxRowIndex* MessageFilterModel::rowIndex()
{
    if (m_mailbox.isEmpty() || m_mailbox == MailboxCode::Root)
        return nullptr;
    std::unique_ptr<MailboxRowIndex>& index = m_indexes[m_mailbox];
    if (!index) {
        index = std::make_unique<MailboxRowIndex>(m_mailbox);
        m_indexStale = true;
    }
    // A table that cannot be read lists nothing; its error handler has said why.
    if (m_indexStale) {
        // The first use reads every message of the mailbox once.
        const BusyPointer busy;
        static_cast<void>(index->Update());
        m_matchesKnown = false;
    }
    m_indexStale = false;
    return index.get();
}

void MessageFilterModel::listMatches()
{
    m_rows.clear();
    m_rowOf.clear();
    MailboxRowIndex* index = rowIndex();
    if (!index)
        return;
    // Typing on narrows the matches: only the messages that matched so far need a look.
    const bool narrowing = m_matchesKnown && m_words.Narrows(m_matchedWords);
    m_matches = index->Matching(m_words, narrowing ? &m_matches : nullptr);
    m_matchedWords = m_words;
    m_matchesKnown = true;
    m_rows = m_matches;
    if (!m_textMatches.isEmpty()) {
        std::unordered_set<qint64> shown(m_rows.cbegin(), m_rows.cend());
        for (const qint64 recNo : std::as_const(m_textMatches))
            shown.insert(recNo);
        m_rows.clear();
        for (const qint64 recNo : index->RecNos())
            if (shown.count(recNo) > 0)
                m_rows.push_back(recNo);
    }
    if (m_sortColumn >= 0) {
        MailboxRowIndex::SortKey key = MailboxRowIndex::SortKey::Date;
        if (m_sortColumn == MessageListModel::CorrespondentColumn)
            key = MailboxRowIndex::SortKey::Correspondent;
        else if (m_sortColumn == MessageListModel::SubjectColumn)
            key = MailboxRowIndex::SortKey::Subject;
        else if (m_sortColumn == MessageListModel::SizeColumn)
            key = MailboxRowIndex::SortKey::Size;
        index->Sort(m_rows, key, m_source->ShowsSender(), m_sortOrder == Qt::DescendingOrder);
    }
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
    MailboxRowIndex* index = m_searchesText && !m_words.IsEmpty() ? rowIndex() : nullptr;
    if (!index) {
        if (wasRunning)
            Q_EMIT TextSearchEnded();
        return;
    }
    // The messages whose header matches are listed already.
    if (!m_matchesKnown || m_matchedWords.Words() != m_words.Words()) {
        m_matches = index->Matching(m_words);
        m_matchedWords = m_words;
        m_matchesKnown = true;
    }
    const std::unordered_set<qint64> listed(m_matches.cbegin(), m_matches.cend());
    std::vector<qint64> rest;
    rest.reserve(index->RecNos().size() - m_matches.size());
    for (const qint64 recNo : index->RecNos())
        if (listed.count(recNo) == 0)
            rest.push_back(recNo);
    const int total = int(rest.size());
    m_search->Start(std::move(rest), m_words);
    Q_EMIT TextSearchProgress(0, total);
}

void MessageFilterModel::addTextMatches(const QList<qint64>& recNos)
{
    for (const qint64 recNo : recNos)
        m_textMatches.insert(recNo);
    if (!m_textMatchesDue.isActive())
        m_textMatchesDue.start();
}

qint64 MessageFilterModel::recNo(int row) const
{
    if (!m_listed)
        return m_source->recNo(row);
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
    const int row = m_listed ? m_source->rowOf(recNo(proxyIndex.row())) : proxyIndex.row();
    return m_source->index(row, proxyIndex.column());
}

QModelIndex MessageFilterModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    if (!m_listed)
        return index(sourceIndex.row(), sourceIndex.column());
    const auto found = m_rowOf.find(m_source->recNo(sourceIndex.row()));
    return found == m_rowOf.end() ? QModelIndex() : index(found->second, sourceIndex.column());
}

QVariant MessageFilterModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const qint64 record = recNo(index.row());
    if (role != MatchRangesRole)
        return m_source->RecordData(record, index.column(), role);
    if (m_words.IsEmpty() ||
        (index.column() != MessageListModel::CorrespondentColumn && index.column() != MessageListModel::SubjectColumn))
        return {};
    QVariantList ranges;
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
    return !m_listed && m_source->canFetchMore(parent);
}

void MessageFilterModel::fetchMore(const QModelIndex& parent)
{
    if (!m_listed)
        m_source->fetchMore(parent);
}
