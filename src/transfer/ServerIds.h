#pragma once

#include "platform/Export.h"
#include "platform/mail/CPop.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// The unique IDs of the messages a POP3 server lists (UIDL), as far as they are unique. An ID
// that the listing names twice, and the IDs of a message number it names twice, say nothing
// unique about those messages: they count as messages without ID, which are downloaded as a
// server without UIDL has them downloaded, and never deleted because the ledger knows
// their ID.
class ORVEX_EXPORT ServerIds
{
public:
    ServerIds() = default;
    explicit ServerIds(const QList<CPop::IdEntry>& listing);

    // The ID of message number; empty when the server lists none for it, or none unique.
    QString IdOf(int number) const { return m_idOf.value(number); }
    // The number of the message with the unique id; 0 when none.
    int NumberOf(const QString& id) const { return m_numberOf.value(id); }
    // Every ID the listing names, unique or not.
    const QSet<QString>& Listed() const { return m_listed; }
    // How many message numbers of the listing have no unique ID.
    int NotUnique() const { return m_notUnique; }
    bool IsEmpty() const { return m_listed.isEmpty(); }

private:
    QHash<int, QString> m_idOf;
    QHash<QString, int> m_numberOf;
    QSet<QString> m_listed;
    int m_notUnique = 0;
};
