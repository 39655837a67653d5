/*
 * Shows a DbTableModel as a read-only table and keeps the view's highlighted row in step with the
 * model's current row in both directions. Use must be called before the view is used;
 * showCurrentRow and the double-click handler rely on m_model. A double-click makes the row under
 * the pointer current and then emits cellDoubleClicked.
 */
#include "addressbook/LookUpDataBrowser.h"

#include "platform/table/DbTableModel.h"

#include <QHeaderView>
#include <QMouseEvent>

LookUpDataBrowser::LookUpDataBrowser(QWidget* parent)
    : QTableView(parent)
{
    // Selection covers whole rows, one at a time, and cells cannot be edited.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setShowGrid(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void LookUpDataBrowser::Use(DbTableModel* model)
{
    m_model = model;
    setModel(model);
    connect(model, &DbTableModel::currentRowChanged, this, &LookUpDataBrowser::showCurrentRow);
    // A model reset clears the view's selection, so the current row is selected again after each
    // reload.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { showCurrentRow(m_model->currentRow()); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // The row check stops a loop. When the model moves the current row, showCurrentRow selects
        // it, which sends this signal back; the row is already current, so nothing is set again.
        if (current.isValid() && current.row() != m_model->currentRow())
            m_model->setCurrentRow(current.row());
    });
    showCurrentRow(model->currentRow());
}

void LookUpDataBrowser::showCurrentRow(int row)
{
    // A negative row means no current record, so the highlight is cleared.
    if (row < 0) {
        selectionModel()->clear();
        return;
    }
    const QModelIndex index = m_model->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void LookUpDataBrowser::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A double-click outside any cell does nothing. The base handler is not called, so a
    // double-click never starts editing.
    if (index.isValid()) {
        m_model->setCurrentRow(index.row());
        Q_EMIT cellDoubleClicked();
    }
}
