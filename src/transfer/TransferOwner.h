#pragma once

#include "platform/Export.h"

#include <QString>

class QWidget;

// What the transfer flows need of the window they run for (the main window): the window
// that owns their progress windows and takes the sessions' status reports, the refresh of
// its message list, the mailbox it shows, and its check timer, which the flows stop and
// re-arm around their work.
//
// OwnerWindow should be a SessionStatusOwner (see SessionOwner); a window that is not one
// simply shows no status line.
class ORVEX_EXPORT TransferOwner
{
public:
    virtual ~TransferOwner();

    virtual QWidget* OwnerWindow() = 0;
    // Rebuilds the message list from the mail index.
    virtual void FillListView() = 0;
    // The mailbox code of the folder shown ("BOX01" ...).
    virtual QString Mailbox() const = 0;
    virtual void KillTheTimer() = 0;
    virtual void SetMyTimer() = 0;
};
