#pragma once

#include "platform/Export.h"

#include <QColor>
#include <QTreeWidget>

// The folder tree of the main window. It draws every folder name black on pale cyan and
// the selected one white on navy; fonts and images stay as the items set them. The
// window gives the tree the same pale cyan as its background (FolderBackground).
//
// The colours come from CustomDraw, which the tree asks once per paint for the whole
// control and then, if CustomDraw asks for it, once for every item it draws.
class ORVEX_EXPORT MailTreeView : public QTreeWidget
{
    Q_OBJECT

public:
    // What the tree tells CustomDraw, and the colours CustomDraw hands back.
    struct CustomDrawRecord
    {
        quint32 drawStage = 0;
        quint32 itemState = 0;
        QColor textColor;
        QColor textBackground;
    };

    // Draw stages, item state bits and results of the custom-draw exchange.
    static constexpr quint32 PrePaint = 0x1;
    static constexpr quint32 ItemPrePaint = 0x10001;
    static constexpr quint32 SelectedState = 0x1;
    static constexpr quint32 FocusState = 0x10;
    static constexpr int DoDefault = 0x0;
    static constexpr int NotifyItemDraw = 0x20;

    static QColor FolderBackground() { return QColor(190, 255, 255); }
    static QColor FolderText() { return QColor(0, 0, 0); }
    static QColor SelectedBackground() { return QColor(0, 0, 128); }
    static QColor SelectedText() { return QColor(255, 255, 255); }

    explicit MailTreeView(QWidget* parent = nullptr);

    // For the whole control (PrePaint) asks to be called for each item; for an item
    // (ItemPrePaint) sets its colours by whether its state has the selected bit, and lets
    // the tree draw it. Any other stage is left alone. Returns the custom-draw result.
    virtual int CustomDraw(CustomDrawRecord& record);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class ItemPainter;
    friend class ItemPainter;

    bool m_askForItems = false;
};
