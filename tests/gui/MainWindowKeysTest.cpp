/*
 * Drives the main mail window and its display and compose windows through real key events, and
 * checks that keys reach the same commands as the tool bar buttons. Each test fills the fixture's
 * store with addMail, picks a folder and rows, then gives the keyboard to the message list, the
 * folder tree or a display window before sending keys. Compose windows open as top-level widgets,
 * so the tests find them by scanning QApplication's top-level list. Each test deletes the ones it
 * checks, and TearDown deletes any left over. Display windows are found through the OpenWindows
 * registry, and their deferred deletes are flushed before the tests check whether they are gone.
 */
#include "MainWindowFixture.h"

#include "common/MailTreeView.h"
#include "mainwindow/CheckTimer.h"
#include "mainwindow/EmailWindowMain.h"
#include "messagewindows/EmailComposeDialog.h"
#include "messagewindows/EmailDisplayDialog.h"
#include "settings/UserInfo.h"
#include "store/EmailStore.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

namespace {

using Answer = Prompter::Answer;

// Folder codes as stored in each message's BoxId field; the tests compare BoxId with them to see
// where a message now lives.
const QString Inbox = QStringLiteral("BOX01");
const QString Deleted = QStringLiteral("BOX03");

// Looks up a tool bar action by the command id held in its data(); returns nullptr when no action
// of the tool bar named MainToolBar carries that id.
QAction* button(EmailWindowMain& window, int command)
{
    auto* bar = window.findChild<QToolBar*>(QStringLiteral("MainToolBar"));
    for (QAction* action : bar->actions())
        if (action->data().toInt() == command)
            return action;
    return nullptr;
}

class MainWindowKeysTest : public MainWindowFixture
{
protected:
    // Compose windows are top-level and outlive the test unless deleted here, before the fixture
    // tears the main window and store down.
    void TearDown() override
    {
        for (EmailComposeDialog* compose : composeWindows())
            delete compose;
        MainWindowFixture::TearDown();
    }

    // Collects every top-level widget that is an EmailComposeDialog, so a test can count the
    // windows a key opened.
    static QList<EmailComposeDialog*> composeWindows()
    {
        QList<EmailComposeDialog*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* compose = qobject_cast<EmailComposeDialog*>(widget))
                found << compose;
        return found;
    }

    // The main window shown and active, its message list holding the keyboard focus.
    QTreeView* focusedList()
    {
        // Shortcuts only fire in the active window, so the window is shown and activated before
        // the list takes focus.
        EmailWindowMain& w = window();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        w.MessageList()->setFocus();
        return w.MessageList();
    }

    // A display window on the message of a list row, active.
    EmailDisplayDialog* activeDisplay(int row)
    {
        // The list must hold exactly this row before MailRead, which opens the selected message.
        selectRows({row});
        window().MailRead();
        // MailRead registers the new display window last in OpenWindows, so the last element is
        // the one just opened.
        auto* display = qobject_cast<EmailDisplayDialog*>(OpenWindows->Elements().last());
        display->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(display));
        return display;
    }

    // Adds one inbox message and leaves it as the single selected row 0; returns its record
    // number.
    qint64 inboxMessage(const QString& subject)
    {
        const qint64 rec = addMail(
            {Inbox, QStringLiteral("Ann Sender <ann@example.org>"), QStringLiteral("bob@example.org"), subject});
        selectFolder(Inbox);
        selectRows({0});
        return rec;
    }
};

TEST_F(MainWindowKeysTest, EnterInTheListOpensTheSelectedMessage)
{
    const qint64 first = addMail(
        {Inbox, QStringLiteral("Ann Sender"), QStringLiteral("bob@example.org"), QStringLiteral("Open by Return")});
    const qint64 second = addMail(
        {Inbox, QStringLiteral("Ann Sender"), QStringLiteral("bob@example.org"), QStringLiteral("Open by Enter")});
    selectFolder(Inbox);
    // Return and Enter are separate keys; each case opens a different row so each opening is seen
    // on its own message.
    const struct
    {
        Qt::Key key;
        int row;
        qint64 rec;
    } cases[] = {{Qt::Key_Return, 0, first}, {Qt::Key_Enter, 1, second}};
    for (const auto& c : cases) {
        selectRows({c.row});
        // The open-window count is taken before the key, so each case checks exactly one new
        // window.
        const qsizetype open = OpenWindows->Elements().size();
        QTest::keyClick(focusedList(), c.key);
        EXPECT_EQ(OpenWindows->Elements().size(), open + 1) << c.key;
        // The opened message must no longer be flagged unread.
        EXPECT_FALSE(fieldOf(c.rec, EmailField::Unread).toBool()) << c.key;
    }
}

