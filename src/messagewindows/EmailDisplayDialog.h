#pragma once

#include "messagewindows/EMailDialog.h"
#include "store/MessageRef.h"

#include <memory>

class QLabel;
class QPlainTextEdit;
class QToolBar;
class ReplyMenu;
class WebBrowser;

namespace Ui {
class EmailDisplayDialog;
}

// Shows one stored message: sender, date, To and CC, subject, attachments and the body as
// HTML (images the message carries itself are shown; nothing is fetched from outside).
// From here the user replies, forwards, makes a new message from a sent one, deletes the
// message, sends it from the Outbox, opens or saves its attachments, prints or previews it.
//
// How the main window uses it (MailRead):
//
//     auto* window = new EmailDisplayDialog(this, recNo);   // or (this, email, recNo)
//     window->setWindowTitle(window->OEMAIL.Subject());
//     window->showMaximized();
//
// recNo is the record number of the message-list row the window is opened from. The window
// deletes itself when closed. It registers in OpenWindows while it lives; the main window
// ends each registered window through EndWindow (EndableWindow).
//
// The window keeps the identity of its message (MessageRef): reply, reply to all, forward,
// new-from, delete and send act on that message wherever the main window's list stands and
// after the table was packed; a message that is gone is reported and the window closes.
// While the main window runs a transfer, Del and Send are off.
//
// Keys: Ctrl+R reply and Ctrl+Shift+R reply to all where the window has its Reply button,
// Ctrl+L forward (new-from in Sent Items) where it has that button, Ctrl+. and Ctrl+, the
// next and the previous message of the main window's list, which opens in a window of its
// own in place of this one.
//
// It reaches the main window through MainWindowCommands: the mailbox shown, whether a
// transfer runs, the answers, reading the neighbours, deleting and sending by record, and
// the address book.
class ORVEX_EXPORT EmailDisplayDialog : public EMailDialog
{
    Q_OBJECT

public:
    enum Command {
        CmdReply = 40444,
        CmdReplySender = 26766,
        CmdReplyAll = 26767,
        CmdForward = 40446,
        CmdSend = 40447,
        CmdAttachments = 40458,
        CmdPrint = 40448,
        CmdPreview = 40457,
        CmdDelete = 40449,
        CmdAddressBook = 40452,
        CmdClose = 40453,
        CmdPageBack = 40454,
        CmdPageForward = 40455,
    };

    // The message of record recNo of the mail index.
    // The keys to the next and the previous message.
    static constexpr QKeyCombination NextMessageKey = Qt::CTRL | Qt::Key_Period;
    static constexpr QKeyCombination PreviousMessageKey = Qt::CTRL | Qt::Key_Comma;

    EmailDisplayDialog(MainWindowCommands* mainWindow, qint64 recNo);
    // email, rebuilt from record recNo (0: no record; delete and send then do nothing).
    EmailDisplayDialog(MainWindowCommands* mainWindow, const CEmail& email, qint64 recNo);
    ~EmailDisplayDialog() override;

    QLabel* FROM_FT = nullptr;
    QLabel* FROMTEXT = nullptr;
    QLabel* DATE_FT = nullptr;
    QLabel* DATETEXT = nullptr;
    QLabel* TO_FT = nullptr;
    QPlainTextEdit* TOMLE = nullptr;
    QLabel* CC_FT = nullptr;
    QPlainTextEdit* CCMLE = nullptr;
    QLabel* SUBJECT_FT = nullptr;
    QLabel* SUBJECTTEXT = nullptr;
    QLabel* ATTACH_FT = nullptr;
    AttachmentListView* ATTACHMENTS = nullptr;
    WebBrowser* WEBBROWSER = nullptr;
    // The record number of the window's message (of the list row the window was opened
    // from, kept up to date through packs); 0 when none.
    qint64 OLISTITEM = 0;
    // The reply drop-down, made on first use.
    ::ReplyMenu* OREPLYMENU = nullptr;

    // True when the window shows a message of the mail store (it was opened on a record).
    bool HasStoredMessage() const { return m_stored; }

public Q_SLOTS:
    void MenuCommand(int id) override;
    // The Reply drop-down's items, then those of the attachment list.
    bool RunMenuItem(int id) override;
    void ReplyMenu();
    void MailReply();
    void MailReplyAll();
    void MailForward();
    void MailNewFrom();
    // Asks the main window to delete the message, then closes whatever the answer.
    void DeleteMail();
    // The next (previous) message of the main window's list, in a new window that takes
    // this one's place; nothing happens at the end of the list.
    void MailNext();
    void MailPrevious();
    // Sends the message from the Outbox; the window stays open.
    void SendMail();
    // The save-attachments dialog for the message.
    void AttachButton();
    void PrintMail();
    void PreviewMail();
    void EndWindow() override;

private:
    void PostInit();
    void SetToolbar();
    // The keys of the commands whose buttons bar has, and those of the next and previous
    // message.
    void SetKeys(QToolBar* bar);
    // Runs the main window's command that reads a neighbour of this window's message; ends
    // this window when another opened.
    void ReadBeside(bool (MainWindowCommands::*read)(qint64));
    QString MainMailbox() const;
    // Ends this window, then has the main window make the answer to this window's message.
    void HandToMainWindow(MainWindowCommands::Answer answer);
    // Finds this window's message again and updates OLISTITEM; false when the window has
    // no stored message, and, after saying so, when its message is gone.
    bool FindOwnMessage();
    QByteArray AttachmentByContentId(const QString& contentId) const;

    std::unique_ptr<Ui::EmailDisplayDialog> m_ui;
    MessageRef m_message;
    bool m_stored = false;
};
