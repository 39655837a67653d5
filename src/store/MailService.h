#pragma once

#include "platform/Export.h"

class Mailbox;

// The mailbox service the windows and flows work on: a TableMailbox on the module-wide
// MailIndex, unless a MailServiceOverride has put another in its place.
ORVEX_EXPORT Mailbox& MailService();

// Puts mailbox in the place of the service for its lifetime (tests of the flows and
// windows give a MemoryMailbox); the one it replaced comes back when it ends.
class ORVEX_EXPORT MailServiceOverride
{
public:
    explicit MailServiceOverride(Mailbox& mailbox);
    ~MailServiceOverride();
    MailServiceOverride(const MailServiceOverride&) = delete;
    MailServiceOverride& operator=(const MailServiceOverride&) = delete;

private:
    Mailbox* m_previous;
};
