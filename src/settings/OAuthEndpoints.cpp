/*
 * Turns OAuthSettings into the two URLs the flow needs. They come either directly from the
 * configured endpoints or from the issuer's metadata document, fetched and checked. Resolve
 * validates through OAuthSettings::problem first, so fromMetadata only sees an issuer that problem
 * accepted.
 */
#include "settings/OAuthEndpoints.h"

#include "settings/OAuthHttp.h"

namespace {

bool fromMetadata(const QString& issuer, OAuthEndpoints* endpoints, QString* problem)
{
    QString base = issuer;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    OAuthHttpAnswer answer;
    // The first path answering 200 wins; if neither does, the last answer's status and error are
    // reported.
    for (const QString& path : {QStringLiteral("/.well-known/oauth-authorization-server"),
                                QStringLiteral("/.well-known/openid-configuration")}) {
        answer = OAuthGet(QUrl(base + path));
        if (answer.status == 200)
            break;
    }
    if (answer.status != 200) {
        *problem =
            answer.status == 0
                ? QStringLiteral("The issuer %1 cannot be reached (%2).").arg(issuer, answer.networkError)
                : QStringLiteral("The issuer %1 publishes no metadata (HTTP %2).").arg(issuer).arg(answer.status);
        return false;
    }
    QString named = answer.body.value(QStringLiteral("issuer")).toString();
    while (named.endsWith(QLatin1Char('/')))
        named.chop(1);
    // A document naming another issuer is refused, so endpoints come only from the issuer
    // configured.
    if (named != base) {
        *problem = QStringLiteral("The metadata of %1 names another issuer.").arg(issuer);
        return false;
    }
    OAuthSettings read;
    // A placeholder client ID lets problem() judge just the two endpoints read, by its https rule.
    read.clientId = QStringLiteral("-");
    read.authorizationUrl = answer.body.value(QStringLiteral("authorization_endpoint")).toString();
    read.tokenUrl = answer.body.value(QStringLiteral("token_endpoint")).toString();
    if (!read.problem().isEmpty()) {
        *problem = QStringLiteral("The metadata of %1 gives no usable authorization and token endpoints.").arg(issuer);
        return false;
    }
    endpoints->authorization = QUrl(read.authorizationUrl);
    endpoints->token = QUrl(read.tokenUrl);
    return true;
}

} // namespace

bool OAuthEndpoints::Resolve(const OAuthSettings& settings, OAuthEndpoints* endpoints, QString* problem)
{
    *problem = settings.problem();
    if (!problem->isEmpty())
        return false;
    if (!settings.issuer.trimmed().isEmpty())
        return fromMetadata(settings.issuer.trimmed(), endpoints, problem);
    endpoints->authorization = QUrl(settings.authorizationUrl.trimmed());
    endpoints->token = QUrl(settings.tokenUrl.trimmed());
    return true;
}
