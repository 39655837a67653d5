/*
 * Builds the message-list context menu by handing CommandMenu a table of command id, command name
 * and label; the {0, nullptr, nullptr} entries sit between the groups of items.
 */
#include "common/EmailBrowserContextMenu.h"

// The ids are the Item enum's values, so the table and the enum change together.
EmailBrowserContextMenu::EmailBrowserContextMenu()
    : CommandMenu(27397, "_Click", "Click",
                  {
                      {ReadThis, "MailRead", "&Read This"},
                      {Forward, "MailForward", "&Forward"},
                      {ReplyTo, "MailReply", "&Reply To"},
                      {ToggleReadStatus, "ToggleRead", "Toggle &Read Status"},
                      {0, nullptr, nullptr},
                      {Delete, "EMailDelete", "&Delete"},
                      {SaveAs, "FileSaveAs", "&Save As...."},
                      {0, nullptr, nullptr},
                      {Properties, "ShowEmailProperties", "Properties"},
                  })
{
}
