#pragma once

#include "platform/Export.h"

class MainWindowCommands;

// The boxes of a command that must not run: its message is gone, or a transfer is running.

// "This message is no longer in the mail store; nothing was changed."
ORVEX_EXPORT void ReportMessageGone();
// "Please wait until the mail transfer has finished."
ORVEX_EXPORT void ReportTransferRunning();
// True when there is a main window and it runs a mail transfer.
ORVEX_EXPORT bool TransferRunningIn(const MainWindowCommands* mainWindow);
