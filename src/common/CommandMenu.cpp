/*
 * Builds menus from templates and routes the id of a picked item to the nearest CommandMenuTarget.
 * The triggered signal leads to Deliver, which finds the owner and queues Run. Run walks the
 * QObject parent chain and asks each target in turn until one accepts the id.
 */
#include "common/CommandMenu.h"

#include "common/CommandMenuTarget.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QMetaObject>

CommandMenu::CommandMenu(int popupId, const char* popupName, const char* caption, std::initializer_list<Item> items)
    : m_popupId(popupId)
    , m_popupName(QString::fromLatin1(popupName))
{
    setObjectName(m_popupName);
    setTitle(QString::fromLatin1(caption));
    for (const Item& item : items) {
        // Id 0 becomes a separator, and its name and caption are ignored.
        if (item.id == 0) {
            addSeparator();
            continue;
        }
        QAction* action = addAction(QString::fromLatin1(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        action->setData(item.id);
    }
    connect(this, &QMenu::triggered, this, &CommandMenu::Deliver);
}

QAction* CommandMenu::ItemById(int id) const
{
    for (QAction* action : actions()) {
        // Separators are skipped because their empty data would read as 0.
        if (!action->isSeparator() && action->data().toInt() == id)
            return action;
    }
    return nullptr;
}

QObject* CommandMenu::Owner() const
{
    if (m_owner)
        return m_owner;
    if (m_control)
        return m_control;
    return parentWidget();
}

void CommandMenu::SetOwner(QObject* owner)
{
    m_owner = owner;
}

void CommandMenu::AttachTo(QWidget* control)
{
    m_control = control;
    // Passing the current flags keeps the menu a pop-up; setParent with the widget alone would
    // reset the window flags.
    setParent(control, windowFlags());
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    // Scroll areas (lists, trees) report the point in their viewport's coordinates.
    auto* scrollArea = qobject_cast<QAbstractScrollArea*>(control);
    QWidget* origin = scrollArea ? scrollArea->viewport() : control;
    connect(control, &QWidget::customContextMenuRequested, this,
            [this, origin](const QPoint& point) { popup(origin->mapToGlobal(point)); });
}

void CommandMenu::Deliver(QAction* action)
{
    if (action->isSeparator())
        return;
    QObject* start = Owner();
    if (!start)
        return;
    const int id = action->data().toInt();
    QMetaObject::invokeMethod(
        start, [start, id] { Run(start, id); }, Qt::QueuedConnection);
}

void CommandMenu::Run(QObject* start, int id)
{
    for (QObject* object = start; object; object = object->parent()) {
        // dynamic_cast is needed because CommandMenuTarget is a separate base class, not a
        // QObject.
        auto* target = dynamic_cast<CommandMenuTarget*>(object);
        if (target && target->RunMenuItem(id))
            return;
    }
}
