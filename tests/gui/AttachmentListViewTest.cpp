/*
 * Exercises AttachmentListView against parsed messages: how Fill labels and numbers attachments,
 * how selection is reported, and how Delete, Save and Open act on the selected rows. Each test
 * puts a ScriptedPrompter in scope and scripts the answers to the questions, folder choosers and
 * messages the view is expected to raise. Afterwards it reads what was asked and what was handed
 * to the desktop. Open first shows the virus warning, which the test answers from a zero-delay
 * timer queued before the call. ProgressWatcher records the progress window a save shows, and file
 * checks stay inside the test's temporary folder.
 */
#include "AttachmentFixture.h"
#include "ScriptedPrompter.h"

#include "attachments/AttachmentAskDialog.h"
#include "attachments/AttachmentListView.h"
#include "attachments/GetAssociatedIcon.h"
#include "settings/UserInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

using Answer = Prompter::Answer;

class AttachmentListViewTest : public AttachmentFixture
{
protected:
    void SetUp() override
    {
        AttachmentFixture::SetUp();
        m_window = std::make_unique<QWidget>();
        // The list is a child of the window, so resetting the window in TearDown deletes it too;
        // m_list is never deleted on its own.
        m_list = new AttachmentListView(m_window.get());
    }

    void TearDown() override
    {
        m_window.reset();
        AttachmentFixture::TearDown();
    }

    void select(std::initializer_list<int> rows)
    {
        // Clearing first means only the given rows end up selected, whatever order they are given
        // in.
        m_list->clearSelection();
        for (int row : rows)
            m_list->item(row)->setSelected(true);
    }

    // Answers the virus warning that the next Open shows: the radio button of that name
    // ("OpenButton" or "SaveButton") and Proceed, or Abort for an empty name. Records the
    // name the warning showed.
    void answerWarning(const QString& radio)
    {
        // Open does not return until the warning is answered, so the answer is queued beforehand
        // on a zero timer and runs once the event loop turns while the warning is up. With the
        // window as context, the call is dropped if the window is gone.
        QTimer::singleShot(0, m_window.get(), [this, radio] {
            // Only descendants of the window are searched, so the warning must be created under
            // the list's window.
            auto* warning = m_window->findChild<AttachmentAskDialog*>();
            ASSERT_NE(warning, nullptr) << "no virus warning owned by the window";
            // The name is recorded before any click, so tests can check which attachment the
            // warning named.
            m_warnedName = warning->findChild<QLabel*>(QStringLiteral("AttachmentName"))->text();
            if (radio.isEmpty()) {
                warning->findChild<QPushButton*>(QStringLiteral("CloseButton"))->click();
                return;
            }
            warning->findChild<QRadioButton*>(radio)->click();
            warning->findChild<QPushButton*>(QStringLiteral("ProceedButton"))->click();
        });
    }

    std::unique_ptr<QWidget> m_window;
    AttachmentListView* m_list = nullptr;
    QString m_warnedName;
};

QStringList itemTexts(const AttachmentListView& list)
{
    QStringList texts;
    for (int row = 0; row < list.count(); ++row)
        texts << list.item(row)->text();
    return texts;
}

