#pragma once

#include "platform/Export.h"
#include "platform/mail/CINetDial.h"

// The module-wide Internet connection that the transfer flows verify before and hang up
// after their transfers. The host creates it before the main window; the library only
// reads it.
ORVEX_EXPORT extern CINetDial* DialUpConnection;
