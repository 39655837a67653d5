#pragma once

#include "platform/Export.h"

#include <QString>

// Which of the account's servers a value belongs to.
enum class MailServerRole { Pop, Smtp };

// The OAuth 2.0 sign-in of one server as the user configured it. Either the issuer, from
// whose metadata the endpoints are read, or both endpoints; the client ID is the user's own
// (the client ships none), the client secret only for a client that has one.
struct ORVEX_EXPORT OAuthSettings
{
    bool enabled = false; // "OAuth 2.0" chosen instead of "Password"
    QString issuer;
    QString authorizationUrl;
    QString tokenUrl;
    QString clientId;
    QString clientSecret;
    QString scope;

    // Why the settings cannot be used to sign in, in the client's words; empty when they can.
    QString problem() const;

    static OAuthSettings Load(MailServerRole role);
    [[nodiscard]] bool save(MailServerRole role) const;
};

// The registry value of role's OAuth setting suffix (see SettingKey::OAuthIssuer ...).
ORVEX_EXPORT QString OAuthValueName(MailServerRole role, const QString& suffix);