TEST_F(AttachmentListViewTest, FillShowsNameAndSizeWithIconAndNumber)
{
    ScriptedPrompter prompter;
    // 2500 bytes shows as 2KB (2500 / 1024 = 2.44, cut to 2), 100 bytes stays a plain count, and
    // 12 * 1024 * 1024 bytes shows as 12MB; each label ends with ";".
    const CEmail email = storedMessageWith({{QStringLiteral("report.pdf"), QByteArray(2500, 'x')},
                                            {QStringLiteral("notes.txt"), QByteArray(100, 'y')},
                                            {QStringLiteral("movie.mp4"), QByteArray(12 * 1024 * 1024, 'z')}});
    m_list->Fill(email);

    EXPECT_EQ(itemTexts(*m_list), (QStringList{QStringLiteral("report.pdf (2KB);"), QStringLiteral("notes.txt (100);"),
                                               QStringLiteral("movie.mp4 (12MB);")}));
    for (int row = 0; row < m_list->count(); ++row) {
        // Each row carries its 1-based attachment number, so row 0 is attachment 1.
        EXPECT_EQ(AttachmentListView::AttachmentNumber(m_list->item(row)), row + 1);
        EXPECT_FALSE(m_list->item(row)->icon().isNull()) << row;
    }
    EXPECT_EQ(m_list->iconSize(), QSize(16, 16));
    EXPECT_EQ(m_list->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(AttachmentListViewTest, FillWithoutAttachmentsEmptiesTheList)
{
    ScriptedPrompter prompter;
    m_list->Fill(messageWith({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}}));
    ASSERT_EQ(m_list->count(), 2);
    // Refilling from a message with no attachments must remove the old rows, not keep them.
    m_list->Fill(messageWith({}));
    EXPECT_EQ(m_list->count(), 0);
}

// A desktop that knows no icon for any type.
class IconlessPrompter : public ScriptedPrompter
{
public:
    // An empty QIcon is null, so every lookup through this prompter comes back without an icon.
    QIcon fileTypeIcon(const QString&) override { return {}; }
};

TEST_F(AttachmentListViewTest, AssociatedIconIsSmallOrLargeAndNullWhenUnknown)
{
    {
        ScriptedPrompter prompter;
        // The path need not exist; the default form has a single 16x16 size, and passing true
        // gives a single 32x32 size.
        EXPECT_EQ(GetAssociatedIcon(QStringLiteral("/nowhere/a.pdf")).availableSizes(), QList<QSize>{QSize(16, 16)});
        EXPECT_EQ(GetAssociatedIcon(QStringLiteral("/nowhere/a.pdf"), true).availableSizes(),
                  QList<QSize>{QSize(32, 32)});
    }
    IconlessPrompter prompter;
    EXPECT_TRUE(GetAssociatedIcon(QStringLiteral("a.unknown-type")).isNull());
    // With no icon known, Fill still adds the row with its name and size, and the item's icon
    // stays null.
    m_list->Fill(messageWith({{QStringLiteral("a.unknown-type"), "a"}}));
    ASSERT_EQ(m_list->count(), 1);
    EXPECT_TRUE(m_list->item(0)->icon().isNull());
    EXPECT_EQ(m_list->item(0)->text(), QStringLiteral("a.unknown-type (1);"));
}

TEST_F(AttachmentListViewTest, SelectAllAndTheSelectedItemsInRowOrder)
{
    ScriptedPrompter prompter;
    m_list->Fill(messageWith({{QStringLiteral("a"), "1"}, {QStringLiteral("b"), "2"}, {QStringLiteral("c"), "3"}}));
    EXPECT_EQ(m_list->GetSelectedCount(), 0);
    EXPECT_TRUE(m_list->GetSelectedArray().isEmpty());

    // Rows are selected as 2 then 0, but the selected array comes back in row order, 0 before 2.
    select({2, 0});
    EXPECT_EQ(m_list->GetSelectedCount(), 2);
    EXPECT_EQ(m_list->GetSelectedArray(), (QList<QListWidgetItem*>{m_list->item(0), m_list->item(2)}));

    // The window is shown so that the focus SelectAll gives the list can be checked.
    m_window->show();
    m_list->SelectAll();
    EXPECT_EQ(m_list->GetSelectedCount(), 3);
    EXPECT_EQ(m_list->GetSelectedArray(), (QList<QListWidgetItem*>{m_list->item(0), m_list->item(1), m_list->item(2)}));
    EXPECT_EQ(m_window->focusWidget(), m_list);
}

struct DeleteCase
{
    const char* name;
    // Rows to select before Delete is called.
    std::vector<int> rows;
    Answer answer;
    // Text expected in the "Delete Warning" box; empty means no box is scripted.
    QString question;
    // Attachment names left in the message afterwards.
    QStringList remaining;
};

class AttachmentDeleteTest : public AttachmentListViewTest, public ::testing::WithParamInterface<DeleteCase>
{ };

TEST_P(AttachmentDeleteTest, AsksThenRemovesFromTheHighestNumberDown)
{
    const DeleteCase& c = GetParam();
    ScriptedPrompter prompter;
    CEmail email = storedMessageWith(
        {{QStringLiteral("one.txt"), "1"}, {QStringLiteral("two.txt"), "2"}, {QStringLiteral("three.txt"), "3"}});
    m_list->Fill(email);
    m_list->clearSelection();
    for (int row : c.rows)
        m_list->item(row)->setSelected(true);
    // No question is scripted for an empty selection, since Delete must ask nothing then.
    if (!c.question.isEmpty())
        prompter.expectMessage(QStringLiteral("Delete Warning"), c.question, c.answer);

    // Delete changes the message, not the list.
    m_list->Delete(email);

    EXPECT_EQ(attachmentNames(email), c.remaining);
    EXPECT_EQ(m_list->count(), 3) << "the caller fills the list again";
    if (!c.question.isEmpty()) {
        ASSERT_EQ(prompter.asked().size(), 1);
        // The question uses an information icon, Yes and No buttons, and no owner window.
        EXPECT_EQ(prompter.asked().first().icon, Prompter::Icon::Information);
        EXPECT_EQ(prompter.asked().first().buttons, Prompter::Buttons::YesNo);
        EXPECT_FALSE(prompter.asked().first().hasOwner);
    }
}

// The wording is singular for one attachment and plural for two or more. A No answer leaves all
// three, and an empty selection removes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttachmentDeleteTest,
    ::testing::Values(
        // Removing 1 before 3 would leave only two attachments, so 3 would no longer exist.
        DeleteCase{"FirstAndLast",
                   {0, 2},
                   Answer::Yes,
                   QStringLiteral("Remove Selected Attachments ?"),
                   {QStringLiteral("two.txt")}},
        DeleteCase{"One",
                   {1},
                   Answer::Yes,
                   QStringLiteral("Remove Selected Attachment ?"),
                   {QStringLiteral("one.txt"), QStringLiteral("three.txt")}},
        DeleteCase{"All", {0, 1, 2}, Answer::Yes, QStringLiteral("Remove Selected Attachments ?"), {}},
        DeleteCase{"Declined",
                   {0, 2},
                   Answer::No,
                   QStringLiteral("Remove Selected Attachments ?"),
                   {QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")}},
        DeleteCase{"NothingSelected",
                   {},
                   Answer::Yes,
                   QString(),
                   {QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")}}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

TEST_F(AttachmentListViewTest, SaveKeepsHostileNamesInsideTheFolder)
{
    ScriptedPrompter prompter;
    ProgressWatcher progress;
    const CEmail email = storedHostileMessage();
    ASSERT_EQ(email.AttachmentCount(), 2);
    m_list->Fill(email);
    EXPECT_EQ(itemTexts(*m_list), (QStringList{QStringLiteral("escape.txt (6);"), QStringLiteral("win.ini (3);")}));
    // The target is nested two levels down, so a write escaping upward would land in one or
    // one/two, which are checked below.
    const QString folder = makeFolder(QStringLiteral("one/two/target"));

    select({0, 1});
    // std::nullopt leaves the text of the closing message unchecked.
    prompter.expectMessage(QStringLiteral("Attachments Saved"), std::nullopt, Answer::Ok);
    m_list->Save(email, folder);

    EXPECT_EQ(filesIn(folder), (QStringList{QStringLiteral("escape.txt"), QStringLiteral("win.ini")}));
    EXPECT_EQ(readFile(folder + QStringLiteral("/escape.txt")), QByteArray("gotcha"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/win.ini")), QByteArray("[x]"));
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("one/escape.txt"))));
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("escape.txt"))));
    EXPECT_TRUE(filesIn(tempPath(QStringLiteral("one"))).isEmpty());

    // One progress window covers the whole save. When it hides, it shows the last file's path, a
    // full bar of 100 and a file-copy animation.
    ASSERT_EQ(progress.seen().size(), 1);
    EXPECT_EQ(progress.seen().first().caption, QStringLiteral("Saving Attachments"));
    EXPECT_EQ(progress.seen().first().lastMessage, folder + QDir::separator() + QStringLiteral("win.ini"));
    EXPECT_EQ(progress.seen().first().barValue, 100);
    EXPECT_TRUE(progress.seen().first().clip.contains(QStringLiteral("FileCopyAVI")));
    EXPECT_EQ(prompter.busyDepth(), 0);
}

TEST_F(AttachmentListViewTest, SaveWritesOnlyTheSelectedAndNeverReplacesAFile)
{
    ScriptedPrompter prompter;
    ProgressWatcher progress;
    const CEmail email = messageWith(
        {{QStringLiteral("a.txt"), "new a"}, {QStringLiteral("b.txt"), "new b"}, {QStringLiteral("c.txt"), "new c"}});
    m_list->Fill(email);
    // This folder ends with a separator, unlike the other tests, and c.txt already exists in it.
    const QString folder = makeFolder(QStringLiteral("target")) + QDir::separator();
    writeTextFile(folder + QStringLiteral("c.txt"), "old c");

    select({2, 0});
    // a.txt keeps its name, but c.txt is taken, so the new copy goes to "c (2).txt". Each saved
    // path gets its own line in one message.
    prompter.expectMessage(QStringLiteral("Attachments Saved"),
                           QStringLiteral("Saved ") + folder + QStringLiteral("a.txt\nSaved ") + folder +
                               QStringLiteral("c (2).txt"),
                           Answer::Ok);
    m_list->Save(email, folder);
    EXPECT_TRUE(prompter.scriptUsedUp()) << "the user is told where each file went";

    EXPECT_EQ(filesIn(folder),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("c (2).txt"), QStringLiteral("c.txt")}));
    // The existing file keeps its old contents.
    EXPECT_EQ(readFile(folder + QStringLiteral("c.txt")), QByteArray("old c"));
    EXPECT_EQ(readFile(folder + QStringLiteral("c (2).txt")), QByteArray("new c"));
    ASSERT_EQ(progress.seen().size(), 1);
    // The progress line shows the requested name c.txt, not the name the file got, and the
    // separator is not doubled.
    EXPECT_EQ(progress.seen().first().lastMessage, folder + QStringLiteral("c.txt"))
        << "a final separator is kept as it is";
}

