/*
 * Drives the address book windows through their slots and widgets, against the contact table of a
 * freshly prepared data directory. It checks how the entry form enables Save, the order and text
 * of its validation messages, appending versus rewriting records, trimming and field widths. It
 * also checks the lookup dialog's prefix search, its pick list and its grid. ScriptedPrompter is
 * told each expected message and its answer before the action, and afterwards reports what was
 * asked (text, icon, whether it had an owner).
 */
#include "ScriptedPrompter.h"
#include "TestEnvironment.h"

#include "addressbook/AddressFrombook.h"
#include "addressbook/Contacts.h"
#include "addressbook/EmailAddressBook.h"
#include "addressbook/LookUpDataBrowser.h"
#include "addressbook/Lookup.h"
#include "platform/table/DbTableModel.h"
#include "store/DataFiles.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// The three fields each test contact sets; addContacts writes nothing else.
struct Person
{
    QString name;
    QString company;
    QString email;
};

} // namespace

class AddressBookTest : public TestEnvironment
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetUp();
        // The contact table must exist before any Contacts is opened; ASSERT stops the test when
        // it cannot be made.
        ASSERT_TRUE(CreateMissingDataFiles(dataDir()));
    }

    void addContacts(const QList<Person>& people)
    {
        // Each person gets its own Append and Commit, so every record is stored before the test
        // opens its own cursor.
        Contacts contacts;
        for (const Person& p : people) {
            EXPECT_TRUE(contacts.Append());
            EXPECT_TRUE(contacts.FieldPut(QStringLiteral("CONTACT"), p.name));
            EXPECT_TRUE(contacts.FieldPut(QStringLiteral("COMPANY"), p.company));
            EXPECT_TRUE(contacts.FieldPut(QStringLiteral("EMAIL"), p.email));
            EXPECT_TRUE(contacts.Commit());
        }
    }

    // Every contact as "name|company|email", trailing blanks cut, in CONTACT order.
    QStringList storedContacts()
    {
        // A fresh Contacts reads only what was committed, whatever record the form's cursor is on.
        Contacts contacts;
        EXPECT_TRUE(contacts.SetOrder(Contacts::OrderContact));
        QStringList rows;
        // On an empty table GoTop fails, and the list stays empty.
        for (bool more = contacts.GoTop(); more; more = contacts.Skip()) {
            QStringList row;
            for (const char* f : {"CONTACT", "COMPANY", "EMAIL"})
                row << contacts.FieldGet(QLatin1String(f)).toString().trimmed();
            rows << row.join(QLatin1Char('|'));
        }
        return rows;
    }

    // findChild looks up by objectName and returns null when there is no such child.
    static QPushButton* button(QWidget& w, const char* name) { return w.findChild<QPushButton*>(QLatin1String(name)); }
    static QLineEdit* lineEdit(QWidget& w, const char* name) { return w.findChild<QLineEdit*>(QLatin1String(name)); }
    // keyClicks sends real key events, so handlers tied to user edits (textEdited) run, which
    // setText does not trigger.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
};

TEST_F(AddressBookTest, NewEntryFormEnablesSaveOnlyWithCompanyAndAddress)
{
    Contacts contacts;
    // true opens the form for a new entry.
    EmailAddressBook form(nullptr, &contacts, true);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("QZ 2.7 Email Client Address Book"));
    for (const QString& field : Contacts::FieldNames())
        EXPECT_EQ(form.FieldEdit(field)->text(), QString()) << field.toStdString();
    EXPECT_FALSE(button(form, "PBNew")->isEnabled());
    EXPECT_FALSE(button(form, "PBSave")->isEnabled());

    // Save needs both COMPANY and EMAIL to be non-blank; one alone keeps it disabled.
    type(form.FieldEdit(QStringLiteral("COMPANY")), QStringLiteral("Acme"));
    EXPECT_FALSE(button(form, "PBSave")->isEnabled());
    type(form.FieldEdit(QStringLiteral("EMAIL")), QStringLiteral("x@acme.org"));
    EXPECT_TRUE(button(form, "PBSave")->isEnabled());
    type(form.FieldEdit(QStringLiteral("COMPANY")), QStringLiteral(" \t "));
    EXPECT_FALSE(button(form, "PBSave")->isEnabled()) << "blanks count as empty";
}

