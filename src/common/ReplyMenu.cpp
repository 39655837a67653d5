/*
 * Builds the Reply drop-down under menu id 26765 with two items, each pairing a command id with an
 * owner method name and a label.
 */
#include "common/ReplyMenu.h"

ReplyMenu::ReplyMenu()
    : CommandMenu(26765, "_Reply", "Reply",
                  {
                      {ReplyToSender, "MailReply", "&Reply to sender"},
                      {ReplyToAll, "MailReplyAll", "Reply to &all"},
                  })
{
}
