#include "platform/mail/ServerProbe.h"

#include "platform/mail/CPop.h"
#include "platform/mail/CurlConnection.h"
#include "platform/mail/MailText.h"

#include <algorithm>

namespace {

constexpr int kTimeOutMs = 15000;
// What of an answer is kept: a server that talks without end is cut off here.
constexpr int kMostLines = 200;
constexpr qsizetype kLongestLine = 300;

QString path(MailProtocol protocol)
{
    return protocol == MailProtocol::Pop3 ? QStringLiteral("/") : QStringLiteral("/localhost");
}

QString shown(const QByteArray& line)
{
    return RemoveControlCharacters(QString::fromUtf8(line.left(kLongestLine))).trimmed();
}

// A POP3 session whose reports go to the probe's owner.
class ReportingPop : public CPop
{
public:
    ReportingPop(const ServerEndpoint& endpoint, CInternetSession& probe)
        : CPop(endpoint)
        , m_probe(probe)
    {
    }
    bool InternetStatus(int code, const QString& information) override
    {
        return m_probe.InternetStatus(code, information);
    }

private:
    CInternetSession& m_probe;
};

} // namespace

ServerProbe::ServerProbe(MailProtocol protocol)
    : CInternetSession(protocol == MailProtocol::Pop3 ? MailStatus::PopYield : MailStatus::SmtpYield,
                       protocol == MailProtocol::Pop3 ? MailStatus::PopBytes : MailStatus::SmtpBytes,
                       protocol == MailProtocol::Pop3 ? MailStatus::PopReply : MailStatus::SmtpReply,
                       protocol == MailProtocol::Pop3 ? MailStatus::PopFailure : MailStatus::SmtpFailure, kTimeOutMs)
    , m_protocol(protocol)
{
}

ServerReport ServerProbe::Run(const ServerEndpoint& endpoint, const QString& user, const QString& password)
{
    clearError();
    ServerReport report;
    report.protocol = m_protocol;
    report.endpoint = endpoint;
    if (!endpoint.valid)
        return report;
    CurlConnection& link = connection();
    CURLcode code = link.open(endpoint, m_protocol, path(m_protocol), QString(), QString());
    if (code == CURLE_OK) {
        curl_easy_setopt(link.easy(), CURLOPT_CONNECT_ONLY, 1L);
        code = link.run(true);
    }
    report.peer = Peer();
    if (code != CURLE_OK) {
        link.close();
        static_cast<void>(failFromCurl(code, QStringLiteral("Connecting")));
        report.connectFailure = ErrorCause();
        return report;
    }
    report.connected = askCapabilities(&report.capabilities);
    if (!report.connected) {
        report.connectFailure = ErrorCause();
        return report;
    }
    quit();
    if (user.isEmpty())
        return report;
    report.user = user;
    const bool smtpWithoutAuth = m_protocol == MailProtocol::Smtp &&
        std::none_of(report.capabilities.cbegin(), report.capabilities.cend(), [](const QString& line) {
            return line.startsWith(QStringLiteral("AUTH"), Qt::CaseInsensitive);
        });
    if (smtpWithoutAuth) {
        report.logOnFailure = QStringLiteral("The server offers no authentication.");
        return report;
    }
    setSecret(password);
    if (m_protocol == MailProtocol::Pop3) {
        report.loggedOn = tryPopLogOn(endpoint, user, password, &report);
    } else {
        report.loggedOn = tryLogOn(endpoint, user, password);
        report.logOnFailure = report.loggedOn ? QString() : ErrorCause();
    }
    setSecret(QString());
    return report;
}

// CAPA with its multi-line answer, or EHLO with its reply lines (their code left out).
bool ServerProbe::askCapabilities(QStringList* lines)
{
    const bool pop = m_protocol == MailProtocol::Pop3;
    CurlConnection& link = connection();
    CURLcode code = link.send(pop ? QByteArray("CAPA\r\n") : QByteArray("EHLO localhost\r\n"));
    QByteArray line;
    bool first = true;
    while (code == CURLE_OK && (code = link.readLine(&line)) == CURLE_OK) {
        serverLine(line);
        if (pop && first && !line.startsWith("+OK"))
            return fail(MailErrorKind::Refused, QStringLiteral("The server refused CAPA."));
        if (!pop && !line.startsWith("250"))
            return fail(MailErrorKind::Refused, QStringLiteral("The server refused EHLO."));
        const bool last = pop ? line == "." : line.size() < 4 || line.at(3) != '-';
        if (!pop || (!first && !last)) {
            if (lines->size() < kMostLines)
                lines->append(shown(pop ? line : line.mid(4)));
        }
        first = false;
        if (last)
            return true;
    }
    connection().close();
    return failFromCurl(code, QStringLiteral("Asking for the capabilities"));
}

bool ServerProbe::tryLogOn(const ServerEndpoint& endpoint, const QString& user, const QString& password)
{
    CurlConnection& link = connection();
    CURLcode code = link.open(endpoint, m_protocol, path(m_protocol), user, password);
    if (code == CURLE_OK) {
        curl_easy_setopt(link.easy(), CURLOPT_CONNECT_ONLY, 1L);
        code = link.run(true);
    }
    if (code != CURLE_OK) {
        link.close();
        return failFromCurl(code, QStringLiteral("Logging on"));
    }
    quit();
    return true;
}

// The log-on of a POP3 session: the same choice of mechanism as the download's.
bool ServerProbe::tryPopLogOn(const ServerEndpoint& endpoint, const QString& user, const QString& password,
                              ServerReport* report)
{
    ReportingPop pop(endpoint, *this);
    pop.SetTimeOut(TimeOut());
    pop.SetLimits(Limits());
    const bool loggedOn = pop.LogOn(user, password);
    report->mechanism = pop.LogOnMechanism();
    report->logOnFailure = loggedOn ? QString() : pop.ErrorCause();
    if (loggedOn)
        static_cast<void>(pop.Disconnect());
    return loggedOn;
}

// QUIT; its answer changes nothing.
void ServerProbe::quit()
{
    CurlConnection& link = connection();
    QByteArray line;
    if (link.send("QUIT\r\n") == CURLE_OK)
        static_cast<void>(link.readLine(&line));
    link.close();
}
