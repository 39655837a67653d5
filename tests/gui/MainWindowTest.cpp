/*
 * Checks the main mail window's state and commands without key events: the folder tree and header
 * on start, the first-run configuration, and how a chosen folder fills the message list and sets
 * the buttons. It also covers the periodic check timer, the status line rules, and the properties
 * and slots the window exports. Tests build the window through the fixture's window(), fill the
 * store with addMail and answer questions through the scripted prompter. RegisteredWindow stands
 * in for any window entered in the OpenWindows registry, so closing the main window can be seen to
 * end each one once.
 */
#include "MainWindowFixture.h"

#include "common/EndableWindow.h"
#include "common/MailTreeView.h"
#include "common/ReplyMenu.h"
#include "mainwindow/CheckTimer.h"
#include "mainwindow/EmailWindowMain.h"
#include "mainwindow/MessageListModel.h"
#include "mainwindow/StatusLineText.h"
#include "platform/mail/MailError.h"
#include "settings/EmailConfig.h"
#include "settings/UserInfo.h"
#include "store/EmailStore.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <limits>

namespace {

// The tool bar button of a command id.
QAction* button(EmailWindowMain& window, int command)
{
    // Looks up a tool bar action by the command id held in its data(); returns nullptr if no
    // action of MainToolBar has it.
    auto* bar = window.findChild<QToolBar*>(QStringLiteral("MainToolBar"));
    for (QAction* action : bar->actions())
        if (action->data().toInt() == command)
            return action;
    return nullptr;
}

// A registered window that counts how often it is ended, and unregisters as it ends.
class RegisteredWindow : public QObject, public EndableWindow
{
    Q_OBJECT

public:
    // Registration happens on construction, so a RegisteredWindow counts in OpenWindows from
    // creation until EndWindow runs.
    RegisteredWindow() { OpenWindows->Register(this); }
    int ended = 0;

    void EndWindow() override
    {
        ++ended;
        // Unregistering here is what lets the close test find the registry empty afterwards.
        OpenWindows->UnRegister(this);
    }
};

} // namespace

class MainWindowTest : public MainWindowFixture
{ };

TEST_F(MainWindowTest, StartsOnThePersonalFolderWithTheTreeBuilt)
{
    // A fresh window shows the root folder, with nothing selected, the root item collapsed and an
    // empty list.
    EmailWindowMain& w = window();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Orvex Software Mail Client"));
    EXPECT_EQ(w.HeaderLine()->text(), QStringLiteral("Personal Folder of Jane Doe"));
    EXPECT_EQ(w.property("MAILBOX").toString(), QStringLiteral("ROOT"));
    EXPECT_EQ(w.FolderTree()->currentItem(), nullptr);
    EXPECT_FALSE(w.FolderItem(QStringLiteral("ROOT"))->isExpanded());
    EXPECT_EQ(w.MessageModel()->rowCount(), 0);
    QTreeWidgetItem* top = w.FolderItem(QStringLiteral("ROOT"));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text(0), QStringLiteral("Mailbox-Jane Doe"));
    EXPECT_TRUE(top->font(0).bold());
    QStringList children;
    for (int i = 0; i < top->childCount(); ++i)
        children << top->child(i)->text(0);
    // The folders are listed by caption in alphabetical order under the root item.
    EXPECT_EQ(children, (QStringList{"Deleted", "Inbox", "Outbox", "Sent Items"}));
    // Every one of these command ids must have a button, and the button must be enabled on the
    // root folder.
    for (int command : {20771, 20773, 20774, 20778, 20777, 20783, 20779, 20772, 20776, 20780})
        EXPECT_TRUE(button(w, command) && button(w, command)->isEnabled()) << command;
    EXPECT_EQ(button(w, 20777)->text(), QStringLiteral("Send/Recv"));
    EXPECT_EQ(button(w, 20777)->toolTip(), QStringLiteral("Send and Receive Email messages (F5)"));
}

