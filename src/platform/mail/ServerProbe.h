#pragma once

#include "platform/Export.h"
#include "platform/mail/CInternetSession.h"
#include "platform/mail/ServerReport.h"

// The connection test of one POP3 or SMTP server. A first connection without log-on
// secures the link as the endpoint says and asks for the server's capabilities (CAPA, RFC
// 2449; EHLO, RFC 5321) after TLS; a second one logs on with the name and password given
// and quits at once. Nothing is read, sent or changed in the mailbox. The password is
// masked in every status report and appears nowhere in the report.
class ORVEX_EXPORT ServerProbe : public CInternetSession
{
public:
    explicit ServerProbe(MailProtocol protocol);

    // user empty: no log-on is tried.
    ServerReport Run(const ServerEndpoint& endpoint, const QString& user, const QString& password);

private:
    [[nodiscard]] bool askCapabilities(QStringList* lines);
    [[nodiscard]] bool tryLogOn(const ServerEndpoint& endpoint, const QString& user, const QString& password);
    [[nodiscard]] bool tryPopLogOn(const ServerEndpoint& endpoint, const QString& user, const QString& password,
                                   ServerReport* report);
    void quit();

    MailProtocol m_protocol;
};