TEST_F(AttachmentListViewTest, SaveWithoutFolderAsksStartingAtTheAttachmentsFolder)
{
    ScriptedPrompter prompter;
    ProgressWatcher progress;
    // The attachments setting ends with a separator, and the chooser is expected to start at
    // exactly that text.
    const QString settingsFolder = makeFolder(QStringLiteral("attachments")) + QDir::separator();
    UserInfo.set(SlotDirectory, settingsFolder);
    const CEmail email = messageWith({{QStringLiteral("a.txt"), "a"}});
    m_list->Fill(email);
    select({0});

    // An empty answer cancels the chooser, so nothing is written and no progress window appears.
    prompter.expectFolder(QString());
    m_list->Save(email, QString());
    EXPECT_TRUE(progress.seen().isEmpty()) << "a cancelled chooser shows no progress window";
    ASSERT_EQ(prompter.asked().size(), 1);
    EXPECT_EQ(prompter.asked().first().caption, QStringLiteral("Choose Save Location"));
    EXPECT_EQ(prompter.asked().first().text, settingsFolder);
    EXPECT_FALSE(prompter.asked().first().hasOwner);

    const QString chosen = makeFolder(QStringLiteral("chosen"));
    // This time the chooser returns a folder without a final separator, and the progress line
    // shows one inserted before the name.
    prompter.expectFolder(chosen);
    prompter.expectMessage(QStringLiteral("Attachments Saved"), std::nullopt, Answer::Ok);
    m_list->Save(email, QString());
    EXPECT_EQ(readFile(chosen + QStringLiteral("/a.txt")), QByteArray("a"));
    ASSERT_EQ(progress.seen().size(), 1);
    EXPECT_EQ(progress.seen().first().lastMessage, chosen + QDir::separator() + QStringLiteral("a.txt"));
}