// Without a POP3 or SMTP server the window says so and opens the configuration once; with
// one it does neither.
// A window closed while it shows a folder lays its list out once more as it hides: the rows
// it reads then must still be there.
TEST_F(MainWindowTest, AWindowDestroyedWhileShowingAFolderReadsItsRowsToTheEnd)
{
    // Three hundred rows are more than one fetch brings in, so the loop below must call fetchMore
    // until canFetchMore is false.
    for (int i = 0; i < 300; ++i)
        addMail({MailboxCode::Inbox, QStringLiteral("Ann"), QStringLiteral("me"), QStringLiteral("Row %1").arg(i)});
    auto* shown = new EmailWindowMain();
    shown->resize(900, 600);
    shown->show();
    shown->FolderTree()->setCurrentItem(shown->FolderItem(MailboxCode::Inbox));
    // A synchronous repaint lays the list out while the folder is showing.
    shown->MessageList()->viewport()->repaint();
    while (shown->MessageModel()->canFetchMore(QModelIndex()))
        shown->MessageModel()->fetchMore(QModelIndex());
    ASSERT_EQ(shown->MessageModel()->rowCount(), 300);
    const QPointer<MessageListModel> model = shown->MessageModel();
    delete shown;
    // The model is a child of the window: deleting the window, which lays the list out once more,
    // also destroys the model and nulls the QPointer.
    EXPECT_FALSE(model);
}

TEST_F(MainWindowTest, FirstRunSaysNoAccountIsSetUpAndOpensTheConfiguration)
{
    EmailWindowMain& w = window();
    // With no server in the settings, FirstRun writes the status text and opens one EmailConfig as
    // a child of the window.
    w.FirstRun();
    auto* status = w.findChild<QLabel*>(QStringLiteral("StatusMessage"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(),
              QStringLiteral("No mail account is set up yet: enter your servers and account in the configuration."));
    const QList<EmailConfig*> opened = w.findChildren<EmailConfig*>();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first()->isVisible());
    opened.first()->PBCancel();
    // Cancel closes the dialog with a deferred delete; flushing it makes the dialog leave
    // findChildren.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.findChildren<EmailConfig*>().isEmpty()) << "the dialog goes when it closes";

    UserInfo.set(SlotPopServer, QStringLiteral("pop.x.org"));
    // The label is cleared first, so an empty text afterwards shows that FirstRun wrote nothing.
    status->clear();
    w.FirstRun();
    EXPECT_TRUE(w.findChildren<EmailConfig*>().isEmpty());
    EXPECT_TRUE(status->text().isEmpty());
}

// Once the first setup is stored, the window shows the account at once: the status line no
// longer says that none is set up, and the header and the tree name the user.
TEST_F(MainWindowTest, TheFirstSetupShowsTheAccountWithoutARestart)
{
    UserInfo.set(SlotFullName, QString());
    EmailWindowMain& w = window();
    w.FirstRun();
    auto* status = w.findChild<QLabel*>(QStringLiteral("StatusMessage"));
    ASSERT_EQ(w.findChildren<EmailConfig*>().size(), 1);
    EmailConfig* config = w.findChildren<EmailConfig*>().first();
    // Fields are found by object name and typed into; a Period of 0 leaves the timer unarmed.
    const struct
    {
        const char* field;
        QString text;
    } typed[] = {
        {"SLEFullName", QStringLiteral("Ann Newcomer")},
        {"SLEPopServer", QStringLiteral("pop.x.org")},
        {"SLEDirectory", dataDir()},
        {"Period", QStringLiteral("0")},
    };
    for (const auto& t : typed)
        config->findChild<QLineEdit*>(QString::fromLatin1(t.field))->setText(t.text);
    // OK stores the setup, and the window refreshes its header, tree and status line without being
    // rebuilt.
    config->PBOK();
    EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();
    EXPECT_EQ(w.HeaderLine()->text(), QStringLiteral("Personal Folder of Ann Newcomer"));
    EXPECT_EQ(w.FolderItem(QStringLiteral("ROOT"))->text(0), QStringLiteral("Mailbox-Ann Newcomer"));
}

