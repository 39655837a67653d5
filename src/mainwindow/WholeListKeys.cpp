/*
 * On End, makes the list's model fetch every remaining batch, then lets the list handle End
 * itself.
 */
#include "mainwindow/WholeListKeys.h"

#include <QAbstractItemView>
#include <QKeyEvent>

WholeListKeys::WholeListKeys(QAbstractItemView* list)
    : QObject(list)
    , m_list(list)
{
    list->installEventFilter(this);
}

bool WholeListKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_End) {
        QAbstractItemModel* model = m_list->model();
        // A list without a model fetches nothing.
        while (model && model->canFetchMore(QModelIndex()))
            model->fetchMore(QModelIndex());
    }
    // The key is never swallowed here, so the view still moves to the last row once all rows are
    // read.
    return QObject::eventFilter(watched, event);
}
