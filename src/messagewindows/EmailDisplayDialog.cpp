/*
 * Shows one stored message in its own window. Construction reads the message from the store (or
 * takes one already built), copies the generated form's widgets into the public member pointers,
 * registers the window in OpenWindows and builds a tool bar whose first buttons depend on the
 * mailbox the main window shows. Buttons, keys and drop-down items all arrive at MenuCommand or
 * RunMenuItem. Commands that act on the stored message first call FindOwnMessage, which finds the
 * message again by its identity and refreshes OLISTITEM, then pass that record number to the main
 * window. Images the HTML body references by Content-ID are read from the message's own
 * attachments.
 */
#include "messagewindows/EmailDisplayDialog.h"

#include "ui_EmailDisplayDialog.h"

#include "attachments/AttachmentListView.h"
#include "attachments/AttachmentsDialog.h"
#include "common/CommandRefusals.h"
#include "common/Container.h"
#include "common/Icons.h"
#include "common/ReplyMenu.h"
#include "common/SaveAttachmentsContextMenu.h"
#include "common/ShowButtonMenu.h"
#include "messagewindows/WebBrowser.h"
#include "store/DialUpConnection.h"
#include "store/EmailStore.h"
#include "store/MailService.h"
#include "store/Mailbox.h"
#include "store/MyStorage.h"

#include <QAction>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QToolBar>

#include <functional>
#include <optional>

namespace {

// Starts from the store's blank email when MailStorage exists, else a default CEmail; the result
// of Read is ignored, so a failed read leaves that blank email.
CEmail StoredEmail(qint64 recNo)
{
    // A message that is not there reads blank: the window then shows an empty message; a
    // part that cannot be read has been reported and shows as empty.
    CEmail email = MailStorage ? MailStorage->CreateNewEmail() : CEmail();
    MessageRef message = MailService().At(recNo);
    static_cast<void>(MailService().Read(message, email));
    return email;
}

} // namespace

// Reads the message first, then delegates; recNo is kept as well, so the window still knows its
// record.
EmailDisplayDialog::EmailDisplayDialog(MainWindowCommands* mainWindow, qint64 recNo)
    : EmailDisplayDialog(mainWindow, StoredEmail(recNo), recNo)
{
}

EmailDisplayDialog::EmailDisplayDialog(MainWindowCommands* mainWindow, const CEmail& email, qint64 recNo)
    : EMailDialog(mainWindow, email)
    , OLISTITEM(recNo)
    , m_ui(std::make_unique<Ui::EmailDisplayDialog>())
{
    // The generated form fills a plain child widget handed to SetForm; its widgets are then copied
    // into the public pointers that the rest of the class uses.
    auto* form = new QWidget(this);
    m_ui->setupUi(form);
    SetForm(form);
    FROM_FT = m_ui->FROM_FT;
    FROMTEXT = m_ui->FROMTEXT;
    DATE_FT = m_ui->DATE_FT;
    DATETEXT = m_ui->DATETEXT;
    TO_FT = m_ui->TO_FT;
    TOMLE = m_ui->TOMLE;
    CC_FT = m_ui->CC_FT;
    CCMLE = m_ui->CCMLE;
    SUBJECT_FT = m_ui->SUBJECT_FT;
    SUBJECTTEXT = m_ui->SUBJECTTEXT;
    ATTACH_FT = m_ui->ATTACH_FT;
    ATTACHMENTS = m_ui->ATTACHMENTS;
    WEBBROWSER = m_ui->WEBBROWSER;
    FollowRightEdge(FROMTEXT, true);
    FollowRightEdge(DATE_FT, false);
    FollowRightEdge(DATETEXT, false);
    FollowRightEdge(TOMLE, true);
    FollowRightEdge(CCMLE, true);
    FollowRightEdge(SUBJECTTEXT, true);
    // Gives the attachment list its save menu; items of that menu that RunMenuItem does not handle
    // itself go to the base class.
    auto* menu = new SaveAttachmentsContextMenu();
    menu->SetOwner(this);
    menu->AttachTo(ATTACHMENTS);
    PostInit();
}

EmailDisplayDialog::~EmailDisplayDialog()
{
    // Mirrors the Register in PostInit, so OpenWindows keeps no pointer to a destroyed window.
    if (OpenWindows)
        OpenWindows->UnRegister(this);
}