TEST_F(MainWindowTest, TheWindowOpensAtTheSizeItWasClosedAt)
{
    EmailWindowMain& w = window();
    // expandedTo keeps the start size at or above the minimum before the extra 150 by 90 pixels,
    // so the resize is not clamped.
    const QSize larger = w.size().expandedTo(w.minimumSize()) + QSize(150, 90);
    w.resize(larger);
    w.close();
    // A second window reads the size that close stored and must open at exactly that size.
    EmailWindowMain again;
    EXPECT_EQ(again.size(), larger);
}

TEST_F(MainWindowTest, StartupInboxSettingSelectsAndFillsTheInbox)
{
    addMail({QStringLiteral("BOX01"), QStringLiteral("Ann"), QStringLiteral("me"), QStringLiteral("Hello")});
    UserInfo.set(SlotStartupInbox, true);
    EmailWindowMain& w = window();
    // With the startup setting on, the root is expanded, the Inbox is selected and its one message
    // is listed.
    EXPECT_TRUE(w.FolderItem(QStringLiteral("ROOT"))->isExpanded());
    EXPECT_EQ(w.property("MAILBOX").toString(), QStringLiteral("BOX01"));
    EXPECT_EQ(w.MessageModel()->rowCount(), 1);
    EXPECT_EQ(w.HeaderLine()->text(), QStringLiteral("Inbox"));
}

TEST_F(MainWindowTest, FolderSelectionFillsTheListAndSetsCaptionAndButtons)
{
    const qint64 in1 = addMail({QStringLiteral("BOX01"), QStringLiteral("Ann Sender"), QStringLiteral("me"),
                                QStringLiteral("First"), true, false, QDate(2026, 1, 2)});
    const qint64 in2 = addMail({QStringLiteral("BOX01"), QStringLiteral("Bob Sender"), QStringLiteral("me"),
                                QStringLiteral("Second"), false, false, QDate(2026, 1, 1)});
    const qint64 out = addMail({QStringLiteral("BOX02"), QStringLiteral("me"), QStringLiteral("carol@example.com"),
                                QStringLiteral("Queued"), false});
    const qint64 sent = addMail({QStringLiteral("BOX04"), QStringLiteral("me"), QStringLiteral("dan@example.com"),
                                 QStringLiteral("Gone"), true, true});

    struct Case
    {
        QString code;
        QString header;
        QList<qint64> rows;
        QString caption;
        QString correspondent;
        bool reply, forward, empty, remove;
    };
    // The order of the cases matters: Deleted and root are empty and keep the caption of Sent
    // Items, the last filled folder before them. In the Inbox, in2, dated a day before in1, is
    // listed first.
    const QList<Case> cases = {
        {"BOX01", "Inbox", {in2, in1}, "From", "Bob Sender", true, true, false, true},
        {"BOX02", "Outbox", {out}, "To", "carol@example.com", false, false, false, true},
        {"BOX04", "Sent Items", {sent}, "To", "dan@example.com", false, true, false, true},
        {"BOX03", "Deleted", {}, "To", "", false, false, true, true},
        {"ROOT", "Personal Folder of Jane Doe", {}, "To", "", false, false, true, false},
    };
    EmailWindowMain& w = window();
    auto* model = w.MessageModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        selectFolder(c.code);
        EXPECT_EQ(w.property("MAILBOX").toString(), c.code);
        EXPECT_EQ(w.HeaderLine()->text(), c.header);
        EXPECT_EQ(listedRecNos(), c.rows);
        // An empty folder leaves the caption as the last filled one set it.
        EXPECT_EQ(model->headerData(MessageListModel::CorrespondentColumn, Qt::Horizontal).toString(), c.caption);
        // Empty folders have no row 0 to read a correspondent from.
        if (!c.rows.isEmpty()) {
            EXPECT_EQ(model->index(0, MessageListModel::CorrespondentColumn).data().toString(), c.correspondent);
        }
        // The reply, forward, empty-deleted and remove flags of each case are checked against
        // these four buttons; the button read last must be enabled in every folder.
        EXPECT_EQ(button(w, 20773)->isEnabled(), c.reply);
        EXPECT_EQ(button(w, 20774)->isEnabled(), c.forward);
        EXPECT_EQ(button(w, 20779)->isEnabled(), c.empty);
        EXPECT_EQ(button(w, 20778)->isEnabled(), c.remove);
        EXPECT_TRUE(button(w, 20771)->isEnabled());
    }
}

