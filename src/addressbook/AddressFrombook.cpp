/*
 * Runs the address book window over a Contacts table that the dialog owns. Open creates the
 * Contacts object, orders it and moves it to the top, and then builds the dialog. The dialog
 * places a Lookup view where the form's placeholder was and wires the buttons, the search edit and
 * double-click in the browser. In pick mode, PostInit copies the target edit's text into the list,
 * PBMove appends the current contact, and PBOk writes the list back. New and Edit open an
 * EmailAddressBook form on the same Contacts object.
 */
#include "addressbook/AddressFrombook.h"

#include "ui_AddressFrombook.h"

#include "addressbook/AddressText.h"
#include "addressbook/Contacts.h"
#include "addressbook/EmailAddressBook.h"
#include "addressbook/LookUpDataBrowser.h"
#include "addressbook/Lookup.h"
#include "platform/gui/Prompter.h"
#include "platform/runtime/RunTime.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

QString ControlText(const QWidget* control)
{
    // A widget that is none of the three edit kinds, or is null, gives an empty string.
    if (const auto* line = qobject_cast<const QLineEdit*>(control))
        return line->text();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        return plain->toPlainText();
    if (const auto* rich = qobject_cast<const QTextEdit*>(control))
        return rich->toPlainText();
    return {};
}

void SetControlText(QWidget* control, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(control))
        line->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        plain->setPlainText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(control))
        rich->setPlainText(text);
}

AddressFrombook::AddressFrombook(QWidget* owner, Contacts* server, QWidget* target)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::AddressFrombook>())
    , m_server(server)
    , m_control(target)
{
    m_ui->setupUi(this);
    // With WA_DeleteOnClose, closing the dialog deletes it. The destructor then closes the table,
    // and the dialog's children, including the Contacts object, are destroyed.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(size());
    // Parenting the Contacts object to the dialog ties its lifetime to the dialog's.
    m_server->setParent(this);
    m_lookup = new Lookup(this, m_server);
    // The Lookup takes the placeholder's place and size from the form; the placeholder only marks
    // where it goes.
    m_lookup->setGeometry(m_ui->LookupArea->geometry());
    m_ui->LookupArea->hide();
    m_lookup->show();

    connect(m_ui->PBMove, &QPushButton::clicked, this, &AddressFrombook::PBMove);
    connect(m_ui->PBOk, &QPushButton::clicked, this, &AddressFrombook::PBOk);
    connect(m_ui->PBNew, &QPushButton::clicked, this, &AddressFrombook::PBNew);
    connect(m_ui->PBEdit, &QPushButton::clicked, this, &AddressFrombook::PBEdit);
    connect(m_ui->PBExit, &QPushButton::clicked, this, &AddressFrombook::PBExit);
    connect(m_ui->SLELookup, &QLineEdit::textChanged, this, &AddressFrombook::EditChange);
    // A double-click in the list adds that contact, just as ADD TO LIST does. The browser makes
    // the clicked row current before it emits the signal.
    connect(m_lookup->Browser(), &LookUpDataBrowser::cellDoubleClicked, this, &AddressFrombook::PBMove);
    PostInit();
}

AddressFrombook::~AddressFrombook()
{
    m_server->Close();
}

AddressFrombook* AddressFrombook::Open(QWidget* owner, QWidget* target)
{
    auto* server = new Contacts;
    // A table that cannot be ordered or walked has told the user through the table's error
    // handler; the lookup then shows what it can.
    static_cast<void>(server->SetOrder(Contacts::OrderContact) && server->GoTop());
    auto* dialog = new AddressFrombook(owner, server, target);
    dialog->show();
    return dialog;
}

void AddressFrombook::PostInit()
{
    // Manage mode: with no target, or one already destroyed, there is nothing to fill, so the list
    // and the buttons that feed it are disabled.
    if (!m_control) {
        m_ui->PBMove->setEnabled(false);
        m_ui->MultiLineEdit1->setEnabled(false);
        m_ui->PBOk->setEnabled(false);
        return;
    }
    m_ui->MultiLineEdit1->setPlainText(ControlText(m_control));
}

QString AddressFrombook::AddressList() const
{
    return m_ui->MultiLineEdit1->toPlainText();
}

void AddressFrombook::EditChange(const QString& text)
{
    // Each change of the search text seeks again, without its trailing blanks. A miss shows a
    // message box for that keystroke.
    const QString wanted = RTrim(text);
    if (!m_server->Seek(wanted))
        Prompter::instance().messageBox(nullptr, QStringLiteral("Lookup Failed"),
                                        QStringLiteral("The case sensitive search failed to find ") + wanted,
                                        Prompter::Icon::Error, Prompter::Buttons::Ok);
}

void AddressFrombook::PBMove()
{
    const QString address = RTrim(m_server->FieldGet(QStringLiteral("EMAIL")).toString());
    const QString name = RTrim(m_server->FieldGet(QStringLiteral("CONTACT")).toString());
    // The list gets one more entry. For example, list "A" and name NAME with address ADDR give "A;
    // \"NAME\" <ADDR>"; a blank name gives "A; ADDR".
    m_ui->MultiLineEdit1->setPlainText(
        AppendAddress(m_ui->MultiLineEdit1->toPlainText(), ContactAddress(name, address)));
}

void AddressFrombook::PBOk()
{
    // m_control is a QPointer, so a target edit destroyed meanwhile is skipped rather than written
    // to.
    if (m_control)
        SetControlText(m_control, m_ui->MultiLineEdit1->toPlainText());
    accept();
    close();
}

void AddressFrombook::PBNew()
{
    OpenEntryForm(true);
}

void AddressFrombook::PBEdit()
{
    OpenEntryForm(false);
}

void AddressFrombook::OpenEntryForm(bool newEntry)
{
    // The form is parented to this dialog's owner, not to the dialog, so it can stay open after
    // the lookup closes. It keeps a guarded pointer to m_server for that case.
    auto* form = new EmailAddressBook(parentWidget(), m_server, newEntry);
    form->show();
    // Only tells the views to read again; a failure is reported by the table's error handler.
    static_cast<void>(m_server->Skip(0));
}

void AddressFrombook::PBExit()
{
    EndWindow();
}

void AddressFrombook::EndWindow()
{
    close();
}
