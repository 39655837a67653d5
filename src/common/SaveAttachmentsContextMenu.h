#pragma once

#include "common/CommandMenu.h"

// Context menu of an attachment list that saves (the display window's and the
// save-attachments dialog's). Its items open, save and select all attachments (the owner's
// OpenButton, SaveButton and SelectAllButton).
class ORVEX_EXPORT SaveAttachmentsContextMenu : public CommandMenu
{
    Q_OBJECT

public:
    // The command ids of the items.
    enum Item { Open = 27417, Save = 27418, SelectAll = 27419 };

    SaveAttachmentsContextMenu();
};
