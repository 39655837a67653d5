#pragma once

// One libcurl connection of a session, driven through the multi interface in short polls
// so that the session can yield to its owner (internal to this folder).

#include "platform/mail/ServerEndpoint.h"
#include "platform/mail/ThroughputWatch.h"
#include "platform/mail/TlsPeer.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

class CInternetSession;

class CurlConnection
{
public:
    explicit CurlConnection(CInternetSession* session);
    ~CurlConnection();
    CurlConnection(const CurlConnection&) = delete;
    CurlConnection& operator=(const CurlConnection&) = delete;

    // A fresh handle for endpoint with the options every transfer shares: URL from the
    // parts, TLS mode (see ConnectionSecurity), certificate checks (system trust store plus
    // the endpoint's CA file, and the endpoint's trusted certificate, which is accepted as
    // it is), time-outs, credentials (none when user is empty). Returns CURLE_OK or the
    // failure (CURLE_SSL_CACERT_BADFILE when the CA file cannot be read).
    CURLcode open(const ServerEndpoint& endpoint, MailProtocol protocol, const QString& path, const QString& user,
                  const QString& password);
    CURL* easy() const { return m_easy; }

    // Runs the transfer set up on easy() to its end. keepAttached keeps a CONNECT_ONLY
    // connection for send and readLine. Aborts with CURLE_ABORTED_BY_CALLBACK when the
    // session's yield says stop, CURLE_OPERATION_TIMEDOUT when no TCP connection stands
    // after the session's TimeOut, when the session's current wait (ConnectionWait) is over,
    // or when less moved than the session's throughput floor (then belowFloor is true).
    CURLcode run(bool keepAttached);

    // Starts the clock of a wait that counts from its start (ConnectionWait::fromStart).
    void startWait() { m_waitStart.restart(); }

    // Raw I/O on an attached CONNECT_ONLY connection, with the same yields and time-outs.
    // send starts a new command: the throughput floor counts from there. readLine gives
    // one line without its line end; CURLE_GOT_NOTHING when the server closed the
    // connection. Both go to the session's protocol log; sendContent sends a piece of a
    // message's content as send does, but not to the log.
    CURLcode send(const QByteArray& data);
    CURLcode sendContent(const QByteArray& data);
    CURLcode readLine(QByteArray* line);
    // What came from the server and was not taken yet; receive adds what the server sends
    // next (waiting for it as readLine does), take drops the first bytes.
    const QByteArray& received() const { return m_lineBuffer; }
    CURLcode receive();
    // Adds to received() what the server has sent already, up to about bytes more: it
    // neither waits nor yields, and leaves a closed or failed connection to the next receive.
    void receiveWaiting(qsizetype bytes);
    void take(qsizetype bytes) { m_lineBuffer.remove(0, bytes); }
    // The longest line readLine waits for.
    static constexpr qsizetype MaxLine = 16 * 1024 * 1024;

    // True once TLS records went over the connection.
    bool tlsActive() const { return m_tls; }
    // True once the TCP connection of the last open stood, and once the server sent anything
    // on it.
    bool reachedServer() const { return m_reached; }
    bool heardFromServer() const { return m_heard; }
    // True when run failed because the exchange libcurl runs (greeting, capabilities,
    // log-on) went past libcurl's bound of its answers (300 KB).
    bool answerTooLong() const { return m_answerTooLong; }
    // The server as the last open saw it: its certificate and how far it was trusted, the
    // address reached and the TLS version and cipher (filled once connected). Kept after
    // close.
    const TlsPeer& peer() const { return m_peer; }
    // True when the last operation timed out because too little moved.
    bool belowFloor() const { return m_belowFloor; }
    qint64 floorBytes() const { return m_throughput.minimumBytes(); }
    qint64 floorWindowMs() const { return m_throughput.windowMs(); }
    // The limit that the last time-out went past, in milliseconds.
    qint64 timedOutAfterMs() const { return m_timedOutAfterMs; }
    long responseCode() const;
    QString curlMessage(CURLcode code) const;
    // Drops the connection and frees the handles. The connection's sockets are shut down
    // first, so that nothing more goes out (no QUIT, and no end of an unfinished SMTP DATA,
    // which would deliver a truncated message) and nothing waits for the server.
    void close();

    // libcurl callbacks.
    void activity() { m_lastActivity.restart(); }
    void moved(qint64 bytes);
    void tlsSeen() { m_tls = true; }
    void heard() { m_heard = true; }
    void headerLine(const char* data, size_t size);
    void commandSent(const char* data, size_t size);
    void socketOpened(curl_socket_t socket) { m_sockets.append(socket); }
    void socketClosed(curl_socket_t socket) { m_sockets.removeAll(socket); }
    // One step of the certificate chain's verification: notes the server's certificate and
    // why it failed (failure, in the TLS library's words, and every flaw of the certificate
    // itself; flawOfTheCertificate when failure is one of those); accepts the endpoint's
    // trusted certificate whatever the failure.
    bool verifyStep(bool verified, const QByteArray& serverCertificate, const QString& failure,
                    bool flawOfTheCertificate);
    const ServerEndpoint& endpoint() const { return m_endpoint; }
    // The handshake completed with this TLS version and cipher.
    void handshakeDone(const QString& version, const QString& cipher);

private:
    bool waitSocket(short events);
    bool tcpConnected() const;
    void startOperation();
    CURLcode interruption();
    void notePeer();

    CInternetSession* m_session;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    CURLU* m_url = nullptr;
    bool m_attached = false;
    bool m_tls = false;
    bool m_reached = false;
    bool m_heard = false;
    bool m_answerTooLong = false;
    bool m_belowFloor = false;
    bool m_pinnedUsed = false;
    ServerEndpoint m_endpoint;
    TlsPeer m_peer;
    QElapsedTimer m_lastActivity;
    QElapsedTimer m_waitStart;
    qint64 m_timedOutAfterMs = 0;
    ThroughputWatch m_throughput;
    QList<curl_socket_t> m_sockets;
    QByteArray m_lineBuffer;
    QByteArray m_caBundle;
    QString m_caBundleFile; // the CA file whose certificates m_caBundle holds
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};
