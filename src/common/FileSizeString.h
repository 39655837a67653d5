#pragma once

#include "platform/Export.h"

#include <QString>
#include <QVariant>

// A byte count as the short size text of the message list, the properties dialog and
// the attachment list: "   1023", "   10KB", "   12MB". A text is taken as it is.
// With trim, the blanks at both ends are cut.
ORVEX_EXPORT QString FileSizeString(const QVariant& size, bool trim = false);
