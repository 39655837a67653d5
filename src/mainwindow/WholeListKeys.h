#pragma once

#include "platform/Export.h"

#include <QObject>

class QAbstractItemView;

// Makes End (with any modifiers) reach the last row of a list whose model reads its rows
// in batches as the list scrolls: before the list moves, every row is read, so one press
// is enough. Home reaches the first row as it is. Belongs to the list it watches.
class ORVEX_EXPORT WholeListKeys : public QObject
{
    Q_OBJECT

public:
    explicit WholeListKeys(QAbstractItemView* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* m_list;
};
