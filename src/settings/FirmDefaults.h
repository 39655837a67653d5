#pragma once

#include "platform/Export.h"

#include <QString>

// The host firm's default account, which the configuration dialog fills in on request.
// Each value is a setting under the subkey "Orvex Defaults" (so a firm can change it
// without a new build); a missing setting gives the value the client has always used.
struct ORVEX_EXPORT FirmDefaults
{
    QString address;    // Default_Address
    QString smtpServer; // Default_SmtpServer
    QString popServer;  // Default_PopServer
    QString fullName;   // Default_FullName
    QString password;   // Default_Password, stored enciphered like the account passwords
    quint32 smtpPort;   // Default_SmtpPort

    static FirmDefaults load();
};
