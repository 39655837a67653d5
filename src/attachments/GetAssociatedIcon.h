#pragma once

#include "platform/Export.h"

#include <QIcon>
#include <QString>

// The icon the desktop associates with the type of a file, judged from its name alone (the
// file need not exist and is not opened): 16 by 16 pixels, or 32 by 32 with large. A null
// icon when the desktop knows none.
ORVEX_EXPORT QIcon GetAssociatedIcon(const QString& fileName, bool large = false);
