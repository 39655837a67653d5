#pragma once

#include "platform/Export.h"

#include <QString>

#include <functional>

// The system's temporary folder, ending in the directory separator.
ORVEX_EXPORT QString GetTempFilePath();

// A full path in the temporary folder of a file that does not exist yet: "QZ_", five
// digits and suffix, e.g. "/tmp/QZ_04711.htm". The number is drawn at random and drawn
// again while a file of that name exists; after many taken draws the names are tried in
// turn, so the call always ends. Empty when all 100000 names are taken.
ORVEX_EXPORT QString TempFilename(const QString& suffix);

// The same with the numbers drawn by draw (each 0..99999) instead of the random generator.
ORVEX_EXPORT QString TempFilename(const QString& suffix, const std::function<int()>& draw);
