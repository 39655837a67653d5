#pragma once

#include "platform/Export.h"

#include <QString>

#include <functional>

class ListSelection;
class Mailbox;
class QWidget;

// The main window's commands that change stored messages: delete (move to the Deleted
// folder, or for good where a message already lies there), empty the Deleted folder and
// import a message file. Each asks its question first, keeps the identity of its messages
// across the question and acts through the mailbox service; a message gone by the answer is
// reported and left alone. Afterwards the list is shown again (refill) with the selection
// that suits what was removed.
class ORVEX_EXPORT MessageCommands
{
public:
    MessageCommands(QWidget& window, Mailbox& mailbox, ListSelection& selection, std::function<void()> refill);

    // Asks, then deletes or moves the message of record recNo.
    void DeleteSingle(qint64 recNo);
    // Asks about count messages of the mailbox shown, then deletes or moves the selected ones.
    void DeleteSelected(int count, const QString& shownBox);
    // Asks, then removes every message of the Deleted folder for good. False when the user
    // said no.
    bool EmptyDeleted();
    // Lets the user choose a message file and adds it to the Inbox.
    void Import();

private:
    QWidget& m_window;
    Mailbox& m_mailbox;
    ListSelection& m_selection;
    std::function<void()> m_refill;
};
