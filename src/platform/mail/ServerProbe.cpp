/*
 * Runs a connection test against one POP3 or SMTP server and fills a ServerReport with what it
 * found. Run opens a connect-only link through CurlConnection, records the TLS peer, then gathers
 * the capabilities: a POP3 server is sent CAPA in askCapabilities, while for SMTP the exchangeLine
 * override watches every line of the connection and keeps the body of the EHLO reply that follows
 * a 220 line. After quit closes that first link, a second connection tries the log-on, but only
 * when a user name is given. For SMTP this is a fresh curl connection in tryLogOn; for POP3 it is
 * a ReportingPop session whose status reports go to this probe. The secret is handed to the base
 * only around the log-on and cleared afterwards.
 */
#include "platform/mail/ServerProbe.h"

#include "platform/mail/BearerLogOn.h"
#include "platform/mail/CPop.h"
#include "platform/mail/CurlConnection.h"
#include "platform/mail/MailText.h"

#include <algorithm>

namespace {

// Fifteen seconds: the session time-out given to the base, and the wait for the whole CAPA answer.
constexpr int kTimeOutMs = 15000;
// What of an answer is kept.
constexpr int kMostLines = 200;
// A kept line is cut to its first 300 bytes; past kMostLines lines, further capability lines are
// read but dropped.
constexpr qsizetype kLongestLine = 300;
// The most the answer to CAPA may bring: a server that talks without end is cut off here.
constexpr qint64 kLongestAnswer = 32 * 1024;

// Becomes the URL path given to link.open; for an SMTP URL, libcurl takes that path as the name
// sent in EHLO.
QString path(MailProtocol protocol)
{
    return protocol == MailProtocol::Pop3 ? QStringLiteral("/") : QStringLiteral("/localhost");
}

// A 500-byte line keeps its first 300 bytes, is decoded as UTF-8, loses its control characters and
// is trimmed of surrounding spaces.
QString shown(const QByteArray& line)
{
    return RemoveControlCharacters(QString::fromUtf8(line.left(kLongestLine))).trimmed();
}

// A POP3 session whose reports go to the probe's owner.
class ReportingPop : public CPop
{
public:
    // pop in tryPopLogOn is a local, so the reference to the probe outlives it.
    ReportingPop(const ServerEndpoint& endpoint, CInternetSession& probe)
        : CPop(endpoint)
        , m_probe(probe)
    {
    }
    bool InternetStatus(int code, const QString& information) override
    {
        // The POP session's status goes through the probe, so the probe's owner sees it, and the
        // probe's answer is returned to the session.
        return m_probe.InternetStatus(code, information);
    }

private:
    CInternetSession& m_probe;
};

// The mechanisms of the "AUTH" line of an EHLO answer.
QStringList offeredSasl(const QStringList& capabilities)
{
    // Only the first AUTH line counts: "AUTH PLAIN  LOGIN" gives PLAIN and LOGIN once simplified
    // collapses the double space. A bare "AUTH" line has no space after it, so it matches nothing
    // and the list is empty.
    for (const QString& line : capabilities)
        if (line.startsWith(QStringLiteral("AUTH "), Qt::CaseInsensitive))
            return line.mid(5).simplified().split(QLatin1Char(' '));
    return {};
}

} // namespace

// Every status kind and the time-out are chosen by protocol, so the reports are tagged POP or
// SMTP.
ServerProbe::ServerProbe(MailProtocol protocol)
    : CInternetSession(protocol == MailProtocol::Pop3 ? MailStatus::PopYield : MailStatus::SmtpYield,
                       protocol == MailProtocol::Pop3 ? MailStatus::PopBytes : MailStatus::SmtpBytes,
                       protocol == MailProtocol::Pop3 ? MailStatus::PopReply : MailStatus::SmtpReply,
                       protocol == MailProtocol::Pop3 ? MailStatus::PopFailure : MailStatus::SmtpFailure,
                       protocol == MailProtocol::Pop3 ? MailStatus::PopNotice : MailStatus::SmtpNotice, kTimeOutMs)
    , m_protocol(protocol)
{
}

