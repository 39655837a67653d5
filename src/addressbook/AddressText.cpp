/*
 * Builds the text forms of address list entries.
 */
#include "addressbook/AddressText.h"

QString ContactAddress(const QString& name, const QString& address)
{
    if (name.isEmpty())
        return address;
    // For example, NAME and ADDR give "NAME" <ADDR>, with the quote marks included.
    return QLatin1Char('"') + name + QStringLiteral("\" <") + address + QLatin1Char('>');
}

QString AppendAddress(const QString& list, const QString& address)
{
    // Only the existing list is trimmed; the new address is appended as given.
    const QString current = list.trimmed();
    return current.isEmpty() ? address : current + QStringLiteral("; ") + address;
}
