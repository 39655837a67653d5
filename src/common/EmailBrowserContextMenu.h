#pragma once

#include "common/CommandMenu.h"

// Context menu of the main window's message list. Its items stand for the owner's MailRead,
// MailForward, MailReply, ToggleRead, EMailDelete, FileSaveAs and ShowEmailProperties.
class ORVEX_EXPORT EmailBrowserContextMenu : public CommandMenu
{
    Q_OBJECT

public:
    // The command ids of the items.
    enum Item {
        ReadThis = 27398,
        Forward = 27399,
        ReplyTo = 27400,
        ToggleReadStatus = 27401,
        Delete = 27403,
        SaveAs = 27404,
        Properties = 27406,
    };

    EmailBrowserContextMenu();
};
