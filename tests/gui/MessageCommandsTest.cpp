/*
 * Tests the main window's message commands: delete, emptying the Deleted folder, toggling and
 * marking read, Save As and import. Each test fills the store through the fixture's helpers, picks
 * a folder and rows, and queues the prompter's expected questions with scripted answers. It then
 * runs a command by menu id or by direct call and checks the stored fields, the listed record
 * numbers, the selection and the files on disk. The prompter answers questions in the order they
 * were queued, so each expectation has to be queued before the command that asks it.
 */
#include "MainWindowFixture.h"

#include "common/MailTreeView.h"
#include "mainwindow/EmailWindowMain.h"
#include "mainwindow/MessageListModel.h"
#include "platform/mail/CEmail.h"
#include "store/EmailStore.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QTreeView>
#include <QTreeWidget>

namespace {

using Answer = Prompter::Answer;

// Mailbox codes as they appear in the BoxId field; the tests compare fieldOf(rec,
// EmailField::BoxId) against these.
const QString Inbox = QStringLiteral("BOX01");
const QString Outbox = QStringLiteral("BOX02");
const QString Deleted = QStringLiteral("BOX03");
const QString SentItems = QStringLiteral("BOX04");

// Builds a StoredMail in box with fixed sender fields and the given subject. With the defaults it
// is unread and not sent, which is the state an Inbox message starts in for the read and delete
// tests.
StoredMail mailIn(const QString& box, const QString& subject, bool unread = true, bool sent = false)
{
    return {box, QStringLiteral("Ann Sender"), QStringLiteral("bob@example.com"), subject, unread, sent};
}

} // namespace

class MessageCommandsTest : public MainWindowFixture
{
protected:
    // Pending events are processed first, so the model reflects whatever the last command changed
    // before the icon role of the state column is read.
    int iconOfRow(int row)
    {
        QCoreApplication::processEvents();
        return window()
            .MessageModel()
            ->index(row, MessageListModel::StateColumn)
            .data(MessageListModel::IconRole)
            .toInt();
    }
};

TEST_F(MessageCommandsTest, DeletingInTheInboxMovesToDeletedAndThereDeletesForGood)
{
    const qint64 rec = addMail(mailIn(Inbox, QStringLiteral("Doomed")));
    addMail(mailIn(Inbox, QStringLiteral("Stays")));
    selectFolder(Inbox);
    selectRows({0});

    // The No answer must leave the record in the Inbox, which shows that the move waits for the
    // confirmation.
    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move this message to the Deleted Box"),
                           Answer::No);
    window().MenuCommand(EmailWindowMain::CmdDelete);
    EXPECT_EQ(fieldOf(rec, EmailField::BoxId).toString(), Inbox);

    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move this message to the Deleted Box"),
                           Answer::Yes);
    window().MenuCommand(EmailWindowMain::CmdDelete);
    EXPECT_EQ(fieldOf(rec, EmailField::BoxId).toString(), Deleted);
    // Only "Stays" is still listed, so the moved record also left the visible list, not just the
    // store field.
    EXPECT_EQ(listedRecNos().size(), 1);
    EXPECT_EQ(prompter.asked().last().icon, Prompter::Icon::Question);
    // The confirmation uses the Question icon and is shown without an owner window.
    EXPECT_FALSE(prompter.asked().last().hasOwner);

    selectFolder(Deleted);
    EXPECT_EQ(listedRecNos(), QList<qint64>{rec});
    selectRows({0});
    // Inside Deleted the same delete command asks a different question and removes the record
    // instead of moving it.
    prompter.expectMessage(QStringLiteral("Email Delete"),
                           QStringLiteral("Do you want to permanently delete this message"), Answer::Yes);
    window().EMailDelete();
    EXPECT_TRUE(listedRecNos().isEmpty());
    EXPECT_TRUE(recordsIn(Deleted).isEmpty());
}

