#pragma once

#include "common/MatchWords.h"
#include "platform/Export.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class EmailStore;

// What the quick filter and the sortable columns know of one mailbox of the mail index,
// kept in memory: for every record of the mailbox, in the index's order, the text the
// filter searches (subject, sender and recipients with their addresses, encoded words
// decoded, folded as MatchWords folds) and the keys of the sortable columns.
//
// The rows come from walks of the mailbox, which go a few records at a time (Walk) so
// that the window's thread can do them between its events. The first walk serves the
// rows as it reads them: until it ends the rows are the first part of the mailbox
// (Complete() false). Afterwards, whenever the table may have changed (MarkStale), the
// mailbox is walked again: that walk reads the fields only of the records it has not met
// before, and the rows of the last walk stay in service until it ends and replaces them
// (Edition() changes). A change during a walk is followed by one more walk, so that a
// record the walk had passed is found where it is now. A pack renumbers the records: the
// walk then starts anew, as a first one.
//
// Reads through a cursor of its own on the mail index of the working directory.
class ORVEX_EXPORT MailboxRowIndex
{
public:
    // The columns the list sorts by.
    enum class SortKey { Date, Correspondent, Subject, Size };

    explicit MailboxRowIndex(const QString& mailbox);
    ~MailboxRowIndex();

    QString Mailbox() const { return m_mailbox; }

    // The table may have changed since the last walk began: walks the mailbox again (at
    // once when no walk goes on, else after the one that does).
    void MarkStale();
    // Walks on through at most records records, and for no longer than about ms
    // milliseconds (a negative ms: no limit).
    void Walk(qsizetype records, qint64 ms);
    // A walk goes on, or is due.
    bool Walking() const { return m_walking; }
    // The rows are those of the whole mailbox as the last walk that ended found it; false
    // while the first walk (or the first after a pack) goes on.
    bool Complete() const { return m_complete; }
    // Changes whenever the rows are replaced rather than added to.
    quint64 Edition() const { return m_edition; }

    // Brings the rows up to date with the table at once: MarkStale, then the walks to
    // their end. False when the table cannot be read (its error handler has said why);
    // the rows are then empty.
    [[nodiscard]] bool Update();

    // The records of the mailbox in the index's order.
    const std::vector<qint64>& RecNos() const { return m_order; }
    qsizetype Count() const { return qsizetype(m_order.size()); }
    bool Contains(qint64 recNo) const { return positionOf(recNo) >= 0; }

    // The records whose text matches every word, in the index's order; with among, only
    // those of its records (given in the index's order) that do.
    std::vector<qint64> Matching(const MatchWords& words, const std::vector<qint64>* among = nullptr) const;
    // The records from the row first on whose text matches every word, in the index's
    // order: what the rows added since first add to the matches.
    std::vector<qint64> MatchingFrom(const MatchWords& words, qsizetype first) const;

    // Orders records of this mailbox by a column: Date by day and time added, Correspondent
    // by the sender (sender true) or the first recipient, Subject, Size. Descending
    // reverses; records with equal keys keep the index's order either way. Records not in
    // the mailbox go last.
    void Sort(std::vector<qint64>& recNos, SortKey key, bool sender, bool descending) const;

    // The text the filter searches for a record with these fields; header is the record's
    // header text, whose From, To and Cc lines give the addresses.
    static QByteArray SearchText(const QString& from, const QString& to, const QString& subject, const QString& header);

private:
    struct Row
    {
        QByteArray searched;
        // The sort keys of the texts: case-folded UTF-8, which orders as its characters.
        QByteArray from;
        QByteArray to;
        QByteArray subject;
        qint64 added = 0; // day and time, in seconds
        qint64 size = 0;
    };

    // Reads the row of the record the cursor stands on; false when its header cannot be read.
    [[nodiscard]] bool readRow(Row& row);
    // Gives the cursor the order and scope of a new walk and clears the rows that walk
    // builds anew; false when the table cannot be read.
    bool beginWalk();
    // Takes the record the cursor stands on into the walk's rows.
    bool takeRow();
    // The walk ended, read whole or not.
    void endWalk(bool read);
    void clearRows();
    // The position of a record's row; -1 when it has none.
    std::ptrdiff_t positionOf(qint64 recNo) const;
    void place(qint64 recNo, std::size_t position);
    // The rows a walk adds to: the rows served during a first walk, else its own.
    std::vector<qint64>& walkOrder() { return m_complete ? m_walkOrder : m_order; }
    std::vector<Row>& walkRows() { return m_complete ? m_walkRows : m_rows; }
    // The rank of every row by a key, computed on the first sort by it after a change.
    const std::vector<int>& ranks(SortKey key, bool sender) const;

    QString m_mailbox;
    std::unique_ptr<EmailStore> m_cursor;
    quint64 m_generation = 0;
    bool m_complete = false;
    bool m_walking = false;
    bool m_onWalk = false; // the cursor stands on the last record the walk took
    bool m_again = false;  // the table changed during the walk
    bool m_unreadable = false;
    quint64 m_edition = 0;
    std::vector<qint64> m_order;
    std::vector<Row> m_rows; // parallel to m_order
    // By record number, the position of its row plus one; 0 for a record without a row.
    std::vector<quint32> m_position;
    // What a walk after the first has read so far.
    std::vector<qint64> m_walkOrder;
    std::vector<Row> m_walkRows;
    // Ranks by key: Date, From, To, Subject, Size.
    mutable std::vector<int> m_ranks[5];
};
