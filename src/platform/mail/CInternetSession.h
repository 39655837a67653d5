#pragma once

#include "platform/Export.h"
#include "platform/mail/ConnectionWait.h"
#include "platform/mail/MailError.h"
#include "platform/mail/SessionLimits.h"
#include "platform/mail/TlsPeer.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CurlConnection;
class ProtocolLog;
struct ServerEndpoint;
enum class MailProtocol;

// What CPop and CSmtp share: the status reports to InternetStatus, the time-out, and the
// error of the last operation.
//
// While an operation waits for the network it calls InternetStatus with the session's
// yield code at least every 50 ms; answering false ends the operation at once (error kind
// Aborted) and drops the connection. Byte counts, server reply lines (control characters
// removed, cut at 1000 characters) and failure reasons arrive under the other codes of
// MailStatus. In the server's lines of the log-on exchange, the only place where a server
// could echo them, the password and whatever the client sent to authenticate (the PASS
// argument, the AUTH data) are masked where they stand as words of their own; the client's
// own texts are never masked, so that a short password garbles nothing. Failures never throw: operations return false (or an empty result) and
// ErrorKind, ErrorText and ServerReply say why.
//
// When the endpoint of a connection names a protocol log file, every line sent and received
// on the connection goes to that log (see ProtocolLog), masked: what a client line carries
// to authenticate (the argument of PASS, APOP's digest, the data of AUTH and, during the
// log-on, every answer to a challenge) and the password and whatever went out to
// authenticate wherever they stand as words, in the lines of both sides. The content of a
// message, sent or received, is logged as its count of lines only. A log file that cannot be
// written is reported under the notice code and the session goes on without it.
class ORVEX_EXPORT CInternetSession
{
public:
    virtual ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // The status report; overridden by the owner's session subclass. For the yield code an
    // answer of false stops the running operation; other answers are not used. The default
    // answers true.
    virtual bool InternetStatus(int code, const QString& information);

    // The limit for the TCP connection to stand, in milliseconds; unless the session sets
    // its own waits (CSmtp does), also the longest silence of the server before an
    // operation fails with Timeout. A server that is never silent for that long but moves
    // too little fails with Timeout too (see SessionLimits).
    int TimeOut() const { return m_timeOut; }
    void SetTimeOut(int milliseconds);

    // What the server may cost before an operation gives up (see SessionLimits).
    const SessionLimits& Limits() const { return m_limits; }
    void SetLimits(const SessionLimits& limits) { m_limits = limits; }

    MailErrorKind ErrorKind() const { return m_errorKind; }
    // Why the last operation failed, in words for the user; empty after success.
    QString ErrorText() const { return m_errorText; }
    // The server's reply that made the last operation fail (an -ERR, 4xx or 5xx line), else
    // its last reply line; control characters removed.
    QString ServerReply() const { return m_errorReply.isEmpty() ? m_serverReply : m_errorReply; }
    // ErrorText followed by the server's reply when there is one.
    QString ErrorMessage() const;
    // The cause of the last failure in one line of plain words ("The server rejected the
    // user name or password."); empty after success.
    QString ErrorCause() const { return m_errorCause; }
    // The server as the TLS layer saw it on the last connection: its certificate, whether
    // it was trusted and why not, the address reached, the TLS version and cipher.
    const TlsPeer& Peer() const;

protected:
    CInternetSession(int yieldCode, int bytesCode, int replyCode, int failureCode, int noticeCode, int defaultTimeOut);

    void clearError();
    // Records a failure, reports it under the failure code; returns false. cause: the
    // failure's cause in plain words; left out, it follows from kind (and from text where
    // the text itself is the cause).
    bool fail(MailErrorKind kind, const QString& text, const QString& cause = QString());
    // Records the outcome of a libcurl call; true for CURLE_OK.
    bool failFromCurl(int curlCode, const QString& what);
    // Records the outcome of the log-on to endpoint: as failFromCurl, except that finding no
    // STARTTLS under Auto fails (Insecure) with a text that says what the user can do, also
    // reported whole under noticeCode, and that a server silent from the start on a port
    // that may speak TLS at once (see MayExpectTlsFromStart) gets that said in the cause.
    bool failLogOn(int curlCode, const QString& what, const ServerEndpoint& endpoint, int noticeCode);
    // The password, masked in the server's lines while set: during the log-on exchange.
    // Setting it forgets what the client sent to authenticate before.
    void setSecret(const QString& secret);
    // A line the client sent; while the password is set, what it carries to authenticate
    // is masked from then on in the server's lines.
    void clientLine(const QByteArray& line);
    void report(int code, const QString& text);
    // Counts bytes moved for the next byte-count report; flushBytes reports them now.
    void countBytes(qint64 bytes) { m_pendingBytes += bytes; }
    void flushBytes();
    // A reply line of the server: kept for ServerReply and reported under the reply code.
    void serverLine(const QByteArray& line);

    CurlConnection& connection() { return *m_connection; }
    // The protocol log of the connection: whether there is one, and a line received outside
    // the connection's own line reading (the lines of a listing). logContent notes that lines
    // of a message's content went (sent) or came without being logged.
    bool logging() const { return m_log != nullptr; }
    void logReceived(const QByteArray& line);
    void logContent(bool sent, qint64 lines);
    // A line of the exchange that libcurl runs itself (greeting, capabilities, log-on); the
    // default treats it as a server line.
    virtual void exchangeLine(const QByteArray& line) { serverLine(line); }

    // From now on the operations wait for the server as wait says, its clock started now;
    // resetWait returns to TimeOut of silence with the throughput floor.
    void expectWithin(const ConnectionWait& wait);
    void resetWait() { m_wait.reset(); }

private:
    friend class CurlConnection;

    ConnectionWait currentWait() const;

    // Called by the connection while it waits: reports pending bytes and yields at most
    // every 30 ms; false when the owner wants the operation to stop.
    bool yieldPoint();
    bool waitedForGreetingOfTls(int curlCode, const ServerEndpoint& endpoint) const;
    // Called by the connection: a new connection to endpoint, which starts the protocol log
    // when the endpoint names one; data that goes out, one line or several.
    void logStart(const ServerEndpoint& endpoint, MailProtocol protocol);
    void logSent(const QByteArray& data);
    QString loggedClientLine(const QString& line) const;
    QString clean(const QString& text) const;
    // A server line as shown: the secrets masked, control characters removed, cut.
    QString shownServerLine(const QByteArray& line) const;
    QString masked(const QString& text) const;
    QString causeOf(MailErrorKind kind) const;

    int m_yieldCode;
    int m_bytesCode;
    int m_replyCode;
    int m_failureCode;
    int m_noticeCode;
    int m_timeOut;
    SessionLimits m_limits;
    MailErrorKind m_errorKind = MailErrorKind::None;
    QString m_errorText;
    QString m_errorCause;
    QString m_serverReply;
    QString m_errorReply;
    QString m_secret;
    QStringList m_sentSecrets;
    qint64 m_pendingBytes = 0;
    QElapsedTimer m_sinceYield;
    std::optional<ConnectionWait> m_wait;
    std::unique_ptr<CurlConnection> m_connection;
    std::unique_ptr<ProtocolLog> m_log;
};