TEST_F(MessageCommandsTest, AttachmentFilesStayWhenMovedAndGoWhenDeletedForGood)
{
    const QString attachment = tempPath(QStringLiteral("report.pdf"));
    writeTextFile(attachment, "%PDF-1.4 figures");
    CEmail message(MailStorage);
    message.SetSubject(QStringLiteral("With a file"));
    message.SetBody(QStringLiteral("See the report."));
    ASSERT_TRUE(message.AddAttachment(attachment));
    ASSERT_TRUE(MailIndex->AddReceivedEmail(message));
    // Attachment 1's AttachPath is where the store keeps the file for this message, separate from
    // the temp file that was attached.
    const QString stored = message.GetAttachmentInfo(1, CEmail::AttachPath).toString();
    ASSERT_TRUE(QFileInfo::exists(stored)) << stored.toStdString();

    selectFolder(Inbox);
    // The attachment column shows "#" for a message that has an attachment.
    EXPECT_EQ(window().MessageModel()->index(0, MessageListModel::AttachColumn).data().toString(), QStringLiteral("#"));
    selectRows({0});
    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move this message to the Deleted Box"),
                           Answer::Yes);
    window().EMailDelete();
    // Moving to Deleted keeps the stored attachment file; only the permanent delete below removes
    // it.
    EXPECT_TRUE(QFileInfo::exists(stored));
    EXPECT_EQ(recordsIn(Deleted).size(), 1);

    selectFolder(Deleted);
    selectRows({0});
    prompter.expectMessage(QStringLiteral("Email Delete"),
                           QStringLiteral("Do you want to permanently delete this message"), Answer::Yes);
    window().EMailDelete();
    EXPECT_FALSE(QFileInfo::exists(stored));
    EXPECT_TRUE(recordsIn(Deleted).isEmpty());
}

TEST_F(MessageCommandsTest, EmptyingDeletedTakesTheAttachmentFilesAlong)
{
    const QString attachment = tempPath(QStringLiteral("photo.jpg"));
    writeTextFile(attachment, "JFIF not really");
    CEmail message(MailStorage);
    message.SetSubject(QStringLiteral("Photo"));
    ASSERT_TRUE(message.AddAttachment(attachment));
    ASSERT_TRUE(MailIndex->AddReceivedEmail(message));
    const QString stored = message.GetAttachmentInfo(1, CEmail::AttachPath).toString();
    // FieldPut acts on the record MailIndex just added, so this moves it straight into Deleted
    // without going through the window.
    EXPECT_TRUE(MailIndex->FieldPut(EmailField::BoxId, Deleted));
    ASSERT_TRUE(MailIndex->Commit());
    ASSERT_TRUE(QFileInfo::exists(stored));

    prompter.expectMessage(QStringLiteral("Email Delete"),
                           QStringLiteral("Are you sure you want to clean out all deleted messages"), Answer::Yes);
    window().EmptyDeleted();
    EXPECT_FALSE(QFileInfo::exists(stored));
    // LastRec of 0 means emptying Deleted left no records in the file at all.
    EXPECT_EQ(EmailStore().LastRec(), 0);
}

TEST_F(MessageCommandsTest, TheDisplayWindowDeletesByRecordNumber)
{
    addMail(mailIn(Inbox, QStringLiteral("Stays")));
    const qint64 rec = addMail(mailIn(Inbox, QStringLiteral("Goes")));
    selectFolder(Inbox);
    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move this message to the Deleted Box"),
                           Answer::Yes);
    // Called through the meta-object by name, so DeleteSingle must be invokable that way with a
    // qint64 record number, not just callable from C++.
    ASSERT_TRUE(QMetaObject::invokeMethod(&window(), "DeleteSingle", Q_ARG(qint64, rec)));
    EXPECT_EQ(fieldOf(rec, EmailField::BoxId).toString(), Deleted);
    EXPECT_EQ(listedRecNos().size(), 1);
}

