/*
 * Implements the base that CPop and CSmtp share. It turns libcurl results into an error kind, a
 * user text and a one-line cause. It relays status to InternetStatus under the codes given at
 * construction. Before server lines are shown or logged, and before client lines are logged, it
 * masks the data used to authenticate. CurlConnection is created with the session and is its
 * friend; it calls back into yieldPoint, logStart and logSent. setSecret has to come before the
 * log-on's clientLine calls, because clientLine collects nothing while no password is set; masked
 * then uses the collected data and the password together.
 */
#include "platform/mail/CInternetSession.h"

#include "platform/mail/CurlConnection.h"
#include "platform/mail/MailText.h"
#include "platform/mail/ProtocolLog.h"
#include "platform/mail/ServerEndpoint.h"

#include <algorithm>

namespace {

// The shortest gap between two yield reports; calls to yieldPoint inside it return true without
// calling InternetStatus.
constexpr qint64 kYieldEveryMs = 30;
// The longest server reply line kept and shown; the rest of a longer one is left out.
constexpr qsizetype kShownLineLength = 1000;

// Milliseconds as seconds with at most three significant digits: 1500 gives "1.5", 12345 gives
// "12.3", 60000 gives "60".
QString seconds(qint64 milliseconds)
{
    return QString::number(static_cast<double>(milliseconds) / 1000.0, 'g', 3);
}

// Every masked secret becomes this same text whatever its length, so the shown text does not give
// away how long it was.
const QString kMask = QStringLiteral("****");

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber();
}

// Replaces every occurrence of secret that stands as a word of its own (where its first and
// last characters are letters or digits, no letter or digit goes on before or after it).
QString maskWord(QString text, const QString& secret)
{
    // Callers pass only non-empty secrets: masked checks the password, and authenticationData
    // yields no empty entries. That keeps front and back defined. The word test applies only at an
    // end that is itself a letter or digit, so a secret ending in "=" is masked even when a letter
    // follows it.
    const bool wordStart = isWordCharacter(secret.front());
    const bool wordEnd = isWordCharacter(secret.back());
    qsizetype from = 0;
    // Example: text "pw=abc1 abc12", secret "abc1". The match at 3 has "=" before it and a space
    // after it, so it gives "pw=**** abc12". The next match, at 8, has "2" after it, so it stays.
    for (qsizetype at = text.indexOf(secret, from); at >= 0; at = text.indexOf(secret, from)) {
        const qsizetype end = at + secret.size();
        const bool startsWord = !wordStart || at == 0 || !isWordCharacter(text.at(at - 1));
        const bool endsWord = !wordEnd || end == text.size() || !isWordCharacter(text.at(end));
        if (startsWord && endsWord) {
            text.replace(at, secret.size(), kMask);
            // Resuming after the mask keeps the inserted asterisks out of the next search. A
            // rejected match resumes one character on, so an overlapping later occurrence is still
            // found.
            from = at + kMask.size();
        } else {
            from = at + 1;
        }
    }
    return text;
}

// The commands whose arguments carry what authenticates at any time, not only during the
// log-on.
bool alwaysCarriesSecret(const QString& line)
{
    // The verb is the first space-separated word, compared upper-cased, so "pass x" counts as
    // well.
    static const QStringList verbs = {QStringLiteral("PASS"), QStringLiteral("APOP"), QStringLiteral("AUTH")};
    return verbs.contains(line.section(QLatin1Char(' '), 0, 0).toUpper());
}

QString securityText(TlsMode security)
{
    // StartTls and Auto both read as STARTTLS in the log's session line, as does any value the
    // switch does not name.
    switch (security) {
    case TlsMode::None: return QStringLiteral("not encrypted");
    case TlsMode::Implicit: return QStringLiteral("TLS");
    case TlsMode::StartTls:
    case TlsMode::Auto: break;
    }
    return QStringLiteral("STARTTLS");
}

