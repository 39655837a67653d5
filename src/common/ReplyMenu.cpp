#include "common/ReplyMenu.h"

ReplyMenu::ReplyMenu()
    : CommandMenu(26765, "_Reply", "Reply",
                  {
                      {26766, "MailReply", "&Reply to sender"},
                      {26767, "MailReplyAll", "Reply to &all"},
                  })
{
}
