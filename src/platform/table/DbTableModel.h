#pragma once

#include "platform/Export.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/table/DbServer.h"

// A table model over a DbServer cursor, for list and grid views.
//
// Rows are the records of the server's controlling order within its scope, deleted
// records left out; columns are the fields named at construction. Rows are read in
// batches as the view scrolls (canFetchMore / fetchMore), never all up front, so a
// table of any size shows its first screen at once. The model reads through cursors of
// its own on the same table, so painting never moves the server.
//
// The current row is the server's record: when the server moves (positionChanged) the
// model follows and emits currentRowChanged; setCurrentRow moves the server. When the
// server says that what it shows may be stale (contentsChanged: Skip(0), a commit, an
// append, a delete, a pack, another order or scope), the model reads its rows again
// once control returns to the event loop, so that a burst of changes costs one reload.
class ORVEX_EXPORT DbTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int BatchSize = 256;

    // fields: the field names of the columns, in order; their headers are the names
    // until setHeaderData gives others.
    DbTableModel(DbServer* server, const QStringList& fields, QObject* parent = nullptr);
    ~DbTableModel() override;

    DbServer* server() const { return m_server; }
    QStringList fields() const { return m_fields; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the field's value with character fields trimmed; EditRole: the
    // value as FieldGet gives it.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Record number of a row; 0 when there is no such row.
    qint64 recNo(int row) const;
    // Row of a record among the rows read so far; -1 when it is not among them.
    int rowOf(qint64 recNo) const;
    // Row of the server's current record; -1 when the server stands outside the rows
    // (past the end, on a new record, outside the scope).
    int currentRow() const { return m_currentRow; }
    // Moves the server to the record of row.
    bool setCurrentRow(int row);

public Q_SLOTS:
    // Reads the rows again now, as far as the first batch and the current record.
    void refresh();

Q_SIGNALS:
    void currentRowChanged(int row);

private:
    void followServer();
    void scheduleRefresh();
    void startReading();
    // Reads up to count more rows; returns how many it read.
    int readRows(int count);
    void appendRows(const std::vector<qint64>& recNos);

    QPointer<DbServer> m_server;
    std::unique_ptr<DbServer> m_walker; // walks the rows in order
    std::unique_ptr<DbServer> m_reader; // reads the values of a row
    QStringList m_fields;
    QStringList m_headers;
    std::vector<qint64> m_recNos;
    std::unordered_map<qint64, int> m_rows;
    bool m_atEnd = true;
    bool m_refreshPending = false;
    int m_currentRow = -1;
};
