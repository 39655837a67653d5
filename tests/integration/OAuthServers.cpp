/*
 * Runs one of two helper scripts as a child process: with the mail servers, which needs root, or
 * the authorization server alone. It reads their JSON line of settings and stops them in the
 * destructor by closing stdin, then terminating, then killing. The control methods send blocking
 * HTTP requests to paths under issuer() and return the answer parsed as JSON.
 */
#include "OAuthServers.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <unistd.h>

OAuthServers::OAuthServers(bool withMailServers)
{
    // Only the variant with mail servers needs root; the authority alone starts for any user.
    if (withMailServers && geteuid() != 0) {
        m_skipReason = QStringLiteral("the OAuth servers need root (Dovecot)");
        return;
    }
    // The flag picks the script; both scripts live in the same directory.
    const QString script =
        QStringLiteral(ORVEX_OAUTH_SCRIPTS) +
        (withMailServers ? QStringLiteral("/oauth_servers.py") : QStringLiteral("/oauth_authority.py"));
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments({script});
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_problem = script + QStringLiteral(" cannot start: ") + m_process.errorString();
        return;
    }
    // Blocks until the helper prints a whole line; each wait can take up to a minute.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(60000)) {
            m_problem =
                script + QStringLiteral(" did not start: ") + QString::fromUtf8(m_process.readAllStandardError());
            return;
        }
    }
    // An answer that is not a JSON object gives an empty object, which is reported as a problem.
    m_info = QJsonDocument::fromJson(m_process.readLine()).object();
    if (m_info.isEmpty())
        m_problem = script + QStringLiteral(" said nothing readable");
}

OAuthServers::~OAuthServers()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(30000)) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QByteArray OAuthServers::envelopes() const
{
    // A missing key or an unreadable file gives an empty array.
    QFile file(text("envelopes"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject OAuthServers::issueTokens() const
{
    // Sent as a POST with an empty form.
    return control(QStringLiteral("/control/issue"), true);
}

void OAuthServers::expireAccessTokens() const
{
    control(QStringLiteral("/control/expire"), true);
}

QJsonObject OAuthServers::counts() const
{
    return control(QStringLiteral("/control/counts"), false);
}

void OAuthServers::revoke(const QString& token) const
{
    // The token is percent-encoded because it travels as a form field.
    control(QStringLiteral("/revoke"), true, "token=" + QUrl::toPercentEncoding(token));
}

// The event loop runs while the request waits.
QJsonObject OAuthServers::control(const QString& path, bool post, const QByteArray& form) const
{
    // A new manager for each call; the request's URL is the issuer address followed by the path.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(issuer() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // Only counts() uses GET; every other call posts, sometimes with an empty body.
    QNetworkReply* reply = post ? network.post(request, form) : network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A local loop runs until the reply finishes, so other events, such as timers and sockets, are
    // also handled during the wait.
    loop.exec();
    // An error reply or a body that is not JSON yields an empty object; the void callers discard
    // the result.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}
