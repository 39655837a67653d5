#pragma once

#include "platform/Export.h"

#include <QSize>
#include <QString>

// The size a window had when the user last closed it, kept among the settings as the
// text "width,height" in pixels under valueName (a SettingKey). Invalid when none was
// kept or the text is not such a size.
ORVEX_EXPORT QSize StoredWindowSize(const QString& valueName);
// Keeps size under valueName; false when the settings could not be written.
[[nodiscard]] ORVEX_EXPORT bool StoreWindowSize(const QString& valueName, const QSize& size);