TEST_F(MainWindowKeysTest, DeleteInTheListAsksAsTheDeleteCommandDoes)
{
    // Two rounds on one message: the first answer refuses the move, the second accepts it.
    const qint64 rec = inboxMessage(QStringLiteral("Doomed"));
    QTreeView* list = focusedList();
    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move this message to the Deleted Box"),
                           Answer::No);
    // Answered No, so the message stays in the Inbox.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(fieldOf(rec, EmailField::BoxId).toString(), Inbox);
    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move this message to the Deleted Box"),
                           Answer::Yes);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(fieldOf(rec, EmailField::BoxId).toString(), Deleted);
    // Both scripted prompts must have been asked; a key that skipped the question would leave one
    // unused.
    EXPECT_TRUE(prompter.scriptUsedUp());
}

TEST_F(MainWindowKeysTest, DeleteInTheFolderTreeDeletesNothing)
{
    const qint64 rec = inboxMessage(QStringLiteral("Kept"));
    // Called only to show and activate the window; the focus then moves from the list to the
    // folder tree.
    focusedList();
    window().FolderTree()->setFocus();
    QTest::keyClick(window().FolderTree(), Qt::Key_Delete);
    // No prompt at all was raised, so the key never reached the delete command.
    EXPECT_TRUE(prompter.asked().isEmpty());
    EXPECT_EQ(fieldOf(rec, EmailField::BoxId).toString(), Inbox);
}

TEST_F(MainWindowKeysTest, ShortcutsOpenNewReplyAndForwardWindows)
{
    inboxMessage(QStringLiteral("Plans"));
    // Ctrl+Shift+R is reply-to-all and opens a window titled like a plain reply; the new mail has
    // no subject. Each title starts with a space.
    const struct
    {
        QKeySequence keys;
        QString title;
        QString subject;
    } cases[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), QStringLiteral(" New Email"), QString()},
        {QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral(" Reply To: Plans"), QStringLiteral("Re: Plans")},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), QStringLiteral(" Reply To: Plans"),
         QStringLiteral("Re: Plans")},
        {QKeySequence(Qt::CTRL | Qt::Key_L), QStringLiteral(" Forward: Plans"), QStringLiteral("Fwd: Plans")},
    };
    for (const auto& c : cases) {
        QTest::keySequence(focusedList(), c.keys);
        const QList<EmailComposeDialog*> windows = composeWindows();
        ASSERT_EQ(windows.size(), 1) << c.keys.toString().toStdString();
        EXPECT_EQ(windows.first()->windowTitle(), c.title);
        EXPECT_EQ(windows.first()->SUBJECTSLE->text(), c.subject);
        // Deleting the window here keeps the count at one for the next case.
        delete windows.first();
    }
}

TEST_F(MainWindowKeysTest, ReplyToAllKeepsTheRecipientsThatReplyReplaces)
{
    const qint64 rec = inboxMessage(QStringLiteral("Team"));
    {
        // The header is rewritten with a Cc line and committed inside this block, before the keys
        // are sent, so the replies read the new header.
        EmailStore store;
        ASSERT_TRUE(store.GoTo(rec));
        ASSERT_TRUE(store.FieldPut(EmailField::Header,
                                   QStringLiteral("From: Ann Sender <ann@example.org>\r\nTo: bob@example.org\r\n"
                                                  "Cc: cy@example.org\r\nSubject: Team\r\n")));
        ASSERT_TRUE(store.Commit());
    }
    // A plain reply addresses only the sender and drops the Cc; reply-to-all keeps the original To
    // and Cc.
    const struct
    {
        QKeySequence keys;
        QString to;
        QString cc;
    } cases[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("Ann Sender <ann@example.org>"), QString()},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), QStringLiteral("bob@example.org"),
         QStringLiteral("cy@example.org")},
    };
    for (const auto& c : cases) {
        QTest::keySequence(focusedList(), c.keys);
        const QList<EmailComposeDialog*> windows = composeWindows();
        ASSERT_EQ(windows.size(), 1) << c.keys.toString().toStdString();
        EXPECT_EQ(windows.first()->TOMLE->toPlainText().toStdString(), c.to.toStdString());
        EXPECT_EQ(windows.first()->CCMLE->toPlainText().toStdString(), c.cc.toStdString());
        delete windows.first();
    }
}

