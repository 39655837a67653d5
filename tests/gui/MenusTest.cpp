/*
 * Checks the command menus: the items each menu type carries, and how a picked item reaches a
 * window. Each menu is built from its factory in templates() and compared item by item with the
 * expected id, object name and caption, where id 0 marks a separator. Picking an item queues a
 * RunMenuItem call to the menu's owner, which runs only once events are processed. When the owner
 * is not a CommandMenuTarget or refuses the id, the call goes to the owner's parent. The call is
 * dropped when the owner is gone, and the called method may delete the menu.
 */
#include "TestEnvironment.h"

#include "common/CommandMenuTarget.h"
#include "common/ComposeEmailContextmenu.h"
#include "common/EmailBrowserContextMenu.h"
#include "common/ReplyMenu.h"
#include "common/SaveAttachmentsContextMenu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace {

// A window that runs every menu item; it records the ids of the items it ran.
class OwnerWindow : public QWidget, public CommandMenuTarget
{
    Q_OBJECT

public:
    // Ids in the order RunMenuItem received them.
    QList<int> calls;
    // Runs inside the ReadThis call, so a test can act while the menu is still calling.
    std::function<void()> onMailRead;

    bool RunMenuItem(int id) override
    {
        calls << id;
        if (id == EmailBrowserContextMenu::ReadThis && onMailRead)
            onMailRead();
        // True reports the id as handled, so nothing is passed on to the parent.
        return true;
    }
};

// A window that runs only the items of the Reply drop-down.
class ReplyOnlyWindow : public QWidget, public CommandMenuTarget
{
public:
    QList<int> calls;

    bool RunMenuItem(int id) override
    {
        // Returning false for every other id is what sends those ids on to the parent window.
        if (id != ReplyMenu::ReplyToSender && id != ReplyMenu::ReplyToAll)
            return false;
        calls << id;
        return true;
    }
};

// One expected menu item; id 0 with empty texts stands for a separator.
struct Line
{
    int id;
    const char* name;
    const char* caption;
};

// The expected make-up of one menu type: its factory, popup id, name, caption, and items in order.
struct Template
{
    std::function<CommandMenu*()> make;
    int popupId;
    const char* popupName;
    const char* popupCaption;
    std::vector<Line> lines;
};

const std::vector<Template>& templates()
{
    // Built once on first use and shared by all the tests.
    static const std::vector<Template> all{
        {[] { return new EmailBrowserContextMenu; },
         27397,
         "_Click",
         "Click",
         {{27398, "MailRead", "&Read This"},
          {27399, "MailForward", "&Forward"},
          {27400, "MailReply", "&Reply To"},
          {27401, "ToggleRead", "Toggle &Read Status"},
          {0, "", ""},
          {27403, "EMailDelete", "&Delete"},
          {27404, "FileSaveAs", "&Save As...."},
          {0, "", ""},
          {27406, "ShowEmailProperties", "Properties"}}},
        {[] { return new SaveAttachmentsContextMenu; },
         27416,
         "_Click",
         "Click",
         {{27417, "OpenButton", "&Open..."},
          {27418, "SaveButton", "&Save..."},
          {27419, "SelectAllButton", "Select &All"}}},
        {[] { return new ComposeEmailContextmenu; },
         10222,
         "_Click",
         "Click",
         {{10223, "AttachButton", "&Add..."},
          {10224, "DeleteAttachment", "&Delete..."},
          {10225, "OpenButton", "&Open..."},
          {10226, "SaveButton", "Sa&ve..."},
          {10227, "SelectAllButton", "&Select All..."}}},
        {[] { return new ReplyMenu; },
         26765,
         "_Reply",
         "Reply",
         {{26766, "MailReply", "&Reply to sender"}, {26767, "MailReplyAll", "Reply to &all"}}},
    };
    return all;
}

class MenusTest : public TestEnvironment
{ };

} // namespace

TEST_F(MenusTest, EachMenuCarriesItsTemplate)
{
    for (const Template& t : templates()) {
        // Factory-made menus have no parent, so the unique_ptr owns and deletes each one.
        std::unique_ptr<CommandMenu> menu(t.make());
        SCOPED_TRACE(t.popupId);
        EXPECT_EQ(menu->PopupId(), t.popupId);
        EXPECT_EQ(menu->PopupName(), QString::fromLatin1(t.popupName));
        EXPECT_EQ(menu->title(), QString::fromLatin1(t.popupCaption));
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), qsizetype(t.lines.size()));
        for (size_t i = 0; i < t.lines.size(); ++i) {
            const Line& line = t.lines[i];
            QAction* action = actions[qsizetype(i)];
            if (line.id == 0) {
                EXPECT_TRUE(action->isSeparator()) << i;
                continue;
            }
            EXPECT_FALSE(action->isSeparator()) << i;
            EXPECT_EQ(action->data().toInt(), line.id);
            EXPECT_EQ(action->objectName(), QString::fromLatin1(line.name));
            EXPECT_EQ(action->text(), QString::fromLatin1(line.caption));
            EXPECT_TRUE(action->isEnabled());
            EXPECT_FALSE(action->isCheckable());
            // ItemById must return the very action at that place in the menu.
            EXPECT_EQ(menu->ItemById(line.id), action);
        }
        // An id that belongs to no item gives nullptr.
        EXPECT_EQ(menu->ItemById(1), nullptr);
    }
}