TEST_F(AttachmentListViewTest, NothingSelectedAsksNothingAndWritesNothing)
{
    ScriptedPrompter prompter;
    ProgressWatcher progress;
    CEmail email = messageWith({{QStringLiteral("a.txt"), "a"}});
    m_list->Fill(email);
    const QString folder = makeFolder(QStringLiteral("target"));

    // Every operation is called with no row selected.
    m_list->Save(email, folder);
    m_list->Save(email, QString());
    m_list->Open(email);
    m_list->Delete(email);

    EXPECT_TRUE(filesIn(folder).isEmpty());
    EXPECT_TRUE(progress.seen().isEmpty());
    EXPECT_TRUE(prompter.asked().isEmpty());
    EXPECT_EQ(email.AttachmentCount(), 1);
    // No warning dialog was created under the window.
    EXPECT_EQ(m_window->findChild<AttachmentAskDialog*>(), nullptr);
}

TEST_F(AttachmentListViewTest, SaveFailureIsReported)
{
    ScriptedPrompter prompter;
    const CEmail email = messageWith({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
    m_list->Fill(email);
    const QString missing = tempPath(QStringLiteral("no-such-folder"));
    select({0, 1});
    // Each failure gets its own "Can't save" line in one "File Save Error" message, here two lines
    // for a.txt and b.txt.
    prompter.expectMessage(QStringLiteral("File Save Error"),
                           QStringLiteral("Can't save ") + missing + QDir::separator() + QStringLiteral("a.txt\n") +
                               QStringLiteral("Can't save ") + missing + QDir::separator() + QStringLiteral("b.txt"),
                           Answer::Ok);

    m_list->Save(email, missing);

    // The save does not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(prompter.scriptUsedUp());
}

TEST_F(AttachmentListViewTest, OpenWithoutStoredPathIsRefused)
{
    ScriptedPrompter prompter;
    const CEmail email = messageWith({{QStringLiteral("memo.txt"), "in memory only"}});
    // An in-memory attachment has no stored path, and Open needs one to hand a file to the
    // desktop.
    ASSERT_TRUE(email.GetAttachmentInfo(1, CEmail::AttachPath).toString().isEmpty());
    m_list->Fill(email);
    select({0});
    prompter.expectMessage(QStringLiteral("File Open Error"), QStringLiteral("Can't open memo.txt"), Answer::Ok);

    // The warning is still shown and answered with Open; only after that is the missing path
    // refused.
    answerWarning(QStringLiteral("OpenButton"));
    m_list->Open(email);

    EXPECT_EQ(m_warnedName, QStringLiteral("memo.txt"));
    EXPECT_TRUE(prompter.shellCalls().isEmpty());
    ASSERT_EQ(prompter.asked().size(), 1);
    // The refusal uses an error icon and no owner window.
    EXPECT_EQ(prompter.asked().first().icon, Prompter::Icon::Error);
    EXPECT_FALSE(prompter.asked().first().hasOwner);
}

TEST_F(AttachmentListViewTest, OpenHandsTheFirstSelectedStoredFileToTheDesktop)
{
    ScriptedPrompter prompter;
    const CEmail email = storedMessageWith(
        {{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.pdf"), "b"}, {QStringLiteral("c.txt"), "c"}});
    m_list->Fill(email);
    // Rows 2 and 1 are selected. In row order the first is row 1, b.pdf, which is attachment 2, so
    // only that file is opened.
    select({2, 1});

    answerWarning(QStringLiteral("OpenButton"));
    m_list->Open(email);

    EXPECT_EQ(m_warnedName, QStringLiteral("b.pdf"));
    // The desktop gets the stored path of attachment 2 with the OPEN verb, and no message follows.
    EXPECT_EQ(prompter.shellCalls(),
              QStringList{QStringLiteral("OPEN ") + email.GetAttachmentInfo(2, CEmail::AttachPath).toString()});
    EXPECT_TRUE(prompter.asked().isEmpty());
}

TEST_F(AttachmentListViewTest, OpenReportsWhatTheDesktopCannotOpen)
{
    ScriptedPrompter prompter;
    const CEmail email = storedMessageWith({{QStringLiteral("a.txt"), "a"}});
    m_list->Fill(email);
    select({0});

    // First case: the desktop reports failure for a file that exists.
    prompter.setShellResult(false);
    prompter.expectMessage(QStringLiteral("File Open Error"), QStringLiteral("Can't open a.txt"), Answer::Ok);
    answerWarning(QStringLiteral("OpenButton"));
    m_list->Open(email);
    EXPECT_EQ(prompter.shellCalls().size(), 1);

    prompter.setShellResult(true);
    // Second case: the stored file is deleted, so Open must report it without a desktop call,
    // leaving the call count at 1.
    ASSERT_TRUE(QFile::remove(email.GetAttachmentInfo(1, CEmail::AttachPath).toString()));
    prompter.expectMessage(QStringLiteral("File Open Error"), QStringLiteral("Can't open a.txt"), Answer::Ok);
    answerWarning(QStringLiteral("OpenButton"));
    m_list->Open(email);
    EXPECT_EQ(prompter.shellCalls().size(), 1) << "a file that is gone is not handed out";
    EXPECT_TRUE(prompter.scriptUsedUp());
}

TEST_F(AttachmentListViewTest, WarningSaveChoiceSavesEverySelectedAttachment)
{
    ScriptedPrompter prompter;
    const CEmail email = storedMessageWith({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
    m_list->Fill(email);
    select({0, 1});
    const QString chosen = makeFolder(QStringLiteral("chosen"));
    // Choosing Save in the warning leads to the folder chooser, whose answer is scripted here
    // along with the closing message.
    prompter.expectFolder(chosen);
    prompter.expectMessage(QStringLiteral("Attachments Saved"), std::nullopt, Answer::Ok);

    answerWarning(QStringLiteral("SaveButton"));
    m_list->Open(email);

    // Both selected attachments are saved, not just the first, and nothing is opened.
    EXPECT_EQ(filesIn(chosen), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_TRUE(prompter.shellCalls().isEmpty());
    EXPECT_EQ(prompter.asked().first().caption, QStringLiteral("Choose Save Location"));
}

TEST_F(AttachmentListViewTest, AbortedWarningOpensAndSavesNothing)
{
    ScriptedPrompter prompter;
    const CEmail email = storedMessageWith({{QStringLiteral("a.txt"), "a"}});
    m_list->Fill(email);
    select({0});

    // An empty name makes the timer answer the warning with Abort.
    answerWarning(QString());
    m_list->Open(email);

    EXPECT_EQ(m_warnedName, QStringLiteral("a.txt"));
    EXPECT_TRUE(prompter.shellCalls().isEmpty());
    // Abort leads to no chooser, no message and no desktop call.
    EXPECT_TRUE(prompter.asked().isEmpty());
}

} // namespace
