#pragma once

#include "platform/Export.h"
#include "platform/mail/CInternetSession.h"

#include <QString>
#include <QStringList>

class CEmail;
class SmtpReply;
struct ServerEndpoint;

// An SMTP session (RFC 5321) that submits messages. Per message: set Email, call SendMail.
// Each SendMail opens its own connection, secured as the settings say (see ResolveServer),
// authenticates when SecureSMTP is on (libcurl does the connection, TLS and AUTH), sends
// MAIL FROM the message's From address and RCPT TO every address of To, CC and BCC, then
// the message in Internet format (Bcc left out, dot-stuffed), and closes the connection.
// Whether the message went is judged by the last line of the server's reply to it; of a
// reply, only the first lines and the last are kept and shown, and a reply longer than
// Limits().largestReply fails.
class ORVEX_EXPORT CSmtp : public CInternetSession
{
public:
    // port 0 means the protocol default (25, or 465 with implicit TLS); a "host:port"
    // server name overrides it.
    CSmtp(CEmail* email = nullptr, const QString& host = QString(), quint32 port = 0);
    ~CSmtp() override;

    CEmail* Email() const { return m_email; }
    void SetEmail(CEmail* email) { m_email = email; }
    QString Host() const { return m_host; }
    void SetHost(const QString& host) { m_host = host; }
    quint32 Port() const { return m_port; }
    void SetPort(quint32 port) { m_port = port; }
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

    // Sends Email. Afterwards, sent or not, the message's MailHeader holds the header as
    // it was (or would have been) sent, followed by the Bcc field, which is kept locally
    // only. Error kinds: Settings, LocalFile, Network, Timeout, Tls, Insecure, Auth,
    // Refused, Protocol, Aborted.
    [[nodiscard]] bool SendMail();

private:
    [[nodiscard]] bool logOn(const ServerEndpoint& endpoint);
    [[nodiscard]] bool transmit(const QString& sender, const QStringList& recipients);
    [[nodiscard]] bool exchange(const QByteArray& line, int expectedKind);
    [[nodiscard]] bool sendMessage();
    [[nodiscard]] bool awaitReply(int expectedKind);
    [[nodiscard]] bool readReply(SmtpReply* reply);
    void showReply(const SmtpReply& reply);
    void quit();
    [[nodiscard]] bool lost(int curlCode);
    [[nodiscard]] bool dropped(MailErrorKind kind, const QString& text);

    QString m_host;
    quint32 m_port;
    CEmail* m_email;
    QString m_mailApplication;
    bool m_secure = false;
    QString m_userName;
    QString m_password;
};
