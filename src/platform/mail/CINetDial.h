#pragma once

#include "platform/Export.h"

// The Internet connection for a transfer. Desktop systems are always connected or manage
// their own connections, so VerifyConnection only asks the system whether it knows itself
// to be offline; HangUp has nothing to end.
class ORVEX_EXPORT CINetDial
{
public:
    CINetDial();
    virtual ~CINetDial();

    // True unless the system reports that it has no network connection.
    virtual bool VerifyConnection();
    // Ends what VerifyConnection started; true.
    virtual bool HangUp();
};
