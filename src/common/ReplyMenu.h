#pragma once

#include "common/CommandMenu.h"

// Drop-down of the Reply tool bar button (main window and display window). Its items
// reply to the sender and to all (the owner's MailReply and MailReplyAll); ShowButtonMenu drops it down under the button
// and makes the tool bar's window its owner unless another was set.
class ORVEX_EXPORT ReplyMenu : public CommandMenu
{
    Q_OBJECT

public:
    // The command ids of the items.
    enum Item { ReplyToSender = 26766, ReplyToAll = 26767 };

    ReplyMenu();
};