ServerReport ServerProbe::Run(const ServerEndpoint& endpoint, const QString& user, const QString& password)
{
    // Cleared so that ErrorCause afterwards describes only this run.
    clearError();
    ServerReport report;
    report.protocol = m_protocol;
    report.endpoint = endpoint;
    // An invalid endpoint is never contacted; the report stays unconnected and its text shows
    // endpoint.problem.
    if (!endpoint.valid)
        return report;
    CurlConnection& link = connection();
    // Reset before link.run, because exchangeLine fills m_ehlo while libcurl connects.
    m_ehlo.clear();
    m_ehloState = EhloState::None;
    // No name or password is given, so this first connection does not log on.
    CURLcode code = link.open(endpoint, m_protocol, path(m_protocol), QString(), QString());
    if (code == CURLE_OK) {
        // libcurl stops after the connect phase, which takes in the greeting, TLS and, for SMTP,
        // EHLO; the probe then talks through send and readLine.
        curl_easy_setopt(link.easy(), CURLOPT_CONNECT_ONLY, 1L);
        code = link.run(true);
    }
    // Read before the failure check, so a failed handshake still reports the certificate and the
    // trust that were seen.
    report.peer = Peer();
    if (code != CURLE_OK) {
        link.close();
        static_cast<void>(failLogOn(code, QStringLiteral("Connecting"), endpoint,
                                    m_protocol == MailProtocol::Pop3 ? MailStatus::PopNotice : MailStatus::SmtpNotice));
        // failLogOn's return is dropped; the cause it recorded is read back here.
        report.connectFailure = ErrorCause();
        return report;
    }
    // The SMTP server was asked EHLO while connecting (again after STARTTLS); it is not
    // asked a second time, which a server may refuse.
    if (m_protocol == MailProtocol::Smtp) {
        // Filled by exchangeLine during link.run above.
        report.capabilities = m_ehlo;
        report.connected = true;
    } else {
        report.connected = askCapabilities(&report.capabilities);
    }
    if (!report.connected) {
        report.connectFailure = ErrorCause();
        return report;
    }
    // The first connection ends here, whether or not a log-on follows.
    quit();
    if (user.isEmpty())
        return report;
    report.user = user;
    // An SMTP server whose EHLO lists no AUTH line is not contacted a second time.
    const bool smtpWithoutAuth =
        m_protocol == MailProtocol::Smtp &&
        std::none_of(report.capabilities.cbegin(), report.capabilities.cend(),
                     [](const QString& line) { return line.startsWith(QStringLiteral("AUTH"), Qt::CaseInsensitive); });
    if (smtpWithoutAuth) {
        report.logOnFailure = QStringLiteral("The server offers no authentication.");
        return report;
    }
    // The token is preferred when set, matching the choice tryLogOn and tryPopLogOn make.
    setSecret(m_token.isEmpty() ? password : m_token);
    if (m_protocol == MailProtocol::Pop3) {
        report.loggedOn = tryPopLogOn(endpoint, user, password, &report);
    } else {
        report.loggedOn = tryLogOn(endpoint, user, password);
        report.logOnFailure = report.loggedOn ? QString() : ErrorCause();
        // For SMTP the mechanism is named from the AUTH list of the EHLO reply, and only when a
        // token was used.
        if (!m_token.isEmpty())
            report.mechanism = BearerMechanism(offeredSasl(report.capabilities));
    }
    // Cleared so the secret does not outlast the log-on.
    setSecret(QString());
    return report;
}

