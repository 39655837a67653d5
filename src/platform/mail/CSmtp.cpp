/*
 * Sends one message over SMTP. SendMail checks the message, its addresses and the credentials,
 * renders the message, then runs the envelope (MAIL FROM, one RCPT TO per recipient, DATA),
 * streams the dot-stuffed content and waits for the final reply. A session can stay open across
 * messages (SetKeepSession); m_sessionOpen tells whether QUIT is still due. After libcurl has
 * logged on, every command and reply goes by hand through send and readLine on the same
 * connection. lost, dropped and dropSession close it without QUIT.
 */
#include "platform/mail/CSmtp.h"

#include "platform/mail/AddressText.h"
#include "platform/mail/BearerLogOn.h"
#include "platform/mail/CEmail.h"
#include "platform/mail/CurlConnection.h"
#include "platform/mail/DotStuffer.h"
#include "platform/mail/ServerEndpoint.h"
#include "platform/mail/SmtpReply.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace {

constexpr int kDefaultTimeOutMs = 30000;
// The first digit of an SMTP reply code, as reply.kind() gives it: 2 done, 3 go on (DATA's 354), 4
// refused for now, 5 refused for good.
constexpr int kPositive = 2;
constexpr int kIntermediate = 3;
constexpr int kTransient = 4;
constexpr int kPermanent = 5;

QString sending()
{
    return QStringLiteral("Sending the message");
}

// An address that can stand in MAIL FROM or RCPT TO: no blanks, controls or brackets.
bool usableAddress(const QString& address)
{
    static const QRegularExpression form(QStringLiteral("^[^\\s<>()\\[\\],;:\"\\\\]+@[^\\s<>()\\[\\],;:\"\\\\@]+$"));
    return form.match(address).hasMatch() && address.size() <= 254;
}

QString heloName()
{
    // Letters, digits, dots and hyphens, beginning and ending with a letter or digit; any other
    // host name is replaced by "localhost". The name becomes the URL path, which libcurl uses in
    // EHLO.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    const QString name = QSysInfo::machineHostName();
    return form.match(name).hasMatch() ? name : QStringLiteral("localhost");
}

} // namespace

// The message is held by pointer and read only in SendMail; a null message makes SendMail fail
// with Settings.
CSmtp::CSmtp(CEmail* email, const ServerEndpoint& endpoint)
    : CInternetSession(MailStatus::SmtpYield, MailStatus::SmtpBytes, MailStatus::SmtpReply, MailStatus::SmtpFailure,
                       MailStatus::SmtpNotice, kDefaultTimeOutMs)
    , m_endpoint(endpoint)
    , m_email(email)
{
}

CSmtp::~CSmtp() = default;

void CSmtp::SetKeepSession(bool keep)
{
    // Turning keeping off ends an open session at once (QUIT when logged on); turning it on
    // matters from the end of the next SendMail.
    m_keepSession = keep;
    if (!keep)
        EndSession();
}

void CSmtp::SetPort(quint32 port)
{
    // The port is cut to 16 bits before the check, so 70000 is stored as 4464, but the endpoint is
    // marked invalid and SendMail fails with Settings and this text.
    m_endpoint.port = static_cast<quint16>(port);
    if (port > 65535) {
        m_endpoint.valid = false;
        m_endpoint.problem = QStringLiteral("The port %1 is not a port number.").arg(port);
    }
}

