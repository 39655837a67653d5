#pragma once

#include "messagewindows/EMailDialog.h"
#include "store/MessageRef.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Ui {
class EmailComposeDialog;
}

// The window in which the user writes a message. The opener hands it a message that
// already carries its sender and reply-to (and, for replies and forwards, recipients,
// subject, body and attachments) and the main window, and shows it.
//
// "Send" and "Send Later" first store the message as a new Outbox record; "Send" then asks
// the main window to send exactly that record (its slot `bool SendEmails(qint64 recNo)`)
// between verifying and hanging up the connection. A message the store refuses (an
// attached file went away, the table failed) is reported with the reason; the window stays
// open with everything typed and nothing is sent. While the main window runs a transfer,
// "Send" and "Send Later" are off. A failed "Send" ends with "Failed TO transmit email - try
// again", after the box that gave the cause.
//
// The window owns at most one queued record: once its message waits in the Outbox, a
// further "Send" or "Send Later" replaces that record (found by its identity) by the
// message as it is now, so the letter is never queued twice. When that record has been
// sent meanwhile (it lies in Sent Items), the window says so and queues nothing; when the
// user has removed it from the Outbox, the message is queued anew. Closing in any other way
// (Close, Escape, the close box) discards the message: when anything was typed or attached
// since the window appeared (or since the message last went to the Outbox), the user is
// asked "Discard this message?" first and No keeps the window open. A message that carries an HTML body keeps it
// only while the user leaves the text unchanged; an edited text is sent as plain text. The window is not registered among the open
// display windows and outlives the main window.
class ORVEX_EXPORT EmailComposeDialog : public EMailDialog
{
    Q_OBJECT

public:
    // Tool bar and menu command ids.
    enum Command {
        CmdSend = 40447,
        CmdSendLater = 40456,
        CmdPrint = 40448,
        CmdAddressBook = 40452,
        CmdAttach = 40458,
        CmdClose = 40453,
    };

    EmailComposeDialog(MainWindowCommands* mainWindow, const CEmail& email);
    ~EmailComposeDialog() override;

    QPlainTextEdit* TOMLE = nullptr;
    QPlainTextEdit* CCMLE = nullptr;
    QPlainTextEdit* BCCMLE = nullptr;
    QLineEdit* SUBJECTSLE = nullptr;
    AttachmentListView* ATTACHMENTS = nullptr;
    QPushButton* TOBUTTON = nullptr;
    QPushButton* CCBUTTON = nullptr;
    QPushButton* BCCBUTTON = nullptr;
    QPushButton* ATTACHBUTTON = nullptr;
    QLabel* SUBJECT_FT = nullptr;
    QPlainTextEdit* BODY = nullptr;
    QString CFILENAME;
    // A window of the host, closed after a successful send from this window.
    QPointer<QObject> OCALLWINDOW;

    // Validates the fields, stores the message in the Outbox and, with sendNow, sends that
    // record. False when the To field is blank, the store refused the message, the
    // connection cannot be verified or the send failed.
    bool AcceptAndSaveEmail(bool sendNow = false);

public Q_SLOTS:
    void MenuCommand(int id) override;
    // The attachment list's Add item, then the others of its context menu.
    bool RunMenuItem(int id) override;
    void SendMail();
    void SendMailLater();
    void AttachButton();
    // Lets the user pick files and attaches them.
    void AddAttachment();
    // Attaches the host's files; a refused file is reported, the others are attached.
    void AddOrvexAttachment(const QStringList& files);
    void AddOrvexAttachment(const QString& file);
    void DeleteAttachment() override;
    void ToButton();
    void CCButton();
    void BccButton();
    // Prints the message as it was when the window opened, through "Email.txt" in the
    // private temporary folder and the desktop's print verb. Without that folder, or when the
    // file cannot be written whole, the cause is reported and the printer gets nothing.
    void PrintMail();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void PostInit();
    // Everything the user can type or attach, as one text to compare.
    QString Contents() const;
    // Stores the message in the Outbox in place of the record this window queued before;
    // the new record's number, or 0 after saying why nothing was stored.
    qint64 QueueInOutbox();
    void SetToolbar();
    void AttachFiles(const QStringList& files);
    void GetAdress(QWidget* target);

    std::unique_ptr<Ui::EmailComposeDialog> m_ui;
    // The body as the window opened with it.
    QString m_shownBody;
    // Contents when the window first appeared or the message was last stored; none while
    // the window has never been shown.
    std::optional<QString> m_keptContents;
    // The Outbox record this window queued last; null until the message was stored.
    MessageRef m_queued;
};
