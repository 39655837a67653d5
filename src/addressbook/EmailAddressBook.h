#pragma once

#include "addressbook/Contacts.h"
#include "platform/Export.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

class QLineEdit;

namespace Ui {
class EmailAddressBook;
}

// The entry form of one contact: nine edits named after the contact fields, and New,
// Save and Exit. It is not bound to the table while the user types: the edits show the
// stored text without its trailing blanks. Save validates the company and the address,
// then writes the edits (trailing blanks cut) into the current record of the lookup's
// Contacts object — or into a new record in new-entry mode, one more on every save — and
// commits; a text that does not fit its field is reported and nothing is written. The form never closes that object; when the lookup
// that owns it has gone, Save writes nothing.
class ORVEX_EXPORT EmailAddressBook : public QDialog
{
    Q_OBJECT

public:
    EmailAddressBook(QWidget* owner, Contacts* server, bool newEntry = false);
    ~EmailAddressBook() override;

    // Fills the edits: empty in new-entry mode, else from the current record without the
    // trailing blanks of the stored fields.
    void FillControls(bool newEntry);
    // Company must not be empty; the address must not be empty and must hold an "@"
    // and a "."; the first fault is reported and its edit focused.
    bool ControlVerify();

    QLineEdit* FieldEdit(const QString& fieldName) const;
    bool IsNewEntry() const { return m_newEntry; }

public Q_SLOTS:
    void PBNew();
    void PBSave();
    void PBExit();
    void EndWindow();

private:
    void PostInit();
    void EditChange();
    bool Refuse(QLineEdit* edit, const QString& text);
    // Puts the lookup's cursor back on the entry the form shows; false, after telling the
    // user, when that entry is gone.
    bool GoToShownEntry();

    std::unique_ptr<Ui::EmailAddressBook> m_ui;
    QPointer<Contacts> m_contactServer;
    QStringList m_entryFields;
    bool m_newEntry = false;
    // The entry shown in edit mode: the form is modeless, so the lookup's cursor may have
    // moved to another row (or the table been packed) by the time Save is pressed.
    qint64 m_recNo = 0;
    quint64 m_generation = 0;
    bool m_formReady = false;
};
