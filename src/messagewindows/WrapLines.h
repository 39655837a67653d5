#pragma once

#include "platform/Export.h"

#include <QString>
#include <QStringList>

// Breaks text into lines of at most width columns for a printout: tabs become blanks up to
// the next multiple of tabWidth, each line of the text is word-wrapped at its last blank
// before the limit (a word longer than a line is cut), and the blanks at a break are dropped.
// Line ends of any kind (CR LF, LF, CR) end a line; an empty text gives no lines.
ORVEX_EXPORT QStringList WrapLines(const QString& text, int width = 120, int tabWidth = 9);
