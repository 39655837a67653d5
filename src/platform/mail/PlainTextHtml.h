#pragma once

#include "platform/Export.h"

#include <QString>

// Plain text as an HTML page: special characters escaped, line breaks and runs of blanks
// kept, web and mail addresses (http, https, ftp, www., mailto: and bare addresses) made
// links.
ORVEX_EXPORT QString PlainTextToHtml(const QString& text);