bool CSmtp::SendMail()
{
    // Every check before the connection is local, so a bad message or address fails without
    // touching the network.
    clearError();
    const QString what = sending();
    if (!m_email)
        return fail(MailErrorKind::Settings, what + QStringLiteral(" failed: there is no message."));
    const ServerEndpoint& endpoint = m_endpoint;
    if (!endpoint.valid)
        return fail(MailErrorKind::Settings, endpoint.problem);
    const QString sender = m_email->FromAddress();
    if (!usableAddress(sender))
        return fail(MailErrorKind::Settings,
                    what + QStringLiteral(" failed: the sender address \"%1\" cannot be used.").arg(sender));
    QStringList recipients;
    // To, CC and BCC are merged into one RCPT list of bare mailboxes; "A@x" and "a@x" give one
    // RCPT, since duplicates are matched ignoring case.
    for (const QString& single : m_email->DestList() + m_email->CCList() + m_email->BCCList()) {
        const QString address = AddressMailbox(single);
        if (!usableAddress(address))
            return fail(MailErrorKind::Settings,
                        what + QStringLiteral(" failed: the address \"%1\" cannot be used.").arg(single));
        if (!recipients.contains(address, Qt::CaseInsensitive))
            recipients.append(address);
    }
    if (recipients.isEmpty())
        return fail(MailErrorKind::Settings, what + QStringLiteral(" failed: the message has no recipient."));
    // Line breaks are refused only when m_secure, because otherwise logOn sends neither user name
    // nor password.
    if (m_secure && (m_userName.contains(QLatin1Char('\n')) || m_userName.contains(QLatin1Char('\r')) ||
                     m_password.contains(QLatin1Char('\n')) || m_password.contains(QLatin1Char('\r')) ||
                     m_accessToken.contains(QLatin1Char('\n')) || m_accessToken.contains(QLatin1Char('\r'))))
        return fail(MailErrorKind::Settings,
                    what + QStringLiteral(" failed: the user name or password cannot be used."));

    // The Bcc line is added to the header recorded on the message even when rendering failed,
    // before that failure is reported.
    const bool rendered = m_email->StreamStart(m_mailApplication);
    QString sentHeader = m_email->StreamHeader();
    if (!m_email->BCCList().isEmpty())
        sentHeader += QStringLiteral("\nBcc: ") + AddressListText(m_email->BCCList());
    m_email->SetMailHeader(sentHeader);
    if (!rendered)
        return fail(MailErrorKind::LocalFile, what + QStringLiteral(" failed: ") + m_email->StreamError());

    // A kept session that fails its RSET is replaced. A server that limits the messages of
    // a session refuses the next one for now or drops the connection: before the message's
    // content went out, a new session sends it.
    bool reused = m_sessionOpen;
    if (reused && !resetSession()) {
        closeSession();
        clearError();
        reused = false;
    }
    bool sent = transmitOn(reused, endpoint, sender, recipients);
    // A fresh session is tried only for a reused one, only before content went out, and only after
    // a network loss or a 4xx reply. For example, a 421 to MAIL FROM drops the kept session, and
    // the message then goes out on a new one.
    if (reused && !sent && !m_contentSent && (ErrorKind() == MailErrorKind::Network || m_lastReplyKind == kTransient)) {
        closeSession();
        clearError();
        sent = transmitOn(false, endpoint, sender, recipients);
    }
    // Without keeping, every SendMail ends with QUIT and a closed connection, whatever its
    // outcome.
    if (!m_keepSession)
        closeSession();
    resetWait();
    return sent;
}

bool CSmtp::transmitOn(bool reused, const ServerEndpoint& endpoint, const QString& sender,
                       const QStringList& recipients)
{
    return (reused || newSession(endpoint)) && transmit(sender, recipients);
}

void CSmtp::EndSession()
{
    closeSession();
    resetWait();
}

bool CSmtp::newSession(const ServerEndpoint& endpoint)
{
    report(MailStatus::SmtpConnecting, QStringLiteral("Connecting to %1:%2").arg(endpoint.host).arg(endpoint.port));
    // The secret is masked in what the log-on exchange reports: the token when usesToken, else the
    // password, and nothing when not m_secure, since then neither is sent. It is cleared
    // afterwards.
    setSecret(!m_secure ? QString() : usesToken() ? m_accessToken : m_password);
    m_tokenRefused = false;
    // exchangeLine fills this list from the EHLO reply of this log-on.
    m_offeredMechanisms.clear();
    m_mechanism.clear();
    expectWithin({m_timeOuts.greetingMs, false, false});
    const bool loggedOn = logOn(endpoint);
    setSecret(QString());
    m_sessionOpen = loggedOn;
    return loggedOn;
}

// RSET before the next message of a kept session.
bool CSmtp::resetSession()
{
    return exchange("RSET", kPositive, m_timeOuts.mailMs);
}

// QUIT when the session stands, then the connection goes.
void CSmtp::closeSession()
{
    if (m_sessionOpen)
        quit();
    m_sessionOpen = false;
    connection().close();
}

