/*
 * Finds the tool bar button that carries a command id, places the menu below it (or above it when
 * the screen is too short), gives an ownerless CommandMenu the tool bar's window as owner, and
 * pops the menu up. Each step returns quietly when its widget is missing.
 */
#include "common/ShowButtonMenu.h"

#include "common/CommandMenu.h"

#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QToolBar>

namespace {

// Returns the first visible action whose data converts to exactly buttonId. The isNumber test
// stops actions with no numeric data, which toInt turns into 0, from matching an id of 0.
QWidget* buttonOf(QToolBar* toolBar, int buttonId)
{
    for (QAction* action : toolBar->actions()) {
        bool isNumber = false;
        if (action->data().toInt(&isNumber) == buttonId && isNumber && action->isVisible())
            return toolBar->widgetForAction(action);
    }
    return nullptr;
}

} // namespace

void ShowButtonMenu(QWidget* window, int buttonId, QMenu* menu, const QString& toolBarName)
{
    if (!window || !menu)
        return;
    auto* toolBar = window->findChild<QToolBar*>(toolBarName);
    if (!toolBar)
        return;
    QWidget* button = buttonOf(toolBar, buttonId);
    if (!button || !button->isVisible())
        return;

    const QPoint topLeft = button->mapToGlobal(QPoint(0, 0));
    const QRect buttonArea(topLeft, button->size());
    QPoint at(buttonArea.left(), buttonArea.top() + buttonArea.height());
    const QScreen* screen = button->screen();
    const int menuHeight = menu->sizeHint().height();
    // QRect::bottom() is top + height - 1, hence the +1. Example: the button ends at y 1000, the
    // menu is 200 high and the usable screen ends at 1079. Since 1200 > 1080, the menu moves above
    // the button, provided 1000 - button height - 200 still lies inside the screen.
    if (screen && at.y() + menuHeight > screen->availableGeometry().bottom() + 1 &&
        buttonArea.top() - menuHeight >= screen->availableGeometry().top())
        at.setY(buttonArea.top() - menuHeight);

    if (auto* commandMenu = qobject_cast<CommandMenu*>(menu); commandMenu && !commandMenu->Owner())
        commandMenu->SetOwner(toolBar->window());
    menu->popup(at);
}
