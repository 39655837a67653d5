#include "transfer/PopSession.h"

#include "settings/CertificateQuestion.h"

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
    if (m_pop.LogOn(m_account.user, m_account.password))
        return true;
    if (!CertificateQuestion::Ask(nullptr, m_pop.Peer()))
        return false;
    m_pop.SetTrustedCertificate(m_pop.Peer().certificate.Der());
    return m_pop.LogOn(m_account.user, m_account.password);
}

bool PopSession::Quit()
{
    return m_pop.Disconnect();
}
