#pragma once

#include "store/EmailStore.h"
#include "transfer/TransferOwner.h"

#include <QStringList>
#include <QWidget>

// The main window's part in a transfer, for the flows the integration tests run: it owns the
// sessions and has nothing to refresh.
class TransferWindow : public QWidget, public TransferOwner
{
public:
    QWidget* OwnerWindow() override { return this; }
    void FillListView() override { }
    QString Mailbox() const override { return MailboxCode::Inbox; }
    void KillTheTimer() override { }
    void SetMyTimer() override { }
};

// The subjects of the messages stored in mailbox, sorted.
QStringList SubjectsIn(const QString& mailbox);
