#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

// One request of the OAuth 2.0 exchanges (metadata, token): sent, and waited for with the
// event loop running, for at most a minute (internal to the sign-in code).
struct OAuthHttpAnswer
{
    int status = 0;       // the HTTP status; 0 when none came
    QJsonObject body;     // the answer's JSON object; empty when it is none
    QString networkError; // why no answer came, in words; empty when one came
};

OAuthHttpAnswer OAuthGet(const QUrl& url);
// POSTs fields as application/x-www-form-urlencoded; with a client secret, the client
// authenticates by HTTP Basic (RFC 6749 2.3.1), else it names itself in the fields.
OAuthHttpAnswer OAuthPostForm(const QUrl& url, QUrlQuery fields, const QString& clientId, const QString& clientSecret);
