/*
 * Serves one function-local TableMailbox unless an override is set; overrides nest, and each one
 * puts back the one before it when it is destroyed.
 */
#include "store/MailService.h"

#include "store/TableMailbox.h"

namespace {

Mailbox* g_override = nullptr;

} // namespace

Mailbox& MailService()
{
    static TableMailbox onMailIndex;
    return g_override ? *g_override : onMailIndex;
}

MailServiceOverride::MailServiceOverride(Mailbox& mailbox)
    : m_previous(g_override)
{
    g_override = &mailbox;
}

MailServiceOverride::~MailServiceOverride()
{
    g_override = m_previous;
}