void EmailDisplayDialog::PostInit()
{
    if (OpenWindows)
        OpenWindows->Register(this);
    SetStrip(ATTACH_FT, ATTACHMENTS, WEBBROWSER);
    setObjectName(QStringLiteral("EmailDisplayDialog"));
    setWindowIcon(AAP_EMAIL_ICON());
    setWindowTitle(QStringLiteral(" Email Client"));
    EnableStatusBar();
    // Counted before SetToolbar, which adds the Attachments button only when this is nonzero.
    NATTACHCOUNT = OEMAIL.AttachmentCount();
    SetToolbar();
    // The minimum is never smaller than the form, so the form cannot be squeezed; the later resize
    // is held to this minimum.
    setMinimumSize(sizeHint().expandedTo(Form()->size()));
    // Only a positive record number counts as stored; with 0 FindOwnMessage is false, so delete,
    // send and the answers reach no record.
    m_stored = OLISTITEM > 0;
    if (m_stored)
        m_message = MailService().At(OLISTITEM);
    FROMTEXT->setText(OEMAIL.From());
    DATETEXT->setText(QLocale().toString(OEMAIL.MailDate(), QLocale::ShortFormat));
    // To and CC look like labels but stay scrollable edits; Tab moves focus instead of being
    // typed.
    for (QPlainTextEdit* edit : {TOMLE, CCMLE}) {
        edit->setReadOnly(true);
        edit->setFrameShape(QFrame::NoFrame);
        edit->setTabChangesFocus(true);
    }
    // Two recipients "a@x" and "b@y" show as "a@x, b@y".
    TOMLE->setPlainText(OEMAIL.DestList().join(QStringLiteral(", ")));
    CCMLE->setPlainText(OEMAIL.CCList().join(QStringLiteral(", ")));
    SUBJECTTEXT->setText(OEMAIL.Subject());
    WEBBROWSER->SetCidLookup([this](const QString& contentId) { return AttachmentByContentId(contentId); });
    WEBBROWSER->DisplayHTML(OEMAIL.HTMLText());
    ATTACHMENTS->setAccessibleName(QStringLiteral("Attached Files"));
    ATTACHMENTS->setFrameShape(QFrame::NoFrame);
    SetAttachments();
    resize(640, 350);
}

void EmailDisplayDialog::SetToolbar()
{
    QToolBar* bar = NewToolBar();
    const QString mailbox = MainMailbox();
    // Sent Items gets "New", which carries CmdForward; MenuCommand turns that id into new-from
    // there. The Outbox gets Send, every other mailbox Reply and Fwd.
    if (mailbox == MailboxCode::SentItems) {
        AddToolButton(bar, QStringLiteral("mail-message-new"), QStyle::SP_FileIcon, CmdForward, QStringLiteral("New"),
                      QStringLiteral("New email"));
    } else if (mailbox == MailboxCode::Outbox) {
        AddToolButton(bar, QStringLiteral("mail-send"), QStyle::SP_ArrowRight, CmdSend, QStringLiteral("Send"),
                      QStringLiteral("Send Email"));
    } else {
        AddToolButton(bar, QStringLiteral("mail-reply-sender"), QStyle::SP_ArrowBack, CmdReply, QStringLiteral("Reply"),
                      QStringLiteral("Reply to sender/all"));
        AddToolButton(bar, QStringLiteral("mail-forward"), QStyle::SP_ArrowForward, CmdForward, QStringLiteral("Fwd"),
                      QStringLiteral("Forward message"));
    }
    bar->addSeparator();
    AddToolButton(bar, QStringLiteral("edit-delete"), QStyle::SP_TrashIcon, CmdDelete, QStringLiteral("Del"),
                  QStringLiteral("Delete Email"));
    if (NATTACHCOUNT != 0)
        AddToolButton(bar, QStringLiteral("mail-attachment"), QStyle::SP_FileLinkIcon, CmdAttachments,
                      QStringLiteral("Attachments"), QStringLiteral("Open, Save Attachments"));
    bar->addSeparator();
    AddToolButton(bar, QStringLiteral("go-previous"), QStyle::SP_ArrowLeft, CmdPageBack, QStringLiteral("Back Pge"),
                  QStringLiteral("Previous Internet Page"));
    AddToolButton(bar, QStringLiteral("go-next"), QStyle::SP_ArrowRight, CmdPageForward, QStringLiteral("Fwd Page"),
                  QStringLiteral("Next Internet Page"));
    bar->addSeparator();
    AddToolButton(bar, QStringLiteral("document-print"), QStyle::SP_FileDialogDetailedView, CmdPrint,
                  QStringLiteral("Print"), QStringLiteral("Print Email"));
    AddToolButton(bar, QStringLiteral("document-print-preview"), QStyle::SP_FileDialogContentsView, CmdPreview,
                  QStringLiteral("Preview"), QStringLiteral("Preview Email"));
    bar->addSeparator();
    AddToolButton(bar, QStringLiteral("window-close"), QStyle::SP_DialogCloseButton, CmdClose, QStringLiteral("Close"),
                  QStringLiteral("Close Email"));
    // Listed even when the bar has no Send button; these two stay off while the main window runs a
    // transfer.
    HoldDuringTransfer({CmdSend, CmdDelete});
    // Must come after the last button, because SetKeys reads the bar's actions to decide which
    // keys to add.
    SetKeys(bar);
}

