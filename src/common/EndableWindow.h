#pragma once

#include "platform/Export.h"

// A window that the main window ends when it closes: the windows registered in OpenWindows
// are ended through EndWindow, the others are closed.
class ORVEX_EXPORT EndableWindow
{
public:
    virtual ~EndableWindow();

    // Ends the window as its own Close command does.
    virtual void EndWindow() = 0;
};
