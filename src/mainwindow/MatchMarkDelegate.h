#pragma once

#include "platform/Export.h"

#include <QStyledItemDelegate>

// Paints the cells of the message list, marking the pieces of the text that the quick
// filter's words matched (the model's ranges role, QPoint(start, length) each) with the
// highlight colour. Cells without such pieces are painted as usual.
class ORVEX_EXPORT MatchMarkDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    MatchMarkDelegate(int rangesRole, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_rangesRole;
};
