#include "platform/mail/BearerLogOn.h"

void UseBearerLogOn(CURL* easy, const QString& token)
{
    curl_easy_setopt(easy, CURLOPT_XOAUTH2_BEARER, token.toUtf8().constData());
    // Only the two token mechanisms, OAUTHBEARER first: a server that offers neither is not
    // sent the account with an empty password.
    curl_easy_setopt(easy, CURLOPT_LOGIN_OPTIONS, "AUTH=OAUTHBEARER;AUTH=XOAUTH2");
}

QString BearerMechanism(const QStringList& offered)
{
    for (const QString& mechanism : {QStringLiteral("OAUTHBEARER"), QStringLiteral("XOAUTH2")})
        if (offered.contains(mechanism, Qt::CaseInsensitive))
            return QStringLiteral("SASL ") + mechanism;
    return {};
}