TEST_F(MainWindowTest, RowsShowIconsAndColumnsOfTheirRecords)
{
    addMail({QStringLiteral("BOX04"), QStringLiteral("me"), QStringLiteral("x@example.com"),
             QStringLiteral("Sent, unread flag"), true, true});
    addMail({QStringLiteral("BOX04"), QStringLiteral("me"), QStringLiteral("y@example.com"), QStringLiteral("Read"),
             false, false});
    addMail({QStringLiteral("BOX04"), QStringLiteral("me"), QStringLiteral("z@example.com"), QStringLiteral("Unread"),
             true, false});
    selectFolder(QStringLiteral("BOX04"));
    auto* model = window().MessageModel();
    // Three messages of one folder differ only in their read and sent flags, so each row must get
    // a different state icon.
    ASSERT_EQ(model->rowCount(), 3);
    QList<int> icons;
    for (int row = 0; row < 3; ++row)
        icons << model->index(row, MessageListModel::StateColumn).data(MessageListModel::IconRole).toInt();
    EXPECT_EQ(icons, (QList<int>{3, 1, 2}));
    EXPECT_EQ(model->index(0, MessageListModel::SubjectColumn).data().toString(), QStringLiteral("Sent, unread flag"));
    EXPECT_EQ(model->index(0, MessageListModel::SizeColumn).data().toString(), QStringLiteral("2KB"));
    EXPECT_EQ(model->index(0, MessageListModel::TimeColumn).data().toString(), QStringLiteral("10:20:30"));
    EXPECT_EQ(model->index(0, MessageListModel::AttachColumn).data().toString(), QString());
    // The To column is hidden in this view.
    EXPECT_TRUE(window().MessageList()->isColumnHidden(MessageListModel::ToColumn));
}

TEST_F(MainWindowTest, ReplyButtonDropsTheReplyMenuDownUnderItself)
{
    EmailWindowMain& w = window();
    w.show();
    auto* bar = w.findChild<QToolBar*>(QStringLiteral("MainToolBar"));
    QWidget* replyButton = bar->widgetForAction(button(w, EmailWindowMain::CmdReplyMenu));
    ASSERT_NE(replyButton, nullptr);
    w.MenuCommand(EmailWindowMain::CmdReplyMenu);
    ReplyMenu* menu = w.ReplyDropDown();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->Owner(), &w);
    // The menu's left edge matches the button's left edge on screen.
    EXPECT_EQ(menu->geometry().left(), replyButton->mapToGlobal(QPoint(0, 0)).x());
    // The top may be one pixel above the button's bottom edge.
    EXPECT_GE(menu->geometry().top(), replyButton->mapToGlobal(QPoint(0, replyButton->height())).y() - 1);
    menu->hide();
}

