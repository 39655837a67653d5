/*
 * Loads, checks and saves one server's OAuth settings. Each value is stored as a string under a
 * name that OAuthValueName builds from a per-role prefix and a per-field suffix, and the method is
 * stored as an integer where 1 means OAuth. problem() decides whether the settings suffice for a
 * sign-in; OAuthEndpoints reuses it both for settings and for metadata it read.
 */
#include "settings/OAuthSettings.h"

#include "platform/runtime/Crypt.h"
#include "settings/RegSetup.h"
#include "settings/SettingKeys.h"

#include <QUrl>

namespace {

const QString& methodName(MailServerRole role)
{
    return role == MailServerRole::Pop ? SettingKey::PopAuthMethod : SettingKey::SmtpAuthMethod;
}

// Endpoints go over TLS; plain HTTP only to this machine's loopback address.
bool usableEndpoint(const QString& text)
{
    // StrictMode refuses malformed text, and a URL without a host, such as "https:" alone, is
    // refused too.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme() == QLatin1String("https") ||
           (url.scheme() == QLatin1String("http") &&
            (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost")));
}

} // namespace

QString OAuthValueName(MailServerRole role, const QString& suffix)
{
    return (role == MailServerRole::Pop ? SettingKey::PopOAuth : SettingKey::SmtpOAuth) + suffix;
}

QString OAuthSettings::problem() const
{
    // Checks run in order: the client ID, then the issuer if one is given (the endpoint fields are
    // then ignored), else both endpoints.
    if (clientId.trimmed().isEmpty())
        return QStringLiteral("Enter the client ID that the provider gave you.");
    if (!issuer.trimmed().isEmpty())
        return usableEndpoint(issuer.trimmed()) ? QString()
                                                : QStringLiteral("The issuer URL must be an https:// address.");
    if (!usableEndpoint(authorizationUrl.trimmed()) || !usableEndpoint(tokenUrl.trimmed()))
        return QStringLiteral("Enter the issuer URL, or the authorization and token endpoints as https:// addresses.");
    return {};
}

OAuthSettings OAuthSettings::Load(MailServerRole role)
{
    const RegSetup reg;
    const auto value = [&](const QString& suffix) { return reg.QueryString(OAuthValueName(role, suffix)); };
    OAuthSettings settings;
    // Any stored value other than 1 means password.
    settings.enabled = reg.QueryInt(methodName(role)) == 1;
    settings.issuer = value(SettingKey::OAuthIssuer);
    settings.authorizationUrl = value(SettingKey::OAuthAuthorizationUrl);
    settings.tokenUrl = value(SettingKey::OAuthTokenUrl);
    settings.clientId = value(SettingKey::OAuthClientId);
    // The secret goes through the same Crypt call with PasswordKey on load and on save.
    settings.clientSecret = Crypt(value(SettingKey::OAuthClientSecret), PasswordKey());
    settings.scope = value(SettingKey::OAuthScope);
    return settings;
}

bool OAuthSettings::save(MailServerRole role) const
{
    const RegSetup reg;
    const auto store = [&](const QString& suffix, const QString& text) {
        return reg.SetString(OAuthValueName(role, suffix), text.trimmed());
    };
    // The writes stop at the first that fails, so earlier values may already be saved when false
    // is returned; the secret is stored untrimmed.
    return reg.SetInt(methodName(role), enabled ? 1 : 0) && store(SettingKey::OAuthIssuer, issuer) &&
           store(SettingKey::OAuthAuthorizationUrl, authorizationUrl) && store(SettingKey::OAuthTokenUrl, tokenUrl) &&
           store(SettingKey::OAuthClientId, clientId) &&
           reg.SetString(OAuthValueName(role, SettingKey::OAuthClientSecret), Crypt(clientSecret, PasswordKey())) &&
           store(SettingKey::OAuthScope, scope);
}
