#include "common/SaveAttachmentsContextMenu.h"

SaveAttachmentsContextMenu::SaveAttachmentsContextMenu()
    : CommandMenu(27416, "_Click", "Click",
                  {
                      {27417, "OpenButton", "&Open..."},
                      {27418, "SaveButton", "&Save..."},
                      {27419, "SelectAllButton", "Select &All"},
                  })
{
}
