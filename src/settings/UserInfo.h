#pragma once

#include "common/UserSettings.h"
#include "platform/Export.h"

#include <QDate>
#include <QString>

// Reads all fifteen settings from the registry into a new UserInfo.
ORVEX_EXPORT bool SetUserInfo();

// "DD Month YYYY": the first two characters of DToC, the month's name, the year.
ORVEX_EXPORT QString FullDate(const QDate& date);
