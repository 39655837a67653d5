#pragma once

#include "platform/Export.h"

#include <QDate>
#include <QString>

// Small run-time services shared by every part of the client.

// The working directory: the data directory that the host chose.
ORVEX_EXPORT QString WorkDir();

// Creates one folder. 0 when created, 183 when it already exists, otherwise the
// system's error code (errno).
ORVEX_EXPORT int DirMake(const QString& path);
constexpr int kDirAlreadyExists = 183;
// Creates path and every missing folder above it, each readable by its owner only;
// folders that exist already are left as they are. True when path is a folder afterwards.
ORVEX_EXPORT bool MakePrivateFolders(const QString& path);

// The current short date format, in picture form: "DD", "MM" and "YYYY" (or "YY") for
// the day, month and year, anything else copied, e.g. "DD.MM.YYYY" or "MM/DD/YYYY".
// Starts from the system locale's order.
ORVEX_EXPORT QString GetDateFormat();
ORVEX_EXPORT void SetDateFormat(const QString& picture);

// A date in the current short date format; blanks of the format's width for an invalid date.
ORVEX_EXPORT QString DToC(const QDate& date);
// Full English month name; empty for an invalid date.
ORVEX_EXPORT QString CMonth(const QDate& date);
// The sortable form yyyymmdd; eight blanks for an invalid date.
ORVEX_EXPORT QString DToS(const QDate& date);
// The text without its trailing blanks (leading ones stay).
ORVEX_EXPORT QString RTrim(const QString& text);
// True for a text of no characters or only blanks, tabs and line breaks.
ORVEX_EXPORT bool IsBlank(const QString& text);

// The current time as hh:mm:ss.
ORVEX_EXPORT QString TimeText();
