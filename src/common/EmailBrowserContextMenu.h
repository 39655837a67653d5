#pragma once

#include "common/CommandMenu.h"

// Context menu of the main window's message list. Its items run MailRead, MailForward,
// MailReply, ToggleRead, EMailDelete, FileSaveAs and ShowEmailProperties on the owner.
class ORVEX_EXPORT EmailBrowserContextMenu : public CommandMenu
{
    Q_OBJECT

public:
    EmailBrowserContextMenu();
};
