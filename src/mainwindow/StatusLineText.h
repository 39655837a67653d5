#pragma once

#include "platform/Export.h"
#include "platform/mail/MailStatusReport.h"

#include <QString>

// The status-bar line for a session's status report: the code as five digits, ": ", and
// the information (cut to 64 characters unless the report is shown whole, as a notice is),
// with every line break removed. Empty for the reports a status line does not show (the
// yield and the byte counts).
ORVEX_EXPORT QString StatusLineText(const MailStatusReport& report);
