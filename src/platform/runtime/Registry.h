#pragma once

#include "platform/Export.h"

#include <QString>

// Per-user registry values, one fixed place per user: QSettings in native format
// (an INI file under the user's config folder on Linux, HKCU on Windows), with every
// value under the subkey given. On Linux the file holds enciphered passwords and is
// kept readable by its owner only.

ORVEX_EXPORT QString QueryRTRegString(const QString& subKey, const QString& valueName);
ORVEX_EXPORT quint32 QueryRTRegInt(const QString& subKey, const QString& valueName);
ORVEX_EXPORT bool SetRTRegString(const QString& subKey, const QString& valueName, const QString& value);
ORVEX_EXPORT bool SetRTRegInt(const QString& subKey, const QString& valueName, quint32 value);

// Path of the settings file (for tests and the README).
ORVEX_EXPORT QString RTRegFileName();
