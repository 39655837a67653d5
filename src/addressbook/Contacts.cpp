/*
 * Opens the contacts table as a DbServer and lists its field names in a fixed order.
 */
#include "addressbook/Contacts.h"

#include "platform/runtime/RunTime.h"

#include <QDir>

Contacts::Contacts(QObject* parent)
    : DbServer(FileSpec(TableName, WorkDir() + QDir::separator()), true, false, QStringLiteral("DBFCDX"), parent)
{
    SetLabel({QStringLiteral("Contacts"), QStringLiteral("Contacts"), QStringLiteral("Contacts")});
}

QStringList Contacts::FieldNames()
{
    // This order decides the order in which EmailAddressBook finds its edits by object name and
    // writes the fields on save.
    return {QStringLiteral("CONTACT"), QStringLiteral("COMPANY"), QStringLiteral("STREET"),
            QStringLiteral("CITY"),    QStringLiteral("STATE"),   QStringLiteral("PHONE"),
            QStringLiteral("FAX"),     QStringLiteral("MOBILE"),  QStringLiteral("EMAIL")};
}
