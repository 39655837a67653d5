#pragma once

#include "common/CommandMenu.h"

// Context menu of an attachment list that saves (the display window's and the
// save-attachments dialog's). Its items run OpenButton, SaveButton and SelectAllButton on the owner.
class ORVEX_EXPORT SaveAttachmentsContextMenu : public CommandMenu
{
    Q_OBJECT

public:
    SaveAttachmentsContextMenu();
};
