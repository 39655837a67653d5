/*
 * Implements the contact entry form as a detached copy of one record. PostInit links each field
 * edit, found by its object name, to EditChange and fills the edits. FillControls notes the record
 * number and table generation in edit mode. PBSave checks the input with ControlVerify, finds the
 * noted record again through GoToShownEntry (or appends a new one), writes each field, checks that
 * the stored text came back whole, and commits. Any failure along the way discards the pending
 * changes.
 */
#include "addressbook/EmailAddressBook.h"

#include "ui_EmailAddressBook.h"

#include "addressbook/AddressText.h"
#include "addressbook/Contacts.h"
#include "platform/gui/Prompter.h"
#include "platform/runtime/RunTime.h"

EmailAddressBook::EmailAddressBook(QWidget* owner, Contacts* server, bool newEntry)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::EmailAddressBook>())
    , m_contactServer(server)
    , m_newEntry(newEntry)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(size());
    connect(m_ui->PBNew, &QPushButton::clicked, this, &EmailAddressBook::PBNew);
    connect(m_ui->PBSave, &QPushButton::clicked, this, &EmailAddressBook::PBSave);
    connect(m_ui->PBExit, &QPushButton::clicked, this, &EmailAddressBook::PBExit);
    PostInit();
}

EmailAddressBook::~EmailAddressBook() = default;

void EmailAddressBook::PostInit()
{
    m_entryFields = Contacts::FieldNames();
    for (const QString& field : m_entryFields)
        connect(FieldEdit(field), &QLineEdit::textChanged, this, &EmailAddressBook::EditChange);
    m_ui->PBNew->setEnabled(false);
    m_ui->PBSave->setEnabled(false);
    FillControls(m_newEntry);
    // The flag is set only after FillControls, so the textChanged signals sent while filling the
    // edits do not enable Save.
    m_formReady = true;
}

QLineEdit* EmailAddressBook::FieldEdit(const QString& fieldName) const
{
    return findChild<QLineEdit*>(fieldName);
}

void EmailAddressBook::FillControls(bool newEntry)
{
    m_newEntry = newEntry;
    // Only edit mode records which row is shown. The record number and generation let
    // GoToShownEntry find the row again after the cursor has moved or the table has been packed.
    if (!newEntry && m_contactServer) {
        m_recNo = m_contactServer->RecNo();
        m_generation = m_contactServer->Generation();
    }
    for (const QString& field : m_entryFields) {
        const bool fromRecord = !newEntry && m_contactServer;
        // Without the padding of the stored field, so that typing at the end adds to the text.
        FieldEdit(field)->setText(fromRecord ? RTrim(m_contactServer->FieldGet(field).toString()) : QString());
    }
}

void EmailAddressBook::EditChange()
{
    if (!m_formReady)
        return;
    // Save is enabled only while both company and email hold more than blanks. A new or emptied
    // form waits for the user to type.
    m_ui->PBSave->setEnabled(!IsBlank(m_ui->COMPANY->text()) && !IsBlank(m_ui->EMAIL->text()));
}

bool EmailAddressBook::Refuse(QLineEdit* edit, const QString& text)
{
    Prompter::instance().messageBox(this, QStringLiteral("Error"), text, Prompter::Icon::Error, Prompter::Buttons::Ok);
    edit->setFocus();
    // Returning false lets the validators end with `return Refuse(...)`.
    return false;
}

bool EmailAddressBook::GoToShownEntry()
{
    const qint64 recNo = m_contactServer->RenumberedRecNo(m_recNo, m_generation);
    // A record number of 0 or less means the entry no longer exists; a record marked deleted is
    // refused too.
    if (recNo > 0 && m_contactServer->GoTo(recNo) && !m_contactServer->Deleted())
        return true;
    Prompter::instance().messageBox(this, QStringLiteral("Error"),
                                    QStringLiteral("This entry is no longer in the address book; nothing was saved."),
                                    Prompter::Icon::Error, Prompter::Buttons::Ok);
    return false;
}

bool EmailAddressBook::ControlVerify()
{
    if (IsBlank(m_ui->COMPANY->text()))
        return Refuse(m_ui->COMPANY, QStringLiteral("This control cannot be empty"));
    const QString address = m_ui->EMAIL->text();
    if (IsBlank(address))
        return Refuse(m_ui->EMAIL, QStringLiteral("This control cannot be empty"));
    // This only checks that an "@" and a "." appear anywhere. For example, "a.b@c" passes, and so
    // does "@.".
    if (!address.contains(QLatin1Char('@')) || !address.contains(QLatin1Char('.')))
        return Refuse(m_ui->EMAIL, QStringLiteral("The Email address is in an invalid format"));
    return true;
}

void EmailAddressBook::PBNew()
{
    m_ui->PBNew->setEnabled(false);
    m_ui->PBSave->setEnabled(false);
    FillControls(true);
}

void EmailAddressBook::PBSave()
{
    if (!ControlVerify() || !m_contactServer)
        return;
    if (!m_newEntry && !GoToShownEntry())
        return;
    // In new-entry mode every save appends. m_newEntry stays true after success, so saving again
    // adds one more record.
    bool saved = !m_newEntry || m_contactServer->Append();
    QLineEdit* tooLong = nullptr;
    for (const QString& field : m_entryFields) {
        const QString text = RTrim(FieldEdit(field)->text());
        // Once a write fails, the && stops any further FieldPut calls.
        saved = saved && m_contactServer->FieldPut(field, text);
        // The field keeps what fits of the text: a text that did not fit is not saved cut.
        if (saved && !tooLong && RTrim(m_contactServer->FieldGet(field).toString()) != text)
            tooLong = FieldEdit(field);
    }
    if (saved && tooLong) {
        // The changes are discarded before the message, so nothing of the cut record is kept.
        m_contactServer->DiscardChanges();
        Refuse(tooLong, QStringLiteral("This text does not fit: the field holds at most %1 bytes")
                            .arg(m_contactServer->FieldSpec(tooLong->objectName()).length));
        return;
    }
    // A refused write has been shown by the table's error handler; the entry stays unsaved.
    if (!saved || !m_contactServer->Commit()) {
        m_contactServer->DiscardChanges();
        return;
    }
    // After a commit, Save stays off until the next edit, and New becomes available.
    m_ui->PBNew->setEnabled(true);
    m_ui->PBSave->setEnabled(false);
}

void EmailAddressBook::PBExit()
{
    EndWindow();
}

void EmailAddressBook::EndWindow()
{
    close();
}
