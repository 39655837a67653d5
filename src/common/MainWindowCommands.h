#pragma once

#include "platform/Export.h"

#include <QMetaObject>
#include <QString>
#include <QtGlobal>

#include <functional>

class QObject;
class QWidget;

// The check timer of the periodic mail check, as the windows that change its period see it.
class ORVEX_EXPORT CheckTimerControl
{
public:
    virtual ~CheckTimerControl();

    // Stops the timer and arms it again with the check delay the settings hold now.
    virtual void RestartCheckTimer() = 0;
};

// What the other windows of the client ask of the main window, which implements it. A
// message is named by the record number of its mail-index record; the caller has found
// the record again (by its identity) just before. A window is given this interface when it
// is made and reaches it through a MainWindowPointer, which no longer answers once the main
// window is gone.
class ORVEX_EXPORT MainWindowCommands : public CheckTimerControl
{
public:
    // How a new message is made from a stored one.
    enum class Answer { Reply, ReplyAll, Forward, NewFrom };

    // The main window itself.
    virtual QWidget* Window() = 0;
    // The code of the mailbox its list shows ("ROOT" while the top item is chosen).
    virtual QString ShownMailbox() const = 0;

    // True while a mail transfer runs.
    virtual bool TransferInProgress() const = 0;
    // Calls onChange with true when a transfer begins and false when it ends, for as long
    // as context lives.
    virtual QMetaObject::Connection WatchTransfer(QObject* context, std::function<void(bool)> onChange) = 0;

    // Opens a compose window with a new message made from the message of record recNo.
    virtual void AnswerMessage(Answer answer, qint64 recNo) = 0;
    // Reads the message listed after (before) that of record recNo in a display window.
    // False when recNo is not listed, has no neighbour there, or no window was opened.
    virtual bool ReadNextMessage(qint64 recNo) = 0;
    virtual bool ReadPreviousMessage(qint64 recNo) = 0;
    // Asks, then moves the message of record recNo to the Deleted folder, or deletes it for
    // good when it is there.
    virtual void DeleteMessage(qint64 recNo) = 0;
    // Sends the Outbox message of record recNo; true when it was sent.
    virtual bool SendMessage(qint64 recNo) = 0;
    // Opens the address book.
    virtual void OpenAddressBook() = 0;
};
