/*
 * Edits a new message and queues or sends it. The constructor builds the form from the designer
 * file, copies its widget pointers, anchors the address and subject fields to the right edge, and
 * PostInit fills the fields from OEMAIL and lays out the strip. Contents is snapshotted at the
 * first show; closing with different contents asks before discarding. Send and Send Later go
 * through AcceptAndSaveEmail, which copies the fields into OEMAIL by way of QueueInOutbox, stores
 * it in the Outbox (replacing the copy this window queued earlier), and for Send asks the main
 * window to send that record.
 */
#include "messagewindows/EmailComposeDialog.h"

#include "ui_EmailComposeDialog.h"

#include "addressbook/AddressFrombook.h"
#include "attachments/AttachmentListView.h"
#include "common/CommandRefusals.h"
#include "common/ComposeEmailContextmenu.h"
#include "common/Icons.h"
#include "messagewindows/TempFilename.h"
#include "messagewindows/WrapLines.h"
#include "platform/gui/Prompter.h"
#include "settings/UserInfo.h"
#include "store/DialUpConnection.h"
#include "store/EmailStore.h"
#include "store/MailService.h"
#include "store/Mailbox.h"

#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QToolBar>
#include <QWidget>

namespace {

// The text without blanks, tabs and line breaks at its end.
QString TrimmedRight(const QString& text)
{
    // Anything QChar::isSpace accepts counts as a blank; text of blanks only gives an empty
    // string.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

EmailComposeDialog::EmailComposeDialog(MainWindowCommands* mainWindow, const CEmail& email)
    : EMailDialog(mainWindow, email)
    , m_ui(std::make_unique<Ui::EmailComposeDialog>())
{
    setObjectName(QStringLiteral("EmailComposeDialog"));
    auto* form = new QWidget(this);
    m_ui->setupUi(form);
    // SetForm comes first because FollowRightEdge measures each margin from the form's width.
    SetForm(form);
    TOMLE = m_ui->TOMLE;
    CCMLE = m_ui->CCMLE;
    BCCMLE = m_ui->BCCMLE;
    SUBJECTSLE = m_ui->SUBJECTSLE;
    ATTACHMENTS = m_ui->ATTACHMENTS;
    TOBUTTON = m_ui->TOBUTTON;
    CCBUTTON = m_ui->CCBUTTON;
    BCCBUTTON = m_ui->BCCBUTTON;
    ATTACHBUTTON = m_ui->ATTACHBUTTON;
    SUBJECT_FT = m_ui->SUBJECT_FT;
    BODY = m_ui->BODY;
    for (QPlainTextEdit* edit : {TOMLE, CCMLE, BCCMLE}) {
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Tab moves to the next field instead of typing a tab into an address list.
        edit->setTabChangesFocus(true);
        FollowRightEdge(edit, true);
    }
    FollowRightEdge(SUBJECTSLE, true);
    BODY->setFont(QFont(QStringLiteral("Courier New"), 9));
    // The body keeps its lines as typed and scrolls sideways instead of wrapping.
    BODY->setLineWrapMode(QPlainTextEdit::NoWrap);
    BODY->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    BODY->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(TOBUTTON, &QPushButton::clicked, this, &EmailComposeDialog::ToButton);
    connect(CCBUTTON, &QPushButton::clicked, this, &EmailComposeDialog::CCButton);
    connect(BCCBUTTON, &QPushButton::clicked, this, &EmailComposeDialog::BccButton);
    connect(ATTACHBUTTON, &QPushButton::clicked, this, &EmailComposeDialog::AttachButton);
    auto* menu = new ComposeEmailContextmenu();
    menu->SetOwner(this);
    menu->AttachTo(ATTACHMENTS);
    PostInit();
}

EmailComposeDialog::~EmailComposeDialog() = default;

void EmailComposeDialog::PostInit()
{
    setWindowIcon(AAP_EMAIL_ICON());
    setWindowTitle(QStringLiteral(" New Email"));
    // The attach button stands as the strip's label, beside the list.
    SetStrip(ATTACHBUTTON, ATTACHMENTS, BODY);
    EnableStatusBar();
    SetToolbar();
    // The window can shrink no smaller than the designer form.
    setMinimumSize(sizeHint().expandedTo(Form()->size()));
    // The body as first shown is kept so that QueueInOutbox can tell whether the user changed it.
    m_shownBody = OEMAIL.Body();
    BODY->setPlainText(m_shownBody);
    // Address lists are shown joined by ", ".
    TOMLE->setPlainText(OEMAIL.DestList().join(QStringLiteral(", ")));
    CCMLE->setPlainText(OEMAIL.CCList().join(QStringLiteral(", ")));
    BCCMLE->setPlainText(OEMAIL.BCCList().join(QStringLiteral(", ")));
    SUBJECTSLE->setText(OEMAIL.Subject());
    ATTACHMENTS->setAccessibleName(QStringLiteral("Attached Files"));
    ATTACHMENTS->setFrameShape(QFrame::NoFrame);
    // SetAttachments needs the list, the label and the form registered above.
    SetAttachments();
    // The resize lays the form out before the caller shows the window.
    resize(500, 300);
}

QString EmailComposeDialog::Contents() const
{
    QStringList parts{TOMLE->toPlainText(), CCMLE->toPlainText(), BCCMLE->toPlainText(), SUBJECTSLE->text(),
                      BODY->toPlainText()};
    // Attachments are counted from 1, and their paths take part so that adding or removing one
    // counts as a change.
    for (int n = 1; n <= OEMAIL.AttachmentCount(); ++n)
        parts.append(OEMAIL.GetAttachmentInfo(n, CEmail::AttachPath).toString());
    // Joining with a NUL character keeps field boundaries apart, so text moved from one field to
    // the next still counts as a change.
    return parts.join(QChar(0));
}

void EmailComposeDialog::showEvent(QShowEvent* event)
{
    // Taken only at the first show, so whatever the caller filled in beforehand, such as a reply's
    // text or the host's attachments, does not count as an edit.
    if (!m_keptContents)
        m_keptContents = Contents();
    EMailDialog::showEvent(event);
}

void EmailComposeDialog::closeEvent(QCloseEvent* event)
{
    // Unchanged contents close without asking; any answer but Yes keeps the window open.
    if (m_keptContents && Contents() != *m_keptContents &&
        Prompter::instance().messageBox(this, QStringLiteral("Close Email"), QStringLiteral("Discard this message?"),
                                        Prompter::Icon::Question, Prompter::Buttons::YesNo) != Prompter::Answer::Yes) {
        event->ignore();
        return;
    }
    EMailDialog::closeEvent(event);
}

void EmailComposeDialog::SetToolbar()
{
    QToolBar* bar = NewToolBar();
    AddToolButton(bar, QStringLiteral("mail-send"), QStyle::SP_ArrowRight, CmdSend, QStringLiteral("Send"),
                  QStringLiteral("Send Now"));
    AddToolButton(bar, QStringLiteral("mail-queue"), QStyle::SP_DialogSaveButton, CmdSendLater,
                  QStringLiteral("Send Later"), QStringLiteral("Place in the Outbox"));
    bar->addSeparator();
    AddToolButton(bar, QStringLiteral("mail-attachment"), QStyle::SP_FileLinkIcon, CmdAttach,
                  QStringLiteral("Attachments"), QStringLiteral("Add Attachment"));
    AddToolButton(bar, QStringLiteral("document-print"), QStyle::SP_FileDialogDetailedView, CmdPrint,
                  QStringLiteral("Print"), QStringLiteral("Print Email"));
    bar->addSeparator();
    AddToolButton(bar, QStringLiteral("window-close"), QStyle::SP_DialogCloseButton, CmdClose, QStringLiteral("Close"),
                  QStringLiteral("Close Email"));
    // Send and Send Later are disabled while the main window transfers mail.
    HoldDuringTransfer({CmdSend, CmdSendLater});
}

void EmailComposeDialog::MenuCommand(int id)
{
    switch (id) {
    case CmdSend: SendMail(); break;
    case CmdSendLater: SendMailLater(); break;
    case CmdPrint: PrintMail(); break;
    case CmdAddressBook: AddressBook(); break;
    case CmdAttach: AttachButton(); break;
    case CmdClose: EndWindow(); break;
    default: break;
    }
}

bool EmailComposeDialog::AcceptAndSaveEmail(bool sendNow)
{
    // An address field of blanks counts as empty.
    if (TOMLE->toPlainText().trimmed().isEmpty()) {
        Prompter::instance().messageBox(nullptr, QStringLiteral("Error"),
                                        QStringLiteral("Sorry - you must supply at least a dummy 'TO' name"),
                                        Prompter::Icon::Error, Prompter::Buttons::Ok);
        return false;
    }
    const qint64 recNo = QueueInOutbox();
    // QueueInOutbox has already shown why it failed.
    if (recNo == 0)
        return false;
    // The new snapshot lets the window close without the discard question once queued.
    m_keptContents = Contents();
    if (!sendNow)
        return true;
    if (!DialUpConnection->VerifyConnection())
        return false;
    const bool sent = OMAINWINDOW && OMAINWINDOW->SendMessage(recNo);
    // The connection is hung up whether or not the send succeeded; without a main window nothing
    // is sent and the result is false.
    DialUpConnection->HangUp();
    return sent;
}

qint64 EmailComposeDialog::QueueInOutbox()
{
    qint64 recNo = 0;
    QString failure;
    {
        // The busy pointer ends with this block, before any error box appears.
        BusyPointer busy;
        Mailbox& mailbox = MailService();
        MessageRef earlier = m_queued;
        const std::optional<MessageFacts> facts = mailbox.Facts(earlier);
        // m_queued is null until the first successful queuing, so the first time the box is empty
        // and no earlier copy is replaced.
        const QString box = facts ? facts->box : QString();
        if (box == MailboxCode::SentItems) {
            failure = QStringLiteral("This message has already been sent; it is not sent again.");
        } else {
            // Only trailing blanks are ignored, so a body that gained a blank line at its end
            // still counts as unchanged.
            const QString body = TrimmedRight(BODY->toPlainText());
            // The HTML body no longer says what the user wrote: readers of HTML would not see it.
            if (body != TrimmedRight(m_shownBody))
                OEMAIL.SetBodyHtml(QString());
            OEMAIL.SetBody(body);
            OEMAIL.SetDestList(TrimmedRight(TOMLE->toPlainText()));
            OEMAIL.SetCCList(TrimmedRight(CCMLE->toPlainText()));
            OEMAIL.SetBCCList(TrimmedRight(BCCMLE->toPlainText()));
            OEMAIL.SetSubject(TrimmedRight(SUBJECTSLE->text()));
            // The message as it was before queuing, restored if the earlier copy cannot be
            // removed.
            const CEmail unstored = OEMAIL;
            MessageRef queued = mailbox.Queue(OEMAIL);
            recNo = queued.RecNo();
            if (queued.IsNull()) {
                failure = QStringLiteral("The message could not be placed in the Outbox: ") + mailbox.LastError();
            } else if (box == MailboxCode::Outbox &&
                       mailbox.DeleteForGood(earlier, MailboxCode::Outbox) != MailboxResult::Done) {
                failure = QStringLiteral("The message could not be placed in the Outbox: ") + mailbox.LastError();
                // The earlier copy stays queued: the new one goes again, so the letter waits
                // once. A table that refuses this too has said so through its error handler.
                static_cast<void>(mailbox.DeleteForGood(queued, MailboxCode::Outbox));
                OEMAIL = unstored;
                recNo = 0;
            } else {
                // Only a fully successful queuing moves m_queued, so the next send replaces this
                // record.
                m_queued = queued;
            }
        }
    }
    if (recNo == 0)
        Prompter::instance().errorBox(this, QStringLiteral("Error"), failure);
    return recNo;
}

void EmailComposeDialog::SendMail()
{
    // While a transfer runs the user is told so and nothing is queued.
    if (TransferRunningIn(OMAINWINDOW.get())) {
        ReportTransferRunning();
        return;
    }
    if (!AcceptAndSaveEmail(true)) {
        Prompter::instance().errorBox(this, QString(), QStringLiteral("Failed TO transmit email - try again"));
        return;
    }
    // After a successful send the host's window closes: a widget is closed, any other object is
    // deleted later.
    if (auto* host = qobject_cast<QWidget*>(OCALLWINDOW.data()))
        host->close();
    else if (OCALLWINDOW)
        OCALLWINDOW->deleteLater();
    // The snapshot was renewed when the message was queued, so closing here asks nothing.
    EndWindow();
}

void EmailComposeDialog::SendMailLater()
{
    if (TransferRunningIn(OMAINWINDOW.get())) {
        ReportTransferRunning();
        return;
    }
    // The window stays open when the To field is empty or queuing failed.
    if (AcceptAndSaveEmail())
        EndWindow();
}

bool EmailComposeDialog::RunMenuItem(int id)
{
    // Only Add is handled here; open, save, select all and delete go to the base window.
    if (id != ComposeEmailContextmenu::Add)
        return EMailDialog::RunMenuItem(id);
    AttachButton();
    return true;
}

void EmailComposeDialog::AttachButton()
{
    AddAttachment();
}

void EmailComposeDialog::AddAttachment()
{
    // The file dialog opens in the directory from the settings; cancelling gives an empty list,
    // and nothing is attached.
    const QStringList files =
        Prompter::instance().openFileNames(this, QStringLiteral("Select Email Attachments"),
                                           UserInfo.text(SlotDirectory), {QStringLiteral("All Files (*.*)")});
    BusyPointer busy;
    if (!files.isEmpty())
        AttachFiles(files);
}

void EmailComposeDialog::AddOrvexAttachment(const QStringList& files)
{
    BusyPointer busy;
    if (!files.isEmpty())
        AttachFiles(files);
}

void EmailComposeDialog::AddOrvexAttachment(const QString& file)
{
    // An empty name attaches nothing.
    AddOrvexAttachment(file.isEmpty() ? QStringList() : QStringList{file});
}

void EmailComposeDialog::AttachFiles(const QStringList& files)
{
    for (const QString& file : files) {
        // A file that cannot be added is reported by its name, and the others are still attached.
        if (!OEMAIL.AddAttachment(file))
            Prompter::instance().messageBox(nullptr, QStringLiteral("Attachment Error"), file, Prompter::Icon::Error,
                                            Prompter::Buttons::Ok);
    }
    // The strip is refilled and the body laid out again, since the list's height follows its
    // items.
    SetAttachments();
    ResizeBody();
}

void EmailComposeDialog::DeleteAttachment()
{
    // Removes the list's selected attachments from OEMAIL, then rebuilds the strip.
    OATTACHLIST->Delete(OEMAIL);
    SetAttachments();
    ResizeBody();
}

void EmailComposeDialog::ToButton()
{
    GetAdress(TOMLE);
}

void EmailComposeDialog::CCButton()
{
    GetAdress(CCMLE);
}

void EmailComposeDialog::BccButton()
{
    GetAdress(BCCMLE);
}

void EmailComposeDialog::GetAdress(QWidget* target)
{
    // The address book picker fills target, the field whose button was pressed.
    AddressFrombook::Open(this, target);
}

void EmailComposeDialog::PrintMail()
{
    const auto reportNoFile = [](const QString& cause) {
        Prompter::instance().messageBox(nullptr, QStringLiteral("ERROR OPENING FILE"), cause, Prompter::Icon::Error,
                                        Prompter::Buttons::Ok);
    };
    const QString folder = GetTempFilePath();
    // An empty path means no temporary folder, so nothing is written or printed.
    if (folder.isEmpty()) {
        reportNoFile(QStringLiteral("There is no private temporary folder for the print file; nothing was printed."));
        return;
    }
    const QString fileName = folder + QStringLiteral("Email.txt");
    // The temporary folder is shared: an old file (or a link someone planted under that
    // name) is removed, and the new file is made afresh, readable by its owner only.
    QFile::remove(fileName);
    QFile file(fileName);
    // NewOnly makes the open fail if a file of that name has appeared again since the removal.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        reportNoFile(file.errorString());
        return;
    }
    // The file holds the wrapped header lines, an empty line and the wrapped body, each ending in
    // CR LF and written as UTF-8.
    QStringList lines = WrapLines(OEMAIL.MailHeader());
    lines.append(QString());
    lines.append(WrapLines(OEMAIL.Body()));
    bool written = true;
    for (const QString& line : lines)
        written = written && file.write((line + QStringLiteral("\r\n")).toUtf8()) >= 0;
    written = written && file.flush();
    file.close();
    if (!written) {
        reportNoFile(file.errorString());
        return;
    }
    // The file is handed to the desktop's print action for files.
    Prompter::instance().shellExecute(QStringLiteral("PRINT"), fileName);
}
