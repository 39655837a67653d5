#include "common/EmailBrowserContextMenu.h"

EmailBrowserContextMenu::EmailBrowserContextMenu()
    : CommandMenu(27397, "_Click", "Click",
                  {
                      {27398, "MailRead", "&Read This"},
                      {27399, "MailForward", "&Forward"},
                      {27400, "MailReply", "&Reply To"},
                      {27401, "ToggleRead", "Toggle &Read Status"},
                      {0, nullptr, nullptr},
                      {27403, "EMailDelete", "&Delete"},
                      {27404, "FileSaveAs", "&Save As...."},
                      {0, nullptr, nullptr},
                      {27406, "ShowEmailProperties", "Properties"},
                  })
{
}
