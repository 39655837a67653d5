/*
 * Serves a DbServer's in-scope records to Qt views as rows. It keeps a list of record numbers and
 * a map back from record to row, both grown in batches by a walker cursor, while a separate reader
 * cursor fetches field values only when a cell is painted. The constructor, refresh and queued
 * reloads rebuild both lists through startReading and then readRows, and fetchMore and
 * followServer extend them. followServer maps the server's current record to a row, reading
 * further batches if it must, and signals only when that row changes.
 */
#include "platform/table/DbTableModel.h"

#include "platform/table/DbServer.h"

#include <QMetaObject>

DbTableModel::DbTableModel(DbServer* server, const QStringList& fields, QObject* parent)
    : QAbstractTableModel(parent)
    , m_server(server)
    , m_fields(fields)
    , m_headers(fields)
{
    // The cursors are made only for a server in use. Without them, startReading leaves m_atEnd set
    // and data returns nothing, so the model stays empty.
    if (server && server->Used()) {
        m_walker = std::make_unique<DbServer>(server->File(), true, true);
        m_reader = std::make_unique<DbServer>(server->File(), true, true);
    }
    if (server) {
        // positionChanged re-maps the current row at once, but contentsChanged only schedules a
        // reload, so several changes before the event loop runs cost one refresh.
        connect(server, &DbServer::positionChanged, this, &DbTableModel::followServer);
        connect(server, &DbServer::contentsChanged, this, &DbTableModel::scheduleRefresh);
    }
    // Fills the first batch and maps the current row before any view sees the model.
    refresh();
}

DbTableModel::~DbTableModel() = default;

int DbTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_recNos.size());
}

int DbTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant DbTableModel::data(const QModelIndex& index, int role) const
{
    // Rows past m_recNos, columns past m_fields and a model without a reader cursor all give an
    // empty value.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount() || !m_reader)
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const qint64 record = m_recNos[std::size_t(index.row())];
    // The reader moves only when it is not already on the record, so the columns of one row share
    // one GoTo; a failed GoTo gives an empty value.
    if ((m_reader->RecNo() != record || m_reader->Eof()) && !m_reader->GoTo(record))
        return {};
    const QVariant value = m_reader->FieldGet(m_fields.at(index.column()));
    if (role == Qt::DisplayRole && value.typeId() == QMetaType::QString)
        return value.toString().trimmed();
    return value;
}

QVariant DbTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool DbTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0 ||
        section >= m_headers.size())
        return false;
    m_headers[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

bool DbTableModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void DbTableModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid())
        readRows(BatchSize);
}

qint64 DbTableModel::recNo(int row) const
{
    // Record number 0 is what setCurrentRow takes as no row.
    return row >= 0 && row < rowCount() ? m_recNos[std::size_t(row)] : 0;
}

int DbTableModel::rowOf(qint64 recNo) const
{
    const auto found = m_rows.find(recNo);
    return found == m_rows.end() ? -1 : found->second;
}

bool DbTableModel::setCurrentRow(int row)
{
    const qint64 record = recNo(row);
    // A row outside the list gives record 0 and fails before the server is touched; a destroyed
    // server also fails, because the QPointer is then null.
    return record != 0 && m_server && m_server->GoTo(record);
}

void DbTableModel::refresh()
{
    // Cleared first, so a contentsChanged that arrives after this point schedules a fresh reload
    // instead of being swallowed.
    m_refreshPending = false;
    // Both lists are emptied inside the reset, so no view ever holds rows that the map no longer
    // knows.
    beginResetModel();
    m_recNos.clear();
    m_rows.clear();
    startReading();
    readRows(BatchSize);
    endResetModel();
    // Runs after endResetModel, so currentRowChanged names a row the views already have; it may
    // read further batches to reach the server's record.
    followServer();
}

void DbTableModel::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Queued, so refresh runs once control returns to the event loop; the pending flag stops
    // repeated signals from queuing more calls.
    QMetaObject::invokeMethod(this, &DbTableModel::refresh, Qt::QueuedConnection);
}

void DbTableModel::startReading()
{
    // Set first, so every early return leaves the model with nothing more to fetch.
    m_atEnd = true;
    if (!m_walker || !m_server || !m_server->Used())
        return;
    const QVariant top = m_server->OrderTopScope();
    const QVariant bottom = m_server->OrderBottomScope();
    // A walker that cannot take the server's order and scope shows no rows rather than
    // rows outside the scope; the table's error handler has said why.
    const bool scoped = m_walker->SetOrder(m_server->OrderName()) &&
                        (!top.isValid() || m_walker->OrderTopScope(top.toString())) &&
                        (!bottom.isValid() || m_walker->OrderBottomScope(bottom.toString()));
    // A failed GoTop, as in an empty scope, also ends reading.
    m_atEnd = !scoped || !m_walker->GoTop();
}

int DbTableModel::readRows(int count)
{
    std::vector<qint64> recNos;
    // The walker stands on the next unread record; each pass takes it and skips on, and a failed
    // Skip ends reading until the next startReading. For example, count 256 with 300 records left
    // reads 256 and leaves m_atEnd false.
    while (!m_atEnd && int(recNos.size()) < count) {
        recNos.push_back(m_walker->RecNo());
        m_atEnd = !m_walker->Skip();
    }
    appendRows(recNos);
    return int(recNos.size());
}

void DbTableModel::appendRows(const std::vector<qint64>& recNos)
{
    if (recNos.empty())
        return;
    // New rows follow the existing ones; with three rows present, two new records become rows 3
    // and 4 in both m_recNos and m_rows.
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + int(recNos.size()) - 1);
    for (const qint64 record : recNos) {
        m_rows.emplace(record, int(m_recNos.size()));
        m_recNos.push_back(record);
    }
    endInsertRows();
}

void DbTableModel::followServer()
{
    int row = -1;
    // A server on no record, outside the scope or on a deleted record has no row, so row stays -1.
    if (m_server && m_server->Used() && m_server->RecNo() != 0 && m_server->InScope() && !m_server->Deleted()) {
        const qint64 record = m_server->RecNo();
        row = rowOf(record);
        // The server went further than the rows read so far: read on up to it.
        while (row < 0 && !m_atEnd && readRows(BatchSize) > 0)
            row = rowOf(record);
    }
    // Signals only when the row changes, so a reload that keeps the record at the same row is
    // silent.
    if (row == m_currentRow)
        return;
    m_currentRow = row;
    Q_EMIT currentRowChanged(row);
}