TEST_F(MessageCommandsTest, DeletingSeveralAsksWithTheCountAndMovesThemAll)
{
    QList<qint64> recs;
    for (int i = 0; i < 4; ++i)
        recs << addMail(mailIn(Outbox, QStringLiteral("Queued %1").arg(i), false));
    selectFolder(Outbox);
    // Rows 0, 1 and 3 out of four leave a gap, so the test can check that only the selected
    // records move.
    selectRows({0, 1, 3});

    // Declining the multi-message question brings a second "aborted" notice answered Ok, and all
    // four records stay in the Outbox.
    prompter
        .expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move 3 messages to the Deleted Box ?"),
                       Answer::No)
        .expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Delete action aborted...."), Answer::Ok);
    window().EMailDelete();
    EXPECT_EQ(recordsIn(Outbox).size(), 4);

    selectRows({0, 1, 3});
    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move 3 messages to the Deleted Box ?"),
                           Answer::Yes);
    window().EMailDelete();
    // A confirmed multi-message move ends with a Warning-icon prompt, unlike the Question icon of
    // the single move.
    EXPECT_EQ(prompter.asked().last().icon, Prompter::Icon::Warning);
    EXPECT_EQ(listedRecNos(), QList<qint64>{recs[2]});
    QList<qint64> moved = recordsIn(Deleted);
    // Sorted because the test does not rely on the order recordsIn returns.
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(moved, (QList<qint64>{recs[0], recs[1], recs[3]}));

    selectFolder(Deleted);
    selectRows({0, 2});
    // The expected text is compared exactly as written, including its spacing.
    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Permanently delete these 2  messages ?"),
                           Answer::Yes);
    window().EMailDelete();
    EXPECT_EQ(recordsIn(Deleted).size(), 1);
    EXPECT_EQ(listedRecNos().size(), 1);
}

TEST_F(MessageCommandsTest, EmptyingDeletedRemovesItsRecordsAndPacks)
{
    addMail(mailIn(Deleted, QStringLiteral("Old 1")));
    addMail(mailIn(Inbox, QStringLiteral("Keep")));
    addMail(mailIn(Deleted, QStringLiteral("Old 2")));
    selectFolder(Inbox);

    prompter.expectMessage(QStringLiteral("Email Delete"),
                           QStringLiteral("Are you sure you want to clean out all deleted messages"), Answer::No);
    window().MenuCommand(EmailWindowMain::CmdEmptyDeleted);
    EXPECT_EQ(recordsIn(Deleted).size(), 2);

    prompter.expectMessage(QStringLiteral("Email Delete"),
                           QStringLiteral("Are you sure you want to clean out all deleted messages"), Answer::Yes);
    window().MenuCommand(EmailWindowMain::CmdEmptyDeleted);
    EmailStore store;
    EXPECT_EQ(store.LastRec(), 1); // packed: only the Inbox record is left in the file
    EXPECT_EQ(recordsIn(Inbox).size(), 1);
    // Emptying Deleted switches the folder tree to the Deleted folder even though the Inbox was
    // selected before.
    EXPECT_EQ(window().FolderTree()->currentItem(), window().FolderItem(Deleted));
    EXPECT_TRUE(listedRecNos().isEmpty());

    // An empty Deleted folder still packs and refreshes.
    prompter.expectMessage(std::nullopt, std::nullopt, Answer::Yes);
    window().EmptyDeleted();
    EXPECT_EQ(window().HeaderLine()->text(), QStringLiteral("Deleted"));
}

