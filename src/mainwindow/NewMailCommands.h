#pragma once

#include "platform/Export.h"
#include "platform/mail/CEmail.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class EmailComposeDialog;

// The main window's commands that open a compose window: a new message, the host's new
// message with its files attached, and a reply, reply to all, forward or new message made
// from the message selected in the list. Each sets the sender and reply-to from the
// settings; the compose window is shown maximised and deletes itself when closed.
//
// The main window owns one instance and forwards its slots of the same names. It reads
// the main window's properties CATTACHNAME (QStringList) and OCALLWINDOW (QObject*) for
// NewOrvexMail, and asks selectedRecord for the record number of the selected list row
// (0 when no row is selected).
class ORVEX_EXPORT NewMailCommands
{
public:
    // The modes of CreateNewMailFrom.
    enum Mode { NewFrom = 0, Reply = 1, ReplyAll = 2, Forward = 3 };

    NewMailCommands(QWidget* mainWindow, std::function<qint64()> selectedRecord);

    // Each returns the compose window it opened, or null when it opened none.
    EmailComposeDialog* NewMail();
    EmailComposeDialog* NewOrvexMail();
    EmailComposeDialog* MailReply();
    EmailComposeDialog* MailReplyAll();
    EmailComposeDialog* MailForward();
    EmailComposeDialog* MailNewFrom();

private:
    CEmail NewEmail() const;
    // The selected message made into a new one by mode, in a compose window.
    EmailComposeDialog* CreateNewMailFrom(Mode mode);
    void SetSender(CEmail& email) const;

    QPointer<QWidget> m_mainWindow;
    std::function<qint64()> m_selectedRecord;
};
