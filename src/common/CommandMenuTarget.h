#pragma once

#include "platform/Export.h"

// A window that runs the items of the CommandMenus it owns, by their command ids (the ids
// the menu classes name).
class ORVEX_EXPORT CommandMenuTarget
{
public:
    virtual ~CommandMenuTarget();

    // Runs the command of the menu item with that id; false when this window has none for
    // it, so that the menu tries the window's parents.
    virtual bool RunMenuItem(int id) = 0;
};