// What a line the client sends during the log-on carries to authenticate: the argument of
// PASS, the data of AUTH and of the lines that answer the server's challenges, APOP's
// digest; nothing for the commands that carry none. Base64 data also counts without its
// padding, as a server may quote it so.
QStringList authenticationData(const QString& line)
{
    // USER is among these, so the account name is never collected or masked as authentication
    // data; a lone "*" line carries nothing either.
    static const QStringList carryNone = {QStringLiteral("CAPA"), QStringLiteral("STLS"), QStringLiteral("USER"),
                                          QStringLiteral("EHLO"), QStringLiteral("HELO"), QStringLiteral("STARTTLS"),
                                          QStringLiteral("QUIT"), QStringLiteral("NOOP"), QStringLiteral("RSET")};
    const QString verb = line.section(QLatin1Char(' '), 0, 0).toUpper();
    QString data;
    if (carryNone.contains(verb) || line == QStringLiteral("*"))
        return {};
    // mid(5) skips "PASS ". AUTH data starts at the third word, so the mechanism name stays, and
    // "AUTH PLAIN" alone yields nothing. APOP takes its last word. Any other line, such as an
    // answer to a challenge, is data as a whole.
    if (verb == QStringLiteral("PASS"))
        data = line.mid(5);
    else if (verb == QStringLiteral("AUTH"))
        data = line.section(QLatin1Char(' '), 2).trimmed();
    else if (verb == QStringLiteral("APOP"))
        data = line.section(QLatin1Char(' '), -1);
    else
        data = line;
    if (data.isEmpty())
        return {};
    // Example: "AUTH PLAIN xyz==" yields {"xyz==", "xyz"}; data made only of "=" yields just
    // itself, since its unpadded form is empty.
    QStringList found{data};
    QString unpadded = data;
    while (unpadded.endsWith(QLatin1Char('=')))
        unpadded.chop(1);
    if (unpadded != data && !unpadded.isEmpty())
        found << unpadded;
    return found;
}

} // namespace

// The five codes are the status codes InternetStatus receives for yields, byte counts, reply
// lines, failures and notices. The connection gets a back pointer to this session, which owns it
// and destroys it with itself.
CInternetSession::CInternetSession(int yieldCode, int bytesCode, int replyCode, int failureCode, int noticeCode,
                                   int defaultTimeOut)
    : m_yieldCode(yieldCode)
    , m_bytesCode(bytesCode)
    , m_replyCode(replyCode)
    , m_failureCode(failureCode)
    , m_noticeCode(noticeCode)
    , m_timeOut(defaultTimeOut)
    , m_connection(std::make_unique<CurlConnection>(this))
{
}

CInternetSession::~CInternetSession() = default;

bool CInternetSession::InternetStatus(int, const QString&)
{
    return true;
}

void CInternetSession::SetTimeOut(int milliseconds)
{
    // Values under 100 ms are raised: SetTimeOut(20), SetTimeOut(0) and negative values all store
    // 100.
    m_timeOut = std::max(100, milliseconds);
}

void CInternetSession::expectWithin(const ConnectionWait& wait)
{
    m_wait = wait;
    m_connection->startWait();
}

ConnectionWait CInternetSession::currentWait() const
{
    // Without a wait set by expectWithin, the default is built from the current TimeOut on every
    // call, so a later SetTimeOut changes it too.
    return m_wait.value_or(ConnectionWait{m_timeOut, false, true});
}

QString CInternetSession::ErrorMessage() const
{
    // The reply is appended only while an error kind is recorded, so the text of a success stands
    // alone.
    if (ServerReply().isEmpty() || m_errorKind == MailErrorKind::None)
        return m_errorText;
    return m_errorText + QStringLiteral(" (") + ServerReply() + QLatin1Char(')');
}

const TlsPeer& CInternetSession::Peer() const
{
    return m_connection->peer();
}

void CInternetSession::clearError()
{
    // Both reply slots are cleared as well, so ServerReply stops preferring an -ERR, 4xx or 5xx
    // line kept from an earlier operation.
    m_errorKind = MailErrorKind::None;
    m_errorText.clear();
    m_errorCause.clear();
    m_serverReply.clear();
    m_errorReply.clear();
}

void CInternetSession::setSecret(const QString& secret)
{
    m_secret = secret;
    // A new password starts an empty list, so masking draws only on authentication data sent after
    // this call.
    m_sentSecrets.clear();
}

