// What the other windows and the menus ask of the main window: each forwards to the
// window's own slot, so that a command runs the same way however it is reached.
#include "mainwindow/EmailWindowMain.h"

#include "common/EmailBrowserContextMenu.h"
#include "common/ReplyMenu.h"

QWidget* EmailWindowMain::Window()
{
    return this;
}

QString EmailWindowMain::ShownMailbox() const
{
    return Mailbox();
}

bool EmailWindowMain::TransferInProgress() const
{
    return TransferRunning();
}

// The connection is tied to context, so it ends when the context object is destroyed. The caller
// can also break it with the returned handle. onChange gets true when a transfer begins and false
// when it ends.
QMetaObject::Connection EmailWindowMain::WatchTransfer(QObject* context, std::function<void(bool)> onChange)
{
    return connect(this, &EmailWindowMain::TransferRunningChanged, context, std::move(onChange));
}

void EmailWindowMain::AnswerMessage(Answer answer, qint64 recNo)
{
    // An Answer outside the four cases runs nothing.
    switch (answer) {
    case Answer::Reply: MailReply(recNo); break;
    case Answer::ReplyAll: MailReplyAll(recNo); break;
    case Answer::Forward: MailForward(recNo); break;
    case Answer::NewFrom: MailNewFrom(recNo); break;
    }
}

bool EmailWindowMain::ReadNextMessage(qint64 recNo)
{
    return MailReadNext(recNo);
}

bool EmailWindowMain::ReadPreviousMessage(qint64 recNo)
{
    return MailReadPrevious(recNo);
}

void EmailWindowMain::DeleteMessage(qint64 recNo)
{
    DeleteSingle(recNo);
}

bool EmailWindowMain::SendMessage(qint64 recNo)
{
    return SendEmails(recNo);
}

void EmailWindowMain::OpenAddressBook()
{
    AddAddress();
}

// The check timer is stopped before it is armed again, so one timer stays running, with the period
// it takes from settings slot 10.
void EmailWindowMain::RestartCheckTimer()
{
    KillTheTimer();
    SetMyTimer();
}

// Ids from the list's context menu and from the Reply drop-down go through this one switch.
// ReplyTo and ReplyToSender both reply to the selected message. False tells the caller the id was
// not run here.
bool EmailWindowMain::RunMenuItem(int id)
{
    switch (id) {
    case EmailBrowserContextMenu::ReadThis: MailRead(); return true;
    case EmailBrowserContextMenu::Forward: MailForward(); return true;
    case EmailBrowserContextMenu::ReplyTo:
    case ReplyMenu::ReplyToSender: MailReply(); return true;
    case ReplyMenu::ReplyToAll: MailReplyAll(); return true;
    case EmailBrowserContextMenu::ToggleReadStatus: ToggleRead(); return true;
    case EmailBrowserContextMenu::Delete: EMailDelete(); return true;
    case EmailBrowserContextMenu::SaveAs: FileSaveAs(); return true;
    case EmailBrowserContextMenu::Properties: ShowEmailProperties(); return true;
    default: return false;
    }
}
