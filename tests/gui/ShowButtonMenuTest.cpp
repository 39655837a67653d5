/*
 * Checks that ShowButtonMenu pops a ReplyMenu up directly under a tool-bar button and gives the
 * menu the window as its owner, so the menu's choices reach the window's RunMenuItem. It also
 * checks that nothing is shown when the button or tool bar cannot be found. ReplyWindow builds two
 * tool bars whose actions carry numeric ids in their data. Its helpers find a button's widget and
 * the global point under its lower-left corner, which is what the menu's position is compared
 * with. A further case moves the window near the bottom of the screen and expects the menu to open
 * above the button instead.
 */
#include "TestEnvironment.h"

#include "common/CommandMenuTarget.h"
#include "common/ReplyMenu.h"
#include "common/ShowButtonMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>

namespace {

// Serves as both the main window and the command target, recording each reply command it handles
// in calls so a test can compare the whole list.
class ReplyWindow : public QMainWindow, public CommandMenuTarget
{
    Q_OBJECT

public:
    // Names of the commands RunMenuItem accepted, appended in the order they arrived.
    QStringList calls;

    ReplyWindow()
    {
        auto* tools = addToolBar(QStringLiteral("Main"));
        // The object name is what button() and ShowButtonMenu's tool-bar argument find the bar by.
        // As the tests show, calls with no tool-bar name find buttons on this bar but not on
        // OtherToolBar.
        tools->setObjectName(QStringLiteral("MainToolBar"));
        tools->setMovable(false);
        // Each action stores its id as data, and lookups match that id, not the label.
        for (const auto& [id, label] : {std::pair{20771, "New"}, {20773, "Reply"}, {20775, "Forward"}}) {
            QAction* button = tools->addAction(QString::fromLatin1(label));
            button->setData(id);
        }
        auto* other = addToolBar(QStringLiteral("Other"));
        other->setObjectName(QStringLiteral("OtherToolBar"));
        // The id 40444 exists only on OtherToolBar, so a lookup without a tool-bar name must miss
        // it.
        other->addAction(QStringLiteral("Second"))->setData(40444);
        resize(400, 200);
    }

    // Returns the widget the tool bar made for the action whose data equals id, or null when no
    // action matches. It dereferences the tool bar unchecked, so toolBar must name a bar that
    // exists.
    QWidget* button(const QString& toolBar, int id) const
    {
        auto* tools = findChild<QToolBar*>(toolBar);
        for (QAction* action : tools->actions()) {
            if (action->data().toInt() == id)
                return tools->widgetForAction(action);
        }
        return nullptr;
    }

    // Gives the global position of the button's lower-left corner. For a button at global (70, 65)
    // that is 30 high, it returns (70, 95), the expected top-left of a menu dropped below it.
    QPoint belowButton(const QString& toolBar, int id) const
    {
        QWidget* b = button(toolBar, id);
        return b->mapToGlobal(QPoint(0, b->height()));
    }

    // Maps the two reply commands to recorded calls and returns false for any other id, telling
    // the caller this window did not handle it.
    bool RunMenuItem(int id) override
    {
        if (id == ReplyMenu::ReplyToSender)
            calls << QStringLiteral("MailReply");
        else if (id == ReplyMenu::ReplyToAll)
            calls << QStringLiteral("MailReplyAll");
        else
            return false;
        return true;
    }
};

class ShowButtonMenuTest : public TestEnvironment
{ };

} // namespace

// Shows the menu and checks its place and owner, then triggers an item and expects the window to
// record MailReplyAll. Later calls check that the position is worked out again after a move and
// for a named tool bar.
TEST_F(ShowButtonMenuTest, DropsTheMenuDownUnderTheButtonAndRoutesToTheWindow)
{
    ReplyWindow window;
    window.move(60, 40);
    window.show();
    ReplyMenu menu;

    ShowButtonMenu(&window, 20773, &menu);
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), window.belowButton(QStringLiteral("MainToolBar"), 20773));
    EXPECT_EQ(menu.Owner(), &window);
    // Triggering item 26767 must reach RunMenuItem as ReplyMenu::ReplyToAll, since that is the
    // only id that records MailReplyAll.
    menu.ItemById(26767)->trigger();
    menu.hide();
    // Events are processed before the check, so a delivery of the command posted as an event has
    // arrived at the window.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("MailReplyAll")});

    // After the window moved, the menu follows the button.
    window.move(180, 130);
    ShowButtonMenu(&window, 20773, &menu);
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), window.belowButton(QStringLiteral("MainToolBar"), 20773));
    menu.hide();

    // A tool bar named otherwise.
    ShowButtonMenu(&window, 40444, &menu, QStringLiteral("OtherToolBar"));
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), window.belowButton(QStringLiteral("OtherToolBar"), 40444));
    menu.hide();
}

// Each failed lookup must leave the menu hidden.
TEST_F(ShowButtonMenuTest, NoSuchButtonOrToolBarShowsNothing)
{
    ReplyWindow window;
    window.show();
    ReplyMenu menu;
    ShowButtonMenu(&window, 12345, &menu);
    EXPECT_FALSE(menu.isVisible());
    ShowButtonMenu(&window, 40444, &menu); // that button is on another tool bar
    EXPECT_FALSE(menu.isVisible());
    ShowButtonMenu(&window, 20773, &menu, QStringLiteral("NoToolBar"));
    EXPECT_FALSE(menu.isVisible());
    // Owner stays null because no call found a button to attach the menu to.
    EXPECT_EQ(menu.Owner(), nullptr);
}

TEST_F(ShowButtonMenuTest, OpensAboveTheButtonWhenTheScreenEndsBelowIt)
{
    ReplyWindow window;
    window.show();
    const QRect screen = window.screen()->availableGeometry();
    ReplyMenu menu;
    // The menu's preferred height decides where the window goes, so that the room below the button
    // is about half a menu short.
    const int menuHeight = menu.sizeHint().height();
    QWidget* button = window.button(QStringLiteral("MainToolBar"), 20773);
    // Put the button's lower edge just above the bottom of the screen.
    const QPoint buttonInWindow = button->mapTo(&window, QPoint(0, 0));
    // Suppose the screen's bottom row is 1079, the button sits 30 px into the window and is 25 px
    // high, and the menu is 200 px. The window then moves to y = 1079 - 30 - 25 - 100 = 924,
    // putting the button's lower edge at 979 and leaving 100 px, less than the menu needs.
    window.move(screen.left() + 20, screen.bottom() - buttonInWindow.y() - button->height() - menuHeight / 2);
    // Guards the setup: a menu dropped down would cross the screen's last row, so the test really
    // reaches the upward case.
    ASSERT_GT(button->mapToGlobal(QPoint(0, button->height())).y() + menuHeight, screen.bottom() + 1);

    ShowButtonMenu(&window, 20773, &menu);
    ASSERT_TRUE(menu.isVisible());
    // Only the vertical placement flips, and the menu stays aligned with the button's left edge.
    EXPECT_EQ(menu.pos().x(), button->mapToGlobal(QPoint(0, 0)).x());
    EXPECT_LE(menu.geometry().bottom(), button->mapToGlobal(QPoint(0, 0)).y() - 1) << "the button stays uncovered";
    menu.hide();
}

#include "ShowButtonMenuTest.moc"
