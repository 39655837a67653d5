/*
 * Sets up the modal attachment warning from its form, fills in the file name and the warning text,
 * and records the user's choice. Proceed starts disabled, and a click on either radio button
 * enables it. Proceed then stores "O" or "S" as the result and accepts. Close rejects and leaves
 * the result empty.
 */
#include "attachments/AttachmentAskDialog.h"

#include "ui_AttachmentAskDialog.h"

#include "attachments/WithoutTrailingBlanks.h"
#include "common/Icons.h"

AttachmentAskDialog::AttachmentAskDialog(QWidget* owner, const QString& fileName)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::AttachmentAskDialog>())
{
    m_ui->setupUi(this);
    setModal(true);
    // The size is fixed at the size the form gives after setupUi, so the user cannot resize the
    // dialog.
    setFixedSize(size());
    setWindowIcon(AAP_EMAIL_ICON());
    m_ui->GroupBox1->setFrameShape(QFrame::HLine);
    m_ui->GroupBox1->setFrameShadow(QFrame::Sunken);
    m_ui->UserChoice->setStyleSheet(QStringLiteral("QGroupBox::title { color: rgb(0, 128, 0); }"));
    m_ui->MessageText->setWordWrap(true);
    m_ui->MessageText->setStyleSheet(QStringLiteral("color: rgb(160, 0, 0);"));
    // Plain text makes a file name that contains markup characters show literally instead of being
    // rendered.
    m_ui->AttachmentName->setTextFormat(Qt::PlainText);
    m_ui->AttachmentName->setWordWrap(true);
    QFont nameFont = m_ui->AttachmentName->font();
    nameFont.setBold(true);
    m_ui->AttachmentName->setFont(nameFont);
    // Every opening is warned about, so this choice is shown but cannot be changed.
    m_ui->VirusWarning->setEnabled(false);

    connect(m_ui->ProceedButton, &QPushButton::clicked, this, &AttachmentAskDialog::ProceedButton);
    connect(m_ui->CloseButton, &QPushButton::clicked, this, &AttachmentAskDialog::CloseButton);
    // Both radio buttons share one handler. The lambda passes the clicked button so that
    // ButtonClick can check its type.
    for (QRadioButton* radio : {m_ui->OpenButton, m_ui->SaveButton})
        connect(radio, &QRadioButton::clicked, this, [this, radio] { ButtonClick(radio); });
    PostInit(fileName);
}

AttachmentAskDialog::~AttachmentAskDialog() = default;

QString AttachmentAskDialog::WarningText()
{
    return QStringLiteral("VIRUS WARNING - You need to be aware that attachments can carrry ") +
           QStringLiteral("viruses. Even htm pages, Word documents and Excel spreadsheets ") +
           QStringLiteral("can contain macros which cause implications. If you are in doubt ") +
           QStringLiteral("about the origin of this attachment, your best course of action ") +
           QStringLiteral("is to save the file to disk and scan the saved file for viruses.");
}

void AttachmentAskDialog::PostInit(const QString& fileName)
{
    m_ui->AttachmentName->setText(WithoutTrailingBlanks(fileName));
    // The tooltip repeats the full name, which may not fit in the fixed-size dialog.
    m_ui->AttachmentName->setToolTip(m_ui->AttachmentName->text());
    m_ui->MessageText->setText(WarningText());
    m_ui->VirusWarning->setChecked(true);
    m_ui->ProceedButton->setEnabled(false);
}

void AttachmentAskDialog::ButtonClick(QObject* control)
{
    if (qobject_cast<QRadioButton*>(control))
        m_ui->ProceedButton->setEnabled(true);
}

QString AttachmentAskDialog::UserChoice() const
{
    if (m_ui->OpenButton->isChecked())
        return QStringLiteral("O");
    if (m_ui->SaveButton->isChecked())
        return QStringLiteral("S");
    // The result is empty only when neither radio button is checked, and Proceed's disabled start
    // normally prevents that.
    return {};
}

void AttachmentAskDialog::ProceedButton()
{
    m_result = UserChoice();
    accept();
}

void AttachmentAskDialog::CloseButton()
{
    reject();
}
