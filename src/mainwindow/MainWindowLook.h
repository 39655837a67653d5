#pragma once

#include "platform/Export.h"

class QLabel;
class QTreeView;
class QTreeWidget;
class QWidget;

// How the main window's controls are laid out and look: the header line across the top,
// below it the folder column (its caption over the folder tree) beside the message list in
// a splitter; their fonts and colours; the list's row behaviour and its column widths.
class ORVEX_EXPORT MainWindowLook
{
public:
    // Lays out the controls of the central widget and gives them their looks; the filter
    // bar stands above the message list.
    static void Arrange(QWidget& central, QLabel& header, QLabel& caption, QTreeWidget& tree, QWidget& filterBar,
                        QTreeView& list);
    // Column widths in characters of the list's font, wide enough for the bold text of
    // unread rows; the subject takes what is left, and the two helper columns are hidden.
    static void SizeColumns(QTreeView& list);
};
