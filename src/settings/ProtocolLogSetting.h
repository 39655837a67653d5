#pragma once

#include "platform/Export.h"

#include <QString>

// Whether the sessions keep a protocol log (see ProtocolLog), and in which file: the file
// "protocol.log" in the data directory, written when the setting Email_ProtocolLog is 1 or
// when the start of the client asked for it for this run (the host's --protocol-log). Off
// by default. The endpoints the sessions get carry it (see ServerSettings).

// Turns the log on for the rest of this run, whatever the setting says; false leaves it to
// the setting again.
ORVEX_EXPORT void SetProtocolLogForRun(bool on);

// The file of the log while the setting or the run has it on; empty when it is off.
ORVEX_EXPORT QString ProtocolLogFile();
// The same with chosen in place of the setting (a choice typed but not stored yet).
ORVEX_EXPORT QString ProtocolLogFile(bool chosen);