TEST_F(MenusTest, PickingAnItemRunsItsCommandOnTheOwnerOnceTheMenuHasClosed)
{
    for (const Template& t : templates()) {
        OwnerWindow owner;
        std::unique_ptr<CommandMenu> menu(t.make());
        menu->SetOwner(&owner);
        QList<int> expected;
        for (const Line& line : t.lines) {
            if (line.id == 0)
                continue;
            // Every item is triggered before any event is processed, so all the calls wait in the
            // queue.
            menu->ItemById(line.id)->trigger();
            expected << line.id;
        }
        EXPECT_TRUE(owner.calls.isEmpty()) << "the calls are queued";
        QCoreApplication::processEvents();
        // Once the queue runs, the owner gets every id in trigger order.
        EXPECT_EQ(owner.calls, expected) << t.popupId;
    }
}

TEST_F(MenusTest, ContextMenuOfAControlReachesTheWindowHoldingIt)
{
    OwnerWindow window;
    auto* list = new QListWidget(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(list);
    window.move(40, 40);
    window.resize(300, 200);
    window.show();

    QPointer<CommandMenu> menu = new EmailBrowserContextMenu;
    // AttachTo makes the control both the menu's parent and its owner.
    menu->AttachTo(list);
    EXPECT_EQ(menu->parent(), list);
    EXPECT_EQ(menu->Owner(), list);

    // A right click in the list pops the menu up where it was made.
    const QPoint at(12, 9);
    // The event carries the viewport point and its global position, as a real right click does.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &click);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), list->viewport()->mapToGlobal(at));
    menu->hide();

    // The list is not a command target, so the call passes up to the window that holds it.
    menu->ItemById(27401)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.calls, QList<int>{EmailBrowserContextMenu::ToggleReadStatus});

    delete list;
    // As the list's child, the menu is deleted together with the list.
    EXPECT_TRUE(menu.isNull()) << "the control deletes its menu";
}

TEST_F(MenusTest, TheCalledMethodMayDestroyTheMenu)
{
    OwnerWindow owner;
    auto* menu = new EmailBrowserContextMenu;
    QPointer<CommandMenu> watch = menu;
    menu->SetOwner(&owner);
    // The owner deletes the menu while the menu's queued call is still running; the test passes
    // when that neither crashes nor loses the call.
    owner.onMailRead = [menu] { delete menu; };
    menu->ItemById(27398)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.calls, QList<int>{EmailBrowserContextMenu::ReadThis});
    EXPECT_TRUE(watch.isNull());
}

TEST_F(MenusTest, AnItemNobodyAnswersDoesNothing)
{
    QWidget stranger;
    OwnerWindow elsewhere;
    ComposeEmailContextmenu menu;
    // A plain QWidget owner with no parent leaves the item without a handler, and the unrelated
    // window must get nothing.
    menu.SetOwner(&stranger);
    menu.ItemById(10224)->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(elsewhere.calls.isEmpty());

    // An ownerless menu's item is triggered too; processing its queued call must simply do
    // nothing.
    ReplyMenu orphan;
    EXPECT_EQ(orphan.Owner(), nullptr);
    orphan.ItemById(26766)->trigger();
    QCoreApplication::processEvents();
}

TEST_F(MenusTest, AnItemTheOwnerHasNoCommandForGoesToItsParent)
{
    OwnerWindow window;
    auto* replies = new ReplyOnlyWindow;
    replies->setParent(&window);
    ReplyMenu reply;
    reply.SetOwner(replies);
    EmailBrowserContextMenu browser;
    browser.SetOwner(replies);
    // The reply item is taken by the owner; the delete item is refused by it and so reaches the
    // owner's parent.
    reply.ItemById(ReplyMenu::ReplyToAll)->trigger();
    browser.ItemById(EmailBrowserContextMenu::Delete)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(replies->calls, QList<int>{ReplyMenu::ReplyToAll});
    EXPECT_EQ(window.calls, QList<int>{EmailBrowserContextMenu::Delete});
}

TEST_F(MenusTest, AnOwnerGoneBeforeTheMenuClosedGetsNoCall)
{
    OwnerWindow window;
    auto* owner = new OwnerWindow;
    owner->setParent(&window);
    ReplyMenu reply;
    reply.SetOwner(owner);
    reply.ItemById(ReplyMenu::ReplyToSender)->trigger();
    // The owner is deleted while its call is still queued, so neither it nor its parent is called.
    delete owner;
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.calls.isEmpty()) << "nor its parent";
}

#include "MenusTest.moc"
