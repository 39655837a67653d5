#pragma once

#include "platform/Export.h"

#include <QList>

class QObject;

// A small ordered set of object references, compared by identity. The module-wide
// OpenWindows holds every open display window from its set-up to its destruction; the main
// window ends those that are an EndableWindow through EndWindow and closes the others.
class ORVEX_EXPORT Container
{
public:
    Container() { Clear(); }

    // Appends the object unless it is registered already; returns it.
    QObject* Register(QObject* object);
    // Removes the object if registered, closing the gap; returns it.
    QObject* UnRegister(QObject* object);
    void Clear() { m_elements.clear(); }
    // The registry's own list, not a copy: walk a copy when ending windows.
    const QList<QObject*>& Elements() const { return m_elements; }

private:
    // 1-based position of the object; 0 when absent.
    qsizetype Find(const QObject* object) const;

    QList<QObject*> m_elements;
};

// The registry of open display windows; the host creates it before the main window.
ORVEX_EXPORT extern Container* OpenWindows;
