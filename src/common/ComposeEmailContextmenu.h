#pragma once

#include "common/CommandMenu.h"

// Context menu of the compose window's attachment list. Its items stand for the owner's
// AttachButton, DeleteAttachment, OpenButton, SaveButton and SelectAllButton.
class ORVEX_EXPORT ComposeEmailContextmenu : public CommandMenu
{
    Q_OBJECT

public:
    // The command ids of the items.
    enum Item { Add = 10223, Delete = 10224, Open = 10225, Save = 10226, SelectAll = 10227 };

    ComposeEmailContextmenu();
};
