#pragma once

#include "common/CommandMenu.h"

// Context menu of the compose window's attachment list. Its items run AttachButton,
// DeleteAttachment, OpenButton, SaveButton and SelectAllButton on the owner.
class ORVEX_EXPORT ComposeEmailContextmenu : public CommandMenu
{
    Q_OBJECT

public:
    ComposeEmailContextmenu();
};
