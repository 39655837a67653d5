/*
 * Runs one account's POP3 session. The destructor closes the connection, so a session that never
 * went through Quit is still dropped.
 */
#include "transfer/PopSession.h"

#include "settings/CertificateQuestion.h"
#include "transfer/AccountToken.h"

PopSession::PopSession(QObject* statusOwner, const PopAccount& account)
    : m_account(account)
    , m_pop(statusOwner, account.endpoint)
{
}

PopSession::~PopSession()
{
    m_pop.Close();
}

bool PopSession::LogOn()
{
    // Signed in with OAuth 2.0, the access token takes the password's place.
    AccountToken token(MailServerRole::Pop);
    const auto logOn = [this, &token] {
        return token.chosen() ? token.logOn(m_pop, m_account.user) : m_pop.LogOn(m_account.user, m_account.password);
    };
    if (logOn())
        return true;
    if (!CertificateQuestion::Ask(nullptr, m_pop.Peer()))
        return false;
    // Any failed first log-on leads to the certificate question, not only a certificate failure.
    // Once the certificate is trusted, the same log-on, with token or password, runs once more.
    m_pop.SetTrustedCertificate(m_pop.Peer().certificate.Der());
    return logOn();
}

bool PopSession::Quit()
{
    return m_pop.Disconnect();
}