TEST_F(AddressBookTest, ValidationReportsTheFirstFaultAndFocusesItsField)
{
    struct Case
    {
        QString company;
        QString email;
        // focus names the field that must hold focus after the failure.
        const char* message; // null: passes
        const char* focus;
    };
    // The last failing row shows that COMPANY is checked before EMAIL. Each failing email lacks
    // either '@' or '.', while both passing rows have both.
    const Case cases[] = {
        {QString(), QStringLiteral("a@b.c"), "This control cannot be empty", "COMPANY"},
        {QStringLiteral("   "), QStringLiteral("a@b.c"), "This control cannot be empty", "COMPANY"},
        {QStringLiteral("Acme"), QString(), "This control cannot be empty", "EMAIL"},
        {QStringLiteral("Acme"), QStringLiteral("ann@example"), "The Email address is in an invalid format", "EMAIL"},
        {QStringLiteral("Acme"), QStringLiteral("ann.example"), "The Email address is in an invalid format", "EMAIL"},
        {QString(), QStringLiteral("nonsense"), "This control cannot be empty", "COMPANY"},
        {QStringLiteral("Acme"), QStringLiteral("a.b@c"), nullptr, nullptr},
        {QStringLiteral("Acme"), QStringLiteral(".@"), nullptr, nullptr},
    };
    Contacts contacts;
    for (const Case& c : cases) {
        // Each case gets a new form, so no state carries over from the previous case.
        EmailAddressBook form(nullptr, &contacts, true);
        form.show();
        QApplication::setActiveWindow(&form);
        form.FieldEdit(QStringLiteral("COMPANY"))->setText(c.company);
        form.FieldEdit(QStringLiteral("EMAIL"))->setText(c.email);
        // Focus starts on CONTACT, so focus on COMPANY or EMAIL afterwards can only come from
        // ControlVerify.
        form.FieldEdit(QStringLiteral("CONTACT"))->setFocus();
        ScriptedPrompter prompter;
        // Passing cases set no expectation, so any message they raised would go unanswered by the
        // script.
        if (c.message)
            prompter.expectMessage(QStringLiteral("Error"), QString::fromUtf8(c.message), Prompter::Answer::Ok);
        EXPECT_EQ(form.ControlVerify(), c.message == nullptr) << c.email.toStdString();
        if (c.focus) {
            EXPECT_EQ(form.focusWidget(), form.FieldEdit(QLatin1String(c.focus))) << c.email.toStdString();
            // Exactly one message: validation stops at the first fault. hasOwner means the message
            // box belongs to the form.
            ASSERT_EQ(prompter.asked().size(), 1);
            EXPECT_TRUE(prompter.asked().first().hasOwner);
        }
    }
}

TEST_F(AddressBookTest, NewEntrySavesAppendEveryTimeAndTrimOnlyTrailingBlanks)
{
    Contacts contacts;
    EmailAddressBook form(nullptr, &contacts, true);
    form.FieldEdit(QStringLiteral("CONTACT"))->setText(QStringLiteral("  Ann Smith   "));
    form.FieldEdit(QStringLiteral("COMPANY"))->setText(QStringLiteral("Acme "));
    form.FieldEdit(QStringLiteral("EMAIL"))->setText(QStringLiteral("ann@acme.org"));
    // After a save, New is enabled and Save stays disabled until a field changes.
    form.PBSave();
    EXPECT_TRUE(button(form, "PBNew")->isEnabled());
    EXPECT_FALSE(button(form, "PBSave")->isEnabled());
    form.FieldEdit(QStringLiteral("EMAIL"))->setText(QStringLiteral("ann2@acme.org"));
    EXPECT_TRUE(button(form, "PBSave")->isEnabled());
    // A second save in new-entry mode appends a second record rather than rewriting the first.
    form.PBSave();

    EXPECT_EQ(storedContacts(), (QStringList{QStringLiteral("Ann Smith|Acme|ann@acme.org"),
                                             QStringLiteral("Ann Smith|Acme|ann2@acme.org")}));
    EXPECT_TRUE(contacts.GoTop());
    // storedContacts trims both ends, so the leading blanks are checked here on the raw field.
    EXPECT_TRUE(contacts.FieldGet(QStringLiteral("CONTACT")).toString().startsWith(QStringLiteral("  Ann Smith")));

    // New clears the fields and disables itself until the next save.
    form.PBNew();
    EXPECT_TRUE(form.FieldEdit(QStringLiteral("EMAIL"))->text().isEmpty());
    EXPECT_FALSE(button(form, "PBNew")->isEnabled());
}

