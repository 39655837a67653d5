/*
 * Shows one stored message's properties. The constructor styles the template's labels and rules,
 * then PostInit reads the message once by record number through the mailbox service. It fills the
 * subject, sender, location, priority, size, sent stamp and received date, and keeps the stored
 * header text. The Source button opens a modal MessageSourceDialog over that header, and Close
 * ends the dialog as accepted. Email() exposes the message as it was read.
 */
#include "mainwindow/EmailPropertiesDialog.h"

#include "ui_EmailPropertiesDialog.h"

#include "common/FileSizeString.h"
#include "common/Icons.h"
#include "common/MainWindowCommands.h"
#include "common/ViewerDlg.h"
#include "platform/runtime/RunTime.h"
#include "store/HeaderAsReceived.h"
#include "store/MailService.h"
#include "store/Mailbox.h"
#include "store/MyStorage.h"

#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

// The dialog's parent is the owner's window; without an owner it has none.
EmailPropertiesDialog::EmailPropertiesDialog(MainWindowCommands* owner, qint64 recNo)
    : QDialog(owner ? owner->Window() : nullptr)
    , m_ui(std::make_unique<Ui::EmailPropertiesDialog>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("EmailPropertiesDialog"));
    setWindowTitle(QStringLiteral("Email Properties"));
    setModal(true);
    // The template size becomes fixed, so the dialog cannot be resized.
    setFixedSize(size());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QFont bold(QStringLiteral("Microsoft Sans Serif"), 8, QFont::Bold);
    bold.setStyleHint(QFont::SansSerif);
    for (QLabel* caption :
         {m_ui->TOTEXT, m_ui->TITLETEXT, m_ui->TITLETEXT1, m_ui->TITLETEXT2, m_ui->TITLETEXT3, m_ui->TITLETEXT4})
        caption->setFont(bold);
    for (QLabel* value : {m_ui->FROMINFOTEXT, m_ui->TITLEINFOTEXT, m_ui->LOCATIONTEXT, m_ui->SIZETEXT,
                          m_ui->PRIORITYTEXT, m_ui->SENTTEXT, m_ui->RECEIVEDTEXT}) {
        // Values are shown as plain text, so markup in a subject or address is not interpreted.
        // They can be selected with the mouse for copying.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // The subject and address lines take the height of one line of the dialog's font.
    for (QLabel* line : {m_ui->TITLEINFOTEXT, m_ui->FROMINFOTEXT})
        line->setMinimumHeight(line->fontMetrics().height());
    for (QFrame* rule : {m_ui->GROUPBOX1, m_ui->GROUPBOX2}) {
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
    }
    m_ui->LETTERICON->setPixmap(letter_ico().pixmap(32, 32));
    m_ui->LETTERICON->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(m_ui->CLOSEBUTTON, &QPushButton::clicked, this, &EmailPropertiesDialog::CloseButton);
    connect(m_ui->SOURCEBUTTON, &QPushButton::clicked, this, &EmailPropertiesDialog::SourceButton);

    // PostInit runs once, after every widget is styled.
    PostInit(owner, recNo);
}

EmailPropertiesDialog::~EmailPropertiesDialog() = default;

void EmailPropertiesDialog::PostInit(const MainWindowCommands* owner, qint64 recNo)
{
    Mailbox& mailbox = MailService();
    // A message that is gone reads blank: the dialog then shows an empty message; a part
    // that cannot be read has been reported and shows as empty.
    MessageRef message = mailbox.At(recNo);
    const std::optional<MessageFacts> facts = mailbox.Facts(message);
    // Without a MailStorage, a default CEmail is filled instead.
    m_email = MailStorage ? MailStorage->CreateNewEmail() : CEmail();
    // The result is discarded; on a gone or unreadable message the fields stay as they were.
    static_cast<void>(mailbox.Read(message, m_email));
    m_header = facts ? facts->header : QString();
    m_ui->TITLEINFOTEXT->setText(m_email.Subject());
    m_ui->FROMINFOTEXT->setText(m_email.FromAddress());
    m_ui->LOCATIONTEXT->setText(owner ? owner->ShownMailbox() : QString());
    m_ui->PRIORITYTEXT->setText(QString::number(m_email.Priority()));
    // Without facts, FileSizeString receives an invalid QVariant rather than a size.
    m_ui->SIZETEXT->setText(FileSizeString(facts ? QVariant(facts->size) : QVariant()));
    m_ui->SENTTEXT->setText(m_email.TimeStamp().toString(Qt::RFC2822Date));
    // A message without a date shows nothing rather than an empty date pattern.
    const QDate received = m_email.MailDate();
    // With a valid received date the line reads the DToC date, a space, then MailTime. Without
    // one, only the trimmed MailTime remains, possibly empty.
    m_ui->RECEIVEDTEXT->setText(received.isValid() ? DToC(received) + QLatin1Char(' ') + m_email.MailTime()
                                                   : m_email.MailTime().trimmed());
}

void EmailPropertiesDialog::SourceButton()
{
    // A local, modal dialog: exec returns only when it is closed, and it is destroyed on leaving
    // this method.
    MessageSourceDialog source(this, HeaderAsReceived(m_header));
    source.exec();
}

void EmailPropertiesDialog::CloseButton()
{
    done(QDialog::Accepted);
}
