/*
 * Sends single OAuth HTTP requests that look blocking to the caller. Each function makes a
 * throwaway QNetworkAccessManager and sends the request. waitFor then runs a local event loop
 * until the reply finishes or a one-minute timer aborts it. It folds the status, the JSON body and
 * any network error into an OAuthHttpAnswer.
 */
#include "settings/OAuthHttp.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

constexpr int kAnswerMs = 60000;

OAuthHttpAnswer waitFor(QNetworkReply* reply)
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    // Aborting makes the reply finish with an error, which quits the loop and yields status 0.
    QObject::connect(&limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(kAnswerMs);
    // A reply that has already finished would never emit finished again, so the loop is skipped.
    if (!reply->isFinished())
        loop.exec();
    OAuthHttpAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that is not a JSON object gives an empty object, so callers read missing fields as
    // empty.
    answer.body = QJsonDocument::fromJson(reply->readAll()).object();
    if (answer.status == 0)
        answer.networkError = reply->errorString();
    reply->deleteLater();
    return answer;
}

QNetworkRequest requestFor(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // A redirect could carry the client's secret elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Under the manual policy a 3xx comes back with its own status, which the callers here treat
    // as failure.
    return request;
}

// Every byte outside the unreserved set percent-encoded, '+' too, which a form reads as a blank.
QByteArray formBody(const QUrlQuery& fields)
{
    QByteArrayList pairs;
    for (const auto& [name, value] : fields.queryItems(QUrl::FullyDecoded))
        pairs << QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    return pairs.join('&');
}

} // namespace

OAuthHttpAnswer OAuthGet(const QUrl& url)
{
    QNetworkAccessManager network;
    return waitFor(network.get(requestFor(url)));
}

OAuthHttpAnswer OAuthPostForm(const QUrl& url, QUrlQuery fields, const QString& clientId, const QString& clientSecret)
{
    QNetworkRequest request = requestFor(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // Without a secret the client names itself by client_id in the form.
    if (clientSecret.isEmpty()) {
        fields.addQueryItem(QStringLiteral("client_id"), clientId);
    } else {
        // Both parts are percent-encoded before joining, so a colon inside the client ID cannot be
        // taken for the separator.
        const QByteArray pair = QUrl::toPercentEncoding(clientId) + ':' + QUrl::toPercentEncoding(clientSecret);
        request.setRawHeader("Authorization", "Basic " + pair.toBase64());
    }
    QNetworkAccessManager network;
    return waitFor(network.post(request, formBody(fields)));
}