TEST_F(AddressBookTest, EditModeRewritesTheCurrentRecordAndExitWritesNothing)
{
    addContacts({{QStringLiteral("Bob"), QStringLiteral("Bobco"), QStringLiteral("bob@bob.co")}});
    Contacts contacts;
    EXPECT_TRUE(contacts.GoTop());
    {
        // false opens the form in edit mode on the cursor's current record. The scope ends the
        // form before storedContacts reads the table.
        EmailAddressBook form(nullptr, &contacts, false);
        EXPECT_EQ(form.FieldEdit(QStringLiteral("COMPANY"))->text().trimmed(), QStringLiteral("Bobco"));
        form.FieldEdit(QStringLiteral("COMPANY"))->setText(QStringLiteral("Bob Ltd"));
        form.PBSave();
    }
    EXPECT_EQ(storedContacts(), QStringList{QStringLiteral("Bob|Bob Ltd|bob@bob.co")});

    auto* form = new EmailAddressBook(nullptr, &contacts, false);
    QPointer<EmailAddressBook> guard(form);
    form->show();
    form->FieldEdit(QStringLiteral("COMPANY"))->setText(QStringLiteral("Unsaved"));
    form->PBExit();
    // QTRY_VERIFY keeps processing events until the guard is null, so a deletion delivered through
    // the event loop is waited for.
    QTRY_VERIFY(guard.isNull());
    EXPECT_EQ(storedContacts(), QStringList{QStringLiteral("Bob|Bob Ltd|bob@bob.co")});
}

TEST_F(AddressBookTest, EditModeSavesIntoTheEntryItShowsWhereverTheLookupMovedMeanwhile)
{
    addContacts({{QStringLiteral("Bob"), QStringLiteral("Bobco"), QStringLiteral("bob@bob.co")},
                 {QStringLiteral("Ann"), QStringLiteral("Annco"), QStringLiteral("ann@ann.co")}});
    Contacts contacts;
    EXPECT_TRUE(contacts.GoTop());
    // Bob's record number is kept so the cursor can be moved away from it and back.
    const qint64 bob = contacts.RecNo();
    EmailAddressBook form(nullptr, &contacts, false);
    form.show();
    form.FieldEdit(QStringLiteral("COMPANY"))->setText(QStringLiteral("Bob Ltd"));

    // The entry form is modeless: the user picks another row of the lookup before Save.
    EXPECT_TRUE(contacts.GoTo(bob == 1 ? 2 : 1));
    // Save must write into Bob's record even though the cursor now stands on the other one. The
    // result lists Ann first only because the rows are read in CONTACT order.
    form.PBSave();
    EXPECT_EQ(storedContacts(),
              (QStringList{QStringLiteral("Ann|Annco|ann@ann.co"), QStringLiteral("Bob|Bob Ltd|bob@bob.co")}));

    EXPECT_TRUE(contacts.GoTo(bob));
    // Once the record the form shows is deleted, Save shows the error and writes nothing.
    EXPECT_TRUE(contacts.Delete());
    form.FieldEdit(QStringLiteral("COMPANY"))->setText(QStringLiteral("Bob Gone"));
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Error"),
                           QStringLiteral("This entry is no longer in the address book; nothing was saved."),
                           Prompter::Answer::Ok);
    form.PBSave();
    EXPECT_FALSE(storedContacts().join(QLatin1Char('\n')).contains(QStringLiteral("Bob Gone")));
}

TEST_F(AddressBookTest, EditModeShowsFieldsWithoutPaddingAndSavesWhatIsTypedAtTheEnd)
{
    addContacts({{QStringLiteral("Bob"), QStringLiteral("Bobco"), QStringLiteral("bob@bob.co")}});
    Contacts contacts;
    EXPECT_TRUE(contacts.GoTop());
    EmailAddressBook form(nullptr, &contacts, false);
    form.show();
    for (const QString& field : Contacts::FieldNames()) {
        const QString shown = form.FieldEdit(field)->text();
        // No field may show trailing blanks; otherwise the " Ltd" typed at the end would land
        // after them.
        EXPECT_FALSE(shown.endsWith(QLatin1Char(' '))) << field.toStdString() << ": \"" << shown.toStdString() << '"';
    }
    EXPECT_EQ(form.FieldEdit(QStringLiteral("COMPANY"))->text(), QStringLiteral("Bobco"));

    QLineEdit* company = form.FieldEdit(QStringLiteral("COMPANY"));
    company->setFocus();
    company->end(false);
    QTest::keyClicks(company, QStringLiteral(" Ltd"));
    EXPECT_TRUE(button(form, "PBSave")->isEnabled());
    form.PBSave();
    // A successful save disables Save again.
    EXPECT_FALSE(button(form, "PBSave")->isEnabled());
    EXPECT_EQ(storedContacts(), QStringList{QStringLiteral("Bob|Bobco Ltd|bob@bob.co")});
}

