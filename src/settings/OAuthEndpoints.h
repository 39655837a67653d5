#pragma once

#include "platform/Export.h"
#include "settings/OAuthSettings.h"

#include <QString>
#include <QUrl>

// The provider's endpoints that the sign-in uses: as configured, or read from the issuer's
// metadata (RFC 8414 "/.well-known/oauth-authorization-server", else OpenID's
// "/.well-known/openid-configuration"), whose issuer must be the configured one.
struct ORVEX_EXPORT OAuthEndpoints
{
    QUrl authorization;
    QUrl token;

    // False with the reason in problem (in the client's words) when settings give none that
    // can be used.
    [[nodiscard]] static bool Resolve(const OAuthSettings& settings, OAuthEndpoints* endpoints, QString* problem);
};
