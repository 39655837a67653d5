#pragma once

#include "settings/OAuthAccess.h"
#include "settings/OAuthSettings.h"

#include <QString>

class CPop;
class CSmtp;

// The log-on of one of the account's servers when its settings choose OAuth 2.0: the access
// token of OAuthAccess, renewed once after the server refused it, never more often in the
// life of this object. Nothing here opens a browser: without a usable sign-in the log-on
// fails and cause says that the user must sign in again.
class AccountToken
{
public:
    explicit AccountToken(MailServerRole role);

    // True when the settings choose OAuth 2.0 for the server.
    bool chosen() const { return m_chosen; }
    // Logs pop on with the token; on a refused token, renews it once and logs on again.
    [[nodiscard]] bool logOn(CPop& pop, const QString& account);
    // Gives smtp the access token; false when there is none (see cause).
    [[nodiscard]] bool prepare(CSmtp& smtp);
    // After smtp's server refused the token: renews it and gives it to smtp, the first time
    // only; false when it was renewed before or cannot be.
    [[nodiscard]] bool renewOnce(CSmtp& smtp);
    // Why there is no token, one line; empty when there is one.
    QString cause() const { return m_access.cause(); }

private:
    OAuthAccess m_access;
    bool m_chosen;
    bool m_renewed = false;
};
