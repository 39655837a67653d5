#pragma once

#include "platform/Export.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class Contacts;
class Lookup;

namespace Ui {
class AddressFrombook;
}

// The address book window. It lists every contact, finds one by the start of its name
// as typed (upper and lower case count), opens the entry form for a new or the current
// contact, and builds an address list.
//
// Pick mode (a target control given: the To, CC or BCC edit of a compose window): the
// list starts with the target's text, ADD TO LIST appends "\"name\" <address>" joined by
// "; ", and OK writes the list back into the target. Manage mode (no target): the list,
// ADD TO LIST and OK are disabled. The dialog owns its Contacts object and closes it
// when it goes away.
class ORVEX_EXPORT AddressFrombook : public QDialog
{
    Q_OBJECT

public:
    AddressFrombook(QWidget* owner, Contacts* server, QWidget* target = nullptr);
    ~AddressFrombook() override;

    // Opens a new lookup on its own Contacts in CONTACT order at the top, and shows it.
    // target: the edit to fill (pick mode), or null (manage mode).
    static AddressFrombook* Open(QWidget* owner, QWidget* target = nullptr);

    Contacts* Server() const { return m_server; }
    Lookup* LookupWindow() const { return m_lookup; }
    QString AddressList() const;

public Q_SLOTS:
    void PBMove();
    void PBOk();
    void PBNew();
    void PBEdit();
    void PBExit();
    void EndWindow();

private:
    void PostInit();
    void EditChange(const QString& text);
    void OpenEntryForm(bool newEntry);

    std::unique_ptr<Ui::AddressFrombook> m_ui;
    Contacts* m_server;
    Lookup* m_lookup;
    QPointer<QWidget> m_control;
};

// The text of an edit of any kind (line, plain text or rich text edit); another control, or
// none, has no text here and is left as it is.
ORVEX_EXPORT QString ControlText(const QWidget* control);
ORVEX_EXPORT void SetControlText(QWidget* control, const QString& text);
