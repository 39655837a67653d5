/*
 * Builds the number-to-ID and ID-to-number maps in two passes: the first counts each ID and each
 * message number, and the second keeps only entries whose ID and number both occur once.
 */
#include "transfer/ServerIds.h"

ServerIds::ServerIds(const QList<CPop::IdEntry>& listing)
{
    QHash<QString, int> idCount;
    QHash<int, int> numberCount;
    for (const CPop::IdEntry& entry : listing) {
        ++idCount[entry.id];
        ++numberCount[entry.number];
        m_listed.insert(entry.id);
    }
    QSet<int> withoutId;
    for (const CPop::IdEntry& entry : listing) {
        if (idCount.value(entry.id) > 1 || numberCount.value(entry.number) > 1) {
            withoutId.insert(entry.number);
            continue;
        }
        m_idOf.insert(entry.number, entry.id);
        m_numberOf.insert(entry.id, entry.number);
    }
    // Counts distinct numbers: if numbers 3 and 4 both list ID "a", and number 4 also lists "b",
    // then numbers 3 and 4 count as 2.
    m_notUnique = int(withoutId.size());
}
