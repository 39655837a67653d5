#pragma once

#include "platform/Export.h"

#include <QList>

class MessageFilterModel;
class QTreeView;

// The selection of the main window's message list by record number: what is selected,
// kept across a reload of the rows, and what to select once messages have left the list.
class ORVEX_EXPORT ListSelection
{
public:
    ListSelection(QTreeView& list, MessageFilterModel& model);

    // The selected row (the current one when it is selected), or -1.
    int SelectedRow() const;
    // Record number of the selected row; 0 when none is selected.
    qint64 SelectedRecNo() const;
    // The record numbers of the selected rows, first selected first.
    QList<qint64> SelectedRecNos() const;
    // The row of a listed record, reading rows as far as needed; -1 when it is not listed.
    int ListedRow(qint64 recNo);
    // The record listed step rows from the listed record recNo, reading rows as far as
    // needed; 0 when there is none.
    qint64 Beside(qint64 recNo, int step);
    // What to select once the records removed have left the list: the selected rows that
    // stay, else the message listed after the removed ones, else the one before them.
    QList<qint64> AfterRemoving(const QList<qint64>& removed);
    // Selects the rows of records and shows the first of them.
    void Select(const QList<qint64>& records);
    // Keeps the selected records before the rows are read again; Restore selects them.
    void Save();
    void Restore();
    // Forgets what was kept.
    void Forget() { m_kept.clear(); }

private:
    QTreeView& m_list;
    MessageFilterModel& m_model;
    QList<qint64> m_kept;
};