void EmailDisplayDialog::SetKeys(QToolBar* bar)
{
    // The command ids the bar's actions carry as data; a separator's empty data reads as 0, which
    // matches no command.
    QList<int> buttons;
    for (const QAction* action : bar->actions())
        buttons.append(action->data().toInt());
    // Each key is an action added to this window, so it works while the window has focus; the
    // action is owned by the window.
    const auto addKey = [this](QKeyCombination key, const std::function<void()>& command) {
        auto* action = new QAction(this);
        action->setShortcut(key);
        addAction(action);
        connect(action, &QAction::triggered, this, command);
    };
    // The answering keys are those of the main window, where this window has the button.
    if (buttons.contains(CmdReply)) {
        addKey(Qt::CTRL | Qt::Key_R, [this] { MenuCommand(CmdReplySender); });
        addKey(Qt::CTRL | Qt::SHIFT | Qt::Key_R, [this] { MenuCommand(CmdReplyAll); });
    }
    if (buttons.contains(CmdForward))
        addKey(Qt::CTRL | Qt::Key_L, [this] { MenuCommand(CmdForward); });
    // Next and previous are added whatever buttons the bar has.
    addKey(NextMessageKey, [this] { MailNext(); });
    addKey(PreviousMessageKey, [this] { MailPrevious(); });
}

QString EmailDisplayDialog::MainMailbox() const
{
    // Asked on every call, so CmdForward follows the mailbox the main window shows now.
    return OMAINWINDOW ? OMAINWINDOW->ShownMailbox() : QString();
}

void EmailDisplayDialog::MenuCommand(int id)
{
    switch (id) {
    case CmdReply: ReplyMenu(); break;
    case CmdReplySender: MailReply(); break;
    case CmdReplyAll: MailReplyAll(); break;
    case CmdForward:
        if (MainMailbox() == MailboxCode::SentItems)
            MailNewFrom();
        else
            MailForward();
        break;
    case CmdSend: SendMail(); break;
    case CmdAttachments: AttachButton(); break;
    case CmdPrint: PrintMail(); break;
    case CmdPreview: PreviewMail(); break;
    case CmdDelete: DeleteMail(); break;
    case CmdAddressBook: AddressBook(); break;
    case CmdClose: EndWindow(); break;
    case CmdPageBack: WEBBROWSER->HTMLPageGoBack(); break;
    case CmdPageForward: WEBBROWSER->HTMLPageGoForward(); break;
    default: break;
    }
}

bool EmailDisplayDialog::RunMenuItem(int id)
{
    switch (id) {
    case ::ReplyMenu::ReplyToSender: MailReply(); return true;
    case ::ReplyMenu::ReplyToAll: MailReplyAll(); return true;
    default: return EMailDialog::RunMenuItem(id);
    }
}

void EmailDisplayDialog::ReplyMenu()
{
    // Made once; setParent is given the menu's own flags so it stays a pop-up instead of becoming
    // a child widget inside the window.
    if (!OREPLYMENU) {
        OREPLYMENU = new ::ReplyMenu();
        OREPLYMENU->setParent(this, OREPLYMENU->windowFlags());
        OREPLYMENU->SetOwner(this);
    }
    ShowButtonMenu(this, CmdReply, OREPLYMENU);
}

bool EmailDisplayDialog::FindOwnMessage()
{
    if (!m_stored)
        return false;
    // A message that is gone is reported here, so callers need only return or close.
    if (!MailService().Facts(m_message)) {
        ReportMessageGone();
        return false;
    }
    // The message's record number now, which may differ from the one the window opened with.
    OLISTITEM = m_message.RecNo();
    return true;
}

