/*
 * Gives POP3 and SMTP clients the OAuth access token of OAuthAccess, renewing it after a server
 * refusal. logOn and renewOnce share m_renewed, so a renewal on either path blocks any later one
 * for this object.
 */
#include "transfer/AccountToken.h"

#include "platform/mail/CPop.h"
#include "platform/mail/CSmtp.h"

AccountToken::AccountToken(MailServerRole role)
    : m_access(role)
    , m_chosen(OAuthSettings::Load(role).enabled)
{
}

bool AccountToken::logOn(CPop& pop, const QString& account)
{
    // The token first: getting it sets the cause that goes with none.
    const QString token = m_access.accessToken();
    if (pop.LogOnWithToken(account, token, m_access.cause()))
        return true;
    // Only a refused token is worth a renewal; any other failure, or a refusal once renewed, ends
    // the log-on.
    if (!pop.TokenRefused() || m_renewed)
        return false;
    m_renewed = true;
    const QString renewed = m_access.renewAfterRefusal();
    return pop.LogOnWithToken(account, renewed, m_access.cause());
}

bool AccountToken::prepare(CSmtp& smtp)
{
    const QString token = m_access.accessToken();
    smtp.SetAccessToken(token);
    return !token.isEmpty();
}

bool AccountToken::renewOnce(CSmtp& smtp)
{
    if (m_renewed || !smtp.TokenRefused())
        return false;
    m_renewed = true;
    const QString token = m_access.renewAfterRefusal();
    smtp.SetAccessToken(token);
    return !token.isEmpty();
}
