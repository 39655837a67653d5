#pragma once

#include "platform/Export.h"

#include <QString>

// The header text of a stored message as it came from the server. A downloaded message's
// record keeps, as the first line of its header text, the client's own trace line
//
//     X-UIDL: <unique ID> (<tag>)
//
// which ties it to the server message it is a copy of (the receiving side writes and reads
// it). The line stays in the record for the client's use; what the user is shown or saves
// goes without it. header is returned unchanged when its first line is no such line.
ORVEX_EXPORT QString HeaderAsReceived(const QString& header);
