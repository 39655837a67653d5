/*
 * Builds the attachment list's context menu under id 27416 with three items, each pairing its
 * command id with the owner method name it calls and its label.
 */
#include "common/SaveAttachmentsContextMenu.h"

SaveAttachmentsContextMenu::SaveAttachmentsContextMenu()
    : CommandMenu(27416, "_Click", "Click",
                  {
                      {Open, "OpenButton", "&Open..."},
                      {Save, "SaveButton", "&Save..."},
                      {SelectAll, "SelectAllButton", "Select &All"},
                  })
{
}
