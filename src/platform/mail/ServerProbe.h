#pragma once

#include "platform/Export.h"
#include "platform/mail/CInternetSession.h"
#include "platform/mail/ServerReport.h"

#include <QStringList>

// The connection test of one POP3 or SMTP server. A first connection without log-on
// secures the link as the endpoint says and learns the server's capabilities after TLS:
// a POP3 server is asked CAPA (RFC 2449); an SMTP server's are those of its answer to the
// EHLO of the connection (RFC 5321), for EHLO is never sent twice but after STARTTLS. A
// second connection logs on with the name and password given and quits at once. Nothing
// is read, sent or changed in the mailbox. The password is masked in every status report
// and appears nowhere in the report.
//
// Every answer is bounded (32 KB for CAPA, libcurl's 300 KB for the exchange of the
// log-on) and must come within the time-out (15 s, TimeOut); the probe yields as every session does (see
// CInternetSession), so its owner keeps the windows alive and can cancel it.
class ORVEX_EXPORT ServerProbe : public CInternetSession
{
public:
    explicit ServerProbe(MailProtocol protocol);

    // user empty: no log-on is tried.
    ServerReport Run(const ServerEndpoint& endpoint, const QString& user, const QString& password);
    // With an OAuth 2.0 access token set, the log-on uses it (OAUTHBEARER, else XOAUTH2)
    // instead of the password, and the report names the mechanism; masked as the password is.
    void SetAccessToken(const QString& token) { m_token = token; }

protected:
    void exchangeLine(const QByteArray& line) override;

private:
    enum class EhloState { None, Awaited, Reading };

    [[nodiscard]] bool askCapabilities(QStringList* lines);
    [[nodiscard]] bool tryLogOn(const ServerEndpoint& endpoint, const QString& user, const QString& password);
    [[nodiscard]] bool tryPopLogOn(const ServerEndpoint& endpoint, const QString& user, const QString& password,
                                   ServerReport* report);
    void quit();

    MailProtocol m_protocol;
    QString m_token;
    EhloState m_ehloState = EhloState::None;
    QStringList m_ehlo;
};
