/*
 * Turns the message list's selection into record numbers and back, through the filter model's
 * recNo and rowOf. Rows are read in batches, so finding a record may call fetchMore until the
 * record appears or nothing is left to read. Save keeps the selected records, and Select or
 * Restore selects them again after the rows change. AfterRemoving picks what should be selected
 * once some records are gone.
 */
#include "mainwindow/ListSelection.h"

#include "mainwindow/MessageFilterModel.h"
#include "mainwindow/MessageListModel.h"

#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>

ListSelection::ListSelection(QTreeView& list, MessageFilterModel& model)
    : m_list(list)
    , m_model(model)
{
}

// The current row counts first if it is selected. Otherwise the first entry of selectedRows() is
// used. With no selection the result is -1.
int ListSelection::SelectedRow() const
{
    const QModelIndexList rows = m_list.selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    const QModelIndex current = m_list.currentIndex();
    if (current.isValid() && m_list.selectionModel()->isRowSelected(current.row()))
        return current.row();
    return rows.first().row();
}

qint64 ListSelection::SelectedRecNo() const
{
    const int row = SelectedRow();
    // A result of 0 means nothing is selected.
    return row < 0 ? 0 : m_model.recNo(row);
}

QList<qint64> ListSelection::SelectedRecNos() const
{
    QModelIndexList rows = m_list.selectionModel()->selectedRows();
    // The records are sorted by row, so they come in list order rather than in the order they were
    // selected.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<qint64> recNos;
    for (const QModelIndex& row : rows)
        recNos.append(m_model.recNo(row.row()));
    return recNos;
}

// The result is 0 when recNo is not listed or the step goes above the first row. Batches are
// fetched so that a row just past the loaded ones can be reached. For example, a record on row 4
// with step 1 reads row 5.
qint64 ListSelection::Beside(qint64 recNo, int step)
{
    const int row = ListedRow(recNo);
    if (row < 0)
        return 0;
    const int beside = row + step;
    while (beside >= m_model.rowCount() && m_model.canFetchMore(QModelIndex()))
        m_model.fetchMore(QModelIndex());
    return beside < 0 ? 0 : m_model.recNo(beside);
}

int ListSelection::ListedRow(qint64 recNo)
{
    int row = m_model.rowOf(recNo);
    // This may read the whole mailbox before it gives up and returns -1.
    while (row < 0 && m_model.canFetchMore(QModelIndex())) {
        m_model.fetchMore(QModelIndex());
        row = m_model.rowOf(recNo);
    }
    return row;
}

QList<qint64> ListSelection::AfterRemoving(const QList<qint64>& removed)
{
    QList<qint64> staying;
    for (const qint64 record : SelectedRecNos())
        if (!removed.contains(record))
            staying.append(record);
    // Selected records that were not removed stay selected.
    if (!staying.isEmpty())
        return staying;
    int first = -1;
    int last = -1;
    for (const qint64 record : removed) {
        const int row = ListedRow(record);
        if (row < 0)
            continue;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (last < 0)
        return {};
    // Suppose rows 4, 5 and 7 were removed. The search starts at row 8 and goes down. If nothing
    // is found there, it goes up from row 3. Only one record is returned.
    for (int row = last + 1;; ++row) {
        while (row >= m_model.rowCount() && m_model.canFetchMore(QModelIndex()))
            m_model.fetchMore(QModelIndex());
        const qint64 record = m_model.recNo(row);
        // A record number of 0 marks the end of the rows.
        if (record == 0)
            break;
        if (!removed.contains(record))
            return {record};
    }
    for (int row = first - 1; row >= 0; --row) {
        const qint64 record = m_model.recNo(row);
        if (!removed.contains(record))
            return {record};
    }
    return {};
}

void ListSelection::Select(const QList<qint64>& records)
{
    m_kept = records;
    Restore();
}

void ListSelection::Save()
{
    const QList<qint64> selected = SelectedRecNos();
    if (!selected.isEmpty())
        m_kept = selected;
}

void ListSelection::Restore()
{
    QItemSelection selection;
    int first = -1;
    for (const qint64 record : std::as_const(m_kept)) {
        const int row = ListedRow(record);
        if (row < 0)
            continue;
        if (first < 0)
            first = row;
        selection.select(m_model.index(row, 0), m_model.index(row, MessageListModel::VisibleColumns - 1));
    }
    // The kept records are used once, even if none of them is listed any more.
    m_kept.clear();
    if (first < 0)
        return;
    // Setting the current index with NoUpdate leaves the selection to the next call, which
    // replaces it as a whole.
    m_list.selectionModel()->setCurrentIndex(m_model.index(first, 0), QItemSelectionModel::NoUpdate);
    m_list.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list.scrollTo(m_model.index(first, 0));
}
