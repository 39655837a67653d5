#pragma once

#include "platform/Export.h"
#include "platform/mail/ServerEndpoint.h"

#include <QString>

// The endpoints of the account's two servers as the settings give them: the server names
// and the SMTP port of the settings array, the security modes Email_PopSecurity and
// Email_SmtpSecurity (0 none, 1 STARTTLS required, 2 implicit TLS, any other value STARTTLS
// required; no value: Auto), the extra CA certificates Email_CaFile and the protocol log's
// file while the log is on (see ProtocolLogSetting).
ORVEX_EXPORT ServerEndpoint PopEndpoint();
ORVEX_EXPORT ServerEndpoint SmtpEndpoint();

// The security mode stored under valueName; Auto when none is stored.
ORVEX_EXPORT TlsMode StoredSecurity(const QString& valueName);
