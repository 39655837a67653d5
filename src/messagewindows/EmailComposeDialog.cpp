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

#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QMetaObject>
#include <QToolBar>
#include <QWidget>

namespace {

// The text without blanks, tabs and line breaks at its end.
QString TrimmedRight(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

EmailComposeDialog::EmailComposeDialog(QWidget* mainWindow, const CEmail& email)
    : EMailDialog(mainWindow, email)
    , m_ui(std::make_unique<Ui::EmailComposeDialog>())
{
    setObjectName(QStringLiteral("EmailComposeDialog"));
    auto* form = new QWidget(this);
    m_ui->setupUi(form);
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
        edit->setTabChangesFocus(true);
        FollowRightEdge(edit, true);
    }
    FollowRightEdge(SUBJECTSLE, true);
    BODY->setFont(QFont(QStringLiteral("Courier New"), 9));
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
    SetStrip(ATTACHBUTTON, ATTACHMENTS, BODY);
    EnableStatusBar();
    SetToolbar();
    setMinimumSize(sizeHint().expandedTo(Form()->size()));
    m_shownBody = OEMAIL.Body();
    BODY->setPlainText(m_shownBody);
    TOMLE->setPlainText(OEMAIL.DestList().join(QStringLiteral(", ")));
    CCMLE->setPlainText(OEMAIL.CCList().join(QStringLiteral(", ")));
    BCCMLE->setPlainText(OEMAIL.BCCList().join(QStringLiteral(", ")));
    SUBJECTSLE->setText(OEMAIL.Subject());
    ATTACHMENTS->setAccessibleName(QStringLiteral("Attached Files"));
    ATTACHMENTS->setFrameShape(QFrame::NoFrame);
    SetAttachments();
    resize(500, 300);
}

QString EmailComposeDialog::Contents() const
{
    QStringList parts{TOMLE->toPlainText(), CCMLE->toPlainText(), BCCMLE->toPlainText(), SUBJECTSLE->text(),
                      BODY->toPlainText()};
    for (int n = 1; n <= OEMAIL.AttachmentCount(); ++n)
        parts.append(OEMAIL.GetAttachmentInfo(n, CEmail::AttachPath).toString());
    return parts.join(QChar(0));
}

void EmailComposeDialog::showEvent(QShowEvent* event)
{
    if (!m_keptContents)
        m_keptContents = Contents();
    EMailDialog::showEvent(event);
}

void EmailComposeDialog::closeEvent(QCloseEvent* event)
{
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
    AddToolButton(bar, QStringLiteral("window-close"), QStyle::SP_DialogCloseButton, CmdClose,
                  QStringLiteral("Close"), QStringLiteral("Close Email"));
    HoldDuringTransfer({CmdSend, CmdSendLater});
}

void EmailComposeDialog::MenuCommand(int id)
{
    switch (id) {
    case CmdSend:
        SendMail();
        break;
    case CmdSendLater:
        SendMailLater();
        break;
    case CmdPrint:
        PrintMail();
        break;
    case CmdAddressBook:
        AddressBook();
        break;
    case CmdAttach:
        AttachButton();
        break;
    case CmdClose:
        EndWindow();
        break;
    default:
        break;
    }
}

bool EmailComposeDialog::AcceptAndSaveEmail(bool sendNow)
{
    if (TOMLE->toPlainText().trimmed().isEmpty()) {
        Prompter::instance().messageBox(nullptr, QStringLiteral("Error"),
                                        QStringLiteral("Sorry - you must supply at least a dummy 'TO' name"),
                                        Prompter::Icon::Error, Prompter::Buttons::Ok);
        return false;
    }
    qint64 recNo = 0;
    QString storeError;
    {
        BusyPointer busy;
        const QString body = TrimmedRight(BODY->toPlainText());
        // The HTML body no longer says what the user wrote: readers of HTML would not see it.
        if (body != TrimmedRight(m_shownBody))
            OEMAIL.SetBodyHtml(QString());
        OEMAIL.SetBody(body);
        OEMAIL.SetDestList(TrimmedRight(TOMLE->toPlainText()));
        OEMAIL.SetCCList(TrimmedRight(CCMLE->toPlainText()));
        OEMAIL.SetBCCList(TrimmedRight(BCCMLE->toPlainText()));
        OEMAIL.SetSubject(TrimmedRight(SUBJECTSLE->text()));
        EmailStore store;
        recNo = store.AddEmailForTransmission(OEMAIL);
        storeError = store.StoreError();
        store.Close();
    }
    if (recNo == 0) {
        Prompter::instance().errorBox(this, QStringLiteral("Error"),
                                      QStringLiteral("The message could not be placed in the Outbox: ") + storeError);
        return false;
    }
    m_keptContents = Contents();
    if (!sendNow)
        return true;
    if (!DialUpConnection->VerifyConnection())
        return false;
    bool sent = false;
    m_sendTried = true;
    QMetaObject::invokeMethod(OMAINWINDOW.data(), "SendEmails", Q_RETURN_ARG(bool, sent), Q_ARG(qint64, recNo));
    DialUpConnection->HangUp();
    return sent;
}

void EmailComposeDialog::SendMail()
{
    if (TransferRunningIn(OMAINWINDOW)) {
        ReportTransferRunning();
        return;
    }
    m_sendTried = false;
    if (!AcceptAndSaveEmail(true)) {
        // A send that failed has already been reported, with its cause, by the main window.
        if (!m_sendTried)
            Prompter::instance().errorBox(this, QString(), QStringLiteral("Failed TO transmit email - try again"));
        return;
    }
    if (auto* host = qobject_cast<QWidget*>(OCALLWINDOW.data()))
        host->close();
    else if (OCALLWINDOW)
        OCALLWINDOW->deleteLater();
    EndWindow();
}

void EmailComposeDialog::SendMailLater()
{
    if (TransferRunningIn(OMAINWINDOW)) {
        ReportTransferRunning();
        return;
    }
    if (AcceptAndSaveEmail())
        EndWindow();
}

void EmailComposeDialog::AttachButton()
{
    AddAttachment();
}

void EmailComposeDialog::AddAttachment()
{
    const QStringList files = Prompter::instance().openFileNames(
        this, QStringLiteral("Select Email Attachments"), UserInfo.text(SlotDirectory),
        {QStringLiteral("All Files (*.*)")});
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
    AddOrvexAttachment(file.isEmpty() ? QStringList() : QStringList{file});
}

void EmailComposeDialog::AttachFiles(const QStringList& files)
{
    for (const QString& file : files) {
        if (!OEMAIL.AddAttachment(file))
            Prompter::instance().messageBox(nullptr, QStringLiteral("Attachment Error"), file, Prompter::Icon::Error,
                                            Prompter::Buttons::Ok);
    }
    SetAttachments();
    ResizeBody();
}

void EmailComposeDialog::DeleteAttachment()
{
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
    AddressFrombook::Open(this, target);
}

void EmailComposeDialog::PrintMail()
{
    const QString fileName = GetTempFilePath() + QStringLiteral("Email.txt");
    // The temporary folder is shared: an old file (or a link someone planted under that
    // name) is removed, and the new file is made afresh, readable by its owner only.
    QFile::remove(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        Prompter::instance().messageBox(nullptr, QStringLiteral("ERROR OPENING FILE"), file.errorString(),
                                        Prompter::Icon::Error, Prompter::Buttons::Ok);
    } else {
        QStringList lines = WrapLines(OEMAIL.MailHeader());
        lines.append(QString());
        lines.append(WrapLines(OEMAIL.Body()));
        for (const QString& line : lines)
            file.write((line + QStringLiteral("\r\n")).toUtf8());
        file.flush();
        file.close();
    }
    Prompter::instance().shellExecute(QStringLiteral("PRINT"), fileName);
}
