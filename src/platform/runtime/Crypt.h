#pragma once

#include "platform/Export.h"

#include <QString>

// The run time's string cipher: a symmetric transform keyed by `key` that is its own
// inverse, Crypt(Crypt(t, k), k) == t for every text. Each code point changes only within
// its aligned block of 32, so printable text stays printable and every result is valid
// Unicode that a settings file stores and reads back unchanged. It hides a password from
// a glance at the settings file; the file's owner-only mode is what protects it.
ORVEX_EXPORT QString Crypt(const QString& text, const QString& key);