TEST_F(AddressBookTest, TextTooLongForItsFieldIsReportedAndNothingIsSaved)
{
    addContacts({{QStringLiteral("Bob"), QStringLiteral("Bobco"), QStringLiteral("bob@bob.co")}});
    Contacts contacts;
    EXPECT_TRUE(contacts.GoTop());
    EmailAddressBook form(nullptr, &contacts, false);
    form.show();
    QApplication::setActiveWindow(&form);
    QLineEdit* city = form.FieldEdit(QStringLiteral("CITY"));
    // The CITY text is one character wider than its field.
    const int width = contacts.FieldSpec(QStringLiteral("CITY")).length;
    city->setText(QString(width, u'x') + QStringLiteral("y"));
    form.FieldEdit(QStringLiteral("COMPANY"))->setText(QStringLiteral("Bob Ltd"));
    ScriptedPrompter prompter;
    // std::nullopt leaves the text unchecked here; it is checked below for the field's width.
    prompter.expectMessage(QStringLiteral("Error"), std::nullopt, Prompter::Answer::Ok);
    form.PBSave();
    ASSERT_EQ(prompter.asked().size(), 1);
    EXPECT_TRUE(prompter.asked().first().text.contains(QString::number(width)))
        << prompter.asked().first().text.toStdString();
    // Focus goes to the offending field. The COMPANY change is not stored either, so the whole
    // save was refused.
    EXPECT_EQ(form.focusWidget(), city);
    EXPECT_TRUE(button(form, "PBSave")->isEnabled()) << "nothing was saved";
    EXPECT_EQ(storedContacts(), QStringList{QStringLiteral("Bob|Bobco|bob@bob.co")});
}

TEST_F(AddressBookTest, LookupSearchIsACaseSensitivePrefixSearch)
{
    addContacts({{QStringLiteral("anna lower"), QStringLiteral("c"), QStringLiteral("anna@x.org")},
                 {QStringLiteral("Bert"), QStringLiteral("c"), QStringLiteral("bert@x.org")},
                 {QStringLiteral("Berta"), QStringLiteral("c"), QStringLiteral("berta@x.org")}});
    AddressFrombook* dialog = AddressFrombook::Open(nullptr);
    QPointer<AddressFrombook> guard(dialog);
    QLineEdit* search = lineEdit(*dialog, "SLELookup");
    // The grid shows the lookup dialog's model; the dialog's Server() is the cursor the search
    // moves.
    DbTableModel* model = dialog->LookupWindow()->Model();
    LookUpDataBrowser* grid = dialog->LookupWindow()->Browser();
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Contact:"));

    // Setting the text runs the search. "Bert" stops on Bert, the first match, rather than Berta.
    search->setText(QStringLiteral("Bert"));
    EXPECT_EQ(dialog->Server()->FieldGet(QStringLiteral("EMAIL")).toString().trimmed(), QStringLiteral("bert@x.org"));
    EXPECT_EQ(grid->currentIndex().row(), model->currentRow());
    // Column 1 of the grid holds the email.
    EXPECT_EQ(model->data(model->index(grid->currentIndex().row(), 1)).toString(), QStringLiteral("bert@x.org"));

    {
        ScriptedPrompter prompter;
        prompter.expectMessage(QStringLiteral("Lookup Failed"),
                               QStringLiteral("The case sensitive search failed to find Anna"), Prompter::Answer::Ok);
        // "anna lower" is lower case, so "Anna" finds nothing. The message names "Anna" without
        // the typed trailing blanks, and it has no owner.
        search->setText(QStringLiteral("Anna   "));
        ASSERT_EQ(prompter.asked().size(), 1);
        EXPECT_EQ(prompter.asked().first().icon, Prompter::Icon::Error);
        EXPECT_FALSE(prompter.asked().first().hasOwner);
    }
    // A failed search leaves the cursor at end of file and clears the grid's selection.
    EXPECT_TRUE(dialog->Server()->Eof());
    EXPECT_FALSE(grid->selectionModel()->hasSelection());

    search->setText(QStringLiteral("an"));
    // The lower-case prefix "an" does find the record.
    EXPECT_EQ(dialog->Server()->FieldGet(QStringLiteral("CONTACT")).toString().trimmed(), QStringLiteral("anna lower"));

    // Manage mode: the list, ADD TO LIST and OK are disabled.
    EXPECT_FALSE(button(*dialog, "PBMove")->isEnabled());
    EXPECT_FALSE(button(*dialog, "PBOk")->isEnabled());
    EXPECT_FALSE(dialog->findChild<QPlainTextEdit*>(QStringLiteral("MultiLineEdit1"))->isEnabled());
    dialog->PBExit();
    QTRY_VERIFY(guard.isNull());
}

