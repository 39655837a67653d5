/*
 * Runs one interactive OAuth authorization-code sign-in on QOAuth2AuthorizationCodeFlow, adding a
 * PKCE challenge and verifier through the flow's parameter hook. run resolves the endpoints,
 * starts a loopback listener, has the Prompter open the browser and waits in a local event loop.
 * Every outcome ends through finish, which records the first cause and quits the loop: grant,
 * provider error, failed token request, browser failure, timeout or cancel. m_done makes later
 * outcomes ignored, and m_loop lets finish quit only while the loop exists.
 */
#include "settings/OAuthSignIn.h"

#include "platform/gui/Prompter.h"
#include "settings/OAuthEndpoints.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>
#include <QTimer>

namespace {

// Five minutes for the user to finish in the browser.
constexpr int kBrowserMs = 5 * 60 * 1000;

// 32 random bytes, base64url: the PKCE code verifier (43 characters).
QString codeVerifier()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The S256 challenge is the SHA-256 of the verifier's bytes, base64url without padding, so the
// provider can later check the verifier sent with the token request.
QString challengeOf(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

OAuthSignIn::OAuthSignIn(const OAuthSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
}

OAuthSignIn::~OAuthSignIn() = default;

void OAuthSignIn::cancel()
{
    // A Cancel outside a run does nothing, so a late click cannot leave a cause for the next run.
    if (m_running)
        finish(QStringLiteral("The sign-in was cancelled."));
}

void OAuthSignIn::finish(const QString& cause)
{
    // Only the first outcome counts. For example, a timeout firing after the grant has finished
    // the loop still leaves success.
    if (m_done)
        return;
    m_done = true;
    m_cause = cause;
    if (m_loop)
        m_loop->quit();
}

bool OAuthSignIn::run(OAuthGrant* grant)
{
    m_cause.clear();
    // Reset so that the same object can run again.
    m_done = false;
    OAuthEndpoints endpoints;
    QString problem;
    if (!OAuthEndpoints::Resolve(m_settings, &endpoints, &problem)) {
        m_cause = problem;
        return false;
    }

    QNetworkAccessManager network;
    QOAuth2AuthorizationCodeFlow flow;
    flow.setNetworkAccessManager(&network);
    flow.setAuthorizationUrl(endpoints.authorization);
    flow.setAccessTokenUrl(endpoints.token);
    flow.setClientIdentifier(m_settings.clientId.trimmed());
    if (!m_settings.clientSecret.isEmpty())
        flow.setClientIdentifierSharedKey(m_settings.clientSecret);
    flow.setScope(m_settings.scope.trimmed());

    // Port 0 lets the system pick a free port; the listener is a child of flow and is destroyed
    // with it.
    auto* listener = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, &flow);
    if (!listener->isListening()) {
        m_cause = QStringLiteral("The sign-in cannot listen for the browser on this machine (127.0.0.1).");
        return false;
    }
    listener->setCallbackText(QStringLiteral("Orvex Mail: the sign-in is complete. You can close this window."));
    // The state of each redirect, noted before the flow reads it: a refusal counts only with
    // the state sent, as a code does.
    QString redirectState;
    connect(listener, &QAbstractOAuthReplyHandler::callbackReceived, this, [&redirectState](const QVariantMap& values) {
        redirectState = values.value(QStringLiteral("state")).toString();
    });
    flow.setReplyHandler(listener);
    m_redirect = QUrl(listener->callback());

    const QString verifier = codeVerifier();
    // The verifier is captured by value; only its hash goes into the browser URL, and the verifier
    // itself only into the token request.
    flow.setModifyParametersFunction([verifier](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            parameters->insert(QStringLiteral("code_challenge"), challengeOf(verifier));
            parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            parameters->insert(QStringLiteral("code_verifier"), verifier);
        }
    });

    QEventLoop loop;
    // An empty cause marks success.
    connect(&flow, &QAbstractOAuth::granted, &loop, [this] { finish(QString()); });
    connect(&flow, &QAbstractOAuth2::error, &loop,
            [this, &flow, &redirectState](const QString& error, const QString& description) {
                // The state arrives percent-encoded among the redirect values and is compared
                // decoded; an error from a redirect with another state is ignored and the wait
                // goes on.
                if (QUrl::fromPercentEncoding(redirectState.toUtf8()) != flow.state())
                    return;
                finish(QStringLiteral("The provider refused the sign-in (%1%2).")
                           .arg(error, description.isEmpty() ? QString() : QStringLiteral(": ") + description));
            });
    // A refused token request reaches the flow as nothing at all; its answer says why.
    connect(&network, &QNetworkAccessManager::finished, &loop, [this, &endpoints](QNetworkReply* reply) {
        // Only replies from the token endpoint count, compared with the query removed.
        if (reply->url().adjusted(QUrl::RemoveQuery) != endpoints.token)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200)
            return;
        // peek leaves the body unread for the flow.
        const QString error = QJsonDocument::fromJson(reply->peek(reply->bytesAvailable()))
                                  .object()
                                  .value(QStringLiteral("error"))
                                  .toString();
        finish(status == 0 ? QStringLiteral("The provider cannot be reached (%1).").arg(reply->errorString())
                           : QStringLiteral("The provider refused the sign-in (%1).")
                                 .arg(error.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : error));
    });
    connect(&flow, &QAbstractOAuth::authorizeWithBrowser, &loop, [this](const QUrl& url) {
        // If the browser cannot be opened, the wait ends at once instead of running for five
        // minutes.
        if (!Prompter::instance().openBrowser(url))
            finish(QStringLiteral("The web browser could not be opened for the sign-in."));
    });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop,
            [this] { finish(QStringLiteral("The browser did not come back from the sign-in within five minutes.")); });
    limit.start(kBrowserMs);

    m_running = true;
    // grant may already call finish, for example when the browser fails to open; m_done then skips
    // exec.
    flow.grant();
    // Each outcome above ends the wait through finish.
    m_loop = &loop;
    if (!m_done)
        loop.exec();
    m_loop = nullptr;
    m_running = false;
    listener->close();
    m_redirect.clear();
    // Any cause, cancel and timeout included, means failure even if the flow holds a token.
    if (!m_cause.isEmpty())
        return false;
    grant->accessToken = flow.token();
    grant->refreshToken = flow.refreshToken();
    // When the provider gave no lifetime this is invalid, and OAuthAccess then uses the token
    // until a server refuses it.
    grant->expiresAt = flow.expirationAt();
    if (grant->accessToken.isEmpty()) {
        m_cause = QStringLiteral("The provider gave no access token.");
        return false;
    }
    return true;
}