TEST_F(MainWindowTest, TimerIsArmedFromTheCheckDelay)
{
    struct Case
    {
        int minutes;
        qint64 period;
    };
    // Minutes become milliseconds: 5 gives 300000. 71582 gives 4294920000, which is beyond the int
    // range, so the single shot is clamped to the int maximum while Period keeps the full value.
    // Zero leaves the timer off.
    for (const Case c : {Case{0, 0}, Case{5, 300000}, Case{71582, 71582LL * 60000}}) {
        SCOPED_TRACE(c.minutes);
        UserInfo.set(SlotCheckDelay, c.minutes);
        EmailWindowMain& w = window();
        w.KillTheTimer();
        w.SetMyTimer();
        const CheckTimer& timer = w.CheckTimerState();
        EXPECT_EQ(timer.IsActive(), c.period > 0);
        EXPECT_EQ(timer.Period(), c.period);
        if (c.period > 0) {
            // The first shot falls within the last minute of the period.
            EXPECT_GT(timer.RemainingTime(), c.period - 60000);
            EXPECT_LE(timer.RemainingTime(), c.period);
            EXPECT_EQ(timer.ShotInterval(), int(std::min<qint64>(c.period, std::numeric_limits<int>::max())));
        }
        // Killed before the next case, so each case arms a timer of its own.
        w.KillTheTimer();
        EXPECT_FALSE(timer.IsActive());
    }
}

TEST_F(MainWindowTest, EveryCommandRearmsTheTimer)
{
    UserInfo.set(SlotCheckDelay, 5);
    EmailWindowMain& w = window();
    EXPECT_TRUE(w.CheckTimerState().IsActive());
    // The timer is killed before each command, so only the command itself can have armed it again.
    // An unknown id such as 12345 also re-arms it.
    w.KillTheTimer();
    w.MenuCommand(EmailWindowMain::CmdHelpAbout);
    EXPECT_EQ(w.CheckTimerState().Period(), 300000);
    w.KillTheTimer();
    w.MenuCommand(12345);
    EXPECT_TRUE(w.CheckTimerState().IsActive());
}

TEST_F(MainWindowTest, ClosingEndsEveryRegisteredWindowOnceAndStopsTheTimer)
{
    UserInfo.set(SlotCheckDelay, 5);
    EmailWindowMain& w = window();
    w.show();
    // Three stack windows register themselves, so the registry starts with exactly three entries.
    RegisteredWindow a, b, c;
    ASSERT_EQ(OpenWindows->Elements().size(), 3);
    // close must succeed, end each registered window exactly once and stop the check timer.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(a.ended, 1);
    EXPECT_EQ(b.ended, 1);
    EXPECT_EQ(c.ended, 1);
    EXPECT_TRUE(OpenWindows->Elements().isEmpty());
    EXPECT_FALSE(w.CheckTimerState().IsActive());
}

TEST_F(MainWindowTest, StatusReportsFollowTheStatusLineRules)
{
    // A 100-character text: 60 'a', then "bcdefghij", then 31 'z'. Cut to 64 characters it keeps
    // the 60 'a' and "bcde".
    const QString hundred = QString(60, QLatin1Char('a')) + QStringLiteral("bcdefghij") + QString(31, QLatin1Char('z'));
    struct Case
    {
        int code;
        QString text;
        QString line;
    };
    // Codes are padded to five digits. Most texts are cut to 64 characters, but the POP and SMTP
    // notices keep the whole text. CR and LF are dropped, so "ready\r\nnow\n" becomes "readynow".
    // Codes 30, 31, 40 and 41 give no line at all.
    const QList<Case> cases = {
        {20, hundred, QStringLiteral("00020: ") + hundred.left(64)},
        {MailStatus::PopNotice, hundred, QStringLiteral("10046: ") + hundred},
        {MailStatus::SmtpNotice, hundred, QStringLiteral("10036: ") + hundred},
        {10001, hundred, QStringLiteral("10001: ") + hundred.left(64)},
        {220, QStringLiteral("ready\r\nnow\n"), QStringLiteral("00220: readynow")},
        {30, QStringLiteral("yield"), QString()},
        {31, QStringLiteral("bytes"), QString()},
        {40, QStringLiteral("yield"), QString()},
        {41, QStringLiteral("bytes"), QString()},
    };
    EmailWindowMain& w = window();
    auto* message = w.statusBar()->findChild<QLabel*>(QStringLiteral("StatusMessage"));
    ASSERT_NE(message, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(StatusLineText(MailStatusReport::Of(c.code, c.text)), c.line);
        // A marker text shows whether InternetStatus wrote the label: it must still read "before"
        // when the rule gives no line.
        message->setText(QStringLiteral("before"));
        EXPECT_TRUE(w.InternetStatus(c.code, c.text));
        EXPECT_EQ(message->text(), c.line.isEmpty() ? QStringLiteral("before") : c.line);
    }
    EXPECT_NE(w.statusBar()->findChild<QLabel*>(QStringLiteral("StatusClock")), nullptr);
}