TEST_F(AddressBookTest, PickModeBuildsTheListAndOkWritesItBack)
{
    addContacts({{QStringLiteral("Carl Cee"), QStringLiteral("c"), QStringLiteral("carl@x.org")},
                 {QString(), QStringLiteral("c"), QStringLiteral("noname@x.org")}});
    QLineEdit cc;
    cc.setText(QStringLiteral("first@x.org"));
    // Opening with a target line edit is pick mode, and the list starts from the target's text.
    AddressFrombook* dialog = AddressFrombook::Open(nullptr, &cc);
    auto* list = dialog->findChild<QPlainTextEdit*>(QStringLiteral("MultiLineEdit1"));
    EXPECT_EQ(list->toPlainText(), QStringLiteral("first@x.org"));

    lineEdit(*dialog, "SLELookup")->setText(QStringLiteral("Carl"));
    dialog->PBMove();
    // A named contact is added as "\"name\" <email>", after a "; " separator.
    EXPECT_EQ(dialog->AddressList(), QStringLiteral("first@x.org; \"Carl Cee\" <carl@x.org>"));

    // The contact without a name is added as the bare address (it sorts first).
    EXPECT_TRUE(dialog->Server()->GoTop());
    dialog->PBMove();
    EXPECT_EQ(dialog->AddressList(), QStringLiteral("first@x.org; \"Carl Cee\" <carl@x.org>; noname@x.org"));

    dialog->PBOk();
    // OK copies the list into the target.
    EXPECT_EQ(cc.text(), QStringLiteral("first@x.org; \"Carl Cee\" <carl@x.org>; noname@x.org"));
}

TEST_F(AddressBookTest, AddingFromAnEmptyListOrAfterAFailedSearch)
{
    addContacts({{QStringLiteral("Dora"), QStringLiteral("c"), QStringLiteral("dora@x.org")}});
    QLineEdit to;
    to.setText(QStringLiteral("   "));
    AddressFrombook* dialog = AddressFrombook::Open(nullptr, &to);
    dialog->PBMove();
    // A target of only blanks starts an empty list, so the first entry has no separator.
    EXPECT_EQ(dialog->AddressList(), QStringLiteral("\"Dora\" <dora@x.org>"));

    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("Lookup Failed"), std::nullopt, Prompter::Answer::Ok);
    lineEdit(*dialog, "SLELookup")->setText(QStringLiteral("zz"));
    dialog->PBMove();
    // After the failed search, PBMove adds only the separator, as the expected text records.
    EXPECT_EQ(dialog->AddressList(), QStringLiteral("\"Dora\" <dora@x.org>; "));

    dialog->PBExit();
    EXPECT_EQ(to.text(), QStringLiteral("   ")) << "Exit leaves the target alone";
}

TEST_F(AddressBookTest, DoubleClickAddsAndEntryFormSavesShowInTheGrid)
{
    addContacts({{QStringLiteral("Eve"), QStringLiteral("c"), QStringLiteral("eve@x.org")}});
    QLineEdit to;
    AddressFrombook* dialog = AddressFrombook::Open(nullptr, &to);
    LookUpDataBrowser* grid = dialog->LookupWindow()->Browser();
    // The resize gives the grid real geometry, so visualRect returns a cell that can be clicked.
    grid->resize(400, 300);
    const QRect cell = grid->visualRect(grid->model()->index(0, 1));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(dialog->AddressList(), QStringLiteral("\"Eve\" <eve@x.org>"));

    dialog->PBNew();
    auto* form = dialog->findChild<EmailAddressBook*>();
    // The entry form is looked for first among the dialog's children, then among the top-level
    // windows.
    if (!form) {
        const auto forms = QApplication::topLevelWidgets();
        for (QWidget* w : forms)
            if (auto* f = qobject_cast<EmailAddressBook*>(w))
                form = f;
    }
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->IsNewEntry());
    form->FieldEdit(QStringLiteral("CONTACT"))->setText(QStringLiteral("Fred"));
    form->FieldEdit(QStringLiteral("COMPANY"))->setText(QStringLiteral("Fredco"));
    form->FieldEdit(QStringLiteral("EMAIL"))->setText(QStringLiteral("fred@x.org"));
    form->PBSave();
    // QTRY_COMPARE waits until the grid's model shows the new contact from the form's save.
    QTRY_COMPARE(dialog->LookupWindow()->Model()->rowCount(), 2);
    form->close();
    dialog->PBExit();
}
