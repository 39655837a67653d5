#pragma once

#include "platform/Export.h"

#include <QString>

// The column the user sorted a mailbox's message list by, kept among the settings per
// mailbox code as the text "column,ascending" or "column,descending". An empty column
// means the index's order.
struct ORVEX_EXPORT ListSortChoice
{
    QString column;
    bool descending = false;

    // The choice kept for a mailbox; the index's order when none was kept or the text is
    // not such a choice.
    static ListSortChoice Stored(const QString& mailbox);
    // Keeps the choice for a mailbox; false when the settings could not be written.
    [[nodiscard]] bool Store(const QString& mailbox) const;

    friend bool operator==(const ListSortChoice&, const ListSortChoice&) = default;
};
