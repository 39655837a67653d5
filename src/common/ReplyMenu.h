#pragma once

#include "common/CommandMenu.h"

// Drop-down of the Reply tool bar button (main window and display window). Its items
// run MailReply and MailReplyAll on the owner; ShowButtonMenu drops it down under the button
// and makes the tool bar's window its owner unless another was set.
class ORVEX_EXPORT ReplyMenu : public CommandMenu
{
    Q_OBJECT

public:
    ReplyMenu();
};
