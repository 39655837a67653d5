#include "common/CommandMenu.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QMetaObject>

CommandMenu::CommandMenu(int popupId, const char* popupName, const char* caption,
                         std::initializer_list<Item> items)
    : m_popupId(popupId)
    , m_popupName(QString::fromLatin1(popupName))
{
    setObjectName(m_popupName);
    setTitle(QString::fromLatin1(caption));
    for (const Item& item : items) {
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
    const QString method = action->objectName();
    if (QObject* target = Receiver(Owner(), method))
        QMetaObject::invokeMethod(target, method.toLatin1().constData(), Qt::QueuedConnection);
}

QObject* CommandMenu::Receiver(QObject* start, const QString& method)
{
    const QByteArray signature = QMetaObject::normalizedSignature((method + QStringLiteral("()")).toLatin1());
    for (QObject* object = start; object; object = object->parent()) {
        if (object->metaObject()->indexOfMethod(signature.constData()) >= 0)
            return object;
    }
    return nullptr;
}
