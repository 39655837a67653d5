/*
 * Reads and writes a mailbox's list sort choice as one settings string, keyed by
 * SettingKey::ListSortOf plus the mailbox code. Stored parses what Store wrote.
 */
#include "settings/ListSortChoice.h"

#include "settings/RegSetup.h"
#include "settings/SettingKeys.h"

#include <QStringList>

namespace {

const QString Ascending = QStringLiteral("ascending");
const QString Descending = QStringLiteral("descending");

} // namespace

ListSortChoice ListSortChoice::Stored(const QString& mailbox)
{
    const QStringList parts = RegSetup().QueryString(SettingKey::ListSortOf + mailbox).split(QLatin1Char(','));
    // Anything else falls back to the index's order, for example "date", "date,up" or a column
    // holding a comma (three parts).
    if (parts.size() != 2 || parts.at(0).isEmpty() || (parts.at(1) != Ascending && parts.at(1) != Descending))
        return {};
    return {parts.at(0), parts.at(1) == Descending};
}

bool ListSortChoice::Store(const QString& mailbox) const
{
    // An empty column stores an empty string, which Stored reads back as the default.
    const QString text =
        column.isEmpty() ? QString() : column + QLatin1Char(',') + (descending ? Descending : Ascending);
    return RegSetup().SetString(SettingKey::ListSortOf + mailbox, text);
}