void CInternetSession::clientLine(const QByteArray& line)
{
    if (m_secret.isEmpty())
        return;
    // One write may hold several lines; each non-empty trimmed line is examined on its own.
    for (const QByteArray& part : line.split('\n')) {
        const QString text = QString::fromUtf8(part).trimmed();
        if (!text.isEmpty())
            m_sentSecrets << authenticationData(text);
    }
    // Data sent twice is kept once.
    m_sentSecrets.removeDuplicates();
    // The longer first, so that a secret inside another one leaves no part of it behind.
    std::sort(m_sentSecrets.begin(), m_sentSecrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString CInternetSession::clean(const QString& text) const
{
    return RemoveControlCharacters(text);
}

QString CInternetSession::masked(const QString& text) const
{
    if (m_secret.isEmpty())
        return text;
    QString result = text;
    // The collected data is masked first, longest first, and the password last, so data that
    // contains the password is masked whole rather than around a masked password.
    for (const QString& secret : m_sentSecrets)
        result = maskWord(result, secret);
    return maskWord(result, m_secret);
}

// While the password is set, the whole line is masked before it is cut, so that no part of
// a secret stays at the cut; masked once more without its control characters, which could
// have split one.
QString CInternetSession::shownServerLine(const QByteArray& line) const
{
    // Without a password the raw bytes are cut at 1000 before decoding, so there the limit counts
    // bytes; in the masked branch it counts characters.
    if (m_secret.isEmpty())
        return clean(QString::fromUtf8(line.left(kShownLineLength))).trimmed();
    return masked(clean(masked(QString::fromUtf8(line)))).left(kShownLineLength).trimmed();
}

void CInternetSession::report(int code, const QString& text)
{
    InternetStatus(code, clean(text));
}

bool CInternetSession::fail(MailErrorKind kind, const QString& text, const QString& cause)
{
    m_errorKind = kind;
    // m_errorText is set before causeOf runs, because for Settings, LocalFile, TooLarge and
    // Insecure the cause is that very text.
    m_errorText = clean(text);
    m_errorCause = clean(cause.isEmpty() ? causeOf(kind) : cause);
    // The failure report carries ErrorMessage, the text plus any server reply, not the cause.
    report(m_failureCode, ErrorMessage());
    return false;
}

QString CInternetSession::causeOf(MailErrorKind kind) const
{
    switch (kind) {
    case MailErrorKind::None: return {};
    case MailErrorKind::Settings:
    case MailErrorKind::LocalFile:
    case MailErrorKind::TooLarge:
    case MailErrorKind::Insecure: return m_errorText;
    case MailErrorKind::Network: return QStringLiteral("The connection to the server was lost.");
    case MailErrorKind::Timeout: return QStringLiteral("The server did not answer in time.");
    case MailErrorKind::Tls: return QStringLiteral("No secure connection could be made with the server.");
    case MailErrorKind::Auth: return QStringLiteral("The server rejected the user name or password.");
    case MailErrorKind::Refused:
        return ServerReply().isEmpty() ? QStringLiteral("The server refused the command.")
                                       : QStringLiteral("The server refused the command: ") + ServerReply();
    case MailErrorKind::Protocol: return QStringLiteral("The server's answer makes no sense.");
    case MailErrorKind::Aborted: return QStringLiteral("The transfer was cancelled.");
    }
    return {};
}

bool CInternetSession::failFromCurl(int curlCode, const QString& what)
{
    const auto code = static_cast<CURLcode>(curlCode);
    // CURLE_OK is the one success; every other code records a failure and returns false.
    if (code == CURLE_OK)
        return true;
    const QString detail = m_connection->curlMessage(code);
    const long reply = m_connection->responseCode();
    // libcurl reports the end of an exchange cut off in its own words.
    if (m_connection->answerTooLong() && code != CURLE_ABORTED_BY_CALLBACK)
        return fail(MailErrorKind::Protocol, what + QStringLiteral(" failed: the server's answer is too long."),
                    QStringLiteral("The server's answer is too long."));
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK: return fail(MailErrorKind::Aborted, what + QStringLiteral(" was cancelled."));
    case CURLE_OPERATION_TIMEDOUT:
        // A time-out caused by too little traffic names the floor and its window instead of
        // silence: a floor of 1000 bytes over 60000 ms reads "less than 1000 bytes ... in 60
        // seconds".
        if (m_connection->belowFloor())
            return fail(MailErrorKind::Timeout,
                        what + QStringLiteral(
                                   " failed: timed out, less than %1 bytes went to or from the server in %2 seconds.")
                                   .arg(m_connection->floorBytes())
                                   .arg(seconds(m_connection->floorWindowMs())));
        return fail(MailErrorKind::Timeout,
                    what + QStringLiteral(" failed: the server did not answer within %1 seconds.")
                               .arg(seconds(m_connection->timedOutAfterMs())));
    case CURLE_LOGIN_DENIED:
        return fail(MailErrorKind::Auth,
                    what + QStringLiteral(" failed: the server refused the account name or password."));
    case CURLE_USE_SSL_FAILED:
        return fail(MailErrorKind::Insecure,
                    what + QStringLiteral(" failed: the server does not offer STARTTLS, which the security setting "
                                          "requires. Nothing was sent."),
                    QStringLiteral("The server offers no encryption, which the security setting requires."));
    case CURLE_PEER_FAILED_VERIFICATION:
        // The cause tells a certificate that changed since it was trusted apart from one never
        // trusted, going by Peer().trust.
        return fail(MailErrorKind::Tls,
                    what + QStringLiteral(" failed: the server's certificate could not be verified (%1).").arg(detail),
                    Peer().trust == TlsPeer::Trust::Changed
                        ? QStringLiteral("The server's certificate has changed since it was trusted.")
                        : QStringLiteral("The server's certificate is not trusted."));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return fail(MailErrorKind::Tls, what + QStringLiteral(" failed: no secure connection (%1).").arg(detail));
    case CURLE_SSL_CACERT_BADFILE:
        return fail(MailErrorKind::Settings,
                    what + QStringLiteral(" failed: the certificate file of the settings cannot be read."),
                    QStringLiteral("The CA file of the settings cannot be read."));
    case CURLE_URL_MALFORMAT:
        return fail(MailErrorKind::Settings, what + QStringLiteral(" failed: the server name cannot be used."));
    case CURLE_COULDNT_RESOLVE_HOST:
        return fail(MailErrorKind::Network,
                    what + QStringLiteral(" failed: the server name is unknown (%1).").arg(detail),
                    QStringLiteral("The server name %1 is unknown.").arg(Peer().host));
    case CURLE_COULDNT_CONNECT:
        return fail(MailErrorKind::Network,
                    what + QStringLiteral(" failed: no connection to the server (%1).").arg(detail),
                    QStringLiteral("Nothing answers at %1:%2.").arg(Peer().host).arg(Peer().port));
    default: break;
    }
    // The response code is looked at only after the named codes above. So CURLE_RECV_ERROR after a
    // 550 reply is Refused rather than Network, and causeOf then quotes ServerReply in the cause.
    if (reply >= 400)
        return fail(MailErrorKind::Refused, what + QStringLiteral(" failed: the server refused it."));
    switch (code) {
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return fail(MailErrorKind::Network, what + QStringLiteral(" failed: the connection to the server was lost."));
    // Anything left is Protocol, with libcurl's own message for the code.
    default: return fail(MailErrorKind::Protocol, what + QStringLiteral(" failed: %1.").arg(detail));
    }
}

bool CInternetSession::failLogOn(int curlCode, const QString& what, const ServerEndpoint& endpoint, int noticeCode)
{
    // Only a missing STARTTLS under Auto takes the advice branch; every other outcome is recorded
    // by failFromCurl.
    if (curlCode != CURLE_USE_SSL_FAILED || endpoint.tls != TlsMode::Auto) {
        failFromCurl(curlCode, what);
        if (waitedForGreetingOfTls(curlCode, endpoint)) {
            // The hint replaces the cause's closing full stop: "The server did not answer in
            // time." becomes "The server did not answer in time; this port may expect TLS from the
            // start: choose SSL/TLS.".
            QString cause = m_errorCause;
            if (cause.endsWith(QLatin1Char('.')))
                cause.chop(1);
            m_errorCause = cause + QStringLiteral("; this port may expect TLS from the start: choose SSL/TLS.");
        }
        return false;
    }
    const QString text = QStringLiteral("The server offers no encryption; choose None in the configuration to send the "
                                        "password unencrypted.");
    // The advice goes out twice: as the failure text under the failure code, through fail, and
    // unchanged under noticeCode.
    fail(MailErrorKind::Insecure, text);
    report(noticeCode, text);
    return false;
}

// The connection stood, the server said nothing and went silent or away: on a port that
// may speak TLS at once, it may have waited for the handshake.
bool CInternetSession::waitedForGreetingOfTls(int curlCode, const ServerEndpoint& endpoint) const
{
    const auto code = static_cast<CURLcode>(curlCode);
    // A time-out counts only when it came from silence, not from a breached throughput floor. The
    // connection must also have been made with nothing yet heard from the server.
    const bool silentOrGone = (code == CURLE_OPERATION_TIMEDOUT && !m_connection->belowFloor()) ||
                              code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR;
    return silentOrGone && m_connection->reachedServer() && !m_connection->heardFromServer() &&
           MayExpectTlsFromStart(endpoint);
}

bool CInternetSession::yieldPoint()
{
    // An invalid timer, as on the first call, falls through and starts it, so the first wait
    // always reports.
    if (m_sinceYield.isValid() && m_sinceYield.elapsed() < kYieldEveryMs)
        return true;
    m_sinceYield.restart();
    // Pending byte counts go out before the yield report, and the owner's answer to the yield code
    // is the result.
    flushBytes();
    return InternetStatus(m_yieldCode, QString());
}

void CInternetSession::flushBytes()
{
    if (m_pendingBytes <= 0)
        return;
    // The total is taken and zeroed before InternetStatus runs: countBytes(500) twice gives one
    // report of "1000". A zero or negative count reports nothing.
    const qint64 bytes = m_pendingBytes;
    m_pendingBytes = 0;
    InternetStatus(m_bytesCode, QString::number(bytes));
}

void CInternetSession::serverLine(const QByteArray& line)
{
    // Whether the line was cut is judged on its raw byte length; " ..." then marks the shown text.
    const bool cut = line.size() > kShownLineLength;
    m_serverReply = shownServerLine(line);
    if (cut)
        m_serverReply += QStringLiteral(" ...");
    // The test runs on the shown text. Lines starting -ERR, 4 or 5 also go to m_errorReply, which
    // ServerReply prefers until clearError; a later positive line replaces only m_serverReply.
    if (m_serverReply.startsWith(QStringLiteral("-ERR")) || m_serverReply.startsWith(QLatin1Char('4')) ||
        m_serverReply.startsWith(QLatin1Char('5')))
        m_errorReply = m_serverReply;
    report(m_replyCode, m_serverReply);
}

void CInternetSession::logStart(const ServerEndpoint& endpoint, MailProtocol protocol)
{
    // When the endpoint names no log file, any log of an earlier connection is dropped.
    if (endpoint.protocolLog.isEmpty()) {
        m_log.reset();
        return;
    }
    // The same path keeps its ProtocolLog and a different path replaces it.
    if (!m_log || m_log->Path() != endpoint.protocolLog)
        m_log = std::make_unique<ProtocolLog>(endpoint.protocolLog);
    // IPv6 literals are bracketed so the port stays apart: "::1" on port 110 shows as "[::1]:110".
    const QString host =
        endpoint.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + endpoint.host + QLatin1Char(']') : endpoint.host;
    const QString server =
        QStringLiteral("%1 session with %2:%3 (%4)")
            .arg(protocol == MailProtocol::Pop3 ? QStringLiteral("POP3") : QStringLiteral("SMTP"), host)
            .arg(endpoint.port)
            .arg(securityText(ConnectionSecurity(endpoint)));
    // A log that cannot start is reported under the notice code and dropped, so the session goes
    // on without a log.
    if (m_log->Start(server))
        return;
    report(m_noticeCode, m_log->Error());
    m_log.reset();
}

void CInternetSession::logSent(const QByteArray& data)
{
    if (!m_log)
        return;
    // Each line is cleaned and trimmed separately; empty parts, such as the one after a closing
    // line end, are skipped.
    for (const QByteArray& part : data.split('\n')) {
        const QString line = clean(QString::fromUtf8(part)).trimmed();
        if (!line.isEmpty())
            m_log->Sent(loggedClientLine(line));
    }
}

// While the password is set (the log-on), a line that is no command of its own answers a
// challenge: it is all authentication data.
QString CInternetSession::loggedClientLine(const QString& line) const
{
    // Outside the log-on, only PASS, APOP and AUTH lines are rewritten; every other line is logged
    // as sent.
    if (m_secret.isEmpty() && !alwaysCarriesSecret(line))
        return line;
    const QStringList data = authenticationData(line);
    // A command that carries nothing is still masked wherever the password or sent data stand in
    // it as words.
    if (data.isEmpty())
        return masked(line);
    // Everything from the last occurrence of the data onward becomes one mask. "PASS s3cret" gives
    // "PASS ****", and a challenge answer, being data as a whole, gives "****".
    return masked(line.left(line.lastIndexOf(data.first())) + kMask);
}

void CInternetSession::logReceived(const QByteArray& line)
{
    // Lines read outside the connection get the same masking and cut as reply lines.
    if (m_log)
        m_log->Received(shownServerLine(line));
}

void CInternetSession::logContent(bool sent, qint64 lines)
{
    if (!m_log)
        return;
    // Only the count of content lines is logged, on the side it went.
    const QString note = QStringLiteral("(message content: %1 lines, not logged)").arg(lines);
    if (sent)
        m_log->Sent(note);
    else
        m_log->Received(note);
}
