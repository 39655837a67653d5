/*
 * Drives the Save Attachments dialog through its widgets, with a ScriptedPrompter answering every
 * folder chooser, message box and shell call, so each test scripts its answers before the click
 * that asks for them. The fixture opens one AttachmentsDialog per test on a message built by
 * storedMessageWith. It finds child widgets by object name and destroys the dialog in TearDown
 * before the base fixture's own teardown runs. The tests cover the opening state, saving to the
 * settings folder or to a typed or chosen folder, opening a file behind the warning from a
 * double-click, and the context menu reaching the dialog's commands.
 */
#include "AttachmentFixture.h"
#include "ScriptedPrompter.h"

#include "attachments/AttachmentAskDialog.h"
#include "attachments/AttachmentListView.h"
#include "attachments/AttachmentsDialog.h"
#include "common/SaveAttachmentsContextMenu.h"
#include "settings/UserInfo.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace {

class AttachmentsDialogTest : public AttachmentFixture
{
protected:
    // Replaces any dialog opened earlier in the test; the dialog has no parent, so the unique_ptr
    // alone owns it.
    void open(const CEmail& email)
    {
        m_dialog = std::make_unique<AttachmentsDialog>(nullptr, email);
        m_dialog->show();
    }

    void TearDown() override
    {
        // The dialog goes first, so it never outlives what the base fixture tears down afterwards.
        m_dialog.reset();
        AttachmentFixture::TearDown();
    }

    QLineEdit* location() const { return m_dialog->findChild<QLineEdit*>(QStringLiteral("Location")); }
    // findChild returns nullptr for an unknown name, so a misspelt name crashes the test at its
    // click; the first test checks that all five buttons exist.
    QPushButton* button(const char* name) const { return m_dialog->findChild<QPushButton*>(QString::fromLatin1(name)); }

    std::unique_ptr<AttachmentsDialog> m_dialog;
};

TEST_F(AttachmentsDialogTest, OpensWithTheAttachmentsAndTheSettingsFolder)
{
    ScriptedPrompter prompter;
    const QString folder = makeFolder(QStringLiteral("attachments"));
    // The stored folder ends in a separator, which the dialog drops when it shows the folder.
    UserInfo.set(SlotDirectory, folder + QDir::separator());
    open(storedMessageWith({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), QByteArray(2048, 'b')}}));

    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Save Attachments"));
    EXPECT_FALSE(m_dialog->windowIcon().isNull());
    EXPECT_EQ(location()->text(), folder) << "shown without its final separator";
    EXPECT_EQ(location()->maxLength(), 100);
    ASSERT_EQ(m_dialog->Attachments()->count(), 2);
    // Row 1 holds the 2048-byte file, shown as 2KB and followed by a semicolon.
    EXPECT_EQ(m_dialog->Attachments()->item(1)->text(), QStringLiteral("b.txt (2KB);"));
    EXPECT_EQ(m_dialog->findChild<QLabel*>(QStringLiteral("FixedText1"))->text(), QStringLiteral("Save to:"));
    EXPECT_TRUE(m_dialog->findChild<QLabel*>(QStringLiteral("FixedText1"))->font().underline());
    for (const char* name : {"SaveButton", "OpenButton", "SelectAllButton", "CloseButton", "SelectDir"})
        EXPECT_NE(button(name), nullptr) << name;
}

TEST_F(AttachmentsDialogTest, SaveUsesTheTypedFolderAndStaysOpen)
{
    ScriptedPrompter prompter;
    const QString settingsFolder = makeFolder(QStringLiteral("attachments"));
    UserInfo.set(SlotDirectory, settingsFolder + QDir::separator());
    open(storedMessageWith({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}}));

    // Both files are reported in one message, one line each, under the settings folder; after it
    // the dialog stays open.
    prompter.expectMessage(QStringLiteral("Attachments Saved"),
                           QStringLiteral("Saved ") + settingsFolder + QDir::separator() + QStringLiteral("a.txt\n") +
                               QStringLiteral("Saved ") + settingsFolder + QDir::separator() + QStringLiteral("b.txt"),
                           Prompter::Answer::Ok);
    button("SelectAllButton")->click();
    button("SaveButton")->click();
    EXPECT_EQ(filesIn(settingsFolder), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_TRUE(m_dialog->isVisible());

    const QString typed = makeFolder(QStringLiteral("typed"));
    // Trailing spaces in the typed folder are trimmed, so the file lands in the typed folder
    // itself.
    location()->setText(typed + QStringLiteral("   "));
    m_dialog->Attachments()->clearSelection();
    m_dialog->Attachments()->item(1)->setSelected(true);
    // std::nullopt leaves the message text unchecked; only the caption is matched.
    prompter.expectMessage(QStringLiteral("Attachments Saved"), std::nullopt, Prompter::Answer::Ok);
    button("SaveButton")->click();
    EXPECT_EQ(filesIn(typed), QStringList{QStringLiteral("b.txt")});
    EXPECT_TRUE(m_dialog->isVisible());

    button("CloseButton")->click();
    EXPECT_FALSE(m_dialog->isVisible());
}

