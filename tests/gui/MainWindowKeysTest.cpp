#include "MainWindowFixture.h"

#include "common/MailTreeView.h"
#include "mainwindow/EmailWindowMain.h"
#include "messagewindows/EmailComposeDialog.h"
#include "settings/UserInfo.h"
#include "store/EmailStore.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

namespace {

using Answer = Prompter::Answer;

const QString Inbox = QStringLiteral("BOX01");
const QString Deleted = QStringLiteral("BOX03");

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
    void TearDown() override
    {
        for (EmailComposeDialog* compose : composeWindows())
            delete compose;
        MainWindowFixture::TearDown();
    }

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
        EmailWindowMain& w = window();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        w.MessageList()->setFocus();
        return w.MessageList();
    }

    qint64 inboxMessage(const QString& subject)
    {
        const qint64 rec = addMail({Inbox, QStringLiteral("Ann Sender <ann@example.org>"), QStringLiteral("bob@example.org"),
                                    subject});
        selectFolder(Inbox);
        selectRows({0});
        return rec;
    }
};

TEST_F(MainWindowKeysTest, EnterInTheListOpensTheSelectedMessage)
{
    const qint64 first = addMail({Inbox, QStringLiteral("Ann Sender"), QStringLiteral("bob@example.org"),
                                  QStringLiteral("Open by Return")});
    const qint64 second = addMail({Inbox, QStringLiteral("Ann Sender"), QStringLiteral("bob@example.org"),
                                   QStringLiteral("Open by Enter")});
    selectFolder(Inbox);
    const struct
    {
        Qt::Key key;
        int row;
        qint64 rec;
    } cases[] = {{Qt::Key_Return, 0, first}, {Qt::Key_Enter, 1, second}};
    for (const auto& c : cases) {
        selectRows({c.row});
        const qsizetype open = OpenWindows->Elements().size();
        QTest::keyClick(focusedList(), c.key);
        EXPECT_EQ(OpenWindows->Elements().size(), open + 1) << c.key;
        EXPECT_FALSE(fieldOf(c.rec, EmailField::Unread).toBool()) << c.key;
    }
}

TEST_F(MainWindowKeysTest, DeleteInTheListAsksAsTheDeleteCommandDoes)
{
    const qint64 rec = inboxMessage(QStringLiteral("Doomed"));
    QTreeView* list = focusedList();
    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move this message to the Deleted Box"), Answer::No);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(fieldOf(rec, EmailField::BoxId).toString(), Inbox);
    prompter.expectMessage(QStringLiteral("Email Delete"), QStringLiteral("Move this message to the Deleted Box"), Answer::Yes);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(fieldOf(rec, EmailField::BoxId).toString(), Deleted);
    EXPECT_TRUE(prompter.scriptUsedUp());
}

TEST_F(MainWindowKeysTest, DeleteInTheFolderTreeDeletesNothing)
{
    const qint64 rec = inboxMessage(QStringLiteral("Kept"));
    focusedList();
    window().FolderTree()->setFocus();
    QTest::keyClick(window().FolderTree(), Qt::Key_Delete);
    EXPECT_TRUE(prompter.asked().isEmpty());
    EXPECT_EQ(fieldOf(rec, EmailField::BoxId).toString(), Inbox);
}

TEST_F(MainWindowKeysTest, ShortcutsOpenNewReplyAndForwardWindows)
{
    inboxMessage(QStringLiteral("Plans"));
    const struct
    {
        QKeySequence keys;
        QString title;
        QString subject;
    } cases[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), QStringLiteral(" New Email"), QString()},
        {QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral(" Reply To: Plans"), QStringLiteral("Re: Plans")},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), QStringLiteral(" Reply To: Plans"), QStringLiteral("Re: Plans")},
        {QKeySequence(Qt::CTRL | Qt::Key_L), QStringLiteral(" Forward: Plans"), QStringLiteral("Fwd: Plans")},
    };
    for (const auto& c : cases) {
        QTest::keySequence(focusedList(), c.keys);
        const QList<EmailComposeDialog*> windows = composeWindows();
        ASSERT_EQ(windows.size(), 1) << c.keys.toString().toStdString();
        EXPECT_EQ(windows.first()->windowTitle(), c.title);
        EXPECT_EQ(windows.first()->SUBJECTSLE->text(), c.subject);
        delete windows.first();
    }
}

TEST_F(MainWindowKeysTest, ReplyToAllKeepsTheRecipientsThatReplyReplaces)
{
    const qint64 rec = inboxMessage(QStringLiteral("Team"));
    {
        EmailStore store;
        ASSERT_TRUE(store.GoTo(rec));
        ASSERT_TRUE(store.FieldPut(EmailField::Header,
                                   QStringLiteral("From: Ann Sender <ann@example.org>\r\nTo: bob@example.org\r\n"
                                                  "Cc: cy@example.org\r\nSubject: Team\r\n")));
        ASSERT_TRUE(store.Commit());
    }
    const struct
    {
        QKeySequence keys;
        QString to;
        QString cc;
    } cases[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("Ann Sender <ann@example.org>"), QString()},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), QStringLiteral("bob@example.org"), QStringLiteral("cy@example.org")},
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
    UserInfo.set(SlotInspectHeaders, false);
    QTreeView* list = focusedList();
    prompter.expectMessage(QStringLiteral("Download all available mail in full"), QStringLiteral("Confirm Mail Download"),
                           Answer::No);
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
    for (const auto& t : tips)
        EXPECT_EQ(button(w, t.command)->toolTip(), t.tip);

    // In the Outbox there is nothing to answer: the reply keys are off with the Reply button.
    addMail({QStringLiteral("BOX02"), QStringLiteral("me@orvex.example"), QStringLiteral("bob@example.org"),
             QStringLiteral("Queued"), false});
    selectFolder(QStringLiteral("BOX02"));
    selectRows({0});
    ASSERT_FALSE(button(w, EmailWindowMain::CmdReplyMenu)->isEnabled());
    QTreeView* list = focusedList();
    QTest::keySequence(list, QKeySequence(Qt::CTRL | Qt::Key_R));
    QTest::keySequence(list, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    QTest::keySequence(list, QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_TRUE(composeWindows().isEmpty());
}

} // namespace
