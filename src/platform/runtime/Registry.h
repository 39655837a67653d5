#pragma once

#include "platform/Export.h"

#include <QString>

// Per-user registry values, one fixed place per user: QSettings in native format
// (an INI file under the user's config folder on Linux, HKCU on Windows), with every
// value under the subkey given. On Linux the file holds enciphered passwords and is
// kept readable by its owner only.

ORVEX_EXPORT QString QueryRTRegString(const QString& subKey, const QString& valueName);
ORVEX_EXPORT quint32 QueryRTRegInt(const QString& subKey, const QString& valueName);
ORVEX_EXPORT [[nodiscard]] bool SetRTRegString(const QString& subKey, const QString& valueName, const QString& value);
ORVEX_EXPORT [[nodiscard]] bool SetRTRegInt(const QString& subKey, const QString& valueName, quint32 value);
// Removes a value, so that it reads as missing again.
ORVEX_EXPORT [[nodiscard]] bool RemoveRTRegValue(const QString& subKey, const QString& valueName);
// True when the value is stored at all.
ORVEX_EXPORT bool RTRegValueExists(const QString& subKey, const QString& valueName);

// Path of the settings file (for tests and the README).
ORVEX_EXPORT QString RTRegFileName();
