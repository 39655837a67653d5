/*
 * Shows the two information boxes for refused commands, each without an owner and with only an OK
 * button. Also tests whether a main window is running a transfer.
 */
#include "common/CommandRefusals.h"

#include "common/MainWindowCommands.h"
#include "platform/gui/Prompter.h"

void ReportMessageGone()
{
    Prompter::instance().messageBox(nullptr, QStringLiteral("Message Not Found"),
                                    QStringLiteral("This message is no longer in the mail store; nothing was changed."),
                                    Prompter::Icon::Information, Prompter::Buttons::Ok);
}

void ReportTransferRunning()
{
    Prompter::instance().messageBox(nullptr, QStringLiteral("Mail Transfer Running"),
                                    QStringLiteral("Please wait until the mail transfer has finished."),
                                    Prompter::Icon::Information, Prompter::Buttons::Ok);
}

bool TransferRunningIn(const MainWindowCommands* mainWindow)
{
    // A null pointer yields false without calling TransferInProgress.
    return mainWindow && mainWindow->TransferInProgress();
}