void EmailDisplayDialog::HandToMainWindow(MainWindowCommands::Answer answer)
{
    // The pointer and record number are taken before EndWindow closes this window; the answer is
    // made only when the message was found and the main window still exists.
    const MainWindowPointer mainWindow = OMAINWINDOW;
    const bool found = FindOwnMessage();
    const qint64 recNo = OLISTITEM;
    EndWindow();
    if (found && mainWindow)
        mainWindow->AnswerMessage(answer, recNo);
}

void EmailDisplayDialog::MailReply()
{
    HandToMainWindow(MainWindowCommands::Answer::Reply);
}

void EmailDisplayDialog::MailReplyAll()
{
    HandToMainWindow(MainWindowCommands::Answer::ReplyAll);
}

void EmailDisplayDialog::MailForward()
{
    HandToMainWindow(MainWindowCommands::Answer::Forward);
}

void EmailDisplayDialog::MailNewFrom()
{
    HandToMainWindow(MainWindowCommands::Answer::NewFrom);
}

void EmailDisplayDialog::MailNext()
{
    ReadBeside(&MainWindowCommands::ReadNextMessage);
}

void EmailDisplayDialog::MailPrevious()
{
    ReadBeside(&MainWindowCommands::ReadPreviousMessage);
}

void EmailDisplayDialog::ReadBeside(bool (MainWindowCommands::*read)(qint64))
{
    if (!OMAINWINDOW || !FindOwnMessage())
        return;
    // Only a true result, meaning another window opened, closes this one; at the end of the list
    // the window stays.
    if ((OMAINWINDOW.get()->*read)(OLISTITEM))
        EndWindow();
}

void EmailDisplayDialog::DeleteMail()
{
    // During a transfer the delete is refused and the window stays open.
    if (TransferRunningIn(OMAINWINDOW.get())) {
        ReportTransferRunning();
        return;
    }
    if (OMAINWINDOW && FindOwnMessage())
        OMAINWINDOW->DeleteMessage(OLISTITEM);
    // Closes even when there was no main window, no stored message, or the message was gone.
    EndWindow();
}

void EmailDisplayDialog::SendMail()
{
    // Nothing happens, without a message, when there is no main window or the window was opened
    // without a record.
    if (!OMAINWINDOW || !m_stored)
        return;
    if (TransferRunningIn(OMAINWINDOW.get())) {
        ReportTransferRunning();
        return;
    }
    // A vanished message has been reported by FindOwnMessage; the window then closes.
    if (!FindOwnMessage()) {
        EndWindow();
        return;
    }
    const qint64 recNo = OLISTITEM;
    // Without a verified connection nothing is sent and there is nothing to hang up.
    if (!DialUpConnection->VerifyConnection())
        return;
    // The main window reports a failure; the window stays either way.
    OMAINWINDOW->SendMessage(recNo);
    // Hangs up whatever the send's result.
    DialUpConnection->HangUp();
}

void EmailDisplayDialog::AttachButton()
{
    auto* dialog = new AttachmentsDialog(this, OEMAIL);
    // open() shows it window-modal and returns at once; the dialog deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void EmailDisplayDialog::PrintMail()
{
    WEBBROWSER->Print();
}

void EmailDisplayDialog::PreviewMail()
{
    WEBBROWSER->PrintPreview();
}

void EmailDisplayDialog::EndWindow()
{
    close();
}

QByteArray EmailDisplayDialog::AttachmentByContentId(const QString& contentId) const
{
    // Attachments are numbered from 1 to AttachmentCount; the first one whose Content-ID matches
    // is used, and no match gives an empty array.
    for (int n = 1; n <= OEMAIL.AttachmentCount(); ++n) {
        if (OEMAIL.GetAttachmentInfo(n, CEmail::AttachContentId).toString() != contentId)
            continue;
        QString path = OEMAIL.GetAttachmentInfo(n, CEmail::AttachPath).toString();
        std::optional<QTemporaryDir> unpacked;
        if (path.isEmpty()) {
            // Still only in memory: written out once to be read back.
            unpacked.emplace();
            if (unpacked->isValid())
                path = OEMAIL.SaveAs(unpacked->path(), QString(), n);
        }
        QFile file(path);
        // An empty path (folder not made or SaveAs failed) or an unreadable file gives an empty
        // array, so the image is not shown.
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
    return {};
}
