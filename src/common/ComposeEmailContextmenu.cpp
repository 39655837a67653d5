#include "common/ComposeEmailContextmenu.h"

ComposeEmailContextmenu::ComposeEmailContextmenu()
    : CommandMenu(10222, "_Click", "Click",
                  {
                      {10223, "AttachButton", "&Add..."},
                      {10224, "DeleteAttachment", "&Delete..."},
                      {10225, "OpenButton", "&Open..."},
                      {10226, "SaveButton", "Sa&ve..."},
                      {10227, "SelectAllButton", "&Select All..."},
                  })
{
}
