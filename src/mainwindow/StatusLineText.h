#pragma once

#include "platform/Export.h"

#include <QString>

// The status-bar line for a session's status report: the code as five digits, ": ", and
// the information (cut to 64 characters unless the code is above 10000), with every line
// break removed. Empty for the yield and byte-count reports (30, 31, 40, 41), which are
// not shown.
ORVEX_EXPORT QString StatusLineText(int code, const QString& information);
