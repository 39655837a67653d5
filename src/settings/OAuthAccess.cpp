/*
 * Hands out one OAuth access token per server role, cached for the whole process in a map behind
 * one mutex so that it can be shared across threads. accessToken returns the cached token unless
 * it is near expiry, and renew then posts the stored refresh token to the resolved token endpoint.
 * renewAfterRefusal drops the cache first, so the renewal always happens. Accept fills both the
 * cache and the OAuthTokenStore after a sign-in, and Forget clears both. Each public call first
 * clears cause and signInNeeded, so they describe only the latest call.
 */
#include "settings/OAuthAccess.h"

#include "settings/OAuthEndpoints.h"
#include "settings/OAuthHttp.h"
#include "settings/OAuthTokenStore.h"

#include <QMutex>
#include <QUrlQuery>

#include <map>

namespace {

// A token with 60 s or less left is renewed rather than risk it lapsing during a logon.
constexpr qint64 kRenewBeforeSeconds = 60;

struct HeldToken
{
    QString token;
    QDateTime expiresAt;
};

QMutex s_lock;
std::map<MailServerRole, HeldToken> s_held;

void hold(MailServerRole role, const OAuthGrant& grant)
{
    const QMutexLocker locker(&s_lock);
    s_held[role] = {grant.accessToken, grant.expiresAt};
}

// Returns a copy, so the caller reads it outside the lock. A role never held gives an empty token,
// which accessToken treats as needing renewal.
HeldToken held(MailServerRole role)
{
    const QMutexLocker locker(&s_lock);
    const auto found = s_held.find(role);
    return found == s_held.end() ? HeldToken() : found->second;
}

void drop(MailServerRole role)
{
    const QMutexLocker locker(&s_lock);
    s_held.erase(role);
}

} // namespace

OAuthAccess::OAuthAccess(MailServerRole role)
    : m_role(role)
{
}

QString OAuthAccess::serverName() const
{
    return m_role == MailServerRole::Pop ? QStringLiteral("POP3 server") : QStringLiteral("SMTP server");
}

QString OAuthAccess::accessToken()
{
    m_cause.clear();
    m_signInNeeded = false;
    const HeldToken current = held(m_role);
    // An invalid expiry means no expires_in was given, so the token is used until a server refuses
    // it. Example: 90 s left is kept, 60 s left renews.
    if (!current.token.isEmpty() && (!current.expiresAt.isValid() ||
                                     QDateTime::currentDateTimeUtc().secsTo(current.expiresAt) > kRenewBeforeSeconds))
        return current.token;
    return renew();
}

QString OAuthAccess::renewAfterRefusal()
{
    m_cause.clear();
    m_signInNeeded = false;
    // Dropping first means that if renew fails, accessToken will not hand out the refused token
    // again.
    drop(m_role);
    return renew();
}

QString OAuthAccess::renew()
{
    const OAuthTokenStore store(m_role);
    const QString refreshToken = store.refreshToken();
    // Without a stored refresh token only a browser sign-in can help, so signInNeeded is set.
    if (refreshToken.isEmpty()) {
        m_signInNeeded = true;
        m_cause =
            QStringLiteral("Sign-in needed for the %1: choose \"Sign in…\" in the configuration.").arg(serverName());
        return {};
    }
    const OAuthSettings settings = OAuthSettings::Load(m_role);
    OAuthEndpoints endpoints;
    QString problem;
    // Resolving may fetch issuer metadata over the network on every renewal; a failure here leaves
    // signInNeeded false.
    if (!OAuthEndpoints::Resolve(settings, &endpoints, &problem)) {
        m_cause = QStringLiteral("The sign-in for the %1 cannot be renewed: %2").arg(serverName(), problem);
        return {};
    }
    QUrlQuery fields;
    fields.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    fields.addQueryItem(QStringLiteral("refresh_token"), refreshToken);
    const OAuthHttpAnswer answer = OAuthPostForm(endpoints.token, fields, settings.clientId, settings.clientSecret);
    const QString accessToken = answer.body.value(QStringLiteral("access_token")).toString();
    if (answer.status == 200 && !accessToken.isEmpty()) {
        // The refresh token in the answer is empty when the provider keeps the old one.
        OAuthGrant grant{accessToken, QDateTime(), answer.body.value(QStringLiteral("refresh_token")).toString()};
        const int lifetime = answer.body.value(QStringLiteral("expires_in")).toInt();
        if (lifetime > 0)
            grant.expiresAt = QDateTime::currentDateTimeUtc().addSecs(lifetime);
        // A changed refresh token must be stored before the access token is held; if storing
        // fails, nothing is held and the call fails.
        if (!grant.refreshToken.isEmpty() && grant.refreshToken != refreshToken && !store.keep(grant.refreshToken)) {
            m_cause = QStringLiteral("The renewed sign-in for the %1 could not be stored.").arg(serverName());
            return {};
        }
        hold(m_role, grant);
        return accessToken;
    }
    // Status 0 means no HTTP answer came, so the refresh token is kept for the next try.
    if (answer.status == 0) {
        m_cause = QStringLiteral("The sign-in for the %1 could not be renewed: the provider cannot be reached (%2).")
                      .arg(serverName(), answer.networkError);
        return {};
    }
    // The provider refused: the refresh token is of no more use, and is not tried again.
    store.forget();
    m_signInNeeded = true;
    const QString error = answer.body.value(QStringLiteral("error")).toString();
    m_cause = QStringLiteral("The provider refused to renew the sign-in for the %1 (%2): sign in again in the "
                             "configuration.")
                  .arg(serverName(), error.isEmpty() ? QStringLiteral("HTTP %1").arg(answer.status) : error);
    return {};
}

bool OAuthAccess::Accept(MailServerRole role, const OAuthGrant& grant)
{
    hold(role, grant);
    // The access token is held even when storing the refresh token fails; a grant without a
    // refresh token counts as stored.
    return grant.refreshToken.isEmpty() || OAuthTokenStore(role).keep(grant.refreshToken);
}

void OAuthAccess::Forget(MailServerRole role)
{
    drop(role);
    OAuthTokenStore(role).forget();
}
