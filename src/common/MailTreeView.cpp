/*
 * Colours the folder tree through a custom-draw exchange: paintEvent asks CustomDraw about the
 * whole control, and when the answer includes NotifyItemDraw the item delegate asks CustomDraw
 * again for every item, passing its selected and focus bits, then paints with the colours handed
 * back. m_askForItems carries the first answer from paintEvent to the delegate, and a subclass can
 * override CustomDraw to change the colours.
 */
#include "common/MailTreeView.h"

#include <QPainter>
#include <QPalette>
#include <QStyledItemDelegate>

// Paints each item with the colours CustomDraw gives it.
class MailTreeView::ItemPainter : public QStyledItemDelegate
{
public:
    explicit ItemPainter(MailTreeView* tree)
        : QStyledItemDelegate(tree)
        , m_tree(tree)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Without the item request from the latest paintEvent, the default style paints the item.
        if (!m_tree->m_askForItems) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        CustomDrawRecord record;
        record.drawStage = ItemPrePaint;
        record.itemState =
            (selected ? SelectedState : 0) | (option.state.testFlag(QStyle::State_HasFocus) ? FocusState : 0);
        // The record starts out with the palette's colours, so a CustomDraw that leaves them alone
        // still gets the normal look.
        record.textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        record.textBackground =
            selected ? option.palette.color(QPalette::Highlight) : option.palette.color(QPalette::Base);
        m_tree->CustomDraw(record);

        QStyleOptionViewItem item = option;
        // Clearing the selected and focus state stops the style from painting its own highlight
        // and focus frame over the colours handed back.
        item.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
        painter->fillRect(item.rect, record.textBackground);
        // Every colour group gets the text colour, so the tree draws the same whether or not its
        // window is active.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            item.palette.setColor(group, QPalette::Text, record.textColor);
        QStyledItemDelegate::paint(painter, item, index);
    }

    // A little air above and below each name.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 6);
    }

private:
    MailTreeView* m_tree;
};

MailTreeView::MailTreeView(QWidget* parent)
    : QTreeWidget(parent)
{
    setItemDelegate(new ItemPainter(this));
    // The row outside the items (the branch lines and the indentation) follows the same
    // colours as the selected item.
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight, SelectedBackground());
        colours.setColor(group, QPalette::HighlightedText, SelectedText());
    }
    setPalette(colours);
}

int MailTreeView::CustomDraw(CustomDrawRecord& record)
{
    switch (record.drawStage) {
    case PrePaint: return NotifyItemDraw;
    case ItemPrePaint:
        if (record.itemState & SelectedState) {
            record.textColor = SelectedText();
            record.textBackground = SelectedBackground();
        } else {
            record.textColor = FolderText();
            record.textBackground = FolderBackground();
        }
        return DoDefault;
    default: return DoDefault;
    }
}

void MailTreeView::paintEvent(QPaintEvent* event)
{
    CustomDrawRecord control;
    control.drawStage = PrePaint;
    // Decided once per paint, before the base class draws the items that read it.
    m_askForItems = (CustomDraw(control) & NotifyItemDraw) != 0;
    QTreeWidget::paintEvent(event);
}
