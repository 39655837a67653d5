#pragma once

#include "common/MainWindowPointer.h"
#include "platform/Export.h"
#include "platform/mail/CEmail.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class EmailComposeDialog;
class MailtoLink;

// The main window's commands that open a compose window: a new message, the host's new
// message with its files attached, and a reply, reply to all, forward or new message made
// from the message selected in the list, or one filled from a mailto: link. Each sets the sender and reply-to from the
// settings; the compose window is shown maximised and deletes itself when closed.
//
// The main window owns one instance and forwards its slots of the same names, with the
// record number of the message to answer (the selected row's, or a display window's own;
// 0 for none). The compose windows it opens reach the main window through mainWindow.
class ORVEX_EXPORT NewMailCommands
{
public:
    // The modes of CreateNewMailFrom.
    enum Mode { NewFrom = 0, Reply = 1, ReplyAll = 2, Forward = 3 };

    explicit NewMailCommands(MainWindowCommands* mainWindow);

    // Each returns the compose window it opened, or null when it opened none.
    EmailComposeDialog* NewMail();
    // The host's files attached; callWindow is the host's window that the compose window
    // closes once the message is sent (null: none).
    EmailComposeDialog* NewOrvexMail(const QStringList& attachments, QObject* callWindow);
    // A new message with recipients, subject and body from a mailto: link.
    EmailComposeDialog* NewMailTo(const MailtoLink& link);
    EmailComposeDialog* MailReply(qint64 recNo);
    EmailComposeDialog* MailReplyAll(qint64 recNo);
    EmailComposeDialog* MailForward(qint64 recNo);
    EmailComposeDialog* MailNewFrom(qint64 recNo);

private:
    CEmail NewEmail() const;
    // The message of record recNo made into a new one by mode, in a compose window.
    EmailComposeDialog* CreateNewMailFrom(Mode mode, qint64 recNo);
    void SetSender(CEmail& email) const;

    MainWindowPointer m_mainWindow;
};
