/*
 * Paints a message list cell in two passes. First the style draws the cell with its text cleared;
 * then a one-line text layout draws the elided text, giving the matched ranges a lightened
 * highlight background.
 */
#include "mainwindow/MatchMarkDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPoint>
#include <QTextLayout>

MatchMarkDelegate::MatchMarkDelegate(int rangesRole, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rangesRole(rangesRole)
{
}

void MatchMarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariantList ranges = index.data(m_rangesRole).toList();
    if (ranges.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    cell.text.clear();
    const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);

    // The text rectangle is narrowed by 2 pixels on each side, and the ranges apply to the elided
    // text, not to the full one.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, cell.widget).adjusted(2, 0, -2, 0);
    const QString shown = cell.fontMetrics.elidedText(text, cell.textElideMode, textRect.width());
    QTextCharFormat mark;
    mark.setBackground(cell.palette.brush(QPalette::Highlight).color().lighter(160));
    mark.setForeground(cell.palette.brush(QPalette::Text));
    QList<QTextLayout::FormatRange> formats;
    for (const QVariant& range : ranges) {
        const QPoint piece = range.toPoint();
        if (piece.x() >= shown.size())
            continue;
        // Ranges are cut at the end of the shown text: with 9 characters shown, QPoint(6, 5) marks
        // 3. A range starting at 9 or later is skipped.
        formats.append({piece.x(), std::min(piece.y(), int(shown.size()) - piece.x()), mark});
    }
    QTextLayout layout(shown, cell.font);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(textRect.width());
    layout.endLayout();
    painter->save();
    painter->setClipRect(textRect);
    const bool selected = cell.state & QStyle::State_Selected;
    painter->setPen(cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The single line is centred vertically inside the text rectangle, and the clip keeps it from
    // spilling over.
    const qreal top = textRect.top() + (textRect.height() - line.height()) / 2;
    layout.draw(painter, QPointF(textRect.left(), top));
    painter->restore();
}