// Connection, TLS and AUTH, left to libcurl; the password is masked in what this exchange
// reports, and only there.
bool CSmtp::logOn(const ServerEndpoint& endpoint)
{
    CurlConnection& link = connection();
    CURLcode code = link.open(endpoint, MailProtocol::Smtp, QLatin1Char('/') + heloName(),
                              m_secure ? m_userName : QString(), m_secure && !usesToken() ? m_password : QString());
    if (code == CURLE_OK) {
        if (usesToken())
            UseBearerLogOn(link.easy(), m_accessToken);
        // With CONNECT_ONLY, libcurl stops once the connection is set up and logged on, and the
        // commands after it go out by hand.
        curl_easy_setopt(link.easy(), CURLOPT_CONNECT_ONLY, 1L);
        code = link.run(true);
    }
    // This must come before failToken, which tells a refused token from a server that offers no
    // token mechanism by whether m_mechanism is empty.
    if (usesToken())
        m_mechanism = BearerMechanism(m_offeredMechanisms);
    if (code == CURLE_OK)
        return true;
    if (code == CURLE_LOGIN_DENIED && usesToken())
        failToken();
    else
        failLogOn(code, sending(), endpoint, MailStatus::SmtpNotice);
    link.close();
    return false;
}

void CSmtp::failToken()
{
    m_tokenRefused = !m_mechanism.isEmpty();
    if (m_mechanism.isEmpty())
        fail(MailErrorKind::Auth,
             sending() + QStringLiteral(" failed: the server offers no log-on with a token (OAUTHBEARER or XOAUTH2)."),
             QStringLiteral("The server offers no sign-in with OAuth 2.0."));
    else
        fail(MailErrorKind::Auth,
             sending() + QStringLiteral(" failed: the server refused the access token (%1).").arg(m_mechanism),
             QStringLiteral("The server did not accept the OAuth 2.0 sign-in (log-on by %1).").arg(m_mechanism));
}

// "250-AUTH PLAIN XOAUTH2" and the older "250-AUTH=PLAIN" both list mechanisms.
void CSmtp::exchangeLine(const QByteArray& line)
{
    // "250-AUTH PLAIN XOAUTH2" gives "AUTH PLAIN XOAUTH2" after the first four bytes; byte 4 is a
    // blank, so PLAIN and XOAUTH2 are added in upper case. "250-AUTHX" is skipped, and a mechanism
    // listed twice is kept once, ignoring case.
    serverLine(line);
    if (line.size() < 4 || !line.startsWith("250"))
        return;
    const QByteArray keyword = line.mid(4).trimmed();
    if (!keyword.toUpper().startsWith("AUTH") || keyword.size() < 5 || (keyword[4] != ' ' && keyword[4] != '='))
        return;
    for (const QByteArray& word : keyword.mid(5).simplified().split(' '))
        if (!word.isEmpty() && !m_offeredMechanisms.contains(QString::fromLatin1(word), Qt::CaseInsensitive))
            m_offeredMechanisms.append(QString::fromLatin1(word).toUpper());
}

// An answer must be complete within ms of the wait's start, however slowly it comes.
void CSmtp::expectAnswerWithin(qint64 ms)
{
    expectWithin({ms, true, false});
}

// The envelope, then the message, whose fate is the server's reply to it.
bool CSmtp::transmit(const QString& sender, const QStringList& recipients)
{
    // Both are reset for each attempt. m_contentSent tells SendMail whether retrying could deliver
    // twice, and m_lastReplyKind 0 means that no reply came.
    m_contentSent = false;
    m_lastReplyKind = 0;
    if (!exchange("MAIL FROM:<" + sender.toUtf8() + '>', kPositive, m_timeOuts.mailMs))
        return false;
    for (const QString& address : recipients)
        if (!exchange("RCPT TO:<" + address.toUtf8() + '>', kPositive, m_timeOuts.mailMs))
            return false;
    if (!exchange("DATA", kIntermediate, m_timeOuts.dataMs))
        return false;
    expectWithin({m_timeOuts.blockMs, false, true});
    // This is set before the first byte of content, so a failure while streaming still blocks a
    // retry that could deliver the message twice.
    m_contentSent = true;
    if (!sendMessage())
        return false;
    expectAnswerWithin(m_timeOuts.endMs);
    return awaitReply(kPositive);
}

bool CSmtp::exchange(const QByteArray& line, int expectedKind, qint64 answerMs)
{
    expectAnswerWithin(answerMs);
    const CURLcode code = connection().send(line + "\r\n");
    return code == CURLE_OK ? awaitReply(expectedKind) : lost(code);
}

