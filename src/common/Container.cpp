/*
 * Keeps an ordered list of objects compared by identity, plus the global OpenWindows pointer,
 * which starts null.
 */
#include "common/Container.h"

Container* OpenWindows = nullptr;

QObject* Container::Register(QObject* object)
{
    if (Find(object) == 0)
        m_elements.append(object);
    return object;
}

QObject* Container::UnRegister(QObject* object)
{
    const qsizetype position = Find(object);
    if (position != 0)
        m_elements.removeAt(position - 1);
    return object;
}

qsizetype Container::Find(const QObject* object) const
{
    const qsizetype index = m_elements.indexOf(object);
    // Shifting indexOf by one lets 0 mean absent, so the first element is at position 1.
    return index < 0 ? 0 : index + 1;
}