TEST_F(MainWindowKeysTest, F5SendsAndReceives)
{
    // With header inspection off, the check goes straight to the full download prompt; answering
    // No ends it there.
    UserInfo.set(SlotInspectHeaders, false);
    QTreeView* list = focusedList();
    prompter.expectMessage(QStringLiteral("Download all available mail in full"),
                           QStringLiteral("Confirm Mail Download"), Answer::No);
    QTest::keyClick(list, Qt::Key_F5);
    EXPECT_TRUE(prompter.scriptUsedUp());
}

TEST_F(MainWindowKeysTest, ShortcutsFollowTheirButtonsAndShowInTheTips)
{
    EmailWindowMain& w = window();
    const struct
    {
        int command;
        QString tip;
    } tips[] = {
        {EmailWindowMain::CmdNewMail, QStringLiteral("Compose new Email (Ctrl+N)")},
        {EmailWindowMain::CmdReplyMenu, QStringLiteral("Reply to sender (Ctrl+R; to all: Ctrl+Shift+R)")},
        {EmailWindowMain::CmdForward, QStringLiteral("Forward message (Ctrl+L)")},
        {EmailWindowMain::CmdDelete, QStringLiteral("Delete message (Del)")},
        {EmailWindowMain::CmdSendReceive, QStringLiteral("Send and Receive Email messages (F5)")},
    };
    // Each tip names its command's key, so a changed shortcut must also change the tip.
    for (const auto& t : tips)
        EXPECT_EQ(button(w, t.command)->toolTip(), t.tip);

    // In the Outbox there is nothing to answer: the reply keys are off with the Reply button.
    addMail({QStringLiteral("BOX02"), QStringLiteral("me@orvex.example"), QStringLiteral("bob@example.org"),
             QStringLiteral("Queued"), false});
    selectFolder(QStringLiteral("BOX02"));
    selectRows({0});
    // Precondition for the keys below: in this folder the Reply button is disabled.
    ASSERT_FALSE(button(w, EmailWindowMain::CmdReplyMenu)->isEnabled());
    QTreeView* list = focusedList();
    QTest::keySequence(list, QKeySequence(Qt::CTRL | Qt::Key_R));
    QTest::keySequence(list, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    QTest::keySequence(list, QKeySequence(Qt::CTRL | Qt::Key_L));
    // None of the three keys opened a compose window.
    EXPECT_TRUE(composeWindows().isEmpty());
}

// The display window takes the answering keys of the main window, and steps to the next
// and the previous message of the list in a window of its own.
TEST_F(MainWindowKeysTest, DisplayWindowKeysAnswerAndStepThroughTheList)
{
    // Rows 0, 1 and 2 hold Alpha, Beta and Gamma, so row 1 is Beta.
    for (const char* subject : {"Alpha", "Beta", "Gamma"})
        addMail({Inbox, QStringLiteral("Ann Sender <ann@example.org>"), QStringLiteral("bob@example.org"),
                 QString::fromLatin1(subject)});
    selectFolder(Inbox);
    window().show();

    const struct
    {
        QKeySequence keys;
        QString subject;
    } answers[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("Re: Beta")},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), QStringLiteral("Re: Beta")},
        {QKeySequence(Qt::CTRL | Qt::Key_L), QStringLiteral("Fwd: Beta")},
    };
    // Each answer needs a fresh display window, because answering closes the one it came from.
    for (const auto& a : answers) {
        QPointer<EmailDisplayDialog> display = activeDisplay(1);
        QTest::keySequence(display, a.keys);
        // The display closes itself with a deferred delete; flushing posted DeferredDelete events
        // lets the QPointer turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(display) << a.keys.toString().toStdString();
        const QList<EmailComposeDialog*> windows = composeWindows();
        ASSERT_EQ(windows.size(), 1) << a.keys.toString().toStdString();
        EXPECT_EQ(windows.first()->SUBJECTSLE->text(), a.subject);
        delete windows.first();
    }

    // Ctrl+Period steps to the next row and Ctrl+Comma to the previous one. The last two cases
    // start at the ends of the list, where the step keeps the same message: Gamma from row 2,
    // Alpha from row 0.
    const struct
    {
        QKeySequence keys;
        int from;
        QString shown;
    } steps[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Period), 1, QStringLiteral("Gamma")},
        {QKeySequence(Qt::CTRL | Qt::Key_Comma), 1, QStringLiteral("Alpha")},
        {QKeySequence(Qt::CTRL | Qt::Key_Period), 2, QStringLiteral("Gamma")},
        {QKeySequence(Qt::CTRL | Qt::Key_Comma), 0, QStringLiteral("Alpha")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys.toString().toStdString() + " from row " + std::to_string(step.from));
        QPointer<EmailDisplayDialog> display = activeDisplay(step.from);
        QTest::keySequence(display, step.keys);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Exactly one window is registered: the step closed its own display and registered the new
        // one, and the previous round's window was ended below.
        ASSERT_EQ(OpenWindows->Elements().size(), 1) << "one display window: the next took its place";
        auto* shown = qobject_cast<EmailDisplayDialog*>(OpenWindows->Elements().first());
        EXPECT_EQ(shown->SUBJECTTEXT->text(), step.shown);
        EXPECT_EQ(window().SelectedRecNos().size(), 1);
        // The main list's selection moves to the shown message too.
        EXPECT_EQ(fieldOf(window().SelectedRecNos().value(0), EmailField::Subject).toString().trimmed(), step.shown)
            << "the list follows";
        // Ending the window and flushing its deferred delete leaves OpenWindows empty for the next
        // step.
        shown->EndWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A tick of the periodic check while the user types a letter waits: the keys stay in the
