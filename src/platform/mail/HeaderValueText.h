#pragma once

#include "platform/Export.h"

#include <QString>

// A header value as the user reads it: RFC 2047 encoded words ("=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=")
// decoded, adjacent encoded words joined, line folds made single blanks, control characters
// removed. Text without encoded words comes back as it was, apart from folds.
ORVEX_EXPORT QString HeaderValueText(const QString& value);
