#pragma once

#include "common/MatchWords.h"
#include "platform/Export.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

class EmailStore;

// What the quick filter and the sortable columns know of one mailbox of the mail index,
// kept in memory: for every record of the mailbox, in the index's order, the text the
// filter searches (subject, sender and recipients with their addresses, encoded words
// decoded, folded as MatchWords folds) and the keys of the sortable columns.
//
// Built on first use by walking the mailbox once; each Update afterwards walks the
// mailbox's keys again and reads the fields only of the records it has not seen before,
// so a change of mailbox (a move, a delete, a new message) costs a walk, not a new build.
// A pack renumbers the records: the next Update builds anew.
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

    // Brings the rows up to date with the table. False when the table cannot be read
    // (its error handler has said why); the rows are then empty.
    [[nodiscard]] bool Update();

    // The records of the mailbox in the index's order.
    const std::vector<qint64>& RecNos() const { return m_order; }
    qsizetype Count() const { return qsizetype(m_order.size()); }
    bool Contains(qint64 recNo) const { return m_position.count(recNo) > 0; }

    // The records whose text matches every word, in the index's order; with among, only
    // those of its records (given in the index's order) that do.
    std::vector<qint64> Matching(const MatchWords& words, const std::vector<qint64>* among = nullptr) const;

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
    // The rank of every row by a key, computed on the first sort by it after a change.
    const std::vector<int>& ranks(SortKey key, bool sender) const;

    QString m_mailbox;
    std::unique_ptr<EmailStore> m_cursor;
    quint64 m_generation = 0;
    bool m_built = false;
    std::vector<qint64> m_order;
    std::vector<Row> m_rows; // parallel to m_order
    std::unordered_map<qint64, std::size_t> m_position;
    // Ranks by key: Date, From, To, Subject, Size.
    mutable std::vector<int> m_ranks[5];
};
