#pragma once

#include "platform/Export.h"
#include "settings/OAuthSettings.h"

#include <QDateTime>
#include <QString>

// A token the token endpoint gave: the access token, until when it holds, and the refresh
// token (empty when the endpoint kept the one before).
struct ORVEX_EXPORT OAuthGrant
{
    QString accessToken;
    QDateTime expiresAt;
    QString refreshToken;
};

// The access token of one server for its sessions. The access token is held in this
// process only; it is renewed with the stored refresh token (see OAuthTokenStore) when it
// has less than a minute left, and once more when the server refused it. Nothing here opens
// a browser: without a refresh token, or when the provider refuses to renew it, the token is
// empty and cause says that the user must sign in again. A refresh token the provider
// refused is forgotten, so that it is not tried again.
class ORVEX_EXPORT OAuthAccess
{
public:
    explicit OAuthAccess(MailServerRole role);

    // The access token to log on with; empty on failure (see cause).
    QString accessToken();
    // After the server refused the last access token: one renewal; empty on failure.
    QString renewAfterRefusal();
    // Why there is no token, one line for the user; empty after success.
    QString cause() const { return m_cause; }
    // True when the user must sign in again (as opposed to a provider that cannot be reached).
    bool signInNeeded() const { return m_signInNeeded; }

    // Takes the grant of a sign-in: the access token for this process, the refresh token
    // for the store. False when the refresh token could be kept nowhere.
    [[nodiscard]] static bool Accept(MailServerRole role, const OAuthGrant& grant);
    // Forgets the server's tokens, in memory and stored.
    static void Forget(MailServerRole role);

private:
    QString renew();
    QString serverName() const;

    MailServerRole m_role;
    QString m_cause;
    bool m_signInNeeded = false;
};
