#pragma once

#include "platform/Export.h"
#include "platform/table/DbServer.h"

#include <QString>
#include <QStringList>

// The address book: one record per contact in "CONTACTS.DBF" in the working directory,
// nine character fields addressed by name, and the tag CONTACT on the CONTACT field as
// stored (so searches on it are case-sensitive prefix searches). A DbServer cursor on
// that table with nothing of its own but its constructor.
class ORVEX_EXPORT Contacts : public DbServer
{
    Q_OBJECT

public:
    static inline const QString TableName = QStringLiteral("CONTACTS.DBF");
    static inline const QString OrderContact = QStringLiteral("CONTACT");

    // Opens "CONTACTS.DBF" in the working directory, shared, for writing, with driver
    // "DBFCDX", and labels the server "Contacts". A table that cannot be opened is
    // reported through the table layer's error handler and leaves the server closed.
    explicit Contacts(QObject* parent = nullptr);

    // The nine fields in the order every walk over them uses.
    static QStringList FieldNames();
};
