/*
 * Builds the compose list's pop-up, id 10222, from five items whose ids are the Item values. No
 * line has id 0, so the menu has no separator.
 */
#include "common/ComposeEmailContextmenu.h"

ComposeEmailContextmenu::ComposeEmailContextmenu()
    : CommandMenu(10222, "_Click", "Click",
                  {
                      {Add, "AttachButton", "&Add..."},
                      {Delete, "DeleteAttachment", "&Delete..."},
                      {Open, "OpenButton", "&Open..."},
                      {Save, "SaveButton", "Sa&ve..."},
                      {SelectAll, "SelectAllButton", "&Select All..."},
                  })
{
}
