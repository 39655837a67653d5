#pragma once

#include "platform/Export.h"

#include <QString>

#include <functional>

// The user's private folder in the system's temporary folder, ending in the directory
// separator: "orvexmail-" and the user id, made readable by its owner only. A name there
// that is not the user's own plain folder (a link, another user's folder) is never used:
// a new private folder with a random ending takes its place. Where the folder cannot be
// made, its path is still given and files in it cannot be created; empty only when no
// private folder can be had at all.
ORVEX_EXPORT QString GetTempFilePath();

// A full path in the temporary folder of a file that does not exist yet: "QZ_", five
// digits and suffix, e.g. "/tmp/orvexmail-1000/QZ_04711.htm". The number is drawn at random and drawn
// again while a file of that name exists; after many taken draws the names are tried in
// turn, so the call always ends. Empty when all 100000 names are taken or there is no
// temporary folder.
ORVEX_EXPORT QString TempFilename(const QString& suffix);

// The same with the numbers drawn by draw (each 0..99999) instead of the random generator.
ORVEX_EXPORT QString TempFilename(const QString& suffix, const std::function<int()>& draw);
