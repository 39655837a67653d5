#pragma once

#include "platform/Export.h"
#include "platform/mail/MailStatusReport.h"

// The window that takes a MyPop or MySmtp session's status reports (see SessionOwner).
class ORVEX_EXPORT SessionStatusOwner
{
public:
    virtual ~SessionStatusOwner();

    // One status report of the session, on the GUI thread, the yield reports included.
    // The answer to a yield report is the owner's say on whether the operation goes on;
    // to the others it is passed back to the session.
    virtual bool SessionStatus(const MailStatusReport& report) = 0;
};
