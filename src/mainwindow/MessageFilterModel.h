#pragma once

#include "common/MatchWords.h"
#include "platform/Export.h"
#include "store/MailboxRowIndex.h"

#include <QAbstractProxyModel>
#include <QSet>
#include <QTimer>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class BodySearch;
class MessageListModel;

// The rows the message list shows. While no words are typed and no column is chosen for
// sorting, these are the rows of MessageListModel as they are, in the index's order and
// read in batches as the list scrolls. Otherwise they are the messages of the mailbox
// whose subject, sender or recipients contain every typed word (MatchWords), and, with the
// message text searched too, the ones whose text does as the search finds them, ordered by
// the chosen column.
//
// The mailbox's MailboxRowIndex is read in the background when the list reads its rows,
// in short slices between the window's events, and read again whenever the list reads its
// rows again. Until the mailbox has been read whole (ReadingMailbox), the rows are the
// matches of the part read so far, and the matches of each further part are added as it
// is read; the search of the message text takes the parts as they come too. A later
// reading keeps the rows of the last one until it ends.
//
// The rows of records are the identity the commands work with: recNo(row) and
// rowOf(recNo) map between the rows shown and the records of the mail index.
//
// MatchRangesRole of the correspondent and subject columns lists the pieces of the text
// that the words matched, as QPoint(start, length).
class ORVEX_EXPORT MessageFilterModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    static constexpr int MatchRangesRole = Qt::UserRole + 3;

    explicit MessageFilterModel(MessageListModel* source, QObject* parent = nullptr);
    ~MessageFilterModel() override;

    MessageListModel* Source() const { return m_source; }

    // The mailbox the source is about to list and the column to sort it by (as SetSort
    // takes it); both take effect when the source reads its rows again. The words stay;
    // a search of the message text starts again on the new mailbox.
    void SetMailbox(const QString& code, int sortColumn = -1, Qt::SortOrder order = Qt::AscendingOrder);
    QString Mailbox() const { return m_mailbox; }
    // The words typed. With the message text searched too, a search of the text starts
    // in the background, ending the one that runs.
    void SetWords(const QString& typed);
    void SetSearchesText(bool text);
    bool SearchesText() const { return m_searchesText; }
    // Ends the search of the message text; what it found stays listed.
    void CancelTextSearch();
    // Sorts by a column of MessageListModel (Date, Time, Correspondent, Subject, Size);
    // -1 lists in the index's order. Other columns are not sortable and change nothing.
    void SetSort(int column, Qt::SortOrder order);
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }
    static bool Sortable(int column);

    // True while words or a column are chosen.
    bool Active() const { return !m_words.IsEmpty() || m_sortColumn >= 0; }
    bool Filtering() const { return !m_words.IsEmpty(); }
    // While Active(), the messages of the mailbox (of which rowCount() are shown);
    // otherwise the rows read so far.
    int MailboxCount() const;
    // The mailbox is being read for the first time (or anew after a pack): MailboxCount()
    // is the part read so far.
    bool ReadingMailbox() const;
    // No reading of the mailbox goes on or is due: the rows are those of the mailbox as
    // the list last read it.
    bool RowsUpToDate() const;
    BodySearch& TextSearch() const { return *m_search; }

    qint64 recNo(int row) const;
    // The row of a record among the rows shown so far; -1 when it is not among them
    // (canFetchMore and fetchMore read on while the source's rows are shown).
    int rowOf(qint64 recNo) const;
    int Icon(int row) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Every row is selectable, whether or not the source has read its record yet.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

Q_SIGNALS:
    // The rows shown or the messages of the mailbox changed in number.
    void CountsChanged();
    // The search of the message text went on, or ended (finished or cancelled).
    void TextSearchProgress(int searched, int total);
    void TextSearchEnded();

private:
    void connectSource();
    // Lists the rows again: the source's while inactive, else the matches in order.
    void relist();
    void listMatches();
    // Brings m_matches up to the words and the rows of the index.
    void updateMatches(const MailboxRowIndex& index);
    // The index of the mailbox, read again when it is stale.
    MailboxRowIndex* rowIndex();
    const MailboxRowIndex* currentIndex() const;
    // Reads on in the mailbox for a slice, and lists what it found.
    void walkSlice();
    void showWalked(const MailboxRowIndex& index);
    // Lists what was read or found since the rows were listed.
    void listDue();
    // Adds the rows of the matches among the records read since the rows were listed.
    void appendMatches(const MailboxRowIndex& index);
    void startTextSearch();
    // Gives the search of the message text the records read since it started.
    void extendTextSearch(const MailboxRowIndex& index);
    void addTextMatches(const QList<qint64>& recNos);

    MessageListModel* m_source;
    std::unique_ptr<BodySearch> m_search;
    std::map<QString, std::unique_ptr<MailboxRowIndex>> m_indexes;
    QString m_mailbox;
    MatchWords m_words;
    bool m_searchesText = false;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_listed = false; // the rows below are in use (Active() when last listed)
    bool m_indexStale = true;
    QTimer m_walk;
    std::vector<qint64> m_rows;
    // The rows of the index the rows listed come from.
    quint64 m_listedEdition = 0;
    qsizetype m_listedCount = 0;
    // The messages whose header matches m_matchedWords, in the index's order, among the
    // first m_matchedCount rows of edition m_matchedEdition of the index.
    std::vector<qint64> m_matches;
    MatchWords m_matchedWords;
    bool m_matchesKnown = false;
    quint64 m_matchedEdition = 0;
    qsizetype m_matchedCount = 0;
    // The rows of the index given to the search of the message text.
    quint64 m_textSearchedEdition = 0;
    qsizetype m_textSearchedCount = 0;
    std::unordered_map<qint64, int> m_rowOf;
    QSet<qint64> m_textMatches;
    // A listing of everything found since the last is due.
    QTimer m_relistDue;
};