// CAPA with its multi-line answer, which must come whole within the probe's time-out and
// bound.
bool ServerProbe::askCapabilities(QStringList* lines)
{
    CurlConnection& link = connection();
    // The whole multi-line answer must arrive within kTimeOutMs.
    expectWithin({kTimeOutMs, true, false});
    CURLcode code = link.send(QByteArray("CAPA\r\n"));
    QByteArray line;
    bool first = true;
    qint64 bytes = 0;
    while (code == CURLE_OK && (code = link.readLine(&line)) == CURLE_OK) {
        // The +2 counts the line ending. A thousand 31-byte lines come to 33000 bytes, which
        // exceeds 32768 and ends the exchange.
        bytes += line.size() + 2;
        if (bytes > kLongestAnswer) {
            // Closed because the rest of the answer would be left unread on the link.
            link.close();
            resetWait();
            return fail(MailErrorKind::Protocol,
                        QStringLiteral("Asking for the capabilities failed: the server's answer is too long."),
                        QStringLiteral("The server's answer is too long."));
        }
        serverLine(line);
        // Only the status line decides refusal; it is neither kept nor counted against kMostLines.
        if (first && !line.startsWith("+OK")) {
            resetWait();
            return fail(MailErrorKind::Refused, QStringLiteral("The server refused CAPA."));
        }
        // A lone "." ends a POP3 multi-line answer; it is not kept.
        const bool last = line == ".";
        if (!first && !last && lines->size() < kMostLines)
            lines->append(shown(line));
        first = false;
        if (last) {
            resetWait();
            return true;
        }
    }
    // Reached when sending or reading failed before the closing "." arrived.
    connection().close();
    resetWait();
    return failFromCurl(code, QStringLiteral("Asking for the capabilities"));
}

// Keeps the capabilities of the last EHLO reply of the connection, that after STARTTLS
// when there is one: the reply that follows a 220 line, without its first line (the
// server's name) and without the codes.
void ServerProbe::exchangeLine(const QByteArray& line)
{
    // The base handles the line first for every protocol; the EHLO tracking below is SMTP only.
    CInternetSession::exchangeLine(line);
    if (m_protocol != MailProtocol::Smtp)
        return;
    // A line shorter than four bytes, such as "250", also counts as the last line of its reply.
    const bool last = line.size() < 4 || line.at(3) != '-';
    // For the lines "220 ready", "250-host", "250-PIPELINING" and "250 AUTH PLAIN", the
    // capabilities kept are "PIPELINING" and "AUTH PLAIN". A later 220 after STARTTLS starts this
    // over.
    if (line.startsWith("220")) {
        m_ehloState = last ? EhloState::Awaited : EhloState::None;
    } else if (m_ehloState == EhloState::Awaited && line.startsWith("250")) {
        // Cleared at the first line of each new EHLO reply, so the reply after STARTTLS replaces
        // the one before it.
        m_ehlo.clear();
        m_ehloState = last ? EhloState::None : EhloState::Reading;
    } else if (m_ehloState == EhloState::Reading) {
        // The code and separator, the first four bytes, are dropped.
        if (m_ehlo.size() < kMostLines)
            m_ehlo.append(shown(line.mid(4)));
        if (last)
            m_ehloState = EhloState::None;
    }
}

// libcurl logs on during the connect phase, so CURLE_OK here means the server accepted the
// credentials.
bool ServerProbe::tryLogOn(const ServerEndpoint& endpoint, const QString& user, const QString& password)
{
    CurlConnection& link = connection();
    // With a token the password is withheld, so only the bearer log-on set below is used.
    CURLcode code = link.open(endpoint, m_protocol, path(m_protocol), user, m_token.isEmpty() ? password : QString());
    if (code == CURLE_OK) {
        if (!m_token.isEmpty())
            UseBearerLogOn(link.easy(), m_token);
        curl_easy_setopt(link.easy(), CURLOPT_CONNECT_ONLY, 1L);
        code = link.run(true);
    }
    if (code != CURLE_OK) {
        link.close();
        return failFromCurl(code, QStringLiteral("Logging on"));
    }
    // Reached only after a successful log-on; a failed one closes the link above instead.
    quit();
    return true;
}

// The log-on of a POP3 session: the same choice of mechanism as the download's.
bool ServerProbe::tryPopLogOn(const ServerEndpoint& endpoint, const QString& user, const QString& password,
                              ServerReport* report)
{
    // The POP session inherits this probe's time-out and limits.
    ReportingPop pop(endpoint, *this);
    pop.SetTimeOut(TimeOut());
    pop.SetLimits(Limits());
    const bool loggedOn = m_token.isEmpty() ? pop.LogOn(user, password) : pop.LogOnWithToken(user, m_token);
    // The mechanism is recorded whether or not the log-on worked.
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
    // At most one answer line is read; the link is closed even when sending fails.
    if (link.send("QUIT\r\n") == CURLE_OK)
        static_cast<void>(link.readLine(&line));
    link.close();
}
