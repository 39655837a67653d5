#pragma once

#include "platform/Export.h"

#include <QMenu>
#include <QPointer>
#include <QString>

#include <initializer_list>

class QAction;

// A pop-up menu whose items run their command on the window that owns the menu. Each item
// carries its command id (QAction::data(), an int) and the name of the command it stands
// for (QAction::objectName()); separators carry neither.
//
// Delivery: picking an item passes its id to RunMenuItem of the owner: the object given to
// SetOwner, or else the control the menu was attached to with AttachTo, or else the menu's
// parent widget. When that object is no CommandMenuTarget or has no command for the id, its
// parents are tried in turn up to the window, so a menu attached to a list control reaches
// the window that holds the list. The call is queued: it runs once the menu has closed and
// control is back in the event loop, so the command may safely destroy the menu or its
// window; an owner destroyed meanwhile gets no call. An item nobody runs does nothing.
class ORVEX_EXPORT CommandMenu : public QMenu
{
    Q_OBJECT

public:
    // One line of a menu template; an id of 0 is a separator.
    struct Item
    {
        int id;
        const char* name;
        const char* caption;
    };

    // The pop-up that carries the items: its id and name. Its caption is the menu's title.
    int PopupId() const { return m_popupId; }
    QString PopupName() const { return m_popupName; }

    // The item with that command id, or null.
    QAction* ItemById(int id) const;

    QObject* Owner() const;
    void SetOwner(QObject* owner);

    // Makes this the context menu of control: a right click (or the menu key) on it pops
    // the menu up there. The control becomes the menu's parent (it deletes the menu) and,
    // unless SetOwner named another, the menu's owner.
    void AttachTo(QWidget* control);

protected:
    CommandMenu(int popupId, const char* popupName, const char* caption, std::initializer_list<Item> items);

private:
    void Deliver(QAction* action);
    // Runs the item id on start or the first of its parents that has a command for it.
    static void Run(QObject* start, int id);

    int m_popupId;
    QString m_popupName;
    QPointer<QObject> m_owner;
    QPointer<QWidget> m_control;
};