// letter and answer no question. The check runs once the main window has the keyboard
// again, and at once when it has it already.
TEST_F(MainWindowKeysTest, ATickWaitsWhileAnotherWindowHasTheKeyboard)
{
    UserInfo.set(SlotInspectHeaders, false);
    // A non-zero check delay arms the periodic timer; the test then emits its timeout by hand, not
    // waiting for it.
    UserInfo.set(SlotCheckDelay, 5);
    EmailWindowMain& w = window();
    focusedList();
    CheckTimer* timer = w.findChild<CheckTimer*>();
    const QString title = QStringLiteral("Download all available mail in full");
    const QString text = QStringLiteral("Confirm Mail Download");

    prompter.expectMessage(title, text, Answer::No);
    // The main window is active here, so the check asks at once.
    Q_EMIT timer->timeout();
    EXPECT_TRUE(prompter.scriptUsedUp()) << "with the keyboard in the main window the check runs at once";

    auto* compose = new EmailComposeDialog(&w, MailStorage->CreateNewEmail());
    compose->show();
    compose->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(compose));
    compose->BODY->setFocus();
    QTest::keyClicks(compose->BODY, QStringLiteral("Dear Bob,"));
    // Two ticks arrive while the compose body has the keyboard; neither may ask, and the typed
    // keys must all land in the body.
    Q_EMIT timer->timeout();
    QTest::keyClick(compose->BODY, Qt::Key_Return);
    QTest::keyClicks(compose->BODY, QStringLiteral("the minutes."));
    Q_EMIT timer->timeout();
    // Lets any queued work from the ticks run, so a question it raised would show in asked().
    QCoreApplication::processEvents();
    EXPECT_EQ(prompter.asked().size(), 1) << "no question while the letter is typed";
    EXPECT_EQ(compose->BODY->toPlainText(), QStringLiteral("Dear Bob,\nthe minutes."));

    prompter.expectMessage(title, text, Answer::No);
    // Giving the keyboard back to the main window runs the waiting check. The two ticks are
    // merged: exactly one more question, two in all.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompter.scriptUsedUp()) << "the check that waited runs once";
    EXPECT_EQ(prompter.asked().size(), 2);
    // The timer stays armed after the deferred check.
    EXPECT_TRUE(timer->IsActive());
}

} // namespace
