/*
 * Runs the "Save Attachments" dialog over the message it stores in m_email. The buttons, the
 * double click and the context menu all lead to the list's Open, Save or SelectAll on that
 * message. The "Save to:" edit supplies the folder for Save, and context menu picks come back
 * through RunMenuItem.
 */
#include "attachments/AttachmentsDialog.h"

#include "ui_AttachmentsDialog.h"

#include "attachments/AttachmentListView.h"
#include "attachments/WithoutTrailingBlanks.h"
#include "common/Icons.h"
#include "common/SaveAttachmentsContextMenu.h"
#include "common/UserSettings.h"
#include "platform/gui/Prompter.h"

#include <QDir>

namespace {

// The folder edit holds a character field of this length.
constexpr int kLocationLength = 100;

QString withoutFinalSeparator(QString folder)
{
    // One final separator is dropped, so "C:\Mail\" shows as "C:\Mail"; the list adds a separator
    // back before writing.
    if (folder.endsWith(QDir::separator()) || folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// The root of the drive that holds the working directory: "C:\" on Windows, "/" elsewhere.
QString currentDriveRoot()
{
    // Keeps the text before the first '/': "C:/Users/x" gives "C:" and then "C:\", while "/home/x"
    // gives an empty part and then "/".
    return QDir::toNativeSeparators(QDir::currentPath().section(QLatin1Char('/'), 0, 0) + QLatin1Char('/'));
}

} // namespace

AttachmentsDialog::AttachmentsDialog(QWidget* owner, const CEmail& email)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::AttachmentsDialog>())
{
    m_ui->setupUi(this);
    setModal(true);
    setFixedSize(size());
    setWindowIcon(AAP_EMAIL_ICON());
    QFont labelFont = m_ui->FixedText1->font();
    labelFont.setUnderline(true);
    m_ui->FixedText1->setFont(labelFont);
    m_ui->Attachments->setAccessibleName(QStringLiteral("Attached Files"));
    // The menu's items reach this dialog's methods of their names through the list's parent.
    (new SaveAttachmentsContextMenu)->AttachTo(m_ui->Attachments);

    connect(m_ui->SaveButton, &QPushButton::clicked, this, &AttachmentsDialog::SaveButton);
    connect(m_ui->OpenButton, &QPushButton::clicked, this, &AttachmentsDialog::OpenButton);
    connect(m_ui->SelectAllButton, &QPushButton::clicked, this, &AttachmentsDialog::SelectAllButton);
    connect(m_ui->CloseButton, &QPushButton::clicked, this, &AttachmentsDialog::CloseButton);
    connect(m_ui->SelectDir, &QPushButton::clicked, this, &AttachmentsDialog::SelectDir);
    connect(m_ui->Attachments, &QListWidget::itemDoubleClicked, this,
            &AttachmentsDialog::ListViewMouseButtonDoubleClick);
    PostInit(email);
}

AttachmentsDialog::~AttachmentsDialog() = default;

bool AttachmentsDialog::RunMenuItem(int id)
{
    // False for any other id lets the menu try this dialog's parents.
    switch (id) {
    case SaveAttachmentsContextMenu::Open: OpenButton(); return true;
    case SaveAttachmentsContextMenu::Save: SaveButton(); return true;
    case SaveAttachmentsContextMenu::SelectAll: SelectAllButton(); return true;
    default: return false;
    }
}

AttachmentListView* AttachmentsDialog::Attachments() const
{
    return m_ui->Attachments;
}

void AttachmentsDialog::PostInit(const CEmail& email)
{
    // Stored before Fill, because every later command passes m_email to the list.
    m_email = email;
    m_ui->Attachments->Fill(m_email);
    // The limit also applies to text set by code, so a longer stored folder is cut to its first
    // 100 characters.
    m_ui->Location->setMaxLength(kLocationLength);
    m_ui->Location->setText(withoutFinalSeparator(UserInfo.text(SlotDirectory)));
}

void AttachmentsDialog::SaveButton()
{
    // A field that holds only blanks counts as empty.
    m_ui->Attachments->Save(m_email, WithoutTrailingBlanks(m_ui->Location->text()));
}

void AttachmentsDialog::OpenButton()
{
    m_ui->Attachments->Open(m_email);
}

void AttachmentsDialog::ListViewMouseButtonDoubleClick()
{
    OpenButton();
}

void AttachmentsDialog::SelectAllButton()
{
    m_ui->Attachments->SelectAll();
}

void AttachmentsDialog::CloseButton()
{
    accept();
}

void AttachmentsDialog::SelectDir()
{
    QString start = WithoutTrailingBlanks(m_ui->Location->text());
    // An empty field starts the chooser at the root of the working directory's drive.
    if (start.isEmpty())
        start = currentDriveRoot();
    const QString chosen = Prompter::instance().folderName(this, QStringLiteral("Select Attachment Folder"), start);
    // Cancelling keeps the old text; a chosen folder is shown with native separators.
    if (!chosen.isEmpty())
        m_ui->Location->setText(QDir::toNativeSeparators(chosen));
    m_ui->Location->setFocus();
}