TEST_F(MessageCommandsTest, ToggleReadFlipsIconAndRecordButNeverForASentMessage)
{
    const qint64 rec = addMail(mailIn(Inbox, QStringLiteral("News")));
    selectFolder(Inbox);
    selectRows({0});
    EXPECT_EQ(iconOfRow(0), MessageListModel::UnreadImage);
    window().ToggleRead();
    EXPECT_FALSE(fieldOf(rec, EmailField::Unread).toBool());
    EXPECT_EQ(iconOfRow(0), MessageListModel::ReadImage);
    window().ToggleRead();
    EXPECT_TRUE(fieldOf(rec, EmailField::Unread).toBool());
    EXPECT_EQ(iconOfRow(0), MessageListModel::UnreadImage);

    // A sent message in Sent Items starts with Unread true, and ToggleRead must leave it so; its
    // icon stays SentImage whatever the flag says.
    const qint64 sent = addMail(mailIn(SentItems, QStringLiteral("Out"), true, true));
    selectFolder(SentItems);
    selectRows({0});
    window().ToggleRead();
    EXPECT_TRUE(fieldOf(sent, EmailField::Unread).toBool());
    EXPECT_EQ(iconOfRow(0), MessageListModel::SentImage);
}

TEST_F(MessageCommandsTest, ReadingMarksReadOnceAndKeepsTheSelection)
{
    const qint64 rec = addMail(mailIn(Inbox, QStringLiteral("Open me")));
    addMail(mailIn(Inbox, QStringLiteral("Other")));
    selectFolder(Inbox);
    selectRows({0});
    window().MailRead();
    EXPECT_FALSE(fieldOf(rec, EmailField::Unread).toBool());
    EXPECT_EQ(iconOfRow(0), MessageListModel::ReadImage);
    // Reading must not disturb the selection; the same record stays selected after the display
    // window opens.
    EXPECT_EQ(window().SelectedRecNos(), QList<qint64>{rec});
    ASSERT_EQ(OpenWindows->Elements().size(), 1);
    auto* display = qobject_cast<QWidget*>(OpenWindows->Elements().first());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->windowTitle(), QStringLiteral("Open me"));
    // The display window opens maximized and takes the message subject as its title.
    EXPECT_TRUE(display->isMaximized());
    // A second read of a message already marked read still opens a new window (now two) and leaves
    // the flag unchanged.
    window().MailRead();
    EXPECT_FALSE(fieldOf(rec, EmailField::Unread).toBool());
    EXPECT_EQ(OpenWindows->Elements().size(), 2);
}

TEST_F(MessageCommandsTest, CommandsNeedingARowDoNothingWithoutOne)
{
    addMail(mailIn(Inbox, QStringLiteral("Untouched")));
    // Selecting a folder selects no row, so every command below finds nothing to act on.
    selectFolder(Inbox);
    window().MailRead();
    window().ToggleRead();
    window().FileSaveAs();
    window().ShowEmailProperties();
    window().EMailDelete();
    EXPECT_TRUE(prompter.asked().isEmpty());
    // Record 1 is the only one added; it stays unread, so MailRead and ToggleRead did nothing.
    EXPECT_TRUE(fieldOf(1, EmailField::Unread).toBool());
}

TEST_F(MessageCommandsTest, SaveAsWritesTheSelectedMessage)
{
    addMail(mailIn(Inbox, QStringLiteral("First")));
    CEmail message(MailStorage);
    message.SetSubject(QStringLiteral("Keep this"));
    message.SetBody(QStringLiteral("The plain body to keep."));
    ASSERT_TRUE(MailIndex->AddReceivedEmail(message));
    selectFolder(Inbox);
    // Row 1 is the message added through MailIndex, so the saved file must hold its body and not
    // the first record's.
    selectRows({1});
    const QString target = tempPath(QStringLiteral("saved.txt"));
    // The scripted save dialog returns target as the chosen path.
    prompter.expectSaveFile(target);
    window().FileSaveAs();
    EXPECT_TRUE(readFile(target).contains("The plain body to keep."));
}