TEST_F(AttachmentsDialogTest, EmptyFolderMakesTheListAsk)
{
    ScriptedPrompter prompter;
    open(storedMessageWith({{QStringLiteral("a.txt"), "a"}}));
    // With no folder in the settings the field is empty, so the save must ask for one: the folder
    // chooser comes first, then the saved message, two prompts in all.
    EXPECT_TRUE(location()->text().isEmpty());
    const QString chosen = makeFolder(QStringLiteral("chosen"));
    prompter.expectFolder(chosen);
    prompter.expectMessage(QStringLiteral("Attachments Saved"), std::nullopt, Prompter::Answer::Ok);

    button("SelectAllButton")->click();
    button("SaveButton")->click();

    EXPECT_EQ(filesIn(chosen), QStringList{QStringLiteral("a.txt")});
    ASSERT_EQ(prompter.asked().size(), 2);
    EXPECT_EQ(prompter.asked().first().caption, QStringLiteral("Choose Save Location"));
}

TEST_F(AttachmentsDialogTest, ChoosingTheFolder)
{
    ScriptedPrompter prompter;
    open(storedMessageWith({{QStringLiteral("a.txt"), "a"}}));

    // Empty: the chooser starts at the root of the working directory's drive.
    prompter.expectFolder(QString());
    button("SelectDir")->click();
    EXPECT_TRUE(location()->text().isEmpty()) << "a cancelled chooser changes nothing";
    // The empty answer stands for a cancelled chooser, after which focus goes back to the Location
    // field.
    EXPECT_EQ(m_dialog->focusWidget(), location());

    const QString chosen = makeFolder(QStringLiteral("chosen"));
    prompter.expectFolder(chosen);
    location()->setText(QStringLiteral("/start/here  "));
    // The field's text, without its trailing spaces, is where the second chooser starts, as
    // asked().at(1) shows; the chosen folder comes back with native separators.
    button("SelectDir")->click();
    EXPECT_EQ(location()->text(), QDir::toNativeSeparators(chosen));

    ASSERT_EQ(prompter.asked().size(), 2);
    EXPECT_EQ(prompter.asked().at(0).caption, QStringLiteral("Select Attachment Folder"));
    EXPECT_EQ(prompter.asked().at(0).text, QDir::toNativeSeparators(QDir::rootPath()));
    EXPECT_TRUE(prompter.asked().at(0).hasOwner);
    EXPECT_EQ(prompter.asked().at(1).text, QStringLiteral("/start/here"));
}

TEST_F(AttachmentsDialogTest, DoubleClickOpensBehindTheWarning)
{
    ScriptedPrompter prompter;
    const CEmail email = storedMessageWith({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
    open(email);
    AttachmentListView* list = m_dialog->Attachments();
    QString warned;
    // A zero-delay timer fires only from a running event loop, and the lambda expects the warning
    // to exist by then, so the test relies on the double-click showing the warning while an event
    // loop runs; the lambda reads the named file, picks Open and proceeds.
    QTimer::singleShot(0, m_dialog.get(), [this, &warned] {
        auto* warning = m_dialog->findChild<AttachmentAskDialog*>();
        ASSERT_NE(warning, nullptr);
        warned = warning->findChild<QLabel*>(QStringLiteral("AttachmentName"))->text();
        warning->findChild<QRadioButton*>(QStringLiteral("OpenButton"))->click();
        warning->findChild<QPushButton*>(QStringLiteral("ProceedButton"))->click();
    });

    const QPoint centre = list->visualItemRect(list->item(1)).center();
    // QTest::mouseDClick sends only the double-click event, so a single click first selects row 1,
    // as a real press would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);

    EXPECT_EQ(warned, QStringLiteral("b.txt"));
    // List row 1 is attachment 2: list rows count from 0 and GetAttachmentInfo counts from 1.
    EXPECT_EQ(prompter.shellCalls(),
              QStringList{QStringLiteral("OPEN ") + email.GetAttachmentInfo(2, CEmail::AttachPath).toString()});
}

TEST_F(AttachmentsDialogTest, ContextMenuReachesTheDialog)
{
    ScriptedPrompter prompter;
    open(storedMessageWith({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}}));
    auto* menu = m_dialog->Attachments()->findChild<SaveAttachmentsContextMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(m_dialog->Attachments()->contextMenuPolicy(), Qt::CustomContextMenu);

    // Menu items are fetched by id and judged by their effect; processEvents lets the triggered
    // action reach the dialog before the check.
    menu->ItemById(27419)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_dialog->Attachments()->GetSelectedCount(), 2) << "Select All";

    const QString chosen = makeFolder(QStringLiteral("chosen"));
    prompter.expectFolder(chosen);
    prompter.expectMessage(QStringLiteral("Attachments Saved"), std::nullopt, Prompter::Answer::Ok);
    // With the Location field empty this save asks for a folder, as in EmptyFolderMakesTheListAsk.
    menu->ItemById(27418)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(filesIn(chosen), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")})) << "Save";
}

} // namespace