bool CSmtp::sendMessage()
{
    CurlConnection& link = connection();
    DotStuffer stuffer;
    // The log counts the lines of the message.
    const bool counting = logging();
    qint64 lines = 0;
    // Pieces are taken until StreamOut gives an empty one. Lines are counted only when logging.
    // The byte count is of the piece before dot-stuffing.
    for (QByteArray piece = m_email->StreamOut(); !piece.isEmpty(); piece = m_email->StreamOut()) {
        const QByteArray stuffed = stuffer.stuff(piece);
        if (counting)
            lines += stuffed.count('\n');
        const CURLcode code = link.sendContent(stuffed);
        if (code != CURLE_OK) {
            logContent(true, lines);
            return lost(code);
        }
        countBytes(piece.size());
    }
    const QByteArray end = stuffer.end();
    // An end that starts with CRLF closes an unfinished last line, which is counted as one more
    // line.
    logContent(true, lines + (end.startsWith("\r\n") ? 1 : 0));
    const CURLcode code = link.send(end);
    flushBytes();
    return code == CURLE_OK || lost(code);
}

// A refusal ends the dialogue politely; an answer that makes no sense drops it.
bool CSmtp::awaitReply(int expectedKind)
{
    SmtpReply reply;
    if (!readReply(&reply))
        return false;
    m_lastReplyKind = reply.kind();
    if (reply.kind() == expectedKind)
        return true;
    // A 4xx or 5xx refusal keeps the connection for RSET or QUIT unless it is 421. Any other
    // unexpected kind, such as a 250 to DATA, which expects 3, drops the session.
    if (reply.kind() == kTransient || reply.kind() == kPermanent) {
        fail(MailErrorKind::Refused, sending() + QStringLiteral(" failed: the server refused it."));
        // 421: the server closes the session.
        if (reply.lastLine().startsWith("421"))
            dropSession();
        return false;
    }
    return dropped(MailErrorKind::Protocol, sending() + QStringLiteral(" failed: the server's answer makes no sense."));
}

bool CSmtp::readReply(SmtpReply* reply)
{
    CurlConnection& link = connection();
    for (;;) {
        QByteArray line;
        const CURLcode code = link.readLine(&line);
        if (code != CURLE_OK)
            return lost(code);
        const SmtpReply::Progress progress = reply->take(line);
        if (progress == SmtpReply::Progress::Malformed) {
            serverLine(line);
            return dropped(MailErrorKind::Protocol,
                           sending() + QStringLiteral(" failed: the server's answer makes no sense."));
        }
        // The whole reply is bounded, so a multi-line reply that never ends fails once it passes
        // Limits().largestReply.
        if (reply->bytes() > Limits().largestReply)
            return dropped(MailErrorKind::Protocol,
                           sending() + QStringLiteral(" failed: the server's reply is too long."));
        if (progress == SmtpReply::Progress::Complete) {
            showReply(*reply);
            return true;
        }
    }
}

void CSmtp::showReply(const SmtpReply& reply)
{
    for (const QByteArray& line : reply.firstLines())
        serverLine(line);
    // A long reply is shown by its first lines, a count of the lines left out, and its last line.
    if (reply.linesLeftOut() > 0)
        report(MailStatus::SmtpReply,
               QStringLiteral("(%1 more lines of the reply left out)").arg(reply.linesLeftOut()));
    serverLine(reply.lastLine());
}

// QUIT, whose outcome changes nothing: its reply is only shown.
void CSmtp::quit()
{
    expectAnswerWithin(TimeOut());
    CurlConnection& link = connection();
    if (link.send("QUIT\r\n") != CURLE_OK)
        return;
    SmtpReply reply;
    QByteArray line;
    // Every failure is ignored. Reading stops on a lost line, an oversized reply, or a reply that
    // is complete or malformed; only a complete reply's last line is reported.
    while (link.readLine(&line) == CURLE_OK && reply.bytes() <= Limits().largestReply) {
        const SmtpReply::Progress progress = reply.take(line);
        if (progress == SmtpReply::Progress::Complete)
            report(MailStatus::SmtpReply, QString::fromUtf8(reply.lastLine()));
        if (progress != SmtpReply::Progress::More)
            return;
    }
}

bool CSmtp::lost(int curlCode)
{
    // The failure is recorded before the connection goes, and its result is returned.
    const bool failed = failFromCurl(curlCode, sending());
    dropSession();
    return failed;
}

bool CSmtp::dropped(MailErrorKind kind, const QString& text)
{
    dropSession();
    return fail(kind, text);
}

void CSmtp::dropSession()
{
    // Because the flag is cleared, a later closeSession sends no QUIT on the dead connection.
    m_sessionOpen = false;
    connection().close();
}