TEST_F(MessageCommandsTest, ImportAddsOneUnreadInboxRecord)
{
    const QString file = tempPath(QStringLiteral("in.eml"));
    writeTextFile(file, "From: Zed <zed@example.com>\r\nTo: me@example.com\r\nSubject: Imported\r\n"
                        "Date: Mon, 2 Mar 2026 10:00:00 +0000\r\n\r\nBody text\r\n");
    selectFolder(Inbox);
    prompter.expectOpenFile(file);
    window().MenuCommand(EmailWindowMain::CmdImport);
    const QList<qint64> inbox = recordsIn(Inbox);
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_TRUE(fieldOf(inbox[0], EmailField::Unread).toBool());
    EXPECT_EQ(fieldOf(inbox[0], EmailField::Subject).toString().trimmed(), QStringLiteral("Imported"));
    // The stored date is the import day, not the date in the file's Date header.
    EXPECT_EQ(fieldOf(inbox[0], EmailField::Date).toDate(), QDate::currentDate());
    EXPECT_EQ(listedRecNos(), inbox);
    // The first prompt is the open-file dialog, and its caption names the import.
    EXPECT_EQ(prompter.asked().first().caption, QStringLiteral("Import email"));
}

TEST_F(MessageCommandsTest, AFileThatCannotBeReadIsReportedNotStored)
{
    selectFolder(Inbox);
    // A path that does not exist gives an error captioned "Import email" and no record.
    prompter.expectOpenFile(tempPath(QStringLiteral("missing.eml")))
        .expectError(std::nullopt, QStringLiteral("Import email"));
    window().ImportMail();
    EXPECT_TRUE(recordsIn(Inbox).isEmpty());
    // An empty path, as from a cancelled dialog, stores nothing and expects no error prompt.
    prompter.expectOpenFile(QString());
    window().ImportMail();
    EXPECT_TRUE(recordsIn(Inbox).isEmpty());
}

// After a delete the selection stays where the user was: on the message that followed the
// deleted ones, or on the one before them at the end of the list; a delete of another
// message (from its display window) leaves the selection alone.
TEST_F(MessageCommandsTest, AfterADeleteTheNextMessageIsSelected)
{
    QHash<QString, qint64> rec;
    int day = 1;
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G"}) {
        StoredMail mail = mailIn(Inbox, QString::fromLatin1(name));
        // Distinct dates give each message a fixed row; the traces below assume rows A to G in
        // that order.
        mail.date = QDate(2026, 1, day++);
        rec.insert(QString::fromLatin1(name), addMail(mail));
    }
    selectFolder(Inbox);
    const QString moveOne = QStringLiteral("Move this message to the Deleted Box");
    // Cases run in sequence on one shrinking list. Deleting B (row 1) leaves A C D E F G and
    // selects C. Deleting G (row 5, the last) selects F. Deleting C and D selects E, leaving A E
    // F. With A selected, deleting F by record number keeps A. Deleting A selects E.
    const struct
    {
        const char* name;
        QList<int> rows;
        QString question;
        qint64 byDisplayWindow;
        QList<qint64> selectedAfter;
    } cases[] = {
        {"one in the middle", {1}, moveOne, 0, {rec["C"]}},
        {"the last one", {5}, moveOne, 0, {rec["F"]}},
        {"two together", {1, 2}, QStringLiteral("Move 2 messages to the Deleted Box ?"), 0, {rec["E"]}},
        {"another one, from its window", {0}, moveOne, rec["F"], {rec["A"]}},
        {"the first one", {0}, moveOne, 0, {rec["E"]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selectRows(c.rows);
        prompter.expectMessage(QStringLiteral("Email Delete"), c.question, Answer::Yes);
        // A non-zero byDisplayWindow deletes that record directly, as a display window does, while
        // the selected rows are left untouched.
        if (c.byDisplayWindow)
            window().DeleteSingle(c.byDisplayWindow);
        else
            window().MenuCommand(EmailWindowMain::CmdDelete);
        // Pending events run first so that any selection change the delete posted is in place
        // before it is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(window().SelectedRecNos(), c.selectedAfter);
        const int row = window().MessageList()->currentIndex().row();
        // Checks the view's current index as well, since the selection and the current row can
        // differ.
        EXPECT_EQ(window().MessageModel()->recNo(row), c.selectedAfter.first()) << "the current row too";
    }
    // After all five cases only E is left listed.
    EXPECT_EQ(listedRecNos(), (QList<qint64>{rec["E"]}));
}
