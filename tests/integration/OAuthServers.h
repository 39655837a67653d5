#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

// The private servers of oauth_servers.py: an OAuth 2.0 authorization server on loopback
// (oauth_authority.py), Dovecot POP3 that takes only bearer tokens (checked against that
// server's introspection), and SMTP servers that take only bearer tokens the same way;
// started for the life of this object and removed with it. Without the mail servers, only
// the authorization server runs, which needs no root.
class OAuthServers
{
public:
    explicit OAuthServers(bool withMailServers = true);
    ~OAuthServers();

    // Why the servers cannot run on this machine at all (not root); empty as root.
    QString skipReason() const { return m_skipReason; }
    // Empty when the servers run; else why they failed to start.
    QString problem() const { return m_problem; }
    QString issuer() const { return text("issuer"); }
    QString clientId() const { return text("client_id"); }
    QString confidentialClientId() const { return text("confidential_client_id"); }
    QString clientSecret() const { return text("client_secret"); }
    QString scope() const { return text("scope"); }
    QString user() const { return text("user"); }
    QString caFile() const { return text("ca"); }
    // POP3 offering OAUTHBEARER and XOAUTH2, and one offering XOAUTH2 only.
    int popPort() const { return m_info.value(QStringLiteral("pop")).toInt(); }
    int popXoauth2Port() const { return m_info.value(QStringLiteral("pop_xoauth2")).toInt(); }
    int smtpPort() const { return m_info.value(QStringLiteral("smtp")).toInt(); }
    int smtpXoauth2Port() const { return m_info.value(QStringLiteral("smtp_xoauth2")).toInt(); }
    // One JSON object per delivered message: {"from": ..., "to": [...]}.
    QByteArray envelopes() const;

    // The control endpoint: a token pair for the user without the browser ("access_token",
    // "refresh_token", "expires_in"); ends the life of every access token issued so far; how
    // many requests of each kind the server took ("authorize", "token_refresh_token" ...).
    QJsonObject issueTokens() const;
    void expireAccessTokens() const;
    QJsonObject counts() const;
    // Revokes token at the revocation endpoint, as the provider's account page would.
    void revoke(const QString& token) const;

private:
    QString text(const char* key) const { return m_info.value(QLatin1String(key)).toString(); }
    QJsonObject control(const QString& path, bool post, const QByteArray& form = QByteArray()) const;

    QProcess m_process;
    QJsonObject m_info;
    QString m_skipReason;
    QString m_problem;
};