TEST_F(MainWindowTest, ExportedVariablesAreProperties)
{
    EmailWindowMain& w = window();
    QObject host;
    // QObject::setProperty returns true only for declared properties and false for dynamic ones,
    // so each true here proves a declared property.
    EXPECT_TRUE(w.setProperty("CATTACH", QStringLiteral("a.txt")));
    EXPECT_TRUE(w.setProperty("CATTACHNAME", QStringList{QStringLiteral("a.txt"), QStringLiteral("b.pdf")}));
    EXPECT_TRUE(w.setProperty("OCALLWINDOW", QVariant::fromValue<QObject*>(&host)));
    EXPECT_EQ(w.property("CATTACHNAME").toStringList().size(), 2);
    EXPECT_EQ(w.property("OCALLWINDOW").value<QObject*>(), &host);
    // Signatures are given in normalized form, as indexOfMethod requires; each must be an
    // invokable method of the window.
    for (const char* slot : {"FillListView()",
                             "SetMenuAvailable()",
                             "MailRead()",
                             "EMailDelete()",
                             "DeleteSingle(qint64)",
                             "DeleteSelected(int)",
                             "EmptyDeleted()",
                             "ToggleRead()",
                             "FileSaveAs()",
                             "ImportMail()",
                             "ShowEmailProperties()",
                             "AddAddress()",
                             "SetMyTimer()",
                             "KillTheTimer()",
                             "SendReceive()",
                             "CheckEmails()",
                             "CheckEmailHeaders()",
                             "SendAllMail()",
                             "SendEmails()",
                             "SendEmails(qint64)",
                             "SendEmails(QList<qint64>,qint64)",
                             "InternetStatus(int,QString)",
                             "MenuCommand(int)",
                             "NewMail()",
                             "NewOrvexMail()",
                             "MailReply()",
                             "MailReplyAll()",
                             "MailForward()",
                             "MailNewFrom()"})
        EXPECT_GE(w.metaObject()->indexOfMethod(slot), 0) << slot;
}

#include "MainWindowTest.moc"

TEST_F(MainWindowTest, SendAndReceiveRunsTheTransferFlowsForTheWindow)
{
    UserInfo.set(SlotCheckDelay, 5);
    UserInfo.set(SlotInspectHeaders, false);
    // One queued Outbox message makes the send half ask its confirmation before the download half
    // does.
    const qint64 queued = addMail({MailboxCode::Outbox, QStringLiteral("me@x.org"), QStringLiteral("you@y.org"),
                                   QStringLiteral("queued"), false});
    EmailWindowMain& w = window();
    prompter.expectMessage(QStringLiteral("Send all 1 unsent messages now..."), QStringLiteral("Confirm Transmission"),
                           Prompter::Answer::No);
    prompter.expectMessage(QStringLiteral("Download all available mail in full"),
                           QStringLiteral("Confirm Mail Download"), Prompter::Answer::No);
    w.MenuCommand(EmailWindowMain::CmdSendReceive);
    EXPECT_TRUE(prompter.scriptUsedUp());
    // Sending was refused, so the message stays in the Outbox.
    EXPECT_EQ(fieldOf(queued, EmailField::BoxId).toString(), MailboxCode::Outbox);
    EXPECT_TRUE(w.CheckTimerState().IsActive()) << "the timer runs again after the transfer";
}
