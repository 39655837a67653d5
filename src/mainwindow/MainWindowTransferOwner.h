#pragma once

#include "transfer/TransferOwner.h"

class EmailWindowMain;

// What the transfer flows see of the main window: the window itself (owner of their
// progress windows and taker of the sessions' status reports), its list, its mailbox and
// its check timer.
class MainWindowTransferOwner : public TransferOwner
{
public:
    explicit MainWindowTransferOwner(EmailWindowMain& window)
        : m_window(window)
    {
    }

    QWidget* OwnerWindow() override;
    void FillListView() override;
    QString Mailbox() const override;
    void KillTheTimer() override;
    void SetMyTimer() override;

private:
    EmailWindowMain& m_window;
};
