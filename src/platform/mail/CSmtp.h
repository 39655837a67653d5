#pragma once

#include "platform/Export.h"
#include "platform/mail/CInternetSession.h"
#include "platform/mail/ServerEndpoint.h"
#include "platform/mail/SmtpTimeOuts.h"

#include <QString>
#include <QStringList>

class CEmail;
class SmtpReply;

// An SMTP session (RFC 5321) that submits messages. Per message: set Email, call SendMail.
// Each SendMail opens its own connection to the endpoint (unless KeepSession), secured as it says (see
// ConnectionSecurity), waits for the server as ReplyTimeOuts says (TimeOut limits only the
// TCP connection and the answer to QUIT),
// authenticates when SecureSMTP is on (libcurl does the connection, TLS and AUTH), sends
// MAIL FROM the message's From address and RCPT TO every address of To, CC and BCC, then
// the message in Internet format (Bcc left out, dot-stuffed), and closes the connection.
// Whether the message went is judged by the last line of the server's reply to it; of a
// reply, only the first lines and the last are kept and shown, and a reply longer than
// Limits().largestReply fails.
class ORVEX_EXPORT CSmtp : public CInternetSession
{
public:
    // The session connects to endpoint (see ResolveServer).
    explicit CSmtp(CEmail* email = nullptr, const ServerEndpoint& endpoint = ServerEndpoint());
    ~CSmtp() override;

    CEmail* Email() const { return m_email; }
    void SetEmail(CEmail* email) { m_email = email; }
    QString Host() const { return m_endpoint.host; }
    quint32 Port() const { return m_endpoint.port; }
    // A port beyond 65535 leaves the session with an endpoint that cannot be used.
    void SetPort(quint32 port);
    // From the next SendMail on, the server's certificate is accepted when it is exactly
    // this one (DER), as one the user trusted for the endpoint's host and port.
    void SetTrustedCertificate(const QByteArray& der) { m_endpoint.trustedCertificate = der; }
    const SmtpTimeOuts& ReplyTimeOuts() const { return m_timeOuts; }
    void SetReplyTimeOuts(const SmtpTimeOuts& timeOuts) { m_timeOuts = timeOuts; }
    // The sending program, written as X-Mailer; empty for none.
    QString MailApplication() const { return m_mailApplication; }
    void SetMailApplication(const QString& name) { m_mailApplication = name; }
    // Authenticate (SMTP AUTH) with UserName and Password.
    bool SecureSMTP() const { return m_secure; }
    void SetSecureSMTP(bool secure) { m_secure = secure; }
    QString UserName() const { return m_userName; }
    void SetUserName(const QString& name) { m_userName = name; }
    QString Password() const { return m_password; }
    void SetPassword(const QString& password) { m_password = password; }
    // With SecureSMTP, an OAuth 2.0 access token set here is used instead of the password:
    // SASL OAUTHBEARER when the server offers it, else XOAUTH2, never a password mechanism.
    // Empty goes back to the password. The token is masked as the password is.
    QString AccessToken() const { return m_accessToken; }
    void SetAccessToken(const QString& token) { m_accessToken = token; }
    // After a SendMail that failed with Auth: true when the server refused the access token
    // (not when it offers no mechanism for it).
    bool TokenRefused() const { return m_tokenRefused; }
    // The token mechanism of the last log-on with an access token ("SASL OAUTHBEARER", "SASL
    // XOAUTH2"); empty when the server offered neither or no token was used.
    QString LogOnMechanism() const { return m_mechanism; }

    // Sends Email. Afterwards, sent or not, the message's MailHeader holds the header as
    // it was (or would have been) sent, followed by the Bcc field, which is kept locally
    // only. Error kinds: Settings, LocalFile, Network, Timeout, Tls, Insecure, Auth,
    // Refused, Protocol, Aborted.
    [[nodiscard]] bool SendMail();
    // Kept, the connection stays open after each SendMail for the next one, which starts
    // with RSET; a server that drops the session or refuses a message for now (as one that
    // limits the messages per session does, "452 4.5.3") before its content went out gets
    // the message again on a new session. EndSession quits; so does turning it off.
    bool KeepSession() const { return m_keepSession; }
    void SetKeepSession(bool keep);
    void EndSession();

protected:
    // Notes the SASL mechanisms the server lists in its EHLO answer.
    void exchangeLine(const QByteArray& line) override;

private:
    bool usesToken() const { return m_secure && !m_accessToken.isEmpty(); }
    [[nodiscard]] bool newSession(const ServerEndpoint& endpoint);
    [[nodiscard]] bool transmitOn(bool reused, const ServerEndpoint& endpoint, const QString& sender,
                                  const QStringList& recipients);
    [[nodiscard]] bool resetSession();
    void closeSession();
    void dropSession();
    [[nodiscard]] bool logOn(const ServerEndpoint& endpoint);
    void failToken();
    [[nodiscard]] bool transmit(const QString& sender, const QStringList& recipients);
    [[nodiscard]] bool exchange(const QByteArray& line, int expectedKind, qint64 answerMs);
    void expectAnswerWithin(qint64 ms);
    [[nodiscard]] bool sendMessage();
    [[nodiscard]] bool awaitReply(int expectedKind);
    [[nodiscard]] bool readReply(SmtpReply* reply);
    void showReply(const SmtpReply& reply);
    void quit();
    [[nodiscard]] bool lost(int curlCode);
    [[nodiscard]] bool dropped(MailErrorKind kind, const QString& text);

    ServerEndpoint m_endpoint;
    SmtpTimeOuts m_timeOuts;
    CEmail* m_email;
    QString m_mailApplication;
    bool m_secure = false;
    QString m_userName;
    QString m_password;
    QString m_accessToken;
    QStringList m_offeredMechanisms; // SASL mechanisms of the last EHLO answer
    QString m_mechanism;
    bool m_tokenRefused = false;
    bool m_keepSession = false;
    bool m_sessionOpen = false; // logged on, the connection stands
    bool m_contentSent = false; // the message's content has begun to go out
    int m_lastReplyKind = 0;    // first digit of the last reply
};
