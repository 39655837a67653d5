#pragma once

#include "platform/Export.h"

#include <QString>

// Small text helpers for text that comes from a sender or a server.

// Removes every control character (C0, DEL, C1); tabs become blanks.
ORVEX_EXPORT QString RemoveControlCharacters(const QString& text);
// CRLF and lone CR become LF.
ORVEX_EXPORT QString UnixLineEnds(const QString& text);
